// UCD binary variables reader.
#pragma once

namespace ruvo {

struct State;

struct StepShare;

// Reads the values of one step into m_values and the step's ranges and null
// settings; with a share, the values of this process's node and element
// ranges into it instead (no ranges). 0 on success, 255 on failure.
int read_ucdbin_data(State& st, int step, StepShare* share = nullptr);

}  // namespace ruvo
