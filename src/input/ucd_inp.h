// UCD input control: per-step binary file names and the ASCII control file.
#pragma once

#include <string>

namespace ruvo {

struct State;

// Sets m_stepstr to the step formatted with Fparam.format and m_filename to
// "%s/%s%s%s" of in_dir, in_prefix, m_stepstr and in_suffix; returns m_filename.
const std::string& ucd_step_file_name(State& st, int step);

// Logs which UCD form is read: "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n".
void log_ucd_source(State& st);

// Opens and checks the multi-step ASCII control file named by Fparam.ucd_inp.
int read_ucd_inp_file(State& st);

// Positions m_ucd_ascii_fp after the next meaningful line that holds
// "step%d" of the step (a substring test: step10 is found for step 1).
// 255 with "step %d not found in %s.\n" when the file ends first, 255 with
// "Can't open file : %s\n" (m_filename) when the stream is not open.
int seek_ucd_step(State& st, int step);

}  // namespace ruvo
