// The conversion pipeline and the program entry.
#pragma once

namespace ruvo {

struct State;

// Runs the whole conversion on st; 0 in every case, failures are reported
// only through the error file.
int filter_convert(State& st, int argc, char** argv);

// The program: argument check, parameter file, byte order, dispatch.
// Returns the exit status.
int ruvo_main(State& st, int argc, char** argv);

}  // namespace ruvo
