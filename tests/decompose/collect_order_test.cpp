#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "model/state.h"
#include "decompose/collect.h"
#include "decompose/distribution.h"
#include "subvolume_fixture.h"

namespace ruvo {
namespace {

// The node list of a sub-volume is ascending and duplicate-free however its
// nodes are spread: densely (the flags of the range are scanned), thinly with
// many nodes (sorted by radix) or thinly with few (sorted directly).
TEST(CountInSubvolume, NodeListIsAscendingForDenseAndSparseNodeSets) {
    struct Case {
        const char* name;
        int tets;
        int32_t lo, hi;  // node numbers drawn from lo..hi
    };
    const Case cases[] = {
        {"dense", 2000, 1001, 9000},
        {"sparse many", 2000, 1, 1000000},
        {"sparse few", 50, 1, 1000000},
        {"one node", 3, 77, 77},
    };
    for (const Case& c : cases) {
        std::mt19937 gen(99);
        std::uniform_int_distribution<int32_t> pick(c.lo, c.hi);
        std::vector<int32_t> conn(static_cast<std::size_t>(4 * c.tets));
        for (int32_t& m : conn) m = pick(gen);
        const std::set<int32_t> used(conn.begin(), conn.end());

        State st;
        test::set_mesh(st, std::vector<float>(3 * 1000000, 0.0f), conn, 4);
        ASSERT_EQ(test::build_tree(st, 0, {0, 0, 0}, {1, 1, 1}), 0) << c.name;
        ASSERT_EQ(distribution_unstructure(st), 0) << c.name;
        ASSERT_EQ(test::collect_all(st), 0) << c.name;

        std::vector<int32_t> expected;
        for (int32_t m : used) expected.push_back(m - 1);
        EXPECT_EQ(test::subvolume_nodes(st, 0), expected) << c.name;
        for (std::size_t j = 0; j < expected.size(); ++j)
            ASSERT_EQ(st.m_subvolume_trans[j], static_cast<int32_t>(j) + 1) << c.name;
        for (int8_t f : st.m_nodeflag) ASSERT_EQ(f, 0) << c.name;
        EXPECT_EQ(st.m_conns_per_subvolume[0], 4 * c.tets) << c.name;
    }
}

}  // namespace
}  // namespace ruvo
