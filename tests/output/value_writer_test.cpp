/*
 * Checks how node values are cut into blocks for one sub-volume by three routines:
 * write_kvsml_value creates a file, write_value_per_vol appends to a container file, and set_value
 * fills m_subvolume_values in memory. They take a node count and an offset into m_subvolume_nodes,
 * and Fparam.component decides which columns go out and, in the two file layouts, in which order.
 * load_values prepares the state, while planar and per_node build the expected bytes without using
 * the writers.
 */
#include "output/value_writer.h"

#include <gtest/gtest.h>

#include <numeric>

#include "model/state.h"
#include "output/output_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::LogCapture;
using test::read_bytes;
using test::TempDir;

// Value of kind q at global node k.
float value_at(int32_t k, int32_t q) { return static_cast<float>(10 * k + q) + 0.5f; }

// Five nodes; sub-volume 0 holds global nodes 0 and 2, sub-volume 1 nodes
// 1, 3 and 4, sub-volume 2 none. Components have the given vector lengths;
// nkinds is their sum unless given.
void load_values(State& st, const std::vector<int32_t>& veclens, int32_t nkinds = -1) {
    st.m_nnodes = 5;
    st.m_ncomponents = static_cast<int32_t>(veclens.size());
    st.m_veclen = veclens;
    st.m_nkinds = nkinds >= 0 ? nkinds : std::accumulate(veclens.begin(), veclens.end(), 0);
    // Stored row by row, one row per node: with three kinds, node 1 starts at index 3. Each value
    // names its origin, as 31.5 is node 3, kind 1.
    st.m_values.clear();
    for (int32_t k = 0; k < st.m_nnodes; ++k)
        for (int32_t q = 0; q < st.m_nkinds; ++q) st.m_values.push_back(value_at(k, q));
    st.m_nvolumes = 3;
    // The running sums of these counts give the offsets 0, 2 and 5 into the node list, which the
    // tests pass by hand.
    st.m_nodes_per_subvolume = {2, 3, 0};
    st.m_subvolume_nodes = {0, 2, 1, 3, 4};
}

const std::vector<int32_t> kNodesOfSub1 = {1, 3, 4};

// Planar block: every node's kind q, kind after kind.
std::vector<unsigned char> planar(const std::vector<int32_t>& nodes, int32_t nkinds) {
    // For nodes 1, 3, 4 and two kinds this gives 10.5, 30.5, 40.5, then 11.5, 31.5, 41.5.
    Bytes b;
    for (int32_t q = 0; q < nkinds; ++q)
        for (int32_t k : nodes) b.f32(value_at(k, q));
    return b.bytes();
}

// Per-node block of the given columns.
std::vector<unsigned char> per_node(const std::vector<int32_t>& nodes, const std::vector<int32_t>& cols) {
    // For nodes 1, 3, 4 and columns 1, 2 this gives 11.5, 12.5, 31.5, 32.5, 41.5, 42.5.
    Bytes b;
    for (int32_t k : nodes)
        for (int32_t q : cols) b.f32(value_at(k, q));
    return b.bytes();
}

std::string value_name(const TempDir& dir, int step, int s1, int n) {
    return dir.file(string_printf("case_%05d_%07d_%07d_value.dat", step, s1, n));
}

TEST(ValueWriter, TwoNodesThreeKindsWorkedExample) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.out_dir = dir.path();
    st.Fparam.out_prefix = "case";
    st.m_nnodes = 2;
    st.m_nkinds = 3;
    st.m_ncomponents = 1;
    st.m_veclen = {3};
    // Node 0 holds 1, 2, 3 and node 1 holds 4, 5, 6. With component left at its default the file
    // is planar: 1 4, 2 5, 3 6.
    st.m_values = {1, 2, 3, 4, 5, 6};
    st.m_subvolume_nodes = {0, 1};
    ASSERT_EQ(write_kvsml_value(st, 7, 1, 1, 2, 0), 0);
    EXPECT_EQ(read_bytes(value_name(dir, 7, 1, 1)), Bytes().f32(1).f32(4).f32(2).f32(5).f32(3).f32(6).bytes());
    st.Fparam.component = 0;
    // The only component spans all three kinds, so the rows go out as stored. Writing to the same
    // name replaces the earlier file instead of extending it.
    ASSERT_EQ(write_kvsml_value(st, 7, 1, 1, 2, 0), 0);
    EXPECT_EQ(read_bytes(value_name(dir, 7, 1, 1)), Bytes().f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).bytes());
    EXPECT_EQ(logs.err(), "");
}

// What each choice of component writes, in every layout.
struct Selection {
    const char* what;
    std::vector<int32_t> veclens;
    int32_t nkinds;  // -1: sum of the vector lengths
    int32_t component;
    bool planar;
    std::vector<int32_t> cols;  // columns written (planar: all kinds)
};

// A component starts at the sum of the vector lengths before it: in {1, 2}, component 1 covers
// columns 1 and 2. Numbers at or past the component count select every column but keep per-node
// order, unlike -1, which is planar. With two kinds, {1, 2} is cut to column 1, and {3, 1} would
// start at column 3, so nothing is left.
const Selection kSelections[] = {
    {"all kinds", {1, 2}, -1, -1, true, {0, 1, 2}},
    {"one 3-vector", {3}, -1, 0, false, {0, 1, 2}},
    {"scalar first", {1, 2}, -1, 0, false, {0}},
    {"vector after a scalar", {1, 2}, -1, 1, false, {1, 2}},
    {"component count", {1, 2}, -1, 2, false, {0, 1, 2}},
    {"beyond the component count", {1, 2}, -1, 9, false, {0, 1, 2}},
    {"vector length 0", {2, 0, 1}, -1, 1, false, {}},
    {"after an empty one", {2, 0, 1}, -1, 2, false, {2}},
    // Structured inputs: one scalar component per kind.
    {"structured first", {1, 1, 1}, -1, 0, false, {0}},
    {"structured last", {1, 1, 1}, -1, 2, false, {2}},
    // Vector lengths adding up past the kinds: the range ends at the row's end.
    {"lengths past the kinds", {1, 2}, 2, 1, false, {1}},
    {"starting past the kinds", {3, 1}, 2, 1, false, {}},
};

TEST(ValueWriter, SelectedComponentDecidesTheBlockInEveryLayout) {
    for (const Selection& c : kSelections) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        st.Fparam.component = c.component;
        load_values(st, c.veclens, c.nkinds);
        const auto block = c.planar ? planar(kNodesOfSub1, st.m_nkinds) : per_node(kNodesOfSub1, c.cols);

        // Layout 0: one file per step and sub-volume.
        ASSERT_EQ(write_kvsml_value(st, 12, 2, 3, 3, 2), 0);
        EXPECT_EQ(read_bytes(value_name(dir, 12, 2, 3)), block);

        // Layout 1: appended to the container file.
        st.Fparam.out_num = 4;
        // The index passed below counts from 0 but the name counts from 1, so 2 becomes 0000003,
        // followed by out_num.
        const std::string container = dir.file("case_0000003_0000004.dat");
        // Two marker bytes already in the container show that the writer appends and does not
        // truncate.
        test::write_bytes(container, {0xAA, 0xBB});
        ASSERT_EQ(write_value_per_vol(st, 2, 3, 2), 0);
        ASSERT_EQ(write_value_per_vol(st, 2, 0, 5), 0);  // empty: nothing appended
        auto expected = Bytes().u8(0xAA).u8(0xBB).raw(block).bytes();
        EXPECT_EQ(read_bytes(container), expected);

        // Layout 2: always planar with every kind's plane; the planes outside
        // the selection hold 0.
        st.m_subvolume_values.assign(3 * static_cast<std::size_t>(st.m_nkinds), 99.0f);
        ASSERT_EQ(set_value(st, 3, 2), 0);
        Bytes planes;
        // With component 1 of {1, 2}, plane 0 is all zeros and planes 1 and 2 carry values, so the
        // buffer keeps its full size whatever is selected.
        for (int32_t q = 0; q < st.m_nkinds; ++q) {
            const bool chosen = c.planar || std::find(c.cols.begin(), c.cols.end(), q) != c.cols.end();
            for (int32_t k : kNodesOfSub1) planes.f32(chosen ? value_at(k, q) : 0.0f);
        }
        EXPECT_EQ(test::raw_bytes(st.m_subvolume_values), planes.bytes());
        EXPECT_EQ(logs.err(), "");
    }
}

TEST(ValueWriter, EmptySubVolumesGetEmptyFilesAndBuffers) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.out_dir = dir.path();
    st.Fparam.out_prefix = "case";
    load_values(st, {1, 2});
    // Offset 5 is the end of the node list, which is accepted because the count is 0.
    ASSERT_EQ(write_kvsml_value(st, 1, 3, 3, 0, 5), 0);
    // read_bytes also returns nothing for an absent file, so existence needs its own check.
    EXPECT_TRUE(test::file_exists(value_name(dir, 1, 3, 3)));
    EXPECT_TRUE(read_bytes(value_name(dir, 1, 3, 3)).empty());
    // Four old values must disappear, since an empty sub-volume has to leave an empty buffer.
    st.m_subvolume_values.assign(4, 1.0f);
    ASSERT_EQ(set_value(st, 0, 5), 0);
    EXPECT_TRUE(st.m_subvolume_values.empty());
    EXPECT_EQ(logs.err(), "");
}

TEST(ValueWriter, BigEndianHostReversesEveryItem) {
    // -1 covers planar order and 1 covers per-node order, so swapping is checked for both.
    for (int32_t component : {-1, 1}) {
        SCOPED_TRACE(component);
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        st.Fparam.component = component;
        load_values(st, {1, 2});
        st.m_big_endian = 1;
        ASSERT_EQ(write_kvsml_value(st, 1, 2, 3, 3, 2), 0);
        const auto little = component < 0 ? planar(kNodesOfSub1, 3) : per_node(kNodesOfSub1, {1, 2});
        EXPECT_EQ(read_bytes(value_name(dir, 1, 2, 3)), test::reverse_words(little));
        ASSERT_EQ(set_value(st, 3, 2), 0);
        // Component 1 owns columns 1 and 2, hence the q > 0 test; the zero plane looks the same in
        // either byte order.
        Bytes planes;
        for (int32_t q = 0; q < 3; ++q)
            for (int32_t k : kNodesOfSub1) planes.f32(component < 0 || q > 0 ? value_at(k, q) : 0.0f);
        EXPECT_EQ(test::raw_bytes(st.m_subvolume_values), test::reverse_words(planes.bytes()));
        // The values themselves stay in host order.
        EXPECT_EQ(st.m_values[3], value_at(1, 0));
    }
}

TEST(ValueWriter, UnwritableOutputIsReported) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.out_dir = dir.file("missing");
    st.Fparam.out_prefix = "case";
    st.Fparam.out_num = 3;
    load_values(st, {1, 2});
    // The parent directory is never created, so both writers fail on opening and log one line
    // each, in call order.
    EXPECT_EQ(write_kvsml_value(st, 4, 1, 3, 2, 0), 255);
    EXPECT_EQ(write_value_per_vol(st, 0, 2, 0), 255);
    EXPECT_EQ(logs.err(), " can not open " + dir.file("missing/case_00004_0000001_0000003_value.dat") +
                              ".\n can not open " + dir.file("missing/case_0000001_0000003.dat") + ".\n");
}

TEST(ValueWriter, InconsistentListsAreReported) {
    struct Case {
        const char* what;
        void (*spoil)(State&);
        const char* err;
    };
    // Offset 2 plus 3 nodes needs 5 list entries, and 5 nodes of 3 kinds need 15 values. Valid
    // nodes are 0 to 4; the message counts from 1, so node 5 is reported as 6.
    const Case cases[] = {
        {"node list too short", [](State& st) { st.m_subvolume_nodes.resize(4); },
         " inconsistent m_subvolume_nodes.\n"},
        {"values too short", [](State& st) { st.m_values.resize(13); }, " inconsistent m_values.\n"},
        {"node outside the mesh", [](State& st) { st.m_subvolume_nodes[4] = 5; }, " invalid node number 6.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.out_dir = dir.path();
        st.Fparam.out_prefix = "case";
        load_values(st, {1, 2});
        c.spoil(st);
        EXPECT_EQ(write_kvsml_value(st, 1, 2, 3, 3, 2), 255);
        EXPECT_EQ(set_value(st, 3, 2), 255);
        // Both routines must make the same check, so the message appears once for each.
        EXPECT_EQ(logs.err(), std::string(c.err) + c.err);
    }
}

}  // namespace
}  // namespace ruvo
