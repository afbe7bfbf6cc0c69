// The conversion pipeline and the program entry.
#pragma once

#include <cstdio>
#include <string>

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

// The conversion of the record already in st.Fparam (read_filter_lines, for
// a caller without a parameter file), as ruvo_main runs it after reading
// the file: the output directory check, then the conversion, its progress
// shown on `progress` (nothing when null) and its totals counted
// (run_totals in app/progress.h). `input` names the data set in the summary.
// 0 after a clean conversion, 1 when error records were written. No
// exception leaves it.
int convert_record(State& st, const std::string& input, std::FILE* progress);

// Called in a catch block: logs the exception in flight as an error record
// (a FatalError has logged its own).
void report_exception(State& st);

// Runs `work` (which logs its failures in the error file and returns 0 or 1)
// in a child process. 0 when the child converted cleanly, 1 when it failed:
// with its own records, or, when it died or left in any other way, with
// "the conversion of %s stopped (%s).\n" naming `what` and how it ended.
// With `result`, what the child leaves in *result when `work` returns comes
// back to this process: *result holds it after a child that ended either
// way, and is left as it was when the child died before sending it.
int run_isolated(State& st, const std::string& what, int (*work)(State&, void*), void* context,
                 std::string* result = nullptr);

}  // namespace ruvo
