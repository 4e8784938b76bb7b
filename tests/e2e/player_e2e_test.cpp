// The real player process, fed over loopback by the real sender playing the
// host application, looked at through a private X server the way a user
// sees it: the picture, the window's title, the log lines, the replies that
// reach the host, and the exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "common/udp_socket.h"
#include "tests/e2e/program_under_test.h"
#include "tests/support/child_process.h"
#include "tests/support/frame_on_screen.h"
#include "tests/support/log_text.h"
#include "tests/support/udp_ports.h"
#include "tests/support/wait_until.h"
#include "tests/support/xvfb_server.h"
#include "tools/replay/noise_clip.h"
#include "tools/sender/test_pattern.h"
#include "tools/x11/x11_window.h"

using namespace std::chrono_literals;
using talvek::testing::ChildProcess;
using talvek::tools::replay::ClipOptions;
using talvek::testing::count_of;
using talvek::tools::x11::Screenshot;
using talvek::testing::shown_frame;
using talvek::testing::wait_for_frame;
using talvek::tools::x11::X11Display;

namespace {

const talvek::testing::ProgramUnderTest PLAYER("TALVEK_E2E_PLAYER", PLAYER_PATH);
const std::string SENDER = SENDER_PATH;
const std::string USAGE = "Usage: " + PLAYER.shown_name() +
                          " --port <PORT> [--streamer-id <ID>] [--width <W>] [--height <H>] "
                          "[--username <NAME>] [--has-audio]\n";

// Decoded, converted and stretched, the right picture comes out at 44 to
// 51 dB here; one a few frames off (marker moved, other number) at about
// 16 dB, and a frame decoded against a lost reference at about 24 dB.
constexpr double MATCH_PSNR = 35.0;

// The lossy scenarios stream a clip whose noise band makes every frame
// 20 to 40 datagrams. Frames go out half a second apart, each as one burst:
// a frame left incomplete is then past the receiver's 250 ms limit when the
// next frame's first fragment arrives, and a burst stays well inside the
// player's default socket buffer.
ClipOptions lossy_clip() {
    ClipOptions clip;
    clip.width = 640;
    clip.height = 360;
    clip.pictures = 14;
    clip.fps = 2;
    clip.noise_top = 45;
    clip.noise_bottom = 180;
    clip.noise_amplitude = 24;
    return clip;
}
constexpr const char* LOSSY_FPS = "2";
constexpr const char* LOSSY_BITRATE = "600000";
// Rows next to the noise band carry its coding noise; left out of comparisons.
constexpr int NOISE_MARGIN = 16;

std::unique_ptr<talvek::testing::XvfbServer> xvfb;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines our components wrote ("[Component] ..."), leaving out what
// libraries and the sanitizer runtime print.
std::string logged_lines(const std::string& text) {
    std::string out;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("[", 0) == 0) out += line + "\n";
    }
    return out;
}

// One "[Sender] frame N: key|delta, B bytes, D datagrams, L dropped" line.
struct SentFrame {
    bool keyframe = false;
    unsigned datagrams = 0;
    unsigned dropped = 0;
};

std::map<uint32_t, SentFrame> sent_frames(const std::string& sender_out) {
    std::map<uint32_t, SentFrame> frames;
    for (const std::string& line : lines_of(sender_out)) {
        unsigned id = 0, datagrams = 0, dropped = 0;
        unsigned long bytes = 0;
        char kind[8] = {};
        if (std::sscanf(line.c_str(), "[Sender] frame %u: %7[a-z], %lu bytes, %u datagrams, %u dropped",
                        &id, kind, &bytes, &datagrams, &dropped) == 5) {
            frames[id] = SentFrame{std::strcmp(kind, "key") == 0, datagrams, dropped};
        }
    }
    return frames;
}

// The first keyframe after the stream's opening one: the sender's answer to
// a keyframe request. 0 if there is none.
uint32_t first_repair_keyframe(const std::map<uint32_t, SentFrame>& frames) {
    for (const auto& [id, f] : frames) {
        if (id > 1 && f.keyframe) return id;
    }
    return 0;
}

// The frame the sender sent next after each keyframe request it received
// (requests read between two frames share one); a request that the stream's
// end overtook has none.
std::vector<uint32_t> frames_after_requests(const std::string& sender_out) {
    std::vector<uint32_t> ids;
    bool asked = false;
    for (const std::string& line : lines_of(sender_out)) {
        unsigned id = 0;
        if (line == "[Sender] received KFRQ") {
            asked = true;
        } else if (asked && std::sscanf(line.c_str(), "[Sender] frame %u:", &id) == 1) {
            ids.push_back(id);
            asked = false;
        }
    }
    return ids;
}

// The drop line the receiver must print for a frame that arrived in part.
std::string drop_line(uint32_t id, const SentFrame& f) {
    const unsigned received = f.datagrams - f.dropped;
    char line[128];
    std::snprintf(line, sizeof line,
                  "[VideoReceiver] Dropped frame %u: %u/%u fragments received (%.1f%% loss)\n", id,
                  received, f.datagrams,
                  static_cast<double>(static_cast<float>(f.dropped) * 100.0f /
                                      static_cast<float>(f.datagrams)));
    return line;
}

std::set<uint32_t> dropped_frame_ids(const std::string& player_err) {
    std::set<uint32_t> ids;
    for (const std::string& line : lines_of(player_err)) {
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "[VideoReceiver] Dropped frame %u:", &id) == 1) ids.insert(id);
    }
    return ids;
}

// The audio bar may be up while a test looks (it shows for the first
// seconds of a run): the bottom rows of the window where it draws are left
// out of every comparison.
constexpr int OVERLAY_ROWS = 36;

// PSNR over B, G and R of a screenshot against the picture it should show,
// stretched to the screenshot. Each screen pixel is compared with the best
// of the 3x3 source pixels around the spot it maps to, since the renderer's
// nearest-neighbour stretch may pick a neighbour. Source rows
// [skip_top, skip_bottom) are left out.
double psnr_against(const Screenshot& shot, const std::vector<uint8_t>& source, int width,
                    int height, int skip_top = 0, int skip_bottom = 0) {
    double sum = 0.0;
    size_t count = 0;
    for (int y = 0; y < shot.height - OVERLAY_ROWS; ++y) {
        const int sy = y * height / shot.height;
        if (sy >= skip_top && sy < skip_bottom) continue;
        for (int x = 0; x < shot.width; ++x) {
            const int sx = x * width / shot.width;
            const uint8_t* p = shot.pixel(x, y);
            int best = 3 * 255 * 255 + 1;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int cx = std::clamp(sx + dx, 0, width - 1);
                    const int cy = std::clamp(sy + dy, 0, height - 1);
                    const uint8_t* q =
                        source.data() + (static_cast<size_t>(cy) * static_cast<size_t>(width) +
                                         static_cast<size_t>(cx)) * 4;
                    int e = 0;
                    for (int c = 0; c < 3; ++c) e += (p[c] - q[c]) * (p[c] - q[c]);
                    best = std::min(best, e);
                }
            }
            sum += best;
            count += 3;
        }
    }
    if (count == 0) return 0.0;
    if (sum == 0.0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(count)));
}

// PSNR of a screenshot of the lossy clip against clip picture `number`,
// outside the noise band.
double clip_psnr(const Screenshot& shot, const ClipOptions& clip, uint32_t number) {
    const auto source = talvek::tools::make_test_pattern(clip.width, clip.height, number);
    return psnr_against(shot, source, clip.width, clip.height, clip.noise_top - NOISE_MARGIN,
                        clip.noise_bottom + NOISE_MARGIN);
}

// Stands between the sender and the player like a lossy network, losing
// exactly the datagrams the test names and passing everything else on
// unchanged. Replies do not pass through it: the player sends them to the
// sender's own port.
class LossyForwarder {
public:
    using Rule = std::function<bool(uint32_t frame_id, uint16_t index)>;

    LossyForwarder(unsigned short to_port, Rule lose_) : target(to_port), lose(std::move(lose_)) {
        if (!socket.bind(0)) return;
        // Keyframes arrive as one burst; none of it may be lost here.
        socket.set_recv_buffer(4 << 20);
        worker = std::thread([this] { run(); });
    }
    ~LossyForwarder() {
        stopping = true;
        if (worker.joinable()) worker.join();
    }
    LossyForwarder(const LossyForwarder&) = delete;
    LossyForwarder& operator=(const LossyForwarder&) = delete;

    unsigned short port() const { return socket.get_bound_port(); }
    int lost() const { return lost_count; }

private:
    void run() {
        std::vector<uint8_t> buffer(65536);
        while (!stopping) {
            const int n = socket.recv(buffer.data(), buffer.size(), 5);
            if (n <= 0) continue;
            uint32_t frame_id = 0;
            uint16_t index = 0;
            if (n >= 40) {
                std::memcpy(&frame_id, buffer.data() + 28, 4);
                std::memcpy(&index, buffer.data() + 32, 2);
                if (lose(frame_id, index)) {
                    ++lost_count;
                    continue;
                }
            }
            socket.send(buffer.data(), static_cast<size_t>(n), "127.0.0.1", target);
        }
    }

    talvek::UDPSocket socket;
    unsigned short target;
    Rule lose;
    std::atomic<bool> stopping{false};
    std::atomic<int> lost_count{0};
    std::thread worker;
};

class PlayerEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!xvfb) xvfb = std::make_unique<talvek::testing::XvfbServer>();
    }
    void SetUp() override { ASSERT_TRUE(xvfb->ok()) << "Xvfb did not start"; }

    // Starts player on a free port, as the host application does, and
    // waits for its window.
    void start_player(const std::string& username, std::vector<std::string> extra = {}) {
        port = talvek::testing::free_udp_port();
        std::vector<std::string> argv =
            PLAYER.command({"--port", std::to_string(port), "--username", username});
        argv.insert(argv.end(), extra.begin(), extra.end());
        player = std::make_unique<ChildProcess>(
            argv, PLAYER.env({"SDL_VIDEODRIVER=x11"}));
        ASSERT_TRUE(player->wait_for_output(
            "[VideoPlayer] Listening on UDP port " + std::to_string(port) + "\n", 15s))
            << player->out() << player->err();
        window = display.wait_for_window("Stream: " + username, 10s);
        ASSERT_NE(window, 0u) << "no window titled \"Stream: " << username << "\"";
    }

    // The sender in the given mode, to `to_port` (player's port by default).
    static std::vector<std::string> sender_argv(const std::string& mode, unsigned short to_port,
                                                std::vector<std::string> extra) {
        std::vector<std::string> argv = {SENDER, mode, "--port", std::to_string(to_port)};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    int run_sender(const std::string& mode, std::vector<std::string> extra,
                   std::string* output = nullptr, unsigned short to_port = 0) {
        ChildProcess sender(sender_argv(mode, to_port ? to_port : port, std::move(extra)));
        const int status = sender.wait(60s);
        if (output) *output = sender.out() + sender.err();
        return status;
    }

    // Runs the sender while the window is sampled every 100 ms.
    std::vector<Screenshot> run_sender_watching(const std::string& mode,
                                                std::vector<std::string> extra,
                                                std::string& output, int& status,
                                                unsigned short to_port = 0) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            status = run_sender(mode, std::move(extra), &output, to_port);
            done = true;
        });
        std::vector<Screenshot> shots;
        while (!done) {
            Screenshot shot;
            if (display.capture(window, shot)) shots.push_back(std::move(shot));
            std::this_thread::sleep_for(100ms);
        }
        sender.join();
        return shots;
    }

    std::string write_lossy_clip() {
        const std::string path = ::testing::TempDir() + "player_e2e_clip_" +
                                 std::to_string(port) + ".y4m";
        EXPECT_TRUE(talvek::tools::replay::write_noise_clip(path, lossy_clip())) << path;
        clip_path = path;
        return path;
    }

    // The lossy clip as the sender streams it: bursts, no scheduled
    // keyframe after the first, one line a frame.
    std::vector<std::string> lossy_stream_args(int frames, const char* fps = LOSSY_FPS) {
        const ClipOptions clip = lossy_clip();
        return {"--input",   write_lossy_clip(), "--width",  std::to_string(clip.width),
                "--height",  std::to_string(clip.height), "--fps", fps,
                "--bitrate", LOSSY_BITRATE, "--frames", std::to_string(frames),
                "--gop",     "1000", "--burst", "--verbose"};
    }

    // The damaged frame never reached the screen; from the repair keyframe
    // on the pictures are right again and move on to the last frame. With a
    // file name, the last picture is saved there.
    void expect_repaired_from(uint32_t repair, uint32_t lossy_frame,
                              const std::vector<Screenshot>& shots, const ClipOptions& clip,
                              int frames, const std::string& save_as = "") {
        std::set<uint32_t> repaired_seen;
        for (const Screenshot& shot : shots) {
            const uint32_t n = shown_frame(shot);
            const bool matches = clip_psnr(shot, clip, n) >= MATCH_PSNR;
            EXPECT_FALSE(n == lossy_frame && matches) << "the incomplete frame was shown";
            if (n >= repair && matches) repaired_seen.insert(n);
        }
        EXPECT_GE(repaired_seen.size(), 3u) << "too few repaired frames on screen";
        const Screenshot last = wait_for_frame(display, window, static_cast<uint32_t>(frames), 5s);
        ASSERT_EQ(shown_frame(last), static_cast<uint32_t>(frames));
        EXPECT_GE(clip_psnr(last, clip, static_cast<uint32_t>(frames)), MATCH_PSNR);
        if (!save_as.empty()) last.save_ppm(::testing::TempDir() + save_as);
    }

    void TearDown() override {
        if (!clip_path.empty()) std::remove(clip_path.c_str());
    }

    // Closes the window as a window manager would and checks the whole
    // orderly shutdown: exit 0 and, from "Shutting down" on, exactly the
    // teardown lines of the receiver, its SDL objects and its destructor.
    void close_and_expect_orderly_teardown() {
        ASSERT_TRUE(display.request_close(window));
        ASSERT_EQ(player->wait(20s), 0) << player->err();
        const std::string out = player->out();
        const size_t at = out.find("[VideoPlayer] Shutting down\n");
        ASSERT_NE(at, std::string::npos) << out;
        const std::vector<std::string> tail = lines_of(out.substr(at));
        ASSERT_GE(tail.size(), 7u) << out.substr(at);

        unsigned id = 0;
        char win[32] = {}, ren[32] = {}, tex[32] = {};
        ASSERT_EQ(std::sscanf(tail[6].c_str(),
                              "[RECV SDL DESTROY] uid=0, window_id=%u: START (window=%31[0-9a-fx], "
                              "renderer=%31[0-9a-fx], texture=%31[0-9a-fx])",
                              &id, win, ren, tex),
                  4)
            << tail[6];
        const std::string start = "[RECV SDL DESTROY] uid=0, window_id=" + std::to_string(id) +
                                  ": START (window=" + win + ", renderer=" + ren +
                                  ", texture=" + tex + ")";
        const std::string p = "[RECV SDL DESTROY] uid=0: ";
        const std::vector<std::string> expected = {
            "[VideoPlayer] Shutting down",
            "[VideoReceiver] Stopping decode thread and cleaning up codecs for user 0",
            "[VideoReceiver] Signaling decode thread to stop",
            "[VideoReceiver] Waiting for decode thread to join...",
            "[VideoReceiver] Decode thread joined successfully",
            "[VideoReceiver] Decode and codec cleanup complete",
            start,
            p + "Sleeping 10ms for event processing",
            p + "Destroying texture " + tex,
            p + "Texture destroyed",
            p + "Destroying renderer " + ren,
            p + "Renderer destroyed",
            p + "Destroying window " + win + " (ID=" + std::to_string(id) + ")",
            p + "Window destroyed",
            p + "COMPLETE",
            "[VideoReceiver] Stop complete",
            "[VideoReceiver] Destructor called for uid=0, cleanup_done=1",
            "[VideoReceiver] Destructor complete for uid=0",
        };
        EXPECT_EQ(tail, expected);
        EXPECT_EQ(player->err().find("join() blocked"), std::string::npos) << player->err();
    }

    X11Display display;
    unsigned short port = 0;
    std::unique_ptr<ChildProcess> player;
    unsigned long window = 0;
    std::string clip_path;
};

// ---- command line and start-up failures ------------------------------------

TEST(PlayerCommandLine, MissingOrZeroPortPrintsTheErrorAndUsageAndFails) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--port", "0"},
        {"--port", "65536"},  // 16 bits of it are 0
        {"--width", "640", "--port"},
        {"--username", "--port", "5000"},  // the name is "--port"
    };
    for (const auto& extra : cases) {
        ChildProcess player(PLAYER.command(extra), PLAYER.env({}));
        EXPECT_EQ(player.wait(15s), 1) << extra.size();
        EXPECT_EQ(player.err(), "Error: --port is required\n" + USAGE);
        EXPECT_EQ(player.out(), "");
    }
}

TEST_F(PlayerEndToEnd, PortInUseFailsAfterStoppingTheReceiver) {
    talvek::UDPSocket taken;
    ASSERT_TRUE(taken.bind(0));
    const std::string p = std::to_string(taken.get_bound_port());
    ChildProcess failing(PLAYER.command({"--port", p}), PLAYER.env({"SDL_VIDEODRIVER=x11"}));
    EXPECT_EQ(failing.wait(20s), 1);
    EXPECT_NE(failing.err().find("[VideoPlayer] Failed to bind UDP socket to port " + p + "\n"),
              std::string::npos)
        << failing.err();
    const std::string out = failing.out();
    EXPECT_EQ(out.find("[VideoPlayer] Listening"), std::string::npos);
    // The window came up and went down again before SDL was shut down.
    EXPECT_NE(out.find("[VideoReceiver] Standalone initialized (1280x720)\n"), std::string::npos);
    EXPECT_NE(out.find("[RECV SDL DESTROY] uid=0: Window destroyed\n[RECV SDL DESTROY] uid=0: "
                       "COMPLETE\n[VideoReceiver] Stop complete\n"),
              std::string::npos)
        << out;
}

// ---- the picture ------------------------------------------------------------

struct CodecCase {
    const char* name;
    const char* player_codec;  // --codec of player
    const char* sender_codec;  // --codec of the sender
};

class PlayerPicture : public PlayerEndToEnd,
                      public ::testing::WithParamInterface<CodecCase> {};

TEST_P(PlayerPicture, ShowsTheSendersPictureInAWindowNamedAfterTheStreamer) {
    const CodecCase& codec = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_player(
        "Ada Lovelace", {"--streamer-id", "42", "--codec", codec.player_codec}));
    EXPECT_EQ(player->out().rfind("[VideoPlayer] Starting on port " + std::to_string(port) +
                                      " for streamer 42 (Ada Lovelace, 1280x720, audio=no)\n",
                                  0),
              0u)
        << player->out();
    // Half the 1920x1080 screen, the stream's aspect kept.
    int w = 0, h = 0;
    ASSERT_TRUE(display.window_size(window, w, h));
    EXPECT_EQ(w, 960);
    EXPECT_EQ(h, 540);

    std::string sender_out;
    ASSERT_EQ(run_sender("player", {"--codec", codec.sender_codec, "--frames", "24", "--fps",
                                    "20", "--verbose"},
                         &sender_out),
              0)
        << sender_out;
    const auto frames = sent_frames(sender_out);
    ASSERT_EQ(frames.size(), 24u) << sender_out;

    const Screenshot shot = wait_for_frame(display, window, 24, 10s);
    ASSERT_EQ(shown_frame(shot), 24u) << "the last frame sent is the one on screen";
    shot.save_ppm(::testing::TempDir() + "player_e2e_" + codec.name + ".ppm");
    const double right = psnr_against(shot, talvek::tools::make_test_pattern(1280, 720, 24), 1280,
                                      720);
    const double wrong = psnr_against(shot, talvek::tools::make_test_pattern(1280, 720, 17), 1280,
                                      720);
    EXPECT_GE(right, MATCH_PSNR);
    EXPECT_LT(wrong, right - 6.0) << "the comparison must tell frames apart";
    EXPECT_LT(wrong, MATCH_PSNR);

    EXPECT_EQ(logged_lines(player->err()), "") << "a clean stream logs no failure";
    close_and_expect_orderly_teardown();
}

INSTANTIATE_TEST_SUITE_P(Codecs, PlayerPicture,
                         ::testing::Values(CodecCase{"VP8", "0", "vp8"},
                                           CodecCase{"H264", "1", "h264"}),
                         [](const ::testing::TestParamInfo<CodecCase>& param) {
                             return std::string(param.param.name);
                         });

// The host passes the streamer's name as it is; on Windows the command line
// reaches a console program's main in the ANSI code page unless player
// rebuilds it as UTF-8.
TEST_F(PlayerEndToEnd, NameOutsideAsciiReachesTheTitleAndTheLogIntact) {
    const std::string name = "J\xc3\xbcrgen \xc3\xa9t\xc3\xa9";  // "Jürgen été" in UTF-8
    ASSERT_NO_FATAL_FAILURE(start_player(name, {"--width", "640", "--height", "360"}));
    EXPECT_EQ(player->out().rfind("[VideoPlayer] Starting on port " + std::to_string(port) +
                                      " for streamer 0 (" + name + ", 640x360, audio=no)\n",
                                  0),
              0u)
        << player->out();
    close_and_expect_orderly_teardown();
}

// ---- loss, keyframe requests and recovery ------------------------------------

TEST_F(PlayerEndToEnd, LostFragmentIsLoggedAskedForAndRepairedByTheNextKeyframe) {
    const unsigned short host_port = talvek::testing::free_udp_port();
    ASSERT_NO_FATAL_FAILURE(
        start_player("Grace Hopper", {"--parent-port", std::to_string(host_port), "--width",
                                      "640", "--height", "360"}));
    const ClipOptions clip = lossy_clip();
    constexpr uint32_t LOSSY_FRAME = 4;
    constexpr int FRAMES = 12;
    LossyForwarder link(port, [](uint32_t frame_id, uint16_t index) {
        return frame_id == LOSSY_FRAME && index == 1;
    });
    ASSERT_NE(link.port(), 0u);

    std::vector<std::string> args = lossy_stream_args(FRAMES);
    args.insert(args.end(), {"--listen-port", std::to_string(host_port)});
    std::string sender_out;
    int status = -1;
    const std::vector<Screenshot> shots =
        run_sender_watching("player", args, sender_out, status, link.port());
    ASSERT_EQ(status, 0) << sender_out;
    EXPECT_EQ(link.lost(), 1);

    const auto frames = sent_frames(sender_out);
    ASSERT_EQ(frames.size(), static_cast<size_t>(FRAMES)) << sender_out;
    ASSERT_GE(frames.at(LOSSY_FRAME).datagrams, 2u) << "the lost fragment must leave a part";
    SentFrame lossy = frames.at(LOSSY_FRAME);
    lossy.dropped = 1;

    // The next frame's first fragment finds the frame past its limit.
    const std::string err = player->err();
    EXPECT_NE(err.find(drop_line(LOSSY_FRAME, lossy) +
                       "[VideoReceiver] Requesting keyframe due to dropped frames\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(count_of(err, "Dropped frame"), 1u) << err;
    EXPECT_EQ(count_of(player->out(), "[VideoPlayer] Sent keyframe request to parent (port " +
                                          std::to_string(host_port) + ")\n"),
              1u)
        << player->out();
    EXPECT_EQ(count_of(sender_out, "[Sender] received KFRQ\n"), 1u) << sender_out;

    // The sender answered with a keyframe right after the request.
    const uint32_t repair = first_repair_keyframe(frames);
    ASSERT_GT(repair, LOSSY_FRAME) << sender_out;
    EXPECT_EQ(frames_after_requests(sender_out), std::vector<uint32_t>{repair}) << sender_out;

    ASSERT_NO_FATAL_FAILURE(expect_repaired_from(repair, LOSSY_FRAME, shots, clip, FRAMES,
                                                 "player_e2e_repaired.ppm"));

    close_and_expect_orderly_teardown();
}

// At 10 frames a second the next frame completes long before the damaged
// one is 250 ms old: no drop line, yet the decoder lost a reference.
TEST_F(PlayerEndToEnd, DeltaFrameOvertakenByTheNextIsAskedForAndRepairedByAKeyframe) {
    const unsigned short host_port = talvek::testing::free_udp_port();
    ASSERT_NO_FATAL_FAILURE(
        start_player("Overtaken", {"--parent-port", std::to_string(host_port), "--width", "640",
                                   "--height", "360"}));
    const ClipOptions clip = lossy_clip();
    constexpr uint32_t LOSSY_FRAME = 4;
    constexpr int FRAMES = 14;
    LossyForwarder link(port, [](uint32_t frame_id, uint16_t index) {
        return frame_id == LOSSY_FRAME && index == 1;
    });
    ASSERT_NE(link.port(), 0u);

    std::vector<std::string> args = lossy_stream_args(FRAMES, "10");
    args.insert(args.end(), {"--listen-port", std::to_string(host_port)});
    std::string sender_out;
    int status = -1;
    const std::vector<Screenshot> shots =
        run_sender_watching("player", args, sender_out, status, link.port());
    ASSERT_EQ(status, 0) << sender_out;
    EXPECT_EQ(link.lost(), 1);
    const auto frames = sent_frames(sender_out);
    ASSERT_EQ(frames.size(), static_cast<size_t>(FRAMES)) << sender_out;
    ASSERT_FALSE(frames.at(LOSSY_FRAME).keyframe);

    const std::string err = player->err();
    EXPECT_EQ(count_of(err, "Dropped frame"), 0u) << err;
    EXPECT_EQ(count_of(err, "[VideoReceiver] Requesting keyframe due to dropped frames\n"), 1u)
        << err;
    EXPECT_EQ(count_of(player->out(), "[VideoPlayer] Sent keyframe request to parent (port " +
                                          std::to_string(host_port) + ")\n"),
              1u)
        << player->out();
    EXPECT_EQ(count_of(sender_out, "[Sender] received KFRQ\n"), 1u) << sender_out;

    // Asked for when frame 5 completed. How soon the request arrives depends
    // on the machine's load; what must hold is that the sender's very next
    // frame is the keyframe it answered with.
    const uint32_t repair = first_repair_keyframe(frames);
    ASSERT_GT(repair, LOSSY_FRAME) << sender_out;
    EXPECT_EQ(frames_after_requests(sender_out), std::vector<uint32_t>{repair}) << sender_out;

    ASSERT_NO_FATAL_FAILURE(expect_repaired_from(repair, LOSSY_FRAME, shots, clip, FRAMES));

    close_and_expect_orderly_teardown();
}

TEST_F(PlayerEndToEnd, RandomLossGivesOneDropLinePerDamagedFrameAndOneRequestPerEpisode) {
    const unsigned short host_port = talvek::testing::free_udp_port();
    ASSERT_NO_FATAL_FAILURE(
        start_player("Random Loss", {"--parent-port", std::to_string(host_port), "--width",
                                     "640", "--height", "360"}));
    constexpr int FRAMES = 10;
    std::vector<std::string> args = lossy_stream_args(FRAMES);
    args.insert(args.end(),
                {"--listen-port", std::to_string(host_port), "--drop", "0.03", "--seed", "5"});
    std::string sender_out;
    ASSERT_EQ(run_sender("player", args, &sender_out), 0) << sender_out;
    std::this_thread::sleep_for(200ms);  // the last request on its way

    const auto frames = sent_frames(sender_out);
    ASSERT_EQ(frames.size(), static_cast<size_t>(FRAMES)) << sender_out;
    // A damaged frame is logged when a later fragment arrives, so every
    // damaged frame but one with nothing after it is.
    std::set<uint32_t> expected;
    uint32_t last_delivered = 0;
    for (const auto& [id, f] : frames) {
        if (f.dropped < f.datagrams) last_delivered = id;
    }
    const std::string err = player->err();
    for (const auto& [id, f] : frames) {
        if (f.dropped == 0 || f.dropped == f.datagrams || id >= last_delivered) continue;
        expected.insert(id);
        EXPECT_NE(err.find(drop_line(id, f)), std::string::npos) << drop_line(id, f) << err;
    }
    ASSERT_FALSE(expected.empty()) << "the seed gave no damaged frame:\n" << sender_out;
    EXPECT_EQ(dropped_frame_ids(err), expected) << err;

    // One request per episode, each reaching the host and answered by the
    // next picture being a keyframe. A request raised by the last frame may
    // come after the sender stopped listening.
    size_t requests = 0;
    size_t late_requests = 0;
    uint32_t last_dropped = 0;
    for (const std::string& line : lines_of(err)) {
        unsigned id = 0;
        if (std::sscanf(line.c_str(), "[VideoReceiver] Dropped frame %u:", &id) == 1) {
            last_dropped = id;
        } else if (line == "[VideoReceiver] Requesting keyframe due to dropped frames") {
            ++requests;
            // Raised on the first fragment that reached player after that frame.
            const auto next = std::find_if(frames.upper_bound(last_dropped), frames.end(),
                                           [](const auto& f) {
                                               return f.second.dropped < f.second.datagrams;
                                           });
            if (next != frames.end() && next->first == last_delivered) ++late_requests;
        }
    }
    EXPECT_GE(requests, 1u);
    // Each is forwarded on the main loop's next pass; a loaded machine may
    // take longer than the pause above to run it.
    const std::string sent_line =
        "[VideoPlayer] Sent keyframe request to parent (port " + std::to_string(host_port) + ")\n";
    talvek::testing::wait_until([&] { return count_of(player->out(), sent_line) >= requests; }, 5s,
                                20ms);
    EXPECT_EQ(count_of(player->out(), sent_line), requests);
    const size_t received = count_of(sender_out, "[Sender] received KFRQ\n");
    EXPECT_LE(received, requests) << sender_out;
    EXPECT_GE(received, requests - late_requests) << sender_out;
    for (const uint32_t id : frames_after_requests(sender_out)) {
        EXPECT_TRUE(frames.at(id).keyframe) << "not answered: frame " << id << "\n" << sender_out;
    }
    close_and_expect_orderly_teardown();
}

TEST_F(PlayerEndToEnd, WithoutAParentPortLossIsLoggedButNothingIsSent) {
    // The sender listens on a known port and reports anything that reaches
    // it; a player that answered the address its datagrams came from, or
    // any other port, would show up there.
    ASSERT_NO_FATAL_FAILURE(start_player("No Host", {"--width", "640", "--height", "360"}));
    const unsigned short sender_port = talvek::testing::free_udp_port();
    std::vector<std::string> args = lossy_stream_args(10);
    args.insert(args.end(),
                {"--listen-port", std::to_string(sender_port), "--drop", "0.03", "--seed", "5"});
    std::string sender_out;
    ASSERT_EQ(run_sender("player", args, &sender_out), 0) << sender_out;
    std::this_thread::sleep_for(200ms);

    const std::string err = player->err();
    EXPECT_FALSE(dropped_frame_ids(err).empty()) << "no loss to react to:\n" << err;
    EXPECT_NE(err.find("Requesting keyframe due to dropped frames\n"), std::string::npos);
    EXPECT_EQ(player->out().find("Sent keyframe request"), std::string::npos) << player->out();
    EXPECT_EQ(sender_out.find("[Sender] received"), std::string::npos) << sender_out;
    EXPECT_NE(sender_out.find(" 0 replies\n"), std::string::npos) << sender_out;
    size_t keyframes = 0;
    for (const auto& [id, f] : sent_frames(sender_out)) keyframes += f.keyframe ? 1 : 0;
    EXPECT_EQ(keyframes, 1u);
    close_and_expect_orderly_teardown();
}

// A host that is gone: its reply port answers a keyframe request with an
// ICMP port-unreachable. Windows reports that on the socket's next read as
// WSAECONNRESET (10054), which player logs like any failed read and lives
// with; Linux keeps it from an unconnected socket, and so does wine 8, so
// under wine the line may or may not come, but no other failure may.
TEST_F(PlayerEndToEnd, KeyframeRequestToAClosedHostPortIsSurvived) {
    const unsigned short closed_port = talvek::testing::free_udp_port();
    ASSERT_NO_FATAL_FAILURE(start_player("Gone Host", {"--parent-port", std::to_string(closed_port),
                                                       "--width", "640", "--height", "360"}));
    constexpr uint32_t LOSSY_FRAME = 3;
    LossyForwarder link(port, [](uint32_t frame_id, uint16_t index) {
        return frame_id == LOSSY_FRAME && index == 1;
    });
    ASSERT_NE(link.port(), 0u);
    std::string sender_out;
    ASSERT_EQ(run_sender("player", lossy_stream_args(6), &sender_out, link.port()), 0) << sender_out;
    ASSERT_TRUE(player->wait_for_output("[VideoPlayer] Sent keyframe request to parent (port " +
                                            std::to_string(closed_port) + ")\n",
                                        2s))
        << player->out();
    std::this_thread::sleep_for(200ms);  // the reply, and a pass that reads

    const std::string report = "[UDPSocket] recvfrom() failed: " +
                               std::to_string(talvek::testing::socket_error_code(PLAYER, ECONNRESET)) +
                               "\n";
    std::string err = player->err();
    if (PLAYER.windows()) {
        for (size_t at; (at = err.find(report)) != std::string::npos;) err.erase(at, report.size());
    }
    EXPECT_EQ(err.find("recvfrom() failed"), std::string::npos) << player->err();
    EXPECT_EQ(player->wait(0ms), -1) << "player ended: " << player->err();
    close_and_expect_orderly_teardown();
}

// ---- hostile input ----------------------------------------------------------

TEST_F(PlayerEndToEnd, MalformedDatagramsNeverCrashItAndAGoodStreamShowsAfterwards) {
    const unsigned short host_port = talvek::testing::free_udp_port();
    ASSERT_NO_FATAL_FAILURE(
        start_player("Mallory", {"--parent-port", std::to_string(host_port)}));
    std::string junk_out;
    // Every kind in turn, ten of each; frame ids 1 to 300.
    ASSERT_EQ(run_sender("malformed", {"--kind", "all", "--count", "300", "--rate", "300",
                                       "--listen-port", std::to_string(host_port)},
                         &junk_out),
              0)
        << junk_out;
    EXPECT_EQ(player->wait(0ms), -1) << "player ended: " << player->err();

    // The good stream takes frame ids past the junk's, as a host's would.
    std::string sender_out;
    ASSERT_EQ(run_sender("player", {"--first-frame", "1000", "--frames", "10", "--fps", "20"},
                         &sender_out),
              0)
        << sender_out;
    const Screenshot shot = wait_for_frame(display, window, 1009, 10s);
    ASSERT_EQ(shown_frame(shot), 1009u) << player->err();
    EXPECT_GE(psnr_against(shot, talvek::tools::make_test_pattern(1280, 720, 1009), 1280, 720),
              MATCH_PSNR);
    // Garbage frames upset the decoder, which asks for a keyframe.
    EXPECT_NE(player->err().find("[VideoReceiver] VP8 "), std::string::npos) << player->err();
    close_and_expect_orderly_teardown();
}

}  // namespace
