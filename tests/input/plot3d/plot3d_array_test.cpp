// Typed arrays and array lists: the float view, the interleaved copy into
// node-major arrays and the ranges.
#include "input/plot3d/plot3d_array.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

namespace ruvo::plot3d {
namespace {

// A list of `count` arrays of `length` values of the type, value j of point i
// being 10 j + i.
ArrayList numbered_list(int32_t type, int32_t count, int64_t length) {
    ArrayList list(length);
    // An EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(list.append_n(type, count));
    for (int32_t j = 0; j < count; ++j) {
        Array& a = list[j];
        // append_n() leaves the storage to the caller, so it is sized here before item() is
        // written to.
        a.storage().resize(static_cast<std::size_t>(length) * type_info(type).memory_size);
        for (int64_t i = 0; i < length; ++i) {
            const double v = 10.0 * j + static_cast<double>(i);
            // Any type other than kFloat64 is filled as 4-byte floats, so the helper suits
            // kFloat32 and kFloat64 only.
            if (type == kFloat64) {
                std::memcpy(a.item(i), &v, 8);
            } else {
                const float f = static_cast<float>(v);
                std::memcpy(a.item(i), &f, 4);
            }
        }
    }
    return list;
}

struct InterleaveCase {
    const char* name;
    int32_t type;
    int32_t count;
    // lead and trail count the float slots of a point that belong to others, before and after the
    // values of the list.
    int32_t lead;
    int32_t trail;
};

void PrintTo(const InterleaveCase& c, std::ostream* os) { *os << c.name; }

class Interleave : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(Interleave, ValuesLandAfterTheLeadAndLeaveLeadAndTrailSlots) {
    const InterleaveCase& c = GetParam();
    const int64_t length = 3;
    const ArrayList list = numbered_list(c.type, c.count, length);
    const int32_t stride = c.lead + c.count + c.trail;
    // The numbered values are 0 or more, so -1 marks a slot that was not written.
    std::vector<float> target(static_cast<std::size_t>(length * stride), -1.0f);
    // The pointer is the start of the whole target; interleave() adds the lead itself. With lead 5
    // and two arrays the stride is 7, and value 1 of point 2, which is 12, lands at 2 * 7 + 5 + 1
    // = 20.
    list.interleave(target.data(), c.lead, c.trail);
    for (int64_t i = 0; i < length; ++i)
        for (int32_t slot = 0; slot < stride; ++slot) {
            const float got = target[static_cast<std::size_t>(i * stride + slot)];
            const int32_t j = slot - c.lead;
            if (j >= 0 && j < c.count)
                EXPECT_EQ(got, static_cast<float>(10 * j + i)) << "point " << i << " slot " << slot;
            else
                EXPECT_EQ(got, -1.0f) << "point " << i << " slot " << slot;
        }
}

INSTANTIATE_TEST_SUITE_P(Lists, Interleave,
                         ::testing::Values(InterleaveCase{"xyz_doubles", kFloat64, 3, 0, 0},
                                           InterleaveCase{"solution_then_two_function_slots", kFloat32, 5, 0, 2},
                                           InterleaveCase{"function_after_five_solution_slots", kFloat64, 2, 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PlotArray, RangesOfEveryArrayGoToTheirKinds) {
    const ArrayList list = numbered_list(kFloat32, 2, 4);
    std::vector<float> mins(6, -1.0f), maxs(6, -1.0f);
    // The offset 3 puts the two ranges at entries 3 and 4: 0 to 3 and 10 to 13. The -1 entries
    // around them must survive, since other kinds may own them.
    list.ranges(mins.data(), maxs.data(), 3);
    EXPECT_EQ(mins, (std::vector<float>{-1, -1, -1, 0, 10, -1}));
    EXPECT_EQ(maxs, (std::vector<float>{-1, -1, -1, 3, 13, -1}));
}

TEST(PlotArray, SingleValueAndEmptyArraysHaveDefinedRanges) {
    ArrayList one = numbered_list(kFloat64, 1, 1);
    one.minmax();
    EXPECT_EQ(one[0].min(), 0.0f);
    EXPECT_EQ(one[0].max(), 0.0f);
    ArrayList shifted(1);
    ASSERT_TRUE(shifted.append(kFloat32));
    const float v = -4.5f;
    shifted[0].storage().resize(4);
    std::memcpy(shifted[0].item(0), &v, 4);
    shifted.minmax();
    // With a single negative value both ends must equal it. A maximum that started from 0 would
    // stay at 0.
    EXPECT_EQ(shifted[0].min(), -4.5f);
    EXPECT_EQ(shifted[0].max(), -4.5f);
    // An array of length 0 has no first value to start from, and its range is 0 to 0.
    Array empty(kFloat32, 0);
    empty.minmax();
    EXPECT_EQ(empty.min(), 0.0f);
    EXPECT_EQ(empty.max(), 0.0f);
}

TEST(PlotArray, DoublesBeyondTheFloatRangeBecomeInfinite) {
    ArrayList list(2);
    ASSERT_TRUE(list.append(kFloat64));
    list[0].storage().resize(16);
    // Both lie far outside the float range of about 3.4e38, and the sign has to be kept.
    const double big[2] = {1e300, -1e300};
    std::memcpy(list[0].item(0), big, 16);
    EXPECT_TRUE(std::isinf(list[0].value(0)) && list[0].value(0) > 0);
    EXPECT_TRUE(std::isinf(list[0].value(1)) && list[0].value(1) < 0);
}

TEST(PlotArray, ValuesWithoutStorageReadAsZero) {
    // An array whose file ended early: the missing values are 0 in every copy.
    ArrayList list(4);
    ASSERT_TRUE(list.append(kFloat32));
    // Storage for one of the four values only.
    list[0].storage().resize(4);
    const float v = 7.0f;
    std::memcpy(list[0].item(0), &v, 4);
    std::vector<float> target(4, -1.0f);
    list.interleave(target.data(), 0, 0);
    // The missing points are written as 0, not left at the -1 the target held.
    EXPECT_EQ(target, (std::vector<float>{7, 0, 0, 0}));
}

TEST(PlotArray, ListRoomIsSixteenArrays) {
    ArrayList list(1);
    EXPECT_TRUE(list.append_n(kFloat32, 16));
    // The 17th array is refused by the return value, and the count stays at 16.
    EXPECT_FALSE(list.append(kFloat32));
    EXPECT_EQ(list.count(), 16);
}

}  // namespace
}  // namespace ruvo::plot3d
