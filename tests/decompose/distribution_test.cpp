/*
 * Checks how points are led down the octree to a leaf and how elements are shared out among the
 * leaves. An unstructured element goes where its first node lies, a grid cell where its lowest
 * point lies; both end up in the per-leaf element lists, the counts and the leaf index kept per
 * element. The mesh and a tree of matching depth must be in the State before a distribution runs.
 * Expected leaves are worked by hand or come from a separate halving of the box, and rejected
 * input must leave the element counts at zero.
 */
#include "decompose/distribution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "decompose/subvolume_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Box;

// Only a coordinate strictly above the mid-plane goes to the upper half. A comparison with NaN is
// false, so NaN goes to the lower half like a value on the plane itself.
TEST(LocateLeaf, CoordinatesOnAMidPlaneOrNotComparingGoToTheLowerHalf) {
    State st;
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        Box p;
        int sub;
    };
    // The octants run around the lower z layer as 0, 1, 2, 3 and return through the upper one as
    // 4, 5, 6, 7, with 4 above 3 and 7 above 0. The numbers are therefore not the plain x, y, z
    // bits: upper x and upper y is 2, not 3.
    const Case cases[] = {
        {{1, 1, 1}, 0},
        {{1.5f, 1, 1}, 1},
        {{1.5f, 1.5f, 1}, 2},
        {{1, 1.5f, 1}, 3},
        {{1, 1.5f, 1.5f}, 4},
        {{1.5f, 1.5f, 1.5f}, 5},
        {{1.5f, 1, 1.5f}, 6},
        {{1, 1, 1.5f}, 7},
        {{nan, nan, nan}, 0},
        {{1.5f, nan, 1.5f}, 6},
        // Outside the root box: the boundary box on that side.
        {{-5, 10, 1}, 3},
        {{100, -100, 100}, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(locate_leaf(st.m_octree, 1, c.p[0], c.p[1], c.p[2]) - test::first_leaf(st), c.sub)
            << c.p[0] << " " << c.p[1] << " " << c.p[2];
    }
}

TEST(LocateLeaf, WorkedExampleAtDepthTwo) {
    State st;
    ASSERT_EQ(test::build_tree(st, 2, {0, 0, 0}, {8, 8, 8}), 0);
    // Against the root's mid-planes at 4 only x is upper, which gives octant 1 with the box [4, 8]
    // x [0, 4] x [0, 4]. Its mid-planes are 6, 2 and 2, all exceeded, which gives octant 5. The
    // sub-volume is 8 * 1 + 5 = 13, and the 9 coarser nodes in front make it index 22.
    const int32_t leaf = locate_leaf(st.m_octree, 2, 7, 3, 3);
    EXPECT_EQ(leaf, 22);
    EXPECT_EQ(leaf - test::first_leaf(st), 13);
}

TEST(LocateLeaf, DescentAgreesWithIndependentHalving) {
    // The bounds differ per axis and are not exact in binary, so the mid-planes are rounded
    // values. Both ways of halving must round alike for points on a plane to agree.
    const Box lo{0.1f, -0.7f, 0.001f}, hi{0.9f, 1.1f, 1.0f};
    State st;
    ASSERT_EQ(test::build_tree(st, 4, lo, hi), 0);
    // Points spread over the box, plus points exactly on the mid-planes of the
    // boxes along the way (the corners of every leaf).
    std::vector<Box> points;
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        // The shift leaves 24 bits, which a float holds exactly, so dividing by 2^24 gives values
        // from 0 up to but not including 1.
        return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 2000; ++i)
        points.push_back(
            {lo[0] + (hi[0] - lo[0]) * next(), lo[1] + (hi[1] - lo[1]) * next(), lo[2] + (hi[2] - lo[2]) * next()});
    // The leaves are the last level of the tree, so the loop from the first leaf to the end visits
    // just them. At depth 4 that is 4096 leaves with two corners each.
    for (std::size_t t = static_cast<std::size_t>(test::first_leaf(st)); t < st.m_octree.size(); ++t) {
        points.push_back(st.m_octree[t].min);
        points.push_back(st.m_octree[t].max);
    }
    for (const Box& p : points)
        ASSERT_EQ(locate_leaf(st.m_octree, 4, p[0], p[1], p[2]), test::reference_leaf(lo, hi, 4, p))
            << p[0] << " " << p[1] << " " << p[2];
}

// Nodes: one in each octant of [0, 2]^3 (numbers 1..8 = sub-volumes 0..7),
// plus nodes 9 and 10 in octant 1.
std::vector<float> octant_nodes() {
    return {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f,
            1.5f, 1.5f, 1.5f, 1.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.8f, 0.2f, 0.2f, 1.9f, 0.1f, 0.3f};
}

TEST(DistributionUnstructure, ElementsGoWhereTheirFirstNodeLies) {
    State st;
    // Element 1 straddles all mid-planes but starts in octant 1; element 3
    // starts in octant 5; sub-volumes other than 0, 1, 5 stay empty.
    test::set_mesh(st, octant_nodes(), {1, 2, 3, 6, 2, 8, 7, 1, 9, 1, 2, 3, 6, 1, 2, 3, 10, 4, 5, 6}, 4);
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    // The first nodes 1, 2, 9, 6 and 10 lie in octants 0, 1, 1, 5 and 1. Within a list the element
    // indices stay ascending.
    const std::vector<std::vector<int32_t>> lists = {{0}, {1, 2, 4}, {}, {}, {}, {3}, {}, {}};
    ASSERT_EQ(st.m_subvolume_elemlist.size(), 8u);
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(st.m_subvolume_elemlist[static_cast<std::size_t>(s)], lists[static_cast<std::size_t>(s)]) << s;
        EXPECT_EQ(st.m_elems_per_subvolume[static_cast<std::size_t>(s)],
                  static_cast<int32_t>(lists[static_cast<std::size_t>(s)].size()));
    }
    // Leaf node indices, not sub-volume numbers.
    EXPECT_EQ(st.m_elem_subvolume, (std::vector<uint32_t>{1, 2, 2, 6, 2}));

    // A second run gives the same assignment.
    const auto first = st.m_subvolume_elemlist;
    // The second run must replace the lists; if it appended to them, each element would be listed
    // twice.
    ASSERT_EQ(distribution_unstructure(st), 0);
    EXPECT_EQ(st.m_subvolume_elemlist, first);
}

TEST(DistributionUnstructure, DepthZeroPutsEveryElementInTheOnlySubVolume) {
    State st;
    test::set_mesh(st, octant_nodes(), {8, 1, 2, 3, 5, 6, 7, 8, 2, 3, 4, 1}, 4);
    ASSERT_EQ(test::build_tree(st, 0, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    ASSERT_EQ(st.m_subvolume_elemlist.size(), 1u);
    EXPECT_EQ(st.m_subvolume_elemlist[0], (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(st.m_elems_per_subvolume, (std::vector<int32_t>{3}));
    // At depth 0 the root is the only leaf, so its index 0 is also the sub-volume number.
    EXPECT_EQ(st.m_elem_subvolume, (std::vector<uint32_t>{0, 0, 0}));
}

TEST(DistributionUnstructure, MixedTypesFollowEachElementsOwnNodeCount) {
    State st;
    // triangle (3), hexahedron (8), tetrahedron (4), quadrilateral (4): the
    // first nodes 6, 3, 4 and 7 sit in octants 5, 2, 3, 6.
    test::set_mixed_mesh(st, octant_nodes(), {6, 1, 2, 3, 1, 2, 4, 5, 6, 7, 8, 4, 1, 2, 5, 7, 1, 2, 3}, {2, 7, 4, 3});
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    // Leaf indices are one above the octants 5, 2, 3 and 6, because the root comes first.
    EXPECT_EQ(st.m_elem_subvolume, (std::vector<uint32_t>{6, 3, 4, 7}));
    EXPECT_EQ(st.m_elems_per_subvolume, (std::vector<int32_t>{0, 0, 1, 1, 0, 1, 1, 0}));
    EXPECT_EQ(st.m_subvolume_elemlist[5], (std::vector<int32_t>{0}));
    EXPECT_EQ(st.m_subvolume_elemlist[2], (std::vector<int32_t>{1}));
    // The starts add up the node counts 3, 8, 4 and 4. There is one entry more than there are
    // elements, and the last one is the total length of the connectivity.
    EXPECT_EQ(st.m_elem_conn_start, (std::vector<int64_t>{0, 3, 11, 15, 19}));
}

TEST(DistributionUnstructure, MeshWithoutElements) {
    State st;
    test::set_mesh(st, {}, {}, 1, 0);
    // The box has no extent, and there is nothing to place in it. The counts and lists must still
    // be sized for all eight sub-volumes, since the collection below reads them.
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {0, 0, 0}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    EXPECT_EQ(st.m_elems_per_subvolume, std::vector<int32_t>(8, 0));
    ASSERT_EQ(st.m_subvolume_elemlist.size(), 8u);
    for (const auto& list : st.m_subvolume_elemlist) EXPECT_TRUE(list.empty());
    ASSERT_EQ(test::collect_all(st), 0);
    EXPECT_EQ(st.m_nodes_per_subvolume, std::vector<int32_t>(8, 0));
    EXPECT_EQ(st.m_conns_per_subvolume, std::vector<int32_t>(8, 0));
}

TEST(DistributionUnstructure, RejectsElementsThatCannotBeLocated) {
    struct Case {
        const char* what;
        std::vector<int32_t> conn;
        std::vector<int8_t> types;  // empty: single type, 4 nodes each
        std::string err;
    };
    // The messages count elements from 1. In the mixed case with types 2 and 4 the triangle takes
    // three entries, so the 0 at position 3 is the first node of element 2. In the last case the
    // two elements need 4 + 8 = 12 entries, but only 6 are present.
    const Case cases[] = {
        {"unknown id left as 0", {1, 2, 3, 4, 0, 1, 2, 3}, {}, " node number 0 out of range in element 2.\n"},
        {"beyond the nodes", {11, 2, 3, 4}, {}, " node number 11 out of range in element 1.\n"},
        {"negative", {-3, 2, 3, 4}, {}, " node number -3 out of range in element 1.\n"},
        {"mixed, second first node", {1, 2, 3, 0, 2, 3, 4}, {2, 4}, " node number 0 out of range in element 2.\n"},
        {"type byte 200", {1, 2, 3, 4}, {4, -56}, " invalid element type -56 in element 2.\n"},
        {"type with no nodes", {1, 2, 3, 4}, {4, 15}, " element 2 has no node.\n"},
        {"connectivity ends early", {1, 2, 3, 4, 5, 6}, {4, 7}, " connectivity too short for element 2.\n"},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        State st;
        if (c.types.empty())
            test::set_mesh(st, octant_nodes(), c.conn, 4);
        else
            test::set_mixed_mesh(st, octant_nodes(), c.conn, c.types);
        ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
        EXPECT_EQ(distribution_unstructure(st), 255) << c.what;
        EXPECT_EQ(logs.err(), c.err) << c.what;
        // Some cases fail at the second element, after a valid first one. No count may remain from
        // the part already handled.
        EXPECT_EQ(std::accumulate(st.m_elems_per_subvolume.begin(), st.m_elems_per_subvolume.end(), 0), 0);
    }
}

TEST(DistributionUnstructure, SingleTypeShortConnectivityIsRejected) {
    test::LogCapture logs;
    State st;
    test::set_mesh(st, octant_nodes(), {1, 2, 3, 4, 5, 6, 7, 8}, 4);
    // Three elements of 4 nodes need 12 entries and the connectivity has 8, so the third element
    // starts just behind its end.
    st.m_nelements = 3;
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    EXPECT_EQ(distribution_unstructure(st), 255);
    EXPECT_EQ(logs.err(), " connectivity too short for element 3.\n");
}

TEST(DistributionUnstructure, TreeMustMatchTheDepth) {
    test::LogCapture logs;
    State st;
    test::set_mesh(st, octant_nodes(), {1, 2, 3, 4}, 4);
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    // The tree of depth 1 has 9 nodes, whereas depth 2 needs 1 + 8 + 64 = 73. A descent by two
    // levels would leave the array, so the mismatch has to be found first.
    st.Fparam.n_layer = 2;
    EXPECT_EQ(distribution_unstructure(st), 255);
    EXPECT_EQ(logs.err(), " octree does not match n_layer 2.\n");
}

// Grid points (i, j, k) at coordinates (i, j, k) with i fastest.
std::vector<float> grid_coords(int nx, int ny, int nz, float z = -1) {
    std::vector<float> c;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                c.push_back(static_cast<float>(i));
                c.push_back(static_cast<float>(j));
                // A z of 0 or more puts all points on that plane; the negative default uses the
                // layer number k instead.
                c.push_back(z >= 0 ? z : static_cast<float>(k));
            }
    return c;
}

void set_grid(State& st, int nx, int ny, int nz, int ndim, std::vector<float> coords) {
    st.Fparam.struct_grid = 1;
    st.Fparam.ndim = ndim;
    st.Fparam.dim1 = nx;
    st.Fparam.dim2 = ny;
    st.Fparam.dim3 = nz;
    // The node count comes from the coordinates and not from the dimensions, so a test can pass a
    // grid that has too few points. It must be read before the vector is moved away in the next
    // statement.
    st.m_nnodes = static_cast<int32_t>(coords.size() / 3);
    st.m_coords = std::move(coords);
    // Two dimensions leave out the factor nz - 1, which would be 0 for a single layer of points.
    st.m_nelements = ndim == 2 ? (nx - 1) * (ny - 1) : (nx - 1) * (ny - 1) * (nz - 1);
}

TEST(DistributionStructure, ThreeDimensionalCellsGoWithTheirLowestGridPoint) {
    State st;
    set_grid(st, 3, 3, 3, 3, grid_coords(3, 3, 3));
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_structure_3d(st), 0);
    // Cell (1, 0, 1) is cell 5; its lowest grid point is 10 (0-based).
    EXPECT_EQ(st.m_cell_origin[5], 11);
    // Origins are 1-based point numbers. Points 3, 6, 7, 8, 9 and 12 are missing, as are those
    // above 14, because points on the far edges start no cell.
    EXPECT_EQ(st.m_cell_origin, (std::vector<int32_t>{1, 2, 4, 5, 10, 11, 13, 14}));

    State big;
    // Three different dimensions make 4 x 3 x 5 = 60 cells and would expose strides taken from the
    // wrong axis.
    set_grid(big, 5, 4, 6, 3, grid_coords(5, 4, 6));
    const Box lo{0, 0, 0}, hi{4, 3, 5};
    ASSERT_EQ(test::build_tree(big, 2, lo, hi), 0);
    ASSERT_EQ(distribution_structure_3d(big), 0);
    std::vector<std::vector<int32_t>> expect(64);
    int32_t c = 0;
    for (int k = 0; k < 5; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i, ++c) {
                const int32_t leaf = test::reference_leaf(lo, hi, 2, {float(i), float(j), float(k)});
                EXPECT_EQ(big.m_elem_subvolume[static_cast<std::size_t>(c)], static_cast<uint32_t>(leaf));
                // A row has 5 points and a layer 5 * 4 = 20, while the cell number c advances by
                // rows of only 4 cells.
                EXPECT_EQ(big.m_cell_origin[static_cast<std::size_t>(c)], 1 + i + 5 * j + 20 * k);
                // Leaves of depth 2 start at index 9, behind the root and its eight children.
                expect[static_cast<std::size_t>(leaf - 9)].push_back(c);
            }
    EXPECT_EQ(big.m_subvolume_elemlist, expect);
}

TEST(DistributionStructure, FlatTwoDimensionalGridFillsOnlyTheLowerLayers) {
    State st;
    set_grid(st, 9, 9, 1, 2, grid_coords(9, 9, 1, 0.0f));
    // Mid-planes 3.5, then 1.75 and 5.25: every sub-volume that gets cells
    // gets the 2 x 2 cells whose lowest points it holds.
    ASSERT_EQ(test::build_tree(st, 2, {0, 0, 0}, {7, 7, 0}), 0);
    ASSERT_EQ(distribution_structure_2d(st), 0);
    // A row has 8 cells but 9 points, so cell 9 is cell (1, 1), and its lowest point has the
    // number 11.
    EXPECT_EQ(st.m_cell_origin[9], 1 + 1 + 9 * 1);
    int32_t total = 0;
    for (int s = 0; s < 64; ++s) {
        // s / 8 is the octant at the first level and s % 8 the one at the second. With z = 0 on a
        // mid-plane at 0 the lower half is taken twice, which leaves octants 0 to 3 at both
        // levels.
        const bool lower_only = s / 8 < 4 && s % 8 < 4;
        const int32_t n = st.m_elems_per_subvolume[static_cast<std::size_t>(s)];
        total += n;
        if (lower_only)
            EXPECT_EQ(n, 4) << s;  // 16 sub-volumes of 2 x 2 cells
        else
            EXPECT_EQ(n, 0) << s;
    }
    EXPECT_EQ(total, 64);
}

TEST(DistributionStructure, CellCountMustMatchTheElementCount) {
    test::LogCapture logs;
    State st;
    set_grid(st, 3, 3, 3, 3, grid_coords(3, 3, 3));
    // The dimensions give 2 x 2 x 2 = 8 cells. With fewer elements than cells, the per-element
    // results could not hold one entry for each cell.
    st.m_nelements = 7;
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    EXPECT_EQ(distribution_structure_3d(st), 255);
    EXPECT_EQ(logs.err(), " number of cells 8 does not match number of elements 7.\n");
    EXPECT_EQ(st.m_elems_per_subvolume, std::vector<int32_t>(8, 0));

    test::LogCapture logs2;
    State few;
    // The dimensions promise 27 points, but the coordinates cover only two layers of 9. The cell
    // count does agree here, so it is the number of points that must be checked against the nodes.
    set_grid(few, 3, 3, 3, 3, grid_coords(3, 3, 2));
    ASSERT_EQ(test::build_tree(few, 1, {0, 0, 0}, {2, 2, 2}), 0);
    EXPECT_EQ(distribution_structure_3d(few), 255);
    EXPECT_EQ(logs2.err(), " grid of 27 points exceeds 18 nodes.\n");
}

}  // namespace
}  // namespace ruvo
