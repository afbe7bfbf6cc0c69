// Validation of a whole output set against its index file: every file the
// layout implies exists with the size the counts imply, every connectivity
// entry is a local node index of its sub-volume, every KVSML document names
// the files and counts of its sub-volume, and the value ranges of the index
// file contain the values of the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspect/index_file.h"

namespace ruvo::inspect {

struct Problem {
    std::string file;
    std::string what;
};

struct CheckResult {
    std::vector<Problem> problems;
    int64_t files = 0;  // files examined
    int64_t bytes = 0;  // their bytes
    // Values per node of the value files (the kinds, or the width of a
    // selected component), and whether they are stored kind by kind.
    int32_t value_width = 0;
    bool planar = true;
};

// Sizes are derived from the index file's counts without overflow and files
// are read in chunks, so memory stays small whatever the counts. The check
// stops after 1000 problems, adding a last one that says so.
CheckResult check_output_set(const IndexFile& ix);

}  // namespace ruvo::inspect
