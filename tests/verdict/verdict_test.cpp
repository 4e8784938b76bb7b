// The soak's and the benchmarks' judgements on small hand-made logs: which
// fault comes back when, what is late, and how latencies are matched.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tools/verdict/latency.h"
#include "tools/verdict/percentiles.h"
#include "tools/verdict/recovery.h"
#include "tools/verdict/run_line.h"
#include "tools/verdict/versus.h"

using namespace talvek::tools::verdict;

namespace {

// Log times are in nanoseconds; MS turns the tests' millisecond figures into them, so 1000 ms
// becomes 1'000'000'000.
constexpr long long MS = 1'000'000;

// One event-log frame line: time, the word frame, id, picture number, a constant 10, the dropped
// count and 1 or 0 for a keyframe; frame(0, 1, 1, 0, true) gives "0 frame 1 1 10 0 1".
std::string frame(long long t_ms, int id, int picture, int dropped, bool key) {
    return std::to_string(t_ms * MS) + " frame " + std::to_string(id) + " " +
           std::to_string(picture) + " 10 " + std::to_string(dropped) + " " + (key ? "1" : "0") +
           "\n";
}
std::string kfrq(long long t_ms) { return std::to_string(t_ms * MS) + " kfrq\n"; }
std::string garbage(long long t_ms) { return std::to_string(t_ms * MS) + " garbage 900 5 5\n"; }
// One watch line: the capture time and the picture number read off the screen, with 0 standing for
// no picture in the latency test below.
std::string shows(long long t_ms, int picture) {
    return std::to_string(t_ms * MS) + " " + std::to_string(picture) + "\n";
}

// Runs the recovery analysis in the given mode with the interval converted to nanoseconds, and
// renders each result as its text line so the tests compare plain strings.
std::vector<std::string> lines_of(Mode mode, const std::string& events, const std::string& watch,
                                  long long interval_ms = 33) {
    std::istringstream e(events), w(watch);
    std::vector<std::string> out;
    for (const Recovery& r : recoveries({mode, interval_ms * MS}, e, w)) {
        out.push_back(recovery_line(r));
    }
    return out;
}

using Lines = std::vector<std::string>;

// ---- player ---------------------------------------------------------------------

TEST(PlayerRecovery, KfrqIsBackAtAPictureOfItsAnsweringKeyframe) {
    // The request is at 1000 ms and the keyframe answering it is picture 3, so the capture of
    // picture 2 at 1050 ms does not count and the one of 3 at 1200 ms gives 1200 - 1000 = 200.0.
    const std::string events = frame(0, 1, 1, 0, true) + kfrq(1000) + frame(1033, 2, 2, 0, false) +
                               frame(1066, 3, 3, 0, true) + frame(1100, 4, 4, 0, false);
    // Frame 2 on screen is before the keyframe; frame 3 is it.
    const std::string watch = shows(1050, 2) + shows(1200, 3);
    EXPECT_EQ(lines_of(Mode::Player, events, watch), (Lines{"kfrq 200.0"}));
}

TEST(PlayerRecovery, LossyFrameWaitsForTheKeyframeSentAfterIt) {
    // Frame 5 lost 2 pieces at 0 ms; picture 6 on screen at 50 ms is no keyframe, so recovery
    // waits for keyframe 7, seen at 120 ms: 120 - 0 = 120.0.
    const std::string events = frame(0, 5, 5, 2, false) + frame(33, 6, 6, 0, false) +
                               frame(66, 7, 7, 0, true);
    EXPECT_EQ(lines_of(Mode::Player, events, shows(50, 6) + shows(120, 7)), (Lines{"loss 120.0"}));
}

TEST(PlayerRecovery, MoreThanOneKeyframeIntervalIsLate) {
    // With the default 33 ms interval a capture at 4250 ms is in time and one at 4300 ms is marked
    // late, so the limit falls between them.
    const std::string events = frame(0, 5, 5, 1, false) + frame(4000, 6, 6, 0, true);
    EXPECT_EQ(lines_of(Mode::Player, events, shows(4300, 6)), (Lines{"loss 4300.0 late"}));
    EXPECT_EQ(lines_of(Mode::Player, events, shows(4250, 6)), (Lines{"loss 4250.0"}));
}

TEST(PlayerRecovery, FaultNeverBackIsOpenLateUnlessItCameInTheLastFiveSeconds) {
    // The fault at 0 ms is never followed by a keyframe and lies more than five seconds before the
    // log's end, so it is reported open and late; the one at 3000 ms yields no line.
    const std::string events = frame(0, 5, 5, 1, false) + frame(3000, 6, 6, 1, false) +
                               frame(5001, 7, 7, 0, false);
    EXPECT_EQ(lines_of(Mode::Player, events, shows(5100, 7)), (Lines{"loss open late"}));
}

TEST(PlayerRecovery, CaptureAtTheSameTimeAsAFrameComesFirst) {
    // The capture at 100 ms cannot show the keyframe sent at 100 ms.
    const std::string events = kfrq(0) + frame(100, 9, 9, 0, true);
    // A capture counts only when strictly later than the send, so 100 ms alone gives nothing and
    // the second capture yields 101 - 0 = 101.0.
    EXPECT_EQ(lines_of(Mode::Player, events, shows(100, 9)), Lines{});
    EXPECT_EQ(lines_of(Mode::Player, events, shows(100, 9) + shows(101, 9)), (Lines{"kfrq 101.0"}));
}

// ---- preview --------------------------------------------------------------------

TEST(PreviewRecovery, LossyFrameIsBackAtALaterPictureAndLateAfterTheNextWholeOne) {
    // In preview mode no keyframe is needed: a later picture on screen ends the loss, and only the
    // time limit decides lateness.
    const std::string events = frame(0, 3, 3, 4, false) + frame(33, 4, 4, 0, false);
    // Limit: the whole frame at 33 + 100 + a 33 ms interval = 166 ms.
    EXPECT_EQ(lines_of(Mode::Preview, events, shows(150, 4)), (Lines{"loss 150.0"}));
    EXPECT_EQ(lines_of(Mode::Preview, events, shows(170, 4)), (Lines{"loss 170.0 late"}));
}

TEST(PreviewRecovery, GarbageBeforeTheLimitLetsTheNextWholeFrameSetIt) {
    // The burst at 100 ms comes before the 166 ms limit, so the whole frame at 300 ms sets a new
    // one by the same sum, 300 + 100 + 33 = 433 ms: 400 is in time, 500 late.
    const std::string events = frame(0, 3, 3, 4, false) + frame(33, 4, 4, 0, false) +
                               garbage(100) + frame(300, 905, 5, 0, false);
    // Late by the first limit, in time by the one after the burst.
    EXPECT_EQ(lines_of(Mode::Preview, events, shows(400, 5)), (Lines{"loss 400.0"}));
    EXPECT_EQ(lines_of(Mode::Preview, events, shows(500, 5)), (Lines{"loss 500.0 late"}));
}

TEST(PreviewRecovery, GarbageAfterTheLimitChangesNothing) {
    const std::string events = frame(0, 3, 3, 4, false) + frame(33, 4, 4, 0, false) +
                               garbage(200) + frame(300, 905, 5, 0, false);
    // The burst at 200 ms comes after the 166 ms limit had passed, so that limit stands and a
    // capture at 400 ms is late.
    EXPECT_EQ(lines_of(Mode::Preview, events, shows(400, 5)), (Lines{"loss 400.0 late"}));
}

// ---- summaries and percentiles ----------------------------------------------------

TEST(RecoverySummary, CountsLateAndOpenPerKind) {
    // As the summaries show, the second field marks a recovery that never resolved and the fourth
    // a late one; the closed kfrq times 40, 60 and 5000 give median and p90 60, and late counts
    // the 5000 ms one and the open one.
    const std::vector<Recovery> all = {{"kfrq", false, 40.0, false}, {"kfrq", false, 60.0, false},
                                       {"kfrq", false, 5000.0, true}, {"kfrq", true, 0.0, true},
                                       {"loss", false, 10.0, false}};
    EXPECT_EQ(recovery_summary(all, "kfrq"),
              "count 3, median 60 ms, p90 60 ms, max 5000 ms, 2 late (1 never resolved)");
    EXPECT_EQ(recovery_summary(all, "loss"),
              "count 1, median 10 ms, p90 10 ms, max 10 ms, 0 late (0 never resolved)");
    // With only an unresolved recovery there are no times to summarise, so the line gives just the
    // zero count and the open one.
    EXPECT_EQ(recovery_summary({{"loss", true, 0.0, true}}, "loss"), "count 0, 1 never resolved");
}

TEST(Percentiles, MedianAndP90TakeTheLowerRank) {
    std::vector<double> ten;
    // The values go in from 10 down to 1; taking the lower rank gives median 5 rather than 5.5,
    // and p90 9.
    for (int i = 10; i >= 1; --i) ten.push_back(i);
    const Percentiles p = percentiles_of(ten);
    EXPECT_EQ(p.count, 10u);
    EXPECT_EQ(p.median, 5.0);
    EXPECT_EQ(p.p90, 9.0);
    EXPECT_EQ(p.max, 10.0);
    // A single value is its own p90, and an empty list yields count 0 rather than failing.
    EXPECT_EQ(percentiles_of({7.0}).p90, 7.0);
    EXPECT_EQ(percentiles_of({}).count, 0u);
}

// ---- latency ----------------------------------------------------------------------

TEST(ScreenLatency, EachCaptureMatchesTheLatestSendOfItsPicture) {
    std::istringstream sends(std::to_string(0 * MS) + " 1 1\n" + std::to_string(33 * MS) +
                             " 2 2\n" + std::to_string(400 * MS) + " 3 1\n");
    // The first capture is what was there before; 0 is no picture; the
    // second 1 matches its resend at 400 ms; a capture a second after its
    // send is a repeat.
    std::istringstream watch(shows(5, 1) + shows(20, 1) + shows(30, 0) + shows(50, 2) +
                             shows(410, 1) + shows(1100, 2));
    // 20 - 0, 50 - 33 and 410 - 400 give the expected 20, 17 and 10; the last field of each send
    // line is the picture that captures are matched against.
    EXPECT_EQ(screen_latencies(sends, watch), (std::vector<double>{20.0, 17.0, 10.0}));
}

// ---- one run's line, its verdict and its ratios ----------------------------------

RunCounts clean_run() {
    // The figures later tests derive from: 10 seconds at 100 ticks a second, 250 CPU ticks, 30 X
    // server ticks, 3100 passes and 81920 KiB.
    return *run_counts_from({"fps=30", "bitrate=4000000", "sent=300", "sockdrops=0",
                             "droplines=0", "kfrq=0", "late=0", "shown=299", "lat50=12.5",
                             "lat90=17.5", "passes=3100", "seconds=10", "cpu_ticks=250",
                             "x_ticks=30", "ticks_per_s=100", "rss_kib=81920"});
}

TEST(RunLine, AnyLossOutranksAHostThatWasLate) {
    EXPECT_EQ(run_verdict(clean_run()), "clean");
    RunCounts c = clean_run();
    // Lateness alone gives HOST-LATE; the loop then adds each kind of loss on top of it and
    // expects LOSS to win.
    c.late = 2;
    EXPECT_EQ(run_verdict(c), "HOST-LATE");
    // Unary plus turns each captureless lambda into a plain function pointer, so the braced list
    // has one element type to deduce.
    for (auto lose : {+[](RunCounts& r) { r.socket_drops = 1; },
                      +[](RunCounts& r) { r.drop_lines = 1; },
                      +[](RunCounts& r) { r.kfrq = 1; }}) {
        RunCounts lost = c;
        lose(lost);
        EXPECT_EQ(run_verdict(lost), "LOSS");
    }
}

TEST(RunLine, ReadsBackAsTheFiguresItWasMadeOf) {
    // The comparison of two builds reads these lines back: a column out of
    // place would compare the wrong figures.
    const std::string line = run_line(clean_run());
    const auto f = parse_line(line);
    ASSERT_TRUE(f) << line;
    EXPECT_DOUBLE_EQ(f->shown, 299);
    EXPECT_DOUBLE_EQ(f->sent, 300);
    EXPECT_DOUBLE_EQ(f->lat50, 12.5);
    EXPECT_DOUBLE_EQ(f->lat90, 17.5);
    EXPECT_DOUBLE_EQ(f->cpu, 0.25);          // 250 ticks of 1/100 s over 10 s
    // 30 X server ticks over 10 s at 100 a second add 0.03 to the player's CPU.
    EXPECT_DOUBLE_EQ(f->with_x, 0.25 + 0.03);
    // 81920 KiB is 80 MiB.
    EXPECT_DOUBLE_EQ(f->rss, 80);
    EXPECT_TRUE(f->clean);
    EXPECT_NE(line.find(" 310 "), std::string::npos) << line;  // passes a second

    // read_runs takes the stream and side ahead of the figures, here 720p30 and this.
    std::istringstream runs("720p30 this " + line + "\n");
    const auto read = read_runs(runs);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_DOUBLE_EQ(read[0].cpu, 0.25);
}

TEST(RunLine, CountsNotTakenShowAsDashes) {
    // droplines and passes given as a dash count as not taken, yet the kfrq of 1 still makes the
    // run LOSS and its line still parses.
    auto c = run_counts_from({"fps=60", "seconds=5", "ticks_per_s=100", "droplines=-",
                              "passes=-", "kfrq=1"});
    ASSERT_TRUE(c);
    const std::string line = run_line(*c);
    EXPECT_NE(line.find("      - "), std::string::npos) << line;
    EXPECT_EQ(run_verdict(*c), "LOSS");
    ASSERT_TRUE(parse_line(line));
}

TEST(RunLine, ScriptWordsThatDoNotFitAreRefused) {
    // Refused in turn: an unknown key, a dash for kfrq, a value that is no number, missing
    // seconds, missing ticks_per_s, and a word with no value.
    EXPECT_FALSE(run_counts_from({"fps=30", "seconds=10", "ticks_per_s=100", "shwon=3"}));
    EXPECT_FALSE(run_counts_from({"fps=30", "seconds=10", "ticks_per_s=100", "kfrq=-"}));
    EXPECT_FALSE(run_counts_from({"fps=30", "seconds=10", "ticks_per_s=100", "late=two"}));
    EXPECT_FALSE(run_counts_from({"fps=30", "ticks_per_s=100"}));
    EXPECT_FALSE(run_counts_from({"fps=30", "seconds=10"}));
    EXPECT_FALSE(run_counts_from({"fps=30", "seconds=10", "ticks_per_s=100", "late"}));
}

TEST(RunLine, RatiosAgainstAPeerAndTheBareLoop) {
    LineFigures player{}, peer{};
    player.lat50 = 15;
    player.lat90 = 20;
    player.cpu = 0.6;
    player.with_x = 0.8;
    player.rss = 90;
    player.shown = 300;
    peer.lat50 = 10;
    peer.lat90 = 0;  // no figure: no ratio rather than a division by zero
    peer.cpu = 0.3;
    peer.with_x = 0.5;
    peer.rss = 60;
    // Each ratio divides player by peer: 15/10 = 1.50, 0.6/0.3 = 2.00, 0.8/0.5 = 1.60 and 90/60 =
    // 1.50, with the peer's zero 90th percentile shown as 0.00.
    EXPECT_EQ(peer_ratios(player, peer, "GStreamer"),
              "#   player / GStreamer: median latency 1.50, 90th percentile 0.00, CPU 2.00 "
              "(1.60 with the X server), RSS 1.50");
    // 0.6 s/s over 10 s is 6 000 ms for 300 pictures: 20 ms each.
    EXPECT_EQ(bare_loop_ratio(player, 10, "bare loop: 300 pictures\n8.00 ms CPU a frame, 1.2 ms"),
              "#   player 20.00 ms CPU a shown frame / bare loop 8.00 ms = 2.50");
    // Bare-loop output with no CPU-a-frame figure gives an empty string rather than a ratio.
    EXPECT_EQ(bare_loop_ratio(player, 10, "the bare loop failed"), "");
}

// ---- one build against another ------------------------------------------------------

// A result line as bench_player_e2e.sh prints it, after the stream and side.
std::string run(const std::string& stream, const std::string& side, int shown, double lat50,
                double lat90, double cpu, int xvfb_percent, int rss,
                const std::string& verdict = "clean") {
    // Lays the varying figures into the columns of a result line; the frame rate, bitrate, sent
    // count, drop counts and passes stay fixed.
    char line[200];
    std::snprintf(line, sizeof line,
                  "%s %s   30    4.0    300       0      0     0    0 %5d/300   %6.1f %6.1f "
                  "     310    %.2f   %d%%    %d  %s\n",
                  stream.c_str(), side.c_str(), shown, lat50, lat90, cpu, xvfb_percent, rss,
                  verdict.c_str());
    return line;
}

// Reads the lines back as runs and groups them by stream, this build against the other.
std::vector<StreamComparison> compare(const std::string& lines) {
    std::istringstream in(lines);
    return compare_builds(read_runs(in));
}

TEST(BuildComparison, MediansOfEachSideAndTheirRatio) {
    // This build's CPU runs are 0.2, 0.3 and 0.1, median 0.20; the other's 0.4, 0.5 and 0.6 give
    // 0.50, so its LOSS run still enters the medians although other_clean counts only 2.
    const auto all = compare(run("720p30", "this", 300, 20, 30, 0.20, 10, 40) +
                             run("720p30", "other", 299, 25, 40, 0.40, 30, 50) +
                             run("720p30", "this", 298, 22, 31, 0.30, 10, 40) +
                             run("720p30", "other", 300, 20, 35, 0.50, 30, 50) +
                             run("720p30", "this", 300, 18, 29, 0.10, 10, 40) +
                             run("720p30", "other", 300, 30, 45, 0.60, 30, 50, "LOSS"));
    ASSERT_EQ(all.size(), 1u);
    const StreamComparison& c = all[0];
    EXPECT_EQ(c.this_runs, 3);
    EXPECT_EQ(c.this_clean, 3);
    EXPECT_EQ(c.other_clean, 2);
    ASSERT_EQ(c.figures.size(), 6u);
    const FigureComparison& cpu = c.figures[0];
    EXPECT_EQ(cpu.name, "cpu_s/s");
    EXPECT_DOUBLE_EQ(cpu.this_median, 0.20);
    EXPECT_DOUBLE_EQ(cpu.other_median, 0.50);
    EXPECT_DOUBLE_EQ(cpu.ratio, 0.4);
    // Pairs: 0.2/0.4, 0.3/0.5, 0.1/0.6.
    EXPECT_DOUBLE_EQ(cpu.pair_min, 0.1 / 0.6);
    // The largest pair ratio is 0.3/0.5 = 0.6.
    EXPECT_DOUBLE_EQ(cpu.pair_max, 0.6);
    // The X server's percent is added to the player's seconds a second.
    EXPECT_DOUBLE_EQ(c.figures[1].this_median, 0.30);
    // This build's 0.3, 0.4 and 0.2 give 0.30; the other's 0.7, 0.8 and 0.9 give 0.80.
    EXPECT_DOUBLE_EQ(c.figures[1].other_median, 0.80);
    // The 90th-percentile medians are 30 and 40, and RSS 40 against 50 gives the 0.8 below.
    EXPECT_DOUBLE_EQ(c.figures[3].ratio, 30.0 / 40.0);
    EXPECT_DOUBLE_EQ(c.figures[4].this_median, 300.0);
    EXPECT_DOUBLE_EQ(c.figures[5].ratio, 0.8);
}

TEST(BuildComparison, StreamsKeepTheirOrderAndForeignLinesAreSkipped) {
    // The comment line and the side "middle" belong to neither build and are skipped; 1080p60
    // comes first because its first line does.
    const auto all = compare(run("1080p60", "other", 600, 30, 40, 1.0, 50, 80) +
                             "# a comment\n" + run("720p30", "this", 300, 20, 30, 0.2, 10, 40) +
                             run("1080p60", "middle", 600, 30, 40, 1.0, 50, 80) +
                             run("1080p60", "this", 590, 33, 44, 0.9, 40, 70));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].stream, "1080p60");
    EXPECT_EQ(all[0].this_runs, 1);
    EXPECT_EQ(all[0].other_runs, 1);
    // CPU 0.9 against 1.0.
    EXPECT_DOUBLE_EQ(all[0].figures[0].ratio, 0.9);
    // A stream only one build ran has no ratio.
    EXPECT_EQ(all[1].stream, "720p30");
    EXPECT_EQ(all[1].other_runs, 0);
    EXPECT_EQ(all[1].figures[0].ratio, 0.0);
}

TEST(BuildComparison, ReportHasAHeadingAndOneLinePerFigure) {
    // One run each, CPU 0.25 against 0.50: ratio 0.500, and the single pair makes the range
    // 0.500..0.500.
    const std::string report =
        versus_report(compare(run("720p30", "this", 300, 20, 30, 0.25, 10, 40) +
                              run("720p30", "other", 300, 20, 30, 0.50, 10, 40)));
    EXPECT_NE(report.find("720p30: this build 1 runs (1 clean), other 1 (1 clean)\n"),
              std::string::npos);
    EXPECT_NE(report.find("  cpu_s/s       0.250     0.500   0.500  0.500..0.500\n"),
              std::string::npos);
}

}  // namespace
