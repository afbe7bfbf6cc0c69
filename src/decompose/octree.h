// The complete octree of sub-volumes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/state.h"

namespace ruvo {

// Deepest octree the decomposition supports.
inline constexpr int32_t kMaxLayer = 8;

// Nodes of the complete octree of depth n_layer: 1 + 8 + ... + 8^n_layer.
int32_t octree_node_count(int32_t n_layer);

// Mid-plane of [lo, hi] on one axis: the sum is formed in single precision and
// the halved result kept as a float, so the octree and the distribution agree
// on which side of a plane a point lies.
inline float mid_plane(float lo, float hi) {
    const float sum = hi + lo;
    return sum / 2.0f;
}

// Builds the octree of depth n_layer (0..8) over the box [min, max]. size_out
// is written before any allocation. 0 on success, 255 on failure.
int create_tree_struct(State& st, int32_t n_layer, const std::array<float, 3>& min, const std::array<float, 3>& max,
                       int32_t& size_out, std::vector<tree_struct>& tree_out);

}  // namespace ruvo
