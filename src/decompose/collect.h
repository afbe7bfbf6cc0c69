// Per-sub-volume node and element collection.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

int count_in_subvolume(State& st, int32_t leaf, int32_t& elems_out, int32_t& nodes_out, int32_t& conns_out,
                       int64_t& capacity, int64_t node_offset, int64_t elem_offset);

int count_in_elements(State& st, int32_t type, int32_t& elems_out, int32_t& nodes_out, int32_t& conns_out,
                      int64_t& capacity, int64_t node_offset);

int realloc_work(State& st, int64_t count);

// The node and element lists of every sub-volume after the distribution, in
// one pass over the sub-volumes with running offsets into the concatenated
// arrays: sizes the lists, counts every sub-volume into the per-sub-volume
// counts, releases the scratch and cuts the node lists to their total.
// rank_nodes and rank_elems end as the totals. 0 on success, 255 with the
// messages (the stage line included) on failure.
int collect_subvolumes(State& st, int64_t& rank_nodes, int64_t& rank_elems);

int set_node_in_subvolume(State& st, int32_t count, int64_t node_offset);

}  // namespace ruvo
