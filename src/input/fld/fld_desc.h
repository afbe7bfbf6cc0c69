// The AVS FLD field description: grid sizes, value type, grid kind, extents
// and the per-step coordinate and value file descriptors.
#pragma once

namespace ruvo {

struct State;

// Reads Fparam.in_dir/Fparam.field_file into the FLD fields of Fparam and
// Fparam.stepf, echoes them to the log and sets the grid counts (m_nnodes,
// m_nelements, m_elemcoms, m_element_type, m_connectsize, m_ncomponents,
// m_nkinds, m_desctype, m_datatype). 0 on success; 255 after one message
// (the open failure on standard output, every other in the error file).
int read_filter_fld(State& st);

}  // namespace ruvo
