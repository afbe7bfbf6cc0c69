// The per-type element count lines of the mesh readers.
#pragma once

namespace ruvo {

struct State;

// Logs one "|||| <label> (type N)  : %10d\n" line per element type code with
// a label, from m_elemtype_count.
void log_element_census(State& st);

}  // namespace ruvo
