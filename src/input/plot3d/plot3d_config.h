// The PLOT3D configuration file: how the grid, solution and function files
// of a data set are named and encoded, and which extent the grid reports.
#pragma once

#include <cstdint>
#include <string>

#include "input/plot3d/plot3d_array.h"

namespace ruvo {
struct State;
}

namespace ruvo::plot3d {

// The settings of one file kind.
struct Params {
    std::string file_prefix;
    std::string file_suffix;
    bool has_iblanks = false;
    int32_t read_mode = 0;  // 0 ASCII text, 1 binary
    int32_t precision = kFloat64;
    bool use_bytecount = true;
    int32_t endian = 0;  // declared byte order: 1 big-endian, 0 little-endian
    int32_t kind = 0;    // 0 coordinate, 1 solution, 2 function
    int32_t num_vars = 0;
    bool use_blockcount = true;
    // A file_prefix or file_suffix line was read: files of this kind exist.
    bool given = false;
};

struct Config {
    Params coordinate;
    Params solution;
    Params function;
    std::string field_type = "irregular";
};

// The defaults of the three kinds.
Config default_config();

// Applies one line of the configuration file to the configuration: comment
// lines, lines that do not split into kind word, key and value, and kind
// words of no kind are ignored. A part too long for its field ends the run
// with "PLOT3D config text too long: %s\n".
void apply_config_line(State& st, Config& config, const std::string& line);

// Reads Fparam.plot3d_config_file in Fparam.in_dir and echoes the result to
// the log; a file that cannot be opened ends the run with the fatal-error
// form.
Config read_plot3d_config(State& st);

}  // namespace ruvo::plot3d
