// UCD binary files of one element type, written by the mixed-element split
// and read back by the UCD binary reader.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

// Writes the file of step `step` and element type `type` as
// "<out_dir>/<type as %02d>-<out_prefix><step in format><in_suffix>": the
// unframed UCD binary layout with the `nnodes` nodes listed in
// m_subvolume_nodes from `node_start` (renumbered 1..n, m_nodes_trans holding
// each node's new number), the `nelements` elements of the type in mesh
// order, and every component as a node component of data type 1 with the
// current step's m_values. The file is written as "<name>.part" and renamed
// when complete, so that its name never holds a partial file. 0 on success,
// the name added to m_split_files; 255 with the part file removed and
// "can not open %s.\n", "can not write %s (%s).\n" or
// "can not rename %s to %s (%s).\n" (naming the part file) otherwise.
int write_ucdbin(State& st, int32_t step, int32_t type, int32_t nelements, int32_t nnodes, int64_t node_start);

}  // namespace ruvo
