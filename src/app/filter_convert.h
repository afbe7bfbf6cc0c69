// The conversion pipeline and the program entry.
#pragma once

namespace ruvo {

struct State;

// Runs the whole conversion of the data set st.Fparam describes: the
// geometry phase, the geometry output and the time-step phase. Returns 0;
// failures are reported through the error file.
int filter_convert(State& st, int argc, char** argv);

// The program: --help, -h and --version, argument check, parameter file, byte order,
// conversion. Returns the exit status: -1 when the argument or the parameter
// file is unusable, 1 when the conversion wrote to the error file (a line on
// standard error names it), 0 after a clean conversion. No exception leaves
// it: one that escapes a phase becomes an error record.
int ruvo_main(State& st, int argc, char** argv);

// Called in a catch block: logs the exception in flight as an error record
// (a FatalError has logged its own).
void report_exception(State& st);

}  // namespace ruvo
