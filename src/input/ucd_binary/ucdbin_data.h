// UCD binary variables reader.
#pragma once

namespace ruvo {

struct State;

// Reads the values of one step into m_values and the step's ranges and null
// settings. 0 on success, 255 on failure.
int read_ucdbin_data(State& st, int step);

}  // namespace ruvo
