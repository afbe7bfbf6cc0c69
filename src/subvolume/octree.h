// The complete octree of sub-volumes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "driver/state.h"

namespace ruvo {

// Builds the octree of depth n_layer over the box [min, max]. size_out is
// written before any allocation. 0 on success, 255 on failure.
int create_tree_struct(State& st, int32_t n_layer, const std::array<float, 3>& min, const std::array<float, 3>& max,
                       int32_t& size_out, std::vector<tree_struct>& tree_out);

}  // namespace ruvo
