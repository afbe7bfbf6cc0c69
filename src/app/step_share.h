// How the steps of a conversion are divided among its processes.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvo {

// The steps from first to last that process `rank` of `size` converts, in
// ascending order. With share < 1 each process takes one contiguous range,
// the first processes one step more when the count does not divide evenly;
// with share >= 1 runs of `share` consecutive steps are dealt to the
// processes in turn.
std::vector<int32_t> rank_steps(int32_t first, int32_t last, int size, int rank, int32_t share);

}  // namespace ruvo
