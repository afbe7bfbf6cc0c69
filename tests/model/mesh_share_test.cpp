#include "model/mesh_share.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace ruvo {
namespace {

// The ranges of every process tile the items in rank order, differ in
// length by at most one, and share_owner finds the range of every item,
// also for totals whose products with the process count pass 64 bits.
TEST(ShareRange, RangesTileTheItemsAndOwnersFindThem) {
    struct Case {
        int64_t total;
        int size;
    };
    const std::vector<Case> cases = {{0, 1},  {0, 4},   {1, 1},         {1, 4},           {7, 3},
                                     {8, 8},  {9, 8},   {1000, 7},      {int64_t{1} << 40, 1000},
                                     {INT64_MAX / 2, 3}, {INT64_MAX, 7}};
    for (const Case& c : cases) {
        int64_t at = 0;
        int64_t shortest = INT64_MAX, longest = 0;
        for (int r = 0; r < c.size; ++r) {
            const ShareRange range = share_range(c.total, r, c.size);
            EXPECT_EQ(range.first, at) << c.total << " items, " << c.size << " processes, rank " << r;
            EXPECT_GE(range.count(), 0);
            shortest = std::min(shortest, range.count());
            longest = std::max(longest, range.count());
            // The first, last and middle items of a range are its own.
            if (range.count() > 0) {
                for (const int64_t i : {range.first, range.end - 1, range.first + range.count() / 2})
                    EXPECT_EQ(share_owner(c.total, c.size, i), r) << c.total << " item " << i;
            }
            at = range.end;
        }
        EXPECT_EQ(at, c.total) << c.total << " items, " << c.size << " processes";
        EXPECT_LE(longest - shortest, 1) << c.total << " items, " << c.size << " processes";
    }
    // Every item of small totals.
    for (int size = 1; size <= 6; ++size)
        for (int64_t total = 1; total <= 20; ++total)
            for (int64_t i = 0; i < total; ++i) {
                const int r = share_owner(total, size, i);
                const ShareRange range = share_range(total, r, size);
                EXPECT_TRUE(range.first <= i && i < range.end) << total << " items, " << size << " processes, item " << i;
            }
}

}  // namespace
}  // namespace ruvo
