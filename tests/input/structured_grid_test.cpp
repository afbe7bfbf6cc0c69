/*
 * Runs filter_binary on small grids described by the parameters in State. For a uniform grid it
 * computes the coordinates from the dimensions and extents and writes them into m_coords, which
 * has to be sized beforehand. For another kind of grid it calls the load_coords function of the
 * reader passed in and hands back its result. The tests cover the default extents, the exact float
 * rounding, flat and single-point axes, and the logging around the reader.
 */
#include "input/structured_grid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/reader.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

// A uniform grid of nx x ny x nz points with the given extents.
void uniform_grid(State& st, int ndim, int nx, int ny, int nz, std::array<float, 3> lo, std::array<float, 3> hi) {
    st.Fparam.field = "uniform";
    st.Fparam.ndim = ndim;
    st.Fparam.dim1 = nx;
    st.Fparam.dim2 = ny;
    st.Fparam.dim3 = nz;
    st.Fparam.min_ext = lo;
    st.Fparam.max_ext = hi;
    // Filled with -7, a value none of the grids here contains, so a coordinate left unwritten is
    // noticed. In two dimensions nz is not used, which lets callers pass 0.
    st.m_coords.assign(3 * static_cast<std::size_t>(nx * ny * (ndim == 3 ? nz : 1)), -7.0f);
}

// It has no load_coords, so the uniform path has to manage without calling the reader.
const InputReader kNoReader = {.name = "none"};

TEST(FilterBinary, UniformGridWithoutExtentsSpansItsIndices) {
    State st;
    uniform_grid(st, 3, 3, 2, 2, {}, {});
    ASSERT_EQ(filter_binary(st, kNoReader), 0);
    // When all six extents are 0, the maximum becomes the point count minus one on each axis: 3,
    // 2, 2 points give 2, 1, 1, a spacing of 1.
    EXPECT_EQ(st.Fparam.max_ext, (std::array<float, 3>{2, 1, 1}));
    EXPECT_EQ(st.Fparam.min_ext, (std::array<float, 3>{0, 0, 0}));
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                // x runs fastest, then y, then z: 3 points make a row and 3 * 2 = 6 a layer.
                const std::size_t p = 3 * static_cast<std::size_t>(i + 3 * j + 6 * k);
                EXPECT_EQ(st.m_coords[p], i);
                EXPECT_EQ(st.m_coords[p + 1], j);
                EXPECT_EQ(st.m_coords[p + 2], k);
            }
    // The generated grid leaves the box to the extents.
    EXPECT_EQ(st.m_max, (std::array<float, 3>{0, 0, 0}));
}

// The order of operations decides the last bit: difference, division by the
// point count minus one, times the index, plus the minimum, all in float.
TEST(FilterBinary, UniformCoordinatesRoundAsWritten) {
    State st;
    uniform_grid(st, 3, 11, 11, 11, {0.5f, -1.0f, 0.0f}, {1.5f, 1.0f, 0.3f});
    ASSERT_EQ(filter_binary(st, kNoReader), 0);
    for (int i = 0; i < 11; ++i) {
        // volatile makes each intermediate result a stored float, so the expected value cannot be
        // computed with extra precision or a fused multiply-add.
        volatile float dx = (1.5f - 0.5f) / 10.0f, dz = (0.3f - 0.0f) / 10.0f;
        volatile float x = dx * static_cast<float>(i), z = dz * static_cast<float>(i);
        const float want_x = x + 0.5f, want_z = z + 0.0f;
        const std::size_t p = 3 * static_cast<std::size_t>(i + 11 * 11 * i);  // point (i, 0, i)
        EXPECT_EQ(st.m_coords[p], want_x) << i;
        EXPECT_EQ(st.m_coords[p + 1], -1.0f) << i;
        EXPECT_EQ(st.m_coords[p + 2], want_z) << i;
    }
}

TEST(FilterBinary, PartlyZeroExtentsAreKept) {
    State st;
    uniform_grid(st, 3, 2, 2, 2, {0, 0, 0}, {0, 0, 4});
    ASSERT_EQ(filter_binary(st, kNoReader), 0);
    // One nonzero extent is enough to keep them all: x and y collapse to 0, and point 7, the last
    // one, gets z = 4.
    EXPECT_EQ(st.Fparam.max_ext, (std::array<float, 3>{0, 0, 4}));
    EXPECT_EQ(st.m_coords[3 * 7 + 0], 0.0f);
    EXPECT_EQ(st.m_coords[3 * 7 + 2], 4.0f);
}

TEST(FilterBinary, TwoDimensionalGridHasZeroZAndSinglePointAxisItsMinimum) {
    State st;
    uniform_grid(st, 2, 3, 1, 0, {1, 2, 3}, {5, 9, 9});
    ASSERT_EQ(filter_binary(st, kNoReader), 0);
    // x steps by (5 - 1) / 2 = 2. The y axis has one point, so dividing by the count minus one
    // would divide by 0; it takes its minimum 2. The given z minimum of 3 is ignored.
    const std::vector<float> want = {1, 2, 0, 3, 2, 0, 5, 2, 0};
    EXPECT_EQ(st.m_coords, want);
}

// Other grids go through the reader; its failure is reported and returned.
TEST(FilterBinary, OtherGridsAreReadByTheReader) {
    test::LogCapture logs;
    State st;
    st.Fparam.field = "rectilinear";
    const InputReader ok = {.name = "ok", .load_coords = [](State& s) {
                                s.m_max = {4, 5, 6};
                                return 0;
                            }};
    EXPECT_EQ(filter_binary(st, ok), 0);
    EXPECT_EQ(st.m_max, (std::array<float, 3>{4, 5, 6}));
    const InputReader bad = {.name = "bad", .load_coords = [](State&) { return 255; }};
    EXPECT_EQ(filter_binary(st, bad), 255);
    EXPECT_EQ(logs.err(), " filter_binary error.\n");
    // The end line is logged after the failed read too, so both runs leave the same pair.
    EXPECT_EQ(logs.log(), " |||| read geom data start.\n |||| read geom data end.\n"
                          " |||| read geom data start.\n |||| read geom data end.\n");
}

}  // namespace
}  // namespace ruvo
