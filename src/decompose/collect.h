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

int set_node_in_subvolume(State& st, int32_t count, int64_t node_offset);

}  // namespace ruvo
