/*
 * Pins down the layout of the octree that create_tree_struct builds: one array in breadth-first
 * order, with the root at index 0, eight children per interior node and the leaves at the end.
 * Expected indices and boxes come from the fixture's kChildHalves table and level_start or from
 * values worked out by hand, so they do not depend on the builder. Boxes are compared exactly,
 * because neighbouring nodes must agree on their common plane to the last bit. The remaining cases
 * cover a single leaf, a flat box and rejected depths.
 */
#include "decompose/octree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "decompose/subvolume_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Box;

TEST(Octree, SizesByDepth) {
    struct Row {
        int n_layer;
        int32_t volumes, size, interior;
    };
    const Row rows[] = {{0, 1, 1, 0},
                        {1, 8, 9, 1},
                        {2, 64, 73, 9},
                        {3, 512, 585, 73},
                        {4, 4096, 4681, 585},
                        {5, 32768, 37449, 4681},
                        {6, 262144, 299593, 37449},
                        {7, 2097152, 2396745, 299593},
                        {8, 16777216, 19173961, 2396745}};
    // A tree of depth n holds 1 + 8 + ... + 8^n nodes, and its interior nodes are the whole tree
    // of depth n - 1. For depth 2 that is 1 + 8 + 64 = 73 nodes, 9 of them interior.
    for (const Row& r : rows) {
        EXPECT_EQ(octree_node_count(r.n_layer), r.size) << r.n_layer;
        EXPECT_EQ(r.size - r.volumes, r.interior);
        EXPECT_EQ(1 << (3 * r.n_layer), r.volumes);
    }
    // Built trees have exactly that many records, the last 8^n being leaves.
    for (const Row& r : rows) {
        // Depths 7 and 8 are checked by count alone, since building them would take about 2.4 and
        // 19 million records.
        if (r.n_layer > 6) break;
        State st;
        std::vector<tree_struct> tree;
        int32_t size = -1;
        ASSERT_EQ(create_tree_struct(st, r.n_layer, {0, 0, 0}, {1, 1, 1}, size, tree), 0);
        EXPECT_EQ(size, r.size);
        ASSERT_EQ(tree.size(), static_cast<std::size_t>(r.size));
        for (int32_t i = 0; i < r.size; ++i) {
            ASSERT_EQ(tree[static_cast<std::size_t>(i)].nchild, i < r.interior ? 8 : 0) << r.n_layer << " " << i;
        }
    }
}

TEST(Octree, DepthZeroIsOneLeafOverTheWholeBox) {
    State st;
    std::vector<tree_struct> tree;
    int32_t size = 0;
    ASSERT_EQ(create_tree_struct(st, 0, {-1, 2, 3}, {4, 5, 6}, size, tree), 0);
    ASSERT_EQ(size, 1);
    ASSERT_EQ(tree.size(), 1u);
    // The root is the one node without a parent, marked by -1 because 0 is a valid index.
    EXPECT_EQ(tree[0].parent, -1);
    EXPECT_EQ(tree[0].nchild, 0);
    EXPECT_EQ(tree[0].min, (Box{-1, 2, 3}));
    EXPECT_EQ(tree[0].max, (Box{4, 5, 6}));
}

// Every node reached by child digits k1..kL has the index of the numbering
// rule, the right parent, and the box obtained by halving along that path.
TEST(Octree, BreadthFirstNumberingFollowsTheChildTable) {
    const int depth = 3;
    // The extents differ per axis, so swapped axes would be noticed. They are powers of two, so
    // three halvings end exactly at leaves of 1 x 2 x 4.
    const Box lo0{0, 0, 0}, hi0{8, 16, 32};
    State st;
    std::vector<tree_struct> tree;
    int32_t size = 0;
    ASSERT_EQ(create_tree_struct(st, depth, lo0, hi0, size, tree), 0);

    struct Path {
        int64_t index;
        Box lo, hi;
    };
    // Holds the nodes of the current level with the boxes they should have, and each round
    // replaces it with all their children.
    std::vector<Path> level{{0, lo0, hi0}};
    for (int L = 1; L <= depth; ++L) {
        std::vector<Path> next;
        for (const Path& p : level) {
            // The offset within a level, read in base 8, is the path of child digits. Node 4 has
            // offset 3 on level 1, so its child 5 has offset 3 * 8 + 5 = 29 on level 2, which
            // starts at 9, giving index 38.
            const int64_t digits = p.index - test::level_start(L - 1);
            for (int k = 0; k < 8; ++k) {
                Path c;
                c.index = test::level_start(L) + digits * 8 + k;
                for (int a = 0; a < 3; ++a) {
                    const float mid = (p.lo[a] + p.hi[a]) / 2.0f;
                    const bool upper = test::kChildHalves[k][a] == 1;
                    c.lo[a] = upper ? mid : p.lo[a];
                    c.hi[a] = upper ? p.hi[a] : mid;
                }
                const tree_struct& parent = tree[static_cast<std::size_t>(p.index)];
                const tree_struct& node = tree[static_cast<std::size_t>(c.index)];
                EXPECT_EQ(parent.child[static_cast<std::size_t>(k)], c.index);
                EXPECT_EQ(node.parent, p.index);
                EXPECT_EQ(node.min, c.lo) << c.index;
                EXPECT_EQ(node.max, c.hi) << c.index;
                next.push_back(c);
            }
        }
        level = next;
    }
    // Confirms that the walk really reached all 512 leaves.
    EXPECT_EQ(static_cast<int64_t>(level.size()), test::pow8(depth));
}

TEST(Octree, DepthOneLeavesFollowTheChildTable) {
    State st;
    std::vector<tree_struct> tree;
    int32_t size = 0;
    ASSERT_EQ(create_tree_struct(st, 1, {0, 0, 0}, {2, 2, 2}, size, tree), 0);
    // Lower corners of leaves 1..8 (sub-volumes 0..7), written out by hand.
    const Box lower[8] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};
    for (int s = 0; s < 8; ++s) {
        // The root occupies index 0, so sub-volume s is the record 1 + s. With a box of side 2 the
        // mid-planes lie at 1, and each lower corner directly shows which halves the child takes.
        const tree_struct& leaf = tree[static_cast<std::size_t>(1 + s)];
        EXPECT_EQ(leaf.min, lower[s]) << s;
        EXPECT_EQ(leaf.max, (Box{lower[s][0] + 1, lower[s][1] + 1, lower[s][2] + 1})) << s;
        EXPECT_EQ(leaf.parent, 0);
    }
}

TEST(Octree, MidPlaneIsTheSinglePrecisionSumHalved) {
    // 0.1f + 0.9f is exactly 1 in single precision; min + (max - min) / 2
    // would give 0.49999997 instead.
    EXPECT_EQ(mid_plane(0.1f, 0.9f), 0.5f);
    // Shows that these inputs tell the two formulas apart; with bounds where both give 0.5, the
    // check above would prove nothing about the rounding.
    EXPECT_NE(0.1f + (0.9f - 0.1f) / 2.0f, 0.5f);
    // The sum overflows in single precision even where the mean would not.
    EXPECT_TRUE(std::isinf(mid_plane(2e38f, 3e38f)));
}

// These bounds are mostly not exact in binary, so the mid-planes get rounded. The planes must
// still be identical on both sides, or a point between two siblings could fall into neither box or
// into both.
TEST(Octree, SiblingsShareTheirMidPlanesExactly) {
    State st;
    std::vector<tree_struct> tree;
    int32_t size = 0;
    ASSERT_EQ(create_tree_struct(st, 3, {0.1f, -0.7f, 0.001f}, {0.9f, 1.1f, 1.0f}, size, tree), 0);
    // The 512 leaves of depth 3 are at the end of the array, leaving the first 73 records as the
    // nodes that have children to compare.
    const int32_t interior = size - 512;
    for (int32_t q = 0; q < interior; ++q) {
        const tree_struct& p = tree[static_cast<std::size_t>(q)];
        for (int a = 0; a < 3; ++a) {
            const float mid = (p.min[a] + p.max[a]) / 2.0f;
            for (int k = 0; k < 8; ++k) {
                const tree_struct& c = tree[static_cast<std::size_t>(p.child[static_cast<std::size_t>(k)])];
                // On each axis a child replaces just one bound with the mid-plane and takes the
                // other unchanged from its parent.
                if (test::kChildHalves[k][a]) {
                    EXPECT_EQ(c.min[a], mid);
                    EXPECT_EQ(c.max[a], p.max[a]);
                } else {
                    EXPECT_EQ(c.min[a], p.min[a]);
                    EXPECT_EQ(c.max[a], mid);
                }
            }
        }
    }
}

// With z from 5 to 5 the mid-plane is (5 + 5) / 2 = 5, so all levels keep zero thickness. The tree
// is neither refused nor cut short and still has 1 + 8 + 64 = 73 nodes.
TEST(Octree, FlatBoxStillGivesTheCompleteTree) {
    State st;
    std::vector<tree_struct> tree;
    int32_t size = 0;
    ASSERT_EQ(create_tree_struct(st, 2, {0, 0, 5}, {4, 4, 5}, size, tree), 0);
    ASSERT_EQ(size, 73);
    for (const tree_struct& n : tree) {
        EXPECT_EQ(n.min[2], 5.0f);
        EXPECT_EQ(n.max[2], 5.0f);
    }
    // The x-y quarters of the depth-1 children, worked out by hand: the z
    // halves of a flat box are the same plane, so each quarter is taken twice
    // (children 0 and 7, 1 and 6, 2 and 5, 3 and 4).
    const float lower_xy[8][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 2}, {2, 2}, {2, 0}, {0, 0}};
    for (int k = 0; k < 8; ++k) {
        const tree_struct& child = tree[static_cast<std::size_t>(1 + k)];
        EXPECT_EQ(child.min, (Box{lower_xy[k][0], lower_xy[k][1], 5})) << k;
        EXPECT_EQ(child.max, (Box{lower_xy[k][0] + 2, lower_xy[k][1] + 2, 5})) << k;
    }
}

TEST(Octree, RejectsDepthOutsideTheSupportedRange) {
    // These are the nearest values on either side of the depths 0 to 8 listed in the size table.
    for (int n : {-1, 9}) {
        test::LogCapture logs;
        State st;
        // The tree and the size start out filled, so the checks below prove that a refused call
        // resets both and leaves no stale result for the caller.
        std::vector<tree_struct> tree(3);
        int32_t size = 7;
        EXPECT_EQ(create_tree_struct(st, n, {0, 0, 0}, {1, 1, 1}, size, tree), 255);
        EXPECT_EQ(size, 0);
        EXPECT_TRUE(tree.empty());
        EXPECT_EQ(logs.err(), " invalid n_layer : " + std::to_string(n) + "\n");
    }
}

}  // namespace
}  // namespace ruvo
