/*
 * Works out a process's steps from the range, the group size and the rank alone, so one process
 * can compute another's list without asking it.
 */
#include "app/step_share.h"

#include <algorithm>

namespace ruvo {

std::vector<int32_t> rank_steps(int32_t first, int32_t last, int size, int rank, int32_t share) {
    std::vector<int32_t> steps;
    if (last < first || size < 1 || rank < 0 || rank >= size) return steps;
    // 64 bits, since the full int32_t range has more steps than an int32_t can count.
    const int64_t count = static_cast<int64_t>(last) - first + 1;
    if (share < 1) {
        // For 10 steps and 4 processes, each is 2 and extra is 2; rank 2 begins at offset 2 * 2 +
        // 2 = 6 and takes 2 steps.
        const int64_t each = count / size, extra = count % size;
        const int64_t begin = rank * each + std::min<int64_t>(rank, extra);
        const int64_t n = each + (rank < extra ? 1 : 0);
        for (int64_t i = 0; i < n; ++i) steps.push_back(static_cast<int32_t>(first + begin + i));
        return steps;
    }
    // With share 2 and 3 processes the stride is 6; of 10 steps, rank 1 takes offsets 2, 3, 8 and
    // 9.
    const int64_t stride = static_cast<int64_t>(share) * size;
    for (int64_t start = static_cast<int64_t>(rank) * share; start < count; start += stride)
        for (int64_t i = start; i < std::min<int64_t>(start + share, count); ++i)
            steps.push_back(static_cast<int32_t>(first + i));
    return steps;
}

}  // namespace ruvo
