// The parameter file reader.
#pragma once

#include <string>
#include <vector>

namespace ruvo {

struct State;

// Fills st.Fparam from the parameter file, echoes it to the log and checks
// the step range. 0 on success, 255 on failure.
int read_filter_param(State& st, const std::string& path);

// The same from setting lines held in memory ("key=value", one per entry),
// read as the lines of a parameter file are: for callers that have no file.
int read_filter_lines(State& st, const std::vector<std::string>& lines);

// Checks that Fparam.out_dir is a directory this process can write into, so
// that a run does not read a whole data set to fail at its first output
// file. 0 when it is; otherwise 255 with "can not write to out_dir ..." in
// the error file and on standard error.
int check_out_dir(State& st);

// True when fmt is a safe step format: exactly one conversion
// %[flags][width][.precision]conv with flags from "-+ #0" and conv one of
// d i o u x X; "%%" is a literal percent anywhere; no length modifier, no '*'.
bool is_valid_step_format(const std::string& fmt);

// The step number formatted with a format accepted by is_valid_step_format.
std::string format_step(const std::string& fmt, int step);

}  // namespace ruvo
