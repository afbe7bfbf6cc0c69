/*
 * Checks the passes that prepare a mesh's connectivity, each run on a small State filled by hand.
 * connect_sort turns node ids into 1-based node positions, the form that check_connections
 * validates and set_element_in_node inverts into a list of elements per node; set_etc fills in
 * defaults for component and element arrays. The passes take their input from the State and leave
 * their results there. They return 0 on success, and the failing cases expect 255 together with
 * the exact log text.
 */
#include "decompose/nodesearch.h"

#include <gtest/gtest.h>

#include <string>

#include "model/state.h"
#include "decompose/subvolume_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using Ints = std::vector<int32_t>;

// Fills only the node ids and the connectivity with their two counts, which must match the array
// lengths. No coordinates or elements are set, so a State built here suits connect_sort but not
// the element-based passes.
void set_ids(State& st, const Ints& ids, const Ints& conn) {
    st.m_nnodes = static_cast<int32_t>(ids.size());
    st.m_ids = ids;
    st.m_connections = conn;
    st.m_connectsize = static_cast<int32_t>(conn.size());
}

TEST(ConnectSort, IdsBecomeFirstPositions) {
    struct Case {
        const char* what;
        Ints ids, conn, expect;
    };
    // An id maps to the 1-based position where it first occurs. With ids 5, 7, 5, 6, the entry 5
    // becomes 1 and never 3, 6 becomes 4 and 7 becomes 2. The extreme ids lie further apart than
    // an int32_t difference can hold.
    const Case cases[] = {
        {"tetrahedron", {10, 20, 30}, {30, 10, 20, 10}, {3, 1, 2, 1}},
        {"repeated id, close ids", {5, 7, 5, 6}, {5, 6, 7, 5}, {1, 4, 2, 1}},
        {"repeated id, far apart ids", {2000000000, -9, 2000000000, 3, -9}, {-9, 3, 2000000000, -9}, {2, 4, 1, 2}},
        {"extreme ids", {INT32_MIN, INT32_MAX, 0}, {INT32_MAX, 0, INT32_MIN}, {2, 3, 1}},
    };
    for (const Case& c : cases) {
        State st;
        set_ids(st, c.ids, c.conn);
        ASSERT_EQ(connect_sort(st), 0) << c.what;
        EXPECT_EQ(st.m_connections, c.expect) << c.what;
    }
}

// Both 40 and 50 are unknown, yet only 40 is reported, so the first miss ends the search. In the
// first two id lists 30 and 10 do resolve before it, which makes a partly rewritten connectivity
// show up in the final comparison.
TEST(ConnectSort, UnknownIdStopsWithTheConnectivityUntouched) {
    for (const Ints& ids : {Ints{10, 20, 30}, Ints{10, 30, 1000000000}, Ints{}}) {
        test::LogCapture logs;
        State st;
        set_ids(st, ids, {30, 10, 40, 50});
        // Without any ids the first entry already fails, so 40 has to lead here for the same
        // message to be expected in all three rounds.
        if (ids.empty()) st.m_connections = {40, 10, 30, 50};
        const Ints before = st.m_connections;
        EXPECT_EQ(connect_sort(st), 255);
        EXPECT_EQ(logs.err(), " node id 40 not found.\n");
        EXPECT_EQ(st.m_connections, before);
    }
}

TEST(ConnectSort, EmptyConnectivityIsLeftAlone) {
    State st;
    set_ids(st, {4, 5}, {});
    EXPECT_EQ(connect_sort(st), 0);
    EXPECT_TRUE(st.m_connections.empty());
}

TEST(CheckConnections, EveryEntryMustNameANode) {
    struct Case {
        const char* what;
        Ints conn;
        std::vector<int8_t> types;  // empty: single type of 4 nodes
        int32_t nnodes;
        std::string err;  // empty: accepted
    };
    // With 4 nodes per element, the zero at offset 5 gives element 5 / 4 + 1 = 2. In the short
    // case the tetrahedron takes 4 entries and the triangle needs 3 more, but only 2 are left. The
    // bad type 99 comes second because set_mixed_mesh uses the first type as an index into
    // kUcdElemNodes.
    const Case cases[] = {
        {"valid", {1, 2, 3, 4, 4, 3, 2, 1}, {}, 4, ""},
        {"zero in element 2", {1, 2, 3, 4, 4, 0, 2, 1}, {}, 4, " node number 0 out of range in element 2.\n"},
        {"past the last node", {1, 2, 3, 5}, {}, 4, " node number 5 out of range in element 1.\n"},
        {"no nodes at all", {1, 1, 1, 1}, {}, 0, " node number 1 out of range in element 1.\n"},
        // tetrahedron, triangle, triangle: entry 7 belongs to element 3.
        {"mixed boundaries",
         {1, 2, 3, 4, 1, 2, 3, 9, 1, 2},
         {4, 2, 2},
         4,
         " node number 9 out of range in element 3.\n"},
        {"mixed, bad type", {1, 2, 3, 4, 1, 2, 3}, {4, 99}, 4, " invalid element type 99 in element 2.\n"},
        {"mixed, short", {1, 2, 3, 4, 1, 2}, {4, 2}, 4, " connectivity too short for element 2.\n"},
    };
    for (const Case& c : cases) {
        test::LogCapture logs;
        State st;
        if (c.types.empty())
            test::set_mesh(st, std::vector<float>(3 * static_cast<std::size_t>(c.nnodes), 0.0f), c.conn, 4);
        else
            test::set_mixed_mesh(st, std::vector<float>(3 * static_cast<std::size_t>(c.nnodes), 0.0f), c.conn, c.types);
        EXPECT_EQ(check_connections(st), c.err.empty() ? 0 : 255) << c.what;
        // Comparing the whole text also proves that accepted meshes log nothing and rejected ones
        // log just one message.
        EXPECT_EQ(logs.err(), c.err) << c.what;
    }
}

TEST(CheckConnections, EmptyMeshIsAccepted) {
    State st;
    test::set_mesh(st, {}, {}, 1, 0);
    EXPECT_EQ(check_connections(st), 0);
}

TEST(SetElementInNode, RowsListTheElementsUsingEachNode) {
    State st;
    // Elements 1 and 2 share nodes 2 and 3; element 3 lists node 4 twice.
    test::set_mesh(st, std::vector<float>(15, 0.0f), {1, 2, 3, 2, 3, 4, 4, 5, 4}, 3, 2);
    ASSERT_EQ(set_element_in_node(st), 0);
    // Counts are per use, not per distinct element: node 4 gets 3, one from element 2 and two from
    // element 3. The addresses are the running sums of these counts, so row 4 starts at 1 + 2 + 2
    // = 5 and holds 2, 3, 3. There is no closing address for the total of 9.
    EXPECT_EQ(st.m_nelem_in_node, (Ints{1, 2, 2, 3, 1}));
    EXPECT_EQ(st.m_elem_in_node_addr, (Ints{0, 1, 3, 5, 8}));
    EXPECT_EQ(st.m_elem_in_node, (Ints{1, 1, 2, 1, 2, 2, 3, 3, 3}));

    State mixed;
    // The triangle takes the entries 5, 1, 2 and the tetrahedron the other four, so element
    // borders must come from the types. Node 5 then belongs to element 1 alone and its row comes
    // last.
    test::set_mixed_mesh(mixed, std::vector<float>(15, 0.0f), {5, 1, 2, 1, 2, 3, 4}, {2, 4});
    ASSERT_EQ(set_element_in_node(mixed), 0);
    EXPECT_EQ(mixed.m_nelem_in_node, (Ints{2, 2, 1, 1, 1}));
    EXPECT_EQ(mixed.m_elem_in_node, (Ints{1, 2, 1, 2, 2, 2, 1}));
}

TEST(SetElementInNode, RejectsAnEntryOutsideTheNodes) {
    test::LogCapture logs;
    State st;
    test::set_mesh(st, std::vector<float>(9, 0.0f), {1, 2, 3, 3, 2, 4}, 3, 2);
    EXPECT_EQ(set_element_in_node(st), 255);
    EXPECT_EQ(logs.err(), " node number 4 out of range in element 2.\n");
}

TEST(SetEtc, FillsComponentDefaultsAndStructuredElementArrays) {
    State st;
    st.m_ncomponents = 2;
    st.m_nkinds = 2;
    st.m_nelements = 3;
    st.Fparam.veclen = 3;
    st.Fparam.avsucd = 1;
    st.m_name.assign(2, Text16{});
    st.m_unit.assign(2, Text16{});
    st.m_veclen.assign(2, 0);
    // The flags and null data start at 5 rather than 0, so the zeros expected below can only come
    // from set_etc writing them.
    st.m_nullflag.assign(2, 5);
    st.m_nulldata.assign(2, 5.0f);
    st.m_elemtypes.assign(3, 0);
    st.m_materials.assign(3, 0);
    ASSERT_EQ(set_etc(st), 0);
    for (int c = 0; c < 2; ++c) {
        // Names and units are 16 characters padded with blanks. The explicit length compares the
        // padding too and does not rely on a terminating null.
        EXPECT_EQ(std::string(st.m_name[static_cast<std::size_t>(c)].data(), 16), "VARIABLES       ");
        EXPECT_EQ(std::string(st.m_unit[static_cast<std::size_t>(c)].data(), 16), "variables       ");
        EXPECT_EQ(st.m_veclen[static_cast<std::size_t>(c)], 1);
        EXPECT_EQ(st.m_nullflag[static_cast<std::size_t>(c)], 0);
        EXPECT_EQ(st.m_nulldata[static_cast<std::size_t>(c)], 0.0f);
    }
    EXPECT_EQ(st.m_elemtypes, (std::vector<int8_t>{7, 7, 7}));
    EXPECT_EQ(st.m_materials, (Ints{1, 1, 1}));
}

}  // namespace
}  // namespace ruvo
