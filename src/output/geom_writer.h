// Sub-volume geometry files.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

int write_geom(State& st, int32_t s1, int32_t nvolumes, int32_t t, int32_t elems, int32_t nodes, int64_t node_offset,
               int64_t elem_offset);

int set_geom(State& st, int32_t t, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset);

}  // namespace ruvo
