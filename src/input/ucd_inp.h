// UCD input control: per-step binary file names and the ASCII control file.
#pragma once

#include <string>

namespace ruvo {

struct State;

// Sets m_stepstr to the step formatted with Fparam.format and m_filename to
// "%s/%s%s%s" of in_dir, in_prefix, m_stepstr and in_suffix; returns m_filename.
const std::string& ucd_step_file_name(State& st, int step);

// Per-step UCD input: m_ucd_classic = 1 when the file of start_step is a
// classic ASCII file (its first meaningful line holds five integers), else 0
// and the files are read as UCD binary.
void detect_ucd_step_files(State& st);

// Logs which UCD form is read: "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n".
void log_ucd_source(State& st);

// Opens and checks the multi-step ASCII control file named by Fparam.ucd_inp.
// A classic single-step file sets m_ucd_classic instead and is not kept open;
// it needs end_step equal to start_step ("a single-step UCD file holds one
// step (start_step %d, end_step %d).\n", 255).
int read_ucd_inp_file(State& st);

// Positions m_ucd_ascii_fp after the next meaningful line that holds
// "step%d" of the step (a substring test: step10 is found for step 1).
// 255 with "step %d not found in %s.\n" when the file ends first, 255 with
// "Can't open file : %s\n" (m_filename) when the stream is not open.
int seek_ucd_step(State& st, int step);

}  // namespace ruvo
