#pragma once
// One run of the player's end-to-end benchmark as a line of its table, its
// verdict, and the ratios printed under it: against a peer viewer given the
// same frames, and against the bare loop (the same clip shown with no
// network). The script only collects the counts.
//
// The line's columns, as read_runs (versus.h) reads them back:
//   <fps> <Mbit/s> <frames> <sockdrp> <dropln> <KFRQ> <late> <shown>/<sent>
//   <lat50> <lat90> <passes/s> <cpu_s/s> <Xvfb>% <RSS MiB> <verdict>

#include <optional>
#include <string>
#include <vector>

namespace talvek::tools::verdict {

struct RunCounts {
    int fps = 0;
    double bitrate = 0;           // bits a second
    long sent = 0;                // frames the host sent
    long socket_drops = 0;        // datagrams the kernel dropped at the viewer's socket
    std::optional<long> drop_lines;  // "Dropped frame" lines; none for a peer
    long kfrq = 0;                // keyframe requests that reached the host
    long late = 0;                // frames the host itself sent late
    long shown = 0;               // pictures seen on screen
    double lat50 = 0, lat90 = 0;  // ms
    std::optional<double> passes;  // main-loop passes over the run; none when not counted
    double seconds = 0;           // length of the run
    double viewer_cpu = 0;        // CPU seconds over the run
    double x_cpu = 0;             // the X server's, over the same time
    double rss_kib = 0;           // peak resident set
};

// From the script's words "name=value": fps bitrate sent sockdrops
// droplines kfrq late shown lat50 lat90 passes seconds cpu_ticks x_ticks
// ticks_per_s rss_kib; droplines and passes may be "-" (not counted).
// nullopt on an unknown name, a value that is not a number, or a missing
// fps, seconds or ticks_per_s.
std::optional<RunCounts> run_counts_from(const std::vector<std::string>& words);

// "clean", "LOSS" (a socket drop, a drop line or a keyframe request) or
// "HOST-LATE" (nothing lost, but the host did not keep the pace).
std::string run_verdict(const RunCounts& c);
std::string run_line(const RunCounts& c);

// The figures of a line as run_line writes it; nullopt when it does not parse.
struct LineFigures {
    double shown = 0, sent = 0;
    double lat50 = 0, lat90 = 0;
    double cpu = 0;     // CPU seconds a second
    double with_x = 0;  // the same with the X server's share
    double rss = 0;     // MiB
    bool clean = false;
};
std::optional<LineFigures> parse_line(const std::string& line);

// "#   player / GStreamer: ..." ratios of the player's line to the peer's.
std::string peer_ratios(const LineFigures& player, const LineFigures& peer,
                        const std::string& peer_name);

// The player's CPU a shown frame over the bare loop's, which prints
// "... <x> ms CPU a frame ..."; empty when the bare loop's text has no figure.
std::string bare_loop_ratio(const LineFigures& player, double seconds,
                            const std::string& bare_output);

}  // namespace talvek::tools::verdict
