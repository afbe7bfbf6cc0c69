/*
 * Runs meshes through the collection of each sub-volume's nodes, elements and connections and
 * compares the lists with hand-worked or independently computed ones. Most tests fill a State with
 * a mesh, build the octree, distribute the elements and then collect. That order matters, because
 * collection reads the element lists of the distribution, which in turn needs the tree.
 * Sub-volumes append to one shared pair of node lists, so offsets and capacity carry over from
 * call to call. The per-node flags are shared scratch space and must be zero again afterwards,
 * also after a failure.
 */
#include "decompose/collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <utility>

#include "decompose/subvolume_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Box;
using Ints = std::vector<int32_t>;

// 12 nodes; 5 and 9 (1-based) lie in octant 0 of [0, 2]^3, node 2 in octant 1.
std::vector<float> twelve_nodes() {
    // Nodes that are not placed below stay at (1.7, 1.7, 1.7), which is octant 5 of [0, 2]^3. They
    // matter only as members of elements, never as the first node that picks a sub-volume.
    std::vector<float> c(36, 1.7f);
    auto put = [&](int m, float x, float y, float z) {
        c[static_cast<std::size_t>(3 * (m - 1))] = x;
        c[static_cast<std::size_t>(3 * (m - 1) + 1)] = y;
        c[static_cast<std::size_t>(3 * (m - 1) + 2)] = z;
    };
    put(5, 0.5f, 0.5f, 0.5f);
    put(9, 0.2f, 0.9f, 0.1f);
    put(2, 1.5f, 0.5f, 0.5f);
    return c;
}

// The first nodes 5 and 9 send elements 0 and 1 to sub-volume 0, and the first node 2 sends
// element 2 to sub-volume 1. Nodes 2, 7 and 9 are used on both sides and so must be listed in
// both.
TEST(CountInSubvolume, WorkedExampleWithSharedNodes) {
    State st;
    test::set_mesh(st, twelve_nodes(), {5, 9, 2, 7, 9, 2, 7, 11, 2, 7, 9, 12}, 4);
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    ASSERT_EQ(test::collect_all(st), 0);

    // Elements (5, 9, 2, 7) and (9, 2, 7, 11) have the distinct nodes 2, 5, 7, 9 and 11. Node
    // numbers are 1-based in the connectivity and 0-based in the list, which gives 1, 4, 6, 8, 10.
    EXPECT_EQ(test::subvolume_nodes(st, 0), (Ints{1, 4, 6, 8, 10}));
    EXPECT_EQ(test::subvolume_nodes(st, 1), (Ints{1, 6, 8, 11}));
    // The local numbers are 1-based and start again for each sub-volume: entries 0 to 4 belong to
    // sub-volume 0 and entries 5 to 8 to sub-volume 1.
    EXPECT_EQ(Ints(st.m_subvolume_trans.begin(), st.m_subvolume_trans.begin() + 9), (Ints{1, 2, 3, 4, 5, 1, 2, 3, 4}));
    EXPECT_EQ(st.m_elems_per_subvolume, (Ints{2, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(st.m_nodes_per_subvolume, (Ints{5, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(st.m_conns_per_subvolume, (Ints{8, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(st.m_subvolume_elems, (Ints{0, 1, 2}));
    // Unreferenced nodes are nowhere; the lists keep their starting size.
    EXPECT_EQ(st.prov_len, 12);
    EXPECT_EQ(std::count(st.m_nodeflag.begin(), st.m_nodeflag.end(), 0), 12);

    // Local numbers of sub-volume 1 for the writers.
    ASSERT_EQ(set_node_in_subvolume(st, 4, 5), 0);
    // The call took 4 entries from offset 5, right behind the five nodes of sub-volume 0. Those
    // entries name nodes 1, 6, 8 and 11, and each of these slots now holds the local number of its
    // node.
    EXPECT_EQ(st.m_nodes_trans[1], 1);
    EXPECT_EQ(st.m_nodes_trans[6], 2);
    EXPECT_EQ(st.m_nodes_trans[8], 3);
    EXPECT_EQ(st.m_nodes_trans[11], 4);
    const Ints before = st.m_nodes_trans;
    // A count of zero at offset 9, the end of the entries written, is accepted and must leave the
    // translation as it was.
    ASSERT_EQ(set_node_in_subvolume(st, 0, 9), 0);
    EXPECT_EQ(st.m_nodes_trans, before);
}

// Node 3 fills two corners of the element. The flags make it one entry in the node list, while the
// connection count adds up corners and stays at 4.
TEST(CountInSubvolume, RepeatedNodeCountsOnceAsNodeTwiceAsConnection) {
    State st;
    test::set_mesh(st, twelve_nodes(), {3, 3, 5, 6}, 4);
    ASSERT_EQ(test::build_tree(st, 0, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    ASSERT_EQ(test::collect_all(st), 0);
    EXPECT_EQ(test::subvolume_nodes(st, 0), (Ints{2, 4, 5}));
    EXPECT_EQ(st.m_conns_per_subvolume[0], 4);
}

TEST(CountInSubvolume, EmptySubVolumeWritesNothing) {
    State st;
    test::set_mesh(st, twelve_nodes(), {5, 9, 2, 7}, 4);
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    // The value -7 can be neither a node index nor a local number, so any write to the lists would
    // show. The work arrays are sized by hand because count_in_subvolume is called directly here.
    st.m_subvolume_nodes.assign(12, -7);
    st.m_subvolume_trans.assign(12, -7);
    st.m_subvolume_elems.assign(1, -7);
    st.m_nodes_trans.assign(12, 0);
    st.m_nodeflag.assign(12, 0);
    int64_t capacity = 12;
    int32_t e = -1, n = -1, c = -1;
    // The only element starts at node 5 in octant 0, so leaf 3 has none. The counts begin at -1 to
    // prove that the call sets them to 0 rather than leaving them alone.
    ASSERT_EQ(count_in_subvolume(st, test::first_leaf(st) + 3, e, n, c, capacity, 4, 1), 0);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(capacity, 12);
    EXPECT_EQ(st.m_subvolume_nodes, Ints(12, -7));
    EXPECT_EQ(st.m_subvolume_trans, Ints(12, -7));
    EXPECT_EQ(st.m_subvolume_elems, Ints(1, -7));
}

TEST(CountInSubvolume, ListsGrowToExactlyWhatTheSubVolumeNeeds) {
    // Four nodes, one per octant 0..3, and four elements using all four nodes
    // with a different first node each: every sub-volume needs all four.
    State st;
    test::set_mesh(st, {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f, 0.5f, 0.5f, 1.5f, 0.5f},
                   {1, 2, 3, 4, 2, 3, 4, 1, 3, 4, 1, 2, 4, 1, 2, 3}, 4);
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    st.m_subvolume_nodes.assign(4, 0);
    st.m_subvolume_trans.assign(4, 0);
    st.m_subvolume_elems.assign(4, 0);
    st.m_nodes_trans.assign(4, 0);
    st.m_nodeflag.assign(4, 0);
    // The capacity is passed by reference and raised by the call when the lists must grow. It has
    // to match the size of the lists at the start, here room for just the four nodes of the first
    // sub-volume.
    int64_t capacity = 4;
    int64_t rank_nodes = 0;
    for (int32_t v = 0; v < 4; ++v) {
        int32_t e = 0, n = 0, c = 0;
        ASSERT_EQ(count_in_subvolume(st, test::first_leaf(st) + v, e, n, c, capacity, rank_nodes, v), 0);
        // The sum of the node counts so far is the offset at which the next sub-volume appends.
        // Adding before the call would leave a gap in the lists.
        rank_nodes += n;
        // The first call fits in the 4 entries present; the next three need 8, 12 and 16. Equality
        // shows that growth leaves no spare room.
        EXPECT_EQ(capacity, 4 * (v + 1));
        EXPECT_EQ(static_cast<int64_t>(st.m_subvolume_nodes.size()), 4 * (v + 1));
        EXPECT_EQ(static_cast<int64_t>(st.m_subvolume_trans.size()), 4 * (v + 1));
    }
    // The elements list their nodes in rotated order, such as 2, 3, 4, 1, yet each block comes out
    // ascending.
    EXPECT_EQ(st.m_subvolume_nodes, (Ints{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_EQ(st.m_subvolume_trans, (Ints{1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}));
}

// Expected node lists of every sub-volume, computed from each element's
// reference leaf: sorted distinct (sub-volume, node) pairs.
std::vector<std::pair<int32_t, int32_t>> reference_pairs(const State& st, const Box& lo, const Box& hi, int n_layer) {
    // Works only for meshes of a single element type, since the nodes of element e are taken from
    // position e * m_elemcoms. The octree in the State is not used, so an error in the tree or the
    // descent cannot hide in the expected values.
    std::vector<std::pair<int32_t, int32_t>> pairs;
    // Leaves are numbered behind all coarser levels, so the index of the first leaf is subtracted
    // to count sub-volumes from 0. At depth 1 the leaves start at index 1, at depth 2 at index 9.
    const int32_t base = static_cast<int32_t>(test::level_start(n_layer));
    for (int32_t e = 0; e < st.m_nelements; ++e) {
        const int32_t first = st.m_connections[static_cast<std::size_t>(e * st.m_elemcoms)] - 1;
        const Box p{st.m_coords[static_cast<std::size_t>(3 * first)],
                    st.m_coords[static_cast<std::size_t>(3 * first + 1)],
                    st.m_coords[static_cast<std::size_t>(3 * first + 2)]};
        const int32_t s = test::reference_leaf(lo, hi, n_layer, p) - base;
        for (int32_t j = 0; j < st.m_elemcoms; ++j)
            pairs.emplace_back(s, st.m_connections[static_cast<std::size_t>(e * st.m_elemcoms + j)] - 1);
    }
    // Pairs sort by sub-volume first and node second, which is the order in which collection fills
    // the shared lists. Removing equal neighbours needs this order and leaves each node once per
    // sub-volume.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Takes pairs that are already sorted and distinct, as reference_pairs returns them, and walks
// them in step with the two lists.
void expect_matches_reference(const State& st, const std::vector<std::pair<int32_t, int32_t>>& pairs) {
    std::vector<int32_t> counts(static_cast<std::size_t>(st.m_nvolumes), 0);
    for (const auto& pr : pairs) ++counts[static_cast<std::size_t>(pr.first)];
    EXPECT_EQ(st.m_nodes_per_subvolume, counts);
    // The lists may be longer than the entries written, because they keep their starting size when
    // that is enough. The assertion also keeps the loop below within the list.
    ASSERT_GE(st.m_subvolume_nodes.size(), pairs.size());
    int32_t local = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // The local number goes up while the sub-volume stays the same and falls back to 1 when it
        // changes: the pairs (0, 4), (0, 7), (2, 4) give 1, 2, 1.
        local = (i > 0 && pairs[i - 1].first == pairs[i].first) ? local + 1 : 1;
        ASSERT_EQ(st.m_subvolume_nodes[i], pairs[i].second) << i;
        ASSERT_EQ(st.m_subvolume_trans[i], local) << i;
    }
    EXPECT_EQ(std::count(st.m_nodeflag.begin(), st.m_nodeflag.end(), 0), static_cast<long>(st.m_nodeflag.size()));
}

TEST(CountInSubvolume, AgreesWithReferenceForScatteredAndCompactElements) {
    // Elements of consecutive nodes and elements of nodes far apart, so the
    // node sets of the sub-volumes are both dense and sparse ranges.
    const int32_t nnodes = 3000;
    std::vector<float> coords;
    uint32_t seed = 7;
    auto next = [&] {
        // Unsigned arithmetic wraps around, so the sequence is the same on each run and platform.
        // The shift drops the low bits, which repeat after short periods in a generator of this
        // kind.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // The values run from 0/999 to 999/999, so the coordinates lie within the unit box, both ends
    // included.
    for (int32_t i = 0; i < 3 * nnodes; ++i) coords.push_back(static_cast<float>(next() % 1000) / 999.0f);
    Ints conn;
    for (int32_t e = 0; e < 2000; ++e) {
        if (e % 2 == 0) {
            // b is at most 2996, so the largest node number is 2996 + 1 + 3 = 3000. The offsets
            // come out as 0, 3, 2, 1, which makes the nodes consecutive but not ascending.
            const int32_t b = static_cast<int32_t>(next() % (nnodes - 3));
            for (int32_t j = 0; j < 4; ++j) conn.push_back(b + 1 + (j * 3) % 4);
        } else {
            // These nodes may lie anywhere in the mesh and may even repeat within an element, so
            // the sorting and the removal of duplicates are both put to work.
            for (int32_t j = 0; j < 4; ++j) conn.push_back(static_cast<int32_t>(next() % nnodes) + 1);
        }
    }
    const Box lo{0, 0, 0}, hi{1, 1, 1};
    // Few deep sub-volumes hold a few nodes spread over the whole range, the
    // shallow ones hold a large share of all nodes.
    for (int n_layer : {0, 1, 2, 3}) {
        State st;
        test::set_mesh(st, coords, conn, 4);
        ASSERT_EQ(test::build_tree(st, n_layer, lo, hi), 0);
        ASSERT_EQ(distribution_unstructure(st), 0);
        ASSERT_EQ(test::collect_all(st), 0);
        SCOPED_TRACE(n_layer);
        expect_matches_reference(st, reference_pairs(st, lo, hi, n_layer));
        // Connections count corners, not distinct nodes, so the factor 4 holds even where elements
        // share nodes or repeat one.
        for (int32_t v = 0; v < st.m_nvolumes; ++v)
            EXPECT_EQ(st.m_conns_per_subvolume[static_cast<std::size_t>(v)],
                      4 * st.m_elems_per_subvolume[static_cast<std::size_t>(v)]);
    }
}

// A deep tree over a large mesh: most of the 262144 sub-volumes are empty,
// the others hold a few hexahedra sharing nodes with their neighbours.
TEST(CountInSubvolume, DeepTreeOverAHexahedralMeshMatchesTheReference) {
    const int32_t n = 48;
    std::vector<float> coords;
    for (int32_t k = 0; k < n; ++k)
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = 0; i < n; ++i) {
                coords.push_back(static_cast<float>(i) * 0.37f);
                coords.push_back(static_cast<float>(j) * 0.41f);
                coords.push_back(static_cast<float>(k) * 0.29f);
            }
    Ints conn;
    const int32_t nxy = n * n;
    for (int32_t k = 0; k + 1 < n; ++k)
        for (int32_t j = 0; j + 1 < n; ++j)
            for (int32_t i = 0; i + 1 < n; ++i) {
                // g is the 1-based number of the cell's lowest corner, with i running fastest. The
                // offsets below go around the lower face (0, 1, 49, 48) and then around the upper
                // one, each 2304 higher.
                const int32_t g = 1 + i + n * j + nxy * k;
                for (int32_t d : {0, 1, n + 1, n, nxy, nxy + 1, nxy + n + 1, nxy + n}) conn.push_back(g + d);
            }
    // The box ends at the last grid point, 47 steps from the origin on each axis. The steps differ
    // per axis, so axes that were mixed up would change the result.
    const Box lo{0, 0, 0}, hi{47 * 0.37f, 47 * 0.41f, 47 * 0.29f};
    State st;
    // The elements have 8 nodes and type 7, the same type that stands for the hexahedron in the
    // mixed meshes.
    test::set_mesh(st, coords, conn, 8, 7);
    ASSERT_EQ(test::build_tree(st, 6, lo, hi), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    ASSERT_EQ(test::collect_all(st), 0);
    const auto pairs = reference_pairs(st, lo, hi, 6);
    expect_matches_reference(st, pairs);
    // Nodes shared between sub-volumes are listed once per sub-volume, so the
    // lists outgrow the node count; they grow to exactly the entries written.
    ASSERT_GT(pairs.size(), static_cast<std::size_t>(st.m_nnodes));
    EXPECT_EQ(st.prov_len, static_cast<int64_t>(pairs.size()));
    EXPECT_EQ(st.m_subvolume_nodes.size(), pairs.size());
    EXPECT_EQ(st.m_subvolume_trans.size(), pairs.size());
}

TEST(CountInSubvolume, MixedTypesCountEachElementsOwnNodes) {
    // Nodes 1..8 one per octant of [0, 2]^3 (octant = number - 1).
    const std::vector<float> nodes = {0.5f, 0.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f, 1.5f, 0.5f, 0.5f, 1.5f, 0.5f,
                                      0.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 0.5f, 1.5f, 0.5f, 0.5f, 1.5f};
    // Types 2, 7, 4 and 3 take 3, 8, 4 and 4 entries, so the elements start at 0, 3, 11 and 15.
    // Their first nodes 6, 3, 4 and 7 put them in sub-volumes 5, 2, 3 and 6.
    const Ints conn = {6, 1, 2, 3, 1, 2, 4, 5, 6, 7, 8, 4, 1, 2, 5, 7, 1, 2, 3};
    State st;
    test::set_mixed_mesh(st, nodes, conn, {2, 7, 4, 3});
    ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(st), 0);
    ASSERT_EQ(test::collect_all(st), 0);
    EXPECT_EQ(st.m_conns_per_subvolume, (Ints{0, 0, 8, 4, 0, 3, 4, 0}));
    EXPECT_EQ(test::subvolume_nodes(st, 2), (Ints{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(test::subvolume_nodes(st, 3), (Ints{0, 1, 3, 4}));
    EXPECT_EQ(test::subvolume_nodes(st, 5), (Ints{0, 1, 5}));
    EXPECT_EQ(test::subvolume_nodes(st, 6), (Ints{0, 1, 2, 6}));
    // The shared element list is not filled for a mixed mesh, unlike the single-type and
    // structured cases.
    EXPECT_TRUE(st.m_subvolume_elems.empty());

    // Without the connectivity starts of the distribution they are rebuilt.
    State one;
    test::set_mixed_mesh(one, nodes, conn, {2, 7, 4, 3});
    ASSERT_EQ(test::build_tree(one, 0, {0, 0, 0}, {2, 2, 2}), 0);
    ASSERT_EQ(distribution_unstructure(one), 0);
    // With the starts gone, the node counts must be derived from the type bytes again. The total
    // of 3 + 8 + 4 + 4 = 19 connections proves that no element was cut short or read twice.
    one.m_elem_conn_start.clear();
    ASSERT_EQ(test::collect_all(one), 0);
    EXPECT_EQ(one.m_conns_per_subvolume, (Ints{19}));
    EXPECT_EQ(test::subvolume_nodes(one, 0), (Ints{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(CountInSubvolume, StructuredCellsMarkTheirCorners) {
    // 3 x 3 x 3 grid points at (i, j, k) in a box whose mid-planes are 0.75:
    // each of the 8 cells lands in its own sub-volume.
    State st;
    // A structured grid has no connectivity here; the corners of a cell follow from the grid
    // dimensions and the cell's lowest point.
    st.Fparam.struct_grid = 1;
    st.Fparam.ndim = 3;
    st.Fparam.dim1 = st.Fparam.dim2 = st.Fparam.dim3 = 3;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                for (int v : {i, j, k}) st.m_coords.push_back(static_cast<float>(v));
    st.m_nnodes = 27;
    st.m_nelements = 8;
    // The lowest point of a cell has coordinates 0 or 1, on either side of 0.75, so it alone
    // decides the octant. The points at 2 lie outside the box, which does no harm to cells placed
    // by their lowest point.
    const Box lo{0, 0, 0}, hi{1.5f, 1.5f, 1.5f};
    ASSERT_EQ(test::build_tree(st, 1, lo, hi), 0);
    ASSERT_EQ(distribution_structure_3d(st), 0);
    ASSERT_EQ(test::collect_all(st), 0);
    int32_t c = 0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i, ++c) {
                // The root has index 0 and the eight leaves follow it, so subtracting 1 gives the
                // sub-volume number.
                const int32_t s = test::reference_leaf(lo, hi, 1, {float(i), float(j), float(k)}) - 1;
                Ints corners;
                // With di innermost and strides of 1, 3 and 9 the corners come out ascending, as
                // the node list must be. Cell (1, 0, 1) gives 10, 11, 13, 14, 19, 20, 22, 23.
                for (int dk = 0; dk < 2; ++dk)
                    for (int dj = 0; dj < 2; ++dj)
                        for (int di = 0; di < 2; ++di) corners.push_back((i + di) + 3 * (j + dj) + 9 * (k + dk));
                EXPECT_EQ(test::subvolume_nodes(st, s), corners) << c;
                EXPECT_EQ(st.m_conns_per_subvolume[static_cast<std::size_t>(s)], 8);
            }
    // Element lists in sub-volume order hold the cell indices.
    Ints cells_by_subvolume;
    // Sub-volume order is not cell order, because the octants run around each layer: the cells
    // come out as 0, 1, 3, 2, 6, 7, 5, 4.
    for (int32_t s = 0; s < 8; ++s)
        for (int32_t cell : st.m_subvolume_elemlist[static_cast<std::size_t>(s)]) cells_by_subvolume.push_back(cell);
    EXPECT_EQ(st.m_subvolume_elems, cells_by_subvolume);

    // Two dimensions: 3 x 3 points, 4 quadrilaterals in one sub-volume.
    State flat;
    flat.Fparam.struct_grid = 1;
    flat.Fparam.ndim = 2;
    flat.Fparam.dim1 = flat.Fparam.dim2 = 3;
    flat.Fparam.dim3 = 1;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            for (int v : {i, j, 0}) flat.m_coords.push_back(static_cast<float>(v));
    flat.m_nnodes = 9;
    flat.m_nelements = 4;
    ASSERT_EQ(test::build_tree(flat, 0, {0, 0, 0}, {2, 2, 0}), 0);
    ASSERT_EQ(distribution_structure_2d(flat), 0);
    ASSERT_EQ(test::collect_all(flat), 0);
    EXPECT_EQ(test::subvolume_nodes(flat, 0), (Ints{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    // Four cells with four corners each make 16 connections, although there are only nine distinct
    // nodes.
    EXPECT_EQ(flat.m_conns_per_subvolume, (Ints{16}));
    EXPECT_EQ(flat.m_subvolume_elems, (Ints{0, 1, 2, 3}));
}

TEST(CountInSubvolume, RejectsBadEntriesAndLeaves) {
    {
        test::LogCapture logs;
        State st;
        test::set_mesh(st, twelve_nodes(), {5, 9, 2, 7}, 4);
        ASSERT_EQ(test::build_tree(st, 0, {0, 0, 0}, {2, 2, 2}), 0);
        ASSERT_EQ(distribution_unstructure(st), 0);
        // The distribution places an element by its first node, so changing the third entry
        // afterwards leaves the assignment valid. Collection must therefore check each entry
        // itself.
        st.m_connections[2] = 13;  // changed after the distribution
        EXPECT_EQ(test::collect_all(st), 255);
        EXPECT_EQ(logs.err(), " node number 13 out of range in element 1.\n");
        // Nodes 5 and 9 stand before the bad entry, and no flag may stay set when the call gives
        // up on the element.
        EXPECT_EQ(std::count(st.m_nodeflag.begin(), st.m_nodeflag.end(), 0), 12);
    }
    {
        test::LogCapture logs;
        State st;
        test::set_mesh(st, twelve_nodes(), {5, 9, 2, 7}, 4);
        ASSERT_EQ(test::build_tree(st, 1, {0, 0, 0}, {2, 2, 2}), 0);
        ASSERT_EQ(distribution_unstructure(st), 0);
        int64_t capacity = 12;
        int32_t e = 0, n = 0, c = 0;
        // At depth 1 the leaves have indices 1 to 8. Index 0 is the root, which is a node of the
        // tree but not a sub-volume.
        EXPECT_EQ(count_in_subvolume(st, 0, e, n, c, capacity, 0, 0), 255);
        EXPECT_EQ(logs.err(), " invalid sub-volume leaf 0.\n");
    }
}

TEST(CountInElements, CollectsOneTypeAndLogsItsCounts) {
    State st;
    std::vector<float> coords(30, 0.0f);
    // tetrahedron, hexahedron, tetrahedron listing node 9 twice
    test::set_mixed_mesh(st, coords, {1, 2, 3, 4, 3, 4, 5, 6, 7, 8, 9, 10, 4, 5, 9, 9}, {4, 7, 4});
    st.m_nodes_trans.assign(10, 0);
    st.m_nodeflag.assign(10, 0);
    // Integer division makes this 0, so the lists start without room and must grow on the first
    // type that has nodes.
    st.prov_len = (10 / 16) * 2;
    int64_t offset = 0;
    Ints elems(16), nodes(16), conns(16);
    for (int32_t t = 0; t < 16; ++t) {
        // A new capture in each round limits the compared text to the output of a single call.
        // Types without elements are logged too, with zero counts.
        test::LogCapture logs;
        int32_t& ne = elems[static_cast<std::size_t>(t)];
        int32_t& nn = nodes[static_cast<std::size_t>(t)];
        int32_t& nc = conns[static_cast<std::size_t>(t)];
        ASSERT_EQ(count_in_elements(st, t, ne, nn, nc, st.prov_len, offset), 0);
        offset += nn;
        const std::string expect = string_printf(
            " ||<> elem_id      .: %5d\n ||<> node_num     .: %5d\n ||<> nodes    / all nodes    : %9d / %9d\n"
            " ||<> elements / all elements : %9d / %9d\n ||<> subconnnum              : %9d      \n",
            t, nn, nn, 10, ne, 3, nc);
        EXPECT_EQ(logs.log(), expect) << t;
    }
    // The two tetrahedra (1, 2, 3, 4) and (4, 5, 9, 9) share node 4 and repeat node 9, which
    // leaves 6 distinct nodes out of 8 connections.
    EXPECT_EQ(elems[4], 2);
    EXPECT_EQ(nodes[4], 6);
    EXPECT_EQ(conns[4], 8);
    EXPECT_EQ(elems[7], 1);
    EXPECT_EQ(nodes[7], 8);
    EXPECT_EQ(conns[7], 8);
    EXPECT_EQ(st.prov_len, 14);
    // Type 4 fills the first six entries and type 7 the next eight, 14 in all. Nodes used by both
    // types appear in each block.
    EXPECT_EQ(st.m_subvolume_nodes, (Ints{0, 1, 2, 3, 4, 8, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(st.m_subvolume_trans, (Ints{1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(CountInElements, RejectsAnInvalidTypeByte) {
    test::LogCapture logs;
    State st;
    test::set_mixed_mesh(st, std::vector<float>(12, 0.0f), {1, 2, 3, 4}, {4, -56});
    st.m_nodeflag.assign(4, 0);
    int64_t capacity = 0;
    int32_t e = 0, n = 0, c = 0;
    EXPECT_EQ(count_in_elements(st, 4, e, n, c, capacity, 0), 255);
    EXPECT_EQ(logs.err(), " invalid element type -56 in element 2.\n");
    // The bad type belongs to the second element, so the valid first one may already have been
    // visited. The flags must be zero all the same.
    EXPECT_EQ(std::count(st.m_nodeflag.begin(), st.m_nodeflag.end(), 0), 4);
}

TEST(ReallocWork, ResizesBothListsKeepingContents) {
    State st;
    st.m_subvolume_nodes = {4, 5, 6};
    st.m_subvolume_trans = {1, 2, 3};
    ASSERT_EQ(realloc_work(st, 5), 0);
    EXPECT_EQ(st.m_subvolume_nodes, (Ints{4, 5, 6, 0, 0}));
    EXPECT_EQ(st.m_subvolume_trans, (Ints{1, 2, 3, 0, 0}));
    ASSERT_EQ(realloc_work(st, 2), 0);
    EXPECT_EQ(st.m_subvolume_nodes, (Ints{4, 5}));
    EXPECT_EQ(st.m_subvolume_trans, (Ints{1, 2}));

    // 2^62 entries of 4 bytes would need 2^64 bytes, and a negative count is no size at all. Both
    // must fail with the contents and sizes of the two lists untouched.
    for (int64_t count : {int64_t{1} << 62, int64_t{-1}}) {
        test::LogCapture logs;
        EXPECT_EQ(realloc_work(st, count), 255);
        EXPECT_EQ(logs.err(), " can not allocate memory(m_subvolume_nodes).\n");
        EXPECT_EQ(st.m_subvolume_nodes, (Ints{4, 5}));
        EXPECT_EQ(st.m_subvolume_trans, (Ints{1, 2}));
    }
}

TEST(SetNodeInSubvolume, RejectsARangeOutsideTheLists) {
    test::LogCapture logs;
    State st;
    st.m_nnodes = 4;
    st.m_subvolume_nodes = {0, 3, 1, 2};
    st.m_subvolume_trans = {1, 2, 1, 2};
    st.m_nodes_trans.assign(4, 0);
    // Four entries from offset 2 would end at index 5, but the lists hold only indices 0 to 3.
    EXPECT_EQ(set_node_in_subvolume(st, 4, 2), 255);
    EXPECT_EQ(logs.err(), " node list range 2 to 5 outside the lists.\n");
    // Two entries from offset 2 end exactly at the last index. They name nodes 1 and 2, so the
    // slots of nodes 0 and 3 keep their zeros.
    ASSERT_EQ(set_node_in_subvolume(st, 2, 2), 0);
    EXPECT_EQ(st.m_nodes_trans, (Ints{0, 1, 2, 0}));
}

}  // namespace
}  // namespace ruvo
