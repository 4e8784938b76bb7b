/*
 * Reads benchmark run lines tagged with a stream and a side, groups them by stream and by build,
 * and reduces each of six figures to the two builds' medians, their ratio, and the range of
 * per-run ratios. read_runs produces the RunFigures that compare_builds consumes. compare_builds
 * hands each figure to compare_figure through a function pointer that picks that figure out of a
 * run. versus_report formats the resulting StreamComparison list as text. Pairing run i with run i
 * relies on the order in which runs appear in the input within each stream and side.
 */
#include "tools/verdict/versus.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <sstream>

#include "tools/verdict/percentiles.h"

namespace talvek::tools::verdict {

std::vector<RunFigures> read_runs(std::istream& in) {
    std::vector<RunFigures> runs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        RunFigures r;
        std::string side;
        // A line whose first two words are missing, or whose side is neither "this" nor "other",
        // is dropped; the rest of the line after the side goes to parse_line.
        if (!(fields >> r.stream >> side) || (side != "this" && side != "other")) continue;
        std::string columns;
        std::getline(fields, columns);
        const std::optional<LineFigures> f = parse_line(columns);
        if (!f) continue;
        // Assigns only the LineFigures base part of r, so the stream already read stays in place.
        static_cast<LineFigures&>(r) = *f;
        r.this_build = side == "this";
        runs.push_back(r);
    }
    return runs;
}

namespace {

using Pick = double (*)(const RunFigures&);

// Medians cover all runs of each side, however many there are. The pair range covers only the
// first min(mine, theirs) runs: with 5 runs of this build and 3 of the other, this build's runs at
// index 3 and 4 count only in its median.
FigureComparison compare_figure(const char* name, Pick pick, const std::vector<RunFigures>& mine,
                                const std::vector<RunFigures>& theirs) {
    FigureComparison f;
    f.name = name;
    std::vector<double> a, b;
    for (const RunFigures& r : mine) a.push_back(pick(r));
    for (const RunFigures& r : theirs) b.push_back(pick(r));
    f.this_median = percentiles_of(a).median;
    f.other_median = percentiles_of(b).median;
    // Medians of 12.0 and 10.0 give 1.2; an other median of zero or below gives 0 instead of a
    // division.
    f.ratio = f.other_median > 0 ? f.this_median / f.other_median : 0;
    // Runs alternate, so run i of each build saw much the same machine.
    bool first = true;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        // Pairs whose other-build value is zero or negative are skipped; if every pair is skipped,
        // or either side has no runs, pair_min and pair_max stay 0.
        if (b[i] <= 0) continue;
        const double q = a[i] / b[i];
        // The first usable pair seeds both bounds, since both fields start at 0 and a plain min
        // would otherwise stay at 0 for positive ratios.
        f.pair_min = first ? q : std::min(f.pair_min, q);
        f.pair_max = first ? q : std::max(f.pair_max, q);
        first = false;
    }
    return f;
}

}  // namespace

// Streams are collected in first-appearance order with a linear search, so each stream is compared
// once, in input order.
std::vector<StreamComparison> compare_builds(const std::vector<RunFigures>& runs) {
    std::vector<std::string> streams;
    for (const RunFigures& r : runs) {
        if (std::find(streams.begin(), streams.end(), r.stream) == streams.end()) {
            streams.push_back(r.stream);
        }
    }
    std::vector<StreamComparison> out;
    for (const std::string& stream : streams) {
        StreamComparison c;
        c.stream = stream;
        std::vector<RunFigures> mine, theirs;
        for (const RunFigures& r : runs) {
            if (r.stream != stream) continue;
            (r.this_build ? mine : theirs).push_back(r);
            (r.this_build ? c.this_clean : c.other_clean) += r.clean ? 1 : 0;
        }
        c.this_runs = static_cast<int>(mine.size());
        c.other_runs = static_cast<int>(theirs.size());
        // The lambdas capture nothing, so they convert to Pick; the quoted names are the labels
        // versus_report prints.
        c.figures = {
            compare_figure("cpu_s/s", [](const RunFigures& r) { return r.cpu; }, mine, theirs),
            compare_figure("cpu+X", [](const RunFigures& r) { return r.with_x; }, mine, theirs),
            compare_figure("lat50_ms", [](const RunFigures& r) { return r.lat50; }, mine, theirs),
            compare_figure("lat90_ms", [](const RunFigures& r) { return r.lat90; }, mine, theirs),
            compare_figure("shown", [](const RunFigures& r) { return r.shown; }, mine, theirs),
            compare_figure("RSS_MiB", [](const RunFigures& r) { return r.rss; }, mine, theirs),
        };
        out.push_back(c);
    }
    return out;
}

// Each row goes through a 200-byte buffer, and snprintf cuts a longer row, such as one with a very
// long stream name, at that size.
std::string versus_report(const std::vector<StreamComparison>& all) {
    std::string out;
    char line[200];
    for (const StreamComparison& c : all) {
        std::snprintf(line, sizeof line, "%s: this build %d runs (%d clean), other %d (%d clean)\n",
                      c.stream.c_str(), c.this_runs, c.this_clean, c.other_runs, c.other_clean);
        out += line;
        std::snprintf(line, sizeof line, "  %-9s %9s %9s %7s  %s\n", "figure", "this", "other",
                      "ratio", "per pair");
        out += line;
        for (const FigureComparison& f : c.figures) {
            // Three decimals throughout; a range of 0.000..0.000 means no pair had a positive
            // other-build value.
            std::snprintf(line, sizeof line, "  %-9s %9.3f %9.3f %7.3f  %.3f..%.3f\n",
                          f.name.c_str(), f.this_median, f.other_median, f.ratio, f.pair_min,
                          f.pair_max);
            out += line;
        }
    }
    return out;
}

}  // namespace talvek::tools::verdict
