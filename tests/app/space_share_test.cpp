/*
 * Checks how subvolume_ranges cuts a row of sub-volumes into one consecutive range per process.
 * Hand-worked cases go through one parameterized test that compares exact ranges, including ties,
 * empty sub-volumes and a process count of zero. A second test builds larger tables from a fixed
 * generator and checks properties instead: the ranges join without gap or overlap, and each load
 * stays near the even share.
 */
#include "app/space_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace ruvo {
namespace {

struct RangeCase {
    std::string name;
    std::vector<int32_t> elems;
    int size;
    std::vector<SubvolumeRange> expected;  // per rank
};

// gtest finds this overload through the argument's namespace and prints the case name in messages
// instead of the raw bytes of the struct.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

class SpaceShare : public ::testing::TestWithParam<RangeCase> {};

TEST_P(SpaceShare, RangesFollowTheElementCounts) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(subvolume_ranges(c.elems, c.size), c.expected);
}

// With elements present, boundary k lies where the running count is nearest to k * total / size.
// For {4, 4} and four processes the targets are 2, 4 and 6: 2 ties between 0 and 4 and takes 0, 4
// is met exactly, and 6 ties between 4 and 8 and takes 4.
const RangeCase kRanges[] = {
    {"one_process_takes_all", {3, 0, 5}, 1, {{0, 3}}},
    {"even_counts", {1, 1, 1, 1}, 2, {{0, 2}, {2, 4}}},
    {"uneven_sub_volume_counts", {6, 1, 1, 1, 1, 1, 1}, 2, {{0, 1}, {1, 7}}},
    // Half of 7 is 3.5: 2 elements before the boundary are as near as 5.
    {"tie_goes_to_the_earlier_boundary", {2, 3, 2}, 2, {{0, 1}, {1, 3}}},
    {"more_processes_than_sub_volumes", {4, 4}, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
    {"one_heavy_sub_volume", {1, 100, 1}, 3, {{0, 1}, {1, 2}, {2, 3}}},
    // A third of 102 is 34: no element is nearer to it than 100.
    {"heavy_sub_volume_leaves_a_range_empty", {100, 1, 1}, 3, {{0, 0}, {0, 1}, {1, 3}}},
    {"empty_sub_volumes_go_to_the_later_range", {0, 0, 5, 0, 0, 5, 0, 0}, 2, {{0, 3}, {3, 8}}},
    {"no_elements_counts_sub_volumes", {0, 0, 0, 0, 0}, 2, {{0, 2}, {2, 5}}},
    {"no_sub_volumes", {}, 3, {{0, 0}, {0, 0}, {0, 0}}},
    {"no_processes", {1, 2}, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SpaceShare, ::testing::ValuesIn(kRanges),
                         [](const ::testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// On larger uneven tables: the ranges follow each other from the first
// sub-volume to the last, and each holds its share of the elements to
// within the heaviest sub-volume.
TEST(SpaceShareBalance, EveryRangeHoldsItsShare) {
    // The fixed seed and wrapping unsigned arithmetic give the same tables on every run.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int trial = 0; trial < 40; ++trial) {
        // At least one entry, because the result of max_element is dereferenced below.
        std::vector<int32_t> elems(1 + next() % 600);
        for (int32_t& e : elems) e = (next() % 4 == 0) ? 0 : static_cast<int32_t>(next() % 1000);
        const int size = 1 + static_cast<int>(next() % 9);
        const std::vector<SubvolumeRange> ranges = subvolume_ranges(elems, size);
        ASSERT_EQ(ranges.size(), static_cast<std::size_t>(size));
        int64_t total = 0;
        for (int32_t e : elems) total += e;
        const int32_t heaviest = *std::max_element(elems.begin(), elems.end());
        int32_t at = 0;
        for (const SubvolumeRange& r : ranges) {
            EXPECT_EQ(r.first, at) << "trial " << trial;
            EXPECT_LE(r.first, r.end) << "trial " << trial;
            at = r.end;
            int64_t held = 0;
            for (int32_t v = r.first; v < r.end; ++v) held += elems[static_cast<std::size_t>(v)];
            if (total > 0) {
                // Neighbouring running counts differ by at most the heaviest sub-volume, so a
                // nearest cut misses its target by at most half of it, and the two cuts of a range
                // by the whole.
                EXPECT_LE(std::abs(static_cast<double>(held) - static_cast<double>(total) / size), heaviest)
                    << "trial " << trial;
            }
        }
        EXPECT_EQ(at, static_cast<int32_t>(elems.size())) << "trial " << trial;
    }
}

}  // namespace
}  // namespace ruvo
