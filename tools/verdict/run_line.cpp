/*
 * Turns a benchmark script's name=value counts into one fixed-width table line with a verdict,
 * reads such lines back, and prints ratios between them. run_counts_from builds a RunCounts.
 * run_line formats it and calls run_verdict for the last column. parse_line reads the same fifteen
 * whitespace-separated columns back into LineFigures, which peer_ratios and bare_loop_ratio
 * compare. run_line's column layout and parse_line's field order must change together.
 */
#include "tools/verdict/run_line.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace talvek::tools::verdict {

namespace {

// Accepts only text that strtod consumes to its end, so "12ms" or an empty word is rejected.
bool number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

}  // namespace

std::optional<RunCounts> run_counts_from(const std::vector<std::string>& words) {
    RunCounts c;
    double cpu_ticks = 0, x_ticks = 0, ticks_per_s = 0;
    bool have_fps = false, have_seconds = false;
    for (const std::string& word : words) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const std::string name = word.substr(0, eq);
        const std::string text = word.substr(eq + 1);
        // A "-" leaves the optional empty, so run_line prints "-" again. Any other name given "-"
        // fails as a non-number.
        if (text == "-" && (name == "droplines" || name == "passes")) continue;
        double v = 0;
        if (!number(text, v)) return std::nullopt;
        // Count fields are truncated toward zero, so "3.9" becomes 3. A name given twice keeps its
        // last value.
        const long n = static_cast<long>(v);
        if (name == "fps") {
            c.fps = static_cast<int>(v);
            have_fps = true;
        } else if (name == "bitrate") {
            c.bitrate = v;
        } else if (name == "sent") {
            c.sent = n;
        } else if (name == "sockdrops") {
            c.socket_drops = n;
        } else if (name == "droplines") {
            c.drop_lines = n;
        } else if (name == "kfrq") {
            c.kfrq = n;
        } else if (name == "late") {
            c.late = n;
        } else if (name == "shown") {
            c.shown = n;
        } else if (name == "lat50") {
            c.lat50 = v;
        } else if (name == "lat90") {
            c.lat90 = v;
        } else if (name == "passes") {
            c.passes = v;
        } else if (name == "seconds") {
            c.seconds = v;
            // A zero or negative seconds value counts as missing.
            have_seconds = v > 0;
        } else if (name == "cpu_ticks") {
            cpu_ticks = v;
        } else if (name == "x_ticks") {
            x_ticks = v;
        } else if (name == "ticks_per_s") {
            ticks_per_s = v;
        } else if (name == "rss_kib") {
            c.rss_kib = v;
        } else {
            return std::nullopt;
        }
    }
    if (!have_fps || !have_seconds || ticks_per_s <= 0) return std::nullopt;
    // Ticks become CPU seconds: 250 cpu_ticks at 100 ticks_per_s give 2.5 s. A missing tick count
    // gives 0.
    c.viewer_cpu = cpu_ticks / ticks_per_s;
    c.x_cpu = x_ticks / ticks_per_s;
    return c;
}

std::string run_verdict(const RunCounts& c) {
    // Loss is checked first, so a run that both lost data and ran late reads LOSS.
    if (c.socket_drops > 0 || c.drop_lines.value_or(0) > 0 || c.kfrq > 0) return "LOSS";
    if (c.late > 0) return "HOST-LATE";
    return "clean";
}

std::string run_line(const RunCounts& c) {
    // The per-second columns divide by secs. A zero length falls back to 1 so that no column
    // divides by zero.
    const double secs = c.seconds > 0 ? c.seconds : 1;
    const std::string drop_lines = c.drop_lines ? std::to_string(*c.drop_lines) : "-";
    char passes[32] = "-";
    if (c.passes) std::snprintf(passes, sizeof passes, "%.0f", *c.passes / secs);
    char line[256];
    // Each column must be one whitespace-free token, shown/sent included, because parse_line
    // splits on whitespace. For example, x_cpu 3 over 30 s prints 10%, and rss_kib 204800 prints
    // 200.
    std::snprintf(line, sizeof line,
                  "%4d %6.1f %6ld %7ld %6s %5ld %4ld %5ld/%-5ld %6.1f %6.1f %8s %7.2f %5.0f%% %5.0f  %s",
                  c.fps, c.bitrate / 1e6, c.sent, c.socket_drops, drop_lines.c_str(), c.kfrq,
                  c.late, c.shown, c.sent, c.lat50, c.lat90, passes, c.viewer_cpu / secs,
                  100 * c.x_cpu / secs, c.rss_kib / 1024, run_verdict(c).c_str());
    return line;
}

std::optional<LineFigures> parse_line(const std::string& line) {
    std::istringstream fields(line);
    LineFigures f;
    // The columns the ratios do not use are read as strings only to keep the positions of the
    // others.
    std::string fps, mbit, frames, sockdrp, dropln, kfrq, late, shown_sent, passes, xvfb, verdict;
    if (!(fields >> fps >> mbit >> frames >> sockdrp >> dropln >> kfrq >> late >> shown_sent >>
          f.lat50 >> f.lat90 >> passes >> f.cpu >> xvfb >> f.rss >> verdict)) {
        return std::nullopt;
    }
    if (std::sscanf(shown_sent.c_str(), "%lf/%lf", &f.shown, &f.sent) != 2) return std::nullopt;
    // "12%": the X server's CPU over the run, in percent of one CPU.
    f.with_x = f.cpu + std::strtod(xvfb.c_str(), nullptr) / 100.0;
    f.clean = verdict == "clean";
    return f;
}

namespace {
// A zero or negative denominator gives 0 instead of a division.
double ratio(double a, double b) { return b > 0 ? a / b : 0; }
}  // namespace

std::string peer_ratios(const LineFigures& player, const LineFigures& peer,
                        const std::string& peer_name) {
    char line[256];
    // Both draw through the same X server: its share counts too.
    std::snprintf(line, sizeof line,
                  "#   player / %s: median latency %.2f, 90th percentile %.2f, CPU %.2f "
                  "(%.2f with the X server), RSS %.2f",
                  peer_name.c_str(), ratio(player.lat50, peer.lat50),
                  ratio(player.lat90, peer.lat90), ratio(player.cpu, peer.cpu),
                  ratio(player.with_x, peer.with_x), ratio(player.rss, peer.rss));
    return line;
}

std::string bare_loop_ratio(const LineFigures& player, double seconds,
                            const std::string& bare_output) {
    // Compiled once on first use. The first number followed by " ms CPU a frame" is taken.
    static const std::regex figure(R"(([0-9.]+) ms CPU a frame)");
    std::smatch m;
    if (!std::regex_search(bare_output, m, figure)) return "";
    const double loop_ms = std::strtod(m[1].str().c_str(), nullptr);
    // cpu is CPU seconds a second, so multiplying by seconds gives the run's CPU time. For
    // example, 0.25 over 30 s with 900 shown frames is 8.33 ms a frame. No shown frames gives 0.
    const double player_ms = player.shown > 0 ? player.cpu * seconds * 1000 / player.shown : 0;
    char line[160];
    std::snprintf(line, sizeof line,
                  "#   player %.2f ms CPU a shown frame / bare loop %.2f ms = %.2f", player_ms,
                  loop_ms, ratio(player_ms, loop_ms));
    return line;
}

}  // namespace talvek::tools::verdict
