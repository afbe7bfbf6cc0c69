#include "app/space_share.h"

#include <algorithm>

#include "model/state.h"

namespace ruvo {

std::vector<SubvolumeRange> subvolume_ranges(std::span<const int32_t> elems, int size) {
    std::vector<SubvolumeRange> ranges;
    if (size < 1) return ranges;
    const auto n = static_cast<int32_t>(std::min<std::size_t>(elems.size(), INT32_MAX));
    // before[i]: the weight of the sub-volumes before sub-volume i.
    std::vector<int64_t> before(static_cast<std::size_t>(n) + 1, 0);
    for (int32_t i = 0; i < n; ++i)
        before[static_cast<std::size_t>(i) + 1] =
            before[static_cast<std::size_t>(i)] + std::max<int32_t>(elems[static_cast<std::size_t>(i)], 0);
    const bool by_count = before.back() == 0;
    if (by_count)
        for (int32_t i = 0; i <= n; ++i) before[static_cast<std::size_t>(i)] = i;
    // Boundary r sits where before * size is nearest to total * r; products
    // in 128 bits, as total * size may pass 64.
    using Wide = __int128;
    const Wide total = before.back();
    int32_t at = 0;
    for (int r = 0; r < size; ++r) {
        int32_t end = n;
        if (r + 1 < size) {
            const Wide target = total * (r + 1);
            end = at;
            while (end < n && static_cast<Wide>(before[static_cast<std::size_t>(end)]) * size < target) ++end;
            // end is the first boundary at or past the target; the one before
            // it wins when it is strictly nearer.
            if (end > at) {
                const Wide past = static_cast<Wide>(before[static_cast<std::size_t>(end)]) * size - target;
                const Wide short_of = target - static_cast<Wide>(before[static_cast<std::size_t>(end) - 1]) * size;
                if (short_of <= past) --end;
            }
        }
        ranges.push_back({at, end});
        at = end;
    }
    return ranges;
}

bool space_division(const State& st) {
    return st.Fparam.mpi_volume_div == 1 && st.numpe > 1;
}

bool steps_by_space(const State& st, bool reads_split_files) {
    return space_division(st) && !reads_split_files && (st.m_space.active || st.Fparam.mpi_step_div < 1);
}

}  // namespace ruvo
