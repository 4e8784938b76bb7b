#pragma once
// One build against another in the player's end-to-end benchmark: the runs
// of each stream, alternated between the two builds, reduced to medians and
// ratios (this build over the other one).
//
// Input, one line per run: the stream, the side, then the benchmark's
// result columns as run_line (run_line.h) writes them:
//   <stream> this|other <run line>
// Lines that do not parse are skipped.

#include <istream>
#include <string>
#include <vector>

#include "tools/verdict/run_line.h"

namespace talvek::tools::verdict {

// A run line's figures, with its stream and which build ran it.
struct RunFigures : LineFigures {
    std::string stream;
    bool this_build = false;
};

std::vector<RunFigures> read_runs(std::istream& in);

struct FigureComparison {
    std::string name;
    double this_median = 0;
    double other_median = 0;
    double ratio = 0;      // this median / other median; 0 when the other is 0
    double pair_min = 0;   // run i of this build over run i of the other
    double pair_max = 0;
};

struct StreamComparison {
    std::string stream;
    int this_runs = 0, this_clean = 0;
    int other_runs = 0, other_clean = 0;
    std::vector<FigureComparison> figures;
};

// One comparison per stream, in the order the streams first appear.
std::vector<StreamComparison> compare_builds(const std::vector<RunFigures>& runs);

// The printed table: a heading line per stream, one line per figure.
std::string versus_report(const std::vector<StreamComparison>& all);

}  // namespace talvek::tools::verdict
