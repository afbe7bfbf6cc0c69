/*
 * Runs the index writers on a small fixture state and compares the file bytes and log text with
 * expectations built by hand. write_svi starts the temporary file with header, tables and boxes,
 * write_svi_value adds the value ranges behind them, and publish_index gives the finished file its
 * final name, so a complete index needs the calls in that order. All three take their input from
 * State, which load_index_state fills and single tests then alter.
 */
#include "output/svi_writer.h"

#include <gtest/gtest.h>

#include "model/state.h"
#include "output/output_fixture.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::LogCapture;
using test::read_bytes;
using test::TempDir;

// These bounds are exact in binary, so neither the byte comparison nor the eight decimals in the
// log involve rounding.
constexpr std::array<float, 3> kMin = {0.0f, -1.5f, 2.0f};
constexpr std::array<float, 3> kMax = {10.25f, 3.0f, 4.5f};

// Depth-1 octree; two steps (3 and 4) of two kinds with distinct ranges.
void load_index_state(State& st, const std::string& dir) {
    st.Fparam.out_dir = dir;
    st.Fparam.out_prefix = "case";
    st.Fparam.start_step = 3;
    // The range is inclusive: 3 to 4 makes two steps, which must agree with m_nsteps and the
    // length of the range tables below.
    st.Fparam.end_step = 4;
    st.Fparam.out_num = 8;
    st.Fparam.file_type = 1;
    test::Mesh mesh;
    mesh.nnodes = 12;
    mesh.elements = {{5, 9, 2, 7}, {9, 2, 7, 11}, {1, 3, 12, 2}};
    mesh.types = {4, 4, 4};
    // Elements 0 and 1 share sub-volume 0 and use nodes 2, 5, 7, 9 and 11, so it counts 5 nodes;
    // element 2 gives sub-volume 3 another 4. Node 2 lies in both and is counted twice.
    mesh.subvolume = {0, 0, 3};
    test::load_mesh(st, mesh, 1);
    st.m_nkinds = 2;
    st.m_nsteps = 2;
    // Indexed by step * 2 + kind, so entry 2 is kind 0 of the second step. No two limits are
    // equal, so a mixed-up index shows in the bytes.
    st.m_value_min = {-1.0f, -2.0f, -3.0f, -4.0f};
    st.m_value_max = {1.0f, 2.0f, 3.0f, 4.0f};
    st.mt_nullflag = {0, 1, 0, 1};
    st.mt_nulldata = {0.0f, -999.0f, 0.0f, -999.0f};
}

TEST(SviWriter, FileHoldsHeaderTablesAndRanges) {
    LogCapture logs;
    TempDir dir;
    State st;
    load_index_state(st, dir.path());
    ASSERT_EQ(write_svi(st, kMin, kMax), 0);

    Bytes b;
    // Nine words and six bounds make the 60 bytes of header. The tables follow whole, one after
    // the other: node counts, element counts, then boxes.
    b.i32(12).i32(3).i32(4).i32(1).i32(8).i32(2).i32(3).i32(4).i32(8);
    for (float v : kMin) b.f32(v);
    for (float v : kMax) b.f32(v);
    for (int32_t n : {5, 0, 0, 4, 0, 0, 0, 0}) b.i32(n);
    for (int32_t n : {2, 0, 0, 1, 0, 0, 0, 0}) b.i32(n);
    // A box takes 24 bytes and the two counts 8, hence 32 bytes per sub-volume and 60 + 256 = 316
    // bytes before the ranges.
    for (int s = 0; s < 8; ++s) {
        for (int a = 0; a < 3; ++a) b.f32(test::box_min(s, a));
        for (int a = 0; a < 3; ++a) b.f32(test::box_max(s, a));
    }
    // The writers write the temporary file; publishing names it.
    const std::string path = dir.file("case.svi.part");
    EXPECT_EQ(read_bytes(path).size(), 60u + 32u * 8u);
    EXPECT_EQ(read_bytes(path), b.bytes());

    ASSERT_EQ(write_svi_value(st), 0);
    // In the file the minimum comes before the maximum, while the log prints the maximum first.
    // The null flags and null data go to the log but not into these bytes.
    b.f32(-1).f32(1).f32(-2).f32(2).f32(-3).f32(3).f32(-4).f32(4);
    EXPECT_EQ(read_bytes(path).size(), 60u + 32u * 8u + 8u * 2u * 2u);
    EXPECT_EQ(read_bytes(path), b.bytes());
    EXPECT_EQ(logs.err(), "");

    const std::string log = logs.log();
    EXPECT_NE(log.find(" all min-max\n"
                       "           0.00000000,         -1.50000000,          2.00000000\n"
                       "          10.25000000,          3.00000000,          4.50000000\n"
                       " min-max 0001:\n"
                       "           0.12500000,          0.25000000,          0.37500000\n"
                       "           1.12500000,          2.25000000,          3.37500000\n"
                       " min-max 0002:\n"),
              std::string::npos)
        << log;
    // The bracketed number runs on across steps, so the second step starts at [2] instead of [0].
    EXPECT_NE(log.find(" step:1\n"
                       " flag :                    0, data :       0.000000000000\n"
                       " [2] maxv :       3.000000000000, minv :      -3.000000000000\n"
                       " flag :                    1, data :    -999.000000000000\n"
                       " [3] maxv :       4.000000000000, minv :      -4.000000000000\n"),
              std::string::npos)
        << log;
}

TEST(SviWriter, ElementTypeWordAndLayoutCode) {
    struct Case {
        const char* what;
        int8_t struct_grid;
        std::vector<int8_t> elemtypes;
        int8_t element_type;
        int8_t file_type;
        int32_t type_word;
        int32_t layout;
    };
    // The first element's type wins over m_element_type, as 6 does over 4 in the first row;
    // without a type list m_element_type is used. Layout codes other than 0 and 1 come out as 2.
    const Case cases[] = {
        {"type of element 0", 0, {6, 4, 4}, 4, 0, 6, 0},
        {"structured grid", 1, {}, 7, 1, 7, 1},
        {"no elements", 0, {}, 5, 2, 5, 2},
        {"other layout", 0, {3}, 3, 3, 3, 2},
        {"negative layout", 0, {3}, 3, -1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        TempDir dir;
        State st;
        load_index_state(st, dir.path());
        st.Fparam.struct_grid = c.struct_grid;
        st.m_elemtypes = c.elemtypes;
        st.m_nelements = static_cast<int32_t>(c.elemtypes.size());
        st.m_element_type = c.element_type;
        st.Fparam.file_type = c.file_type;
        // A structured grid has elements but no type list, so its count can't come from the list
        // size, which is 0 here.
        if (c.struct_grid) st.m_nelements = 3;
        ASSERT_EQ(write_svi(st, kMin, kMax), 0);
        const auto bytes = read_bytes(dir.file("case.svi.part"));
        EXPECT_EQ(test::le_i32(bytes, 4), st.m_nelements);
        EXPECT_EQ(test::le_i32(bytes, 8), c.type_word);
        EXPECT_EQ(test::le_i32(bytes, 12), c.layout);
        EXPECT_EQ(logs.err(), "");
    }
}

TEST(SviWriter, BigEndianHostReversesEveryItem) {
    LogCapture logs;
    TempDir little, big;
    State st;
    load_index_state(st, little.path());
    ASSERT_EQ(write_svi(st, kMin, kMax), 0);
    ASSERT_EQ(write_svi_value(st), 0);
    st.Fparam.out_dir = big.path();
    // The flag makes the writers swap bytes even though the host has not changed. As every item is
    // four bytes wide, reversing the plain file word by word gives the expected result.
    st.m_big_endian = 1;
    ASSERT_EQ(write_svi(st, kMin, kMax), 0);
    ASSERT_EQ(write_svi_value(st), 0);
    EXPECT_EQ(read_bytes(big.file("case.svi.part")), test::reverse_words(read_bytes(little.file("case.svi.part"))));
    EXPECT_EQ(st.m_nodes_per_subvolume[0], 5);  // the state stays in host order
}

TEST(SviWriter, FailuresAreReported) {
    {
        LogCapture logs;
        TempDir dir;
        State st;
        load_index_state(st, dir.file("missing"));
        EXPECT_EQ(write_svi(st, kMin, kMax), 255);
        // The value writer opens the file itself, so it fails with the same message and the error
        // log holds it twice.
        EXPECT_EQ(write_svi_value(st), 255);
        const std::string msg = " can not open " + dir.file("missing/case.svi.part") + ".\n";
        EXPECT_EQ(logs.err(), msg + msg);
    }
    struct Case {
        const char* what;
        void (*spoil)(State&);
        bool values;
        const char* err;
    };
    // One count is missing from the 8 sub-volumes in the second row. In the third, steps 3 to 5
    // with two kinds need 6 range entries, but the tables hold 4.
    const Case cases[] = {
        {"short octree", [](State& st) { st.m_octree.resize(8); }, false, " inconsistent m_octree.\n"},
        {"short counts", [](State& st) { st.m_elems_per_subvolume.resize(7); }, false,
         " inconsistent m_elems_per_subvolume.\n"},
        {"step range beyond the ranges", [](State& st) { st.Fparam.end_step = 5; }, true,
         " inconsistent m_value_min.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture logs;
        TempDir dir;
        State st;
        load_index_state(st, dir.path());
        c.spoil(st);
        EXPECT_EQ(c.values ? write_svi_value(st) : write_svi(st, kMin, kMax), 255);
        EXPECT_EQ(logs.err(), c.err);
    }
}

// Publishing renames the complete temporary file to the index file's name,
// byte for byte; withdrawing an earlier set removes both names; a failed
// rename is reported.
TEST(SviWriter, PublishingNamesTheCompleteFile) {
    LogCapture logs;
    TempDir dir;
    State st;
    load_index_state(st, dir.path());
    ASSERT_EQ(write_svi(st, kMin, kMax), 0);
    ASSERT_EQ(write_svi_value(st), 0);
    const auto bytes = read_bytes(dir.file("case.svi.part"));
    EXPECT_FALSE(test::file_exists(dir.file("case.svi")));
    ASSERT_EQ(publish_index(st), 0);
    EXPECT_EQ(read_bytes(dir.file("case.svi")), bytes);
    EXPECT_FALSE(test::file_exists(dir.file("case.svi.part")));

    // A leftover temporary file next to the published index gives withdraw_index both names to
    // remove.
    test::write_text(dir.file("case.svi.part"), "stale");
    withdraw_index(st);
    EXPECT_FALSE(test::file_exists(dir.file("case.svi")));
    EXPECT_FALSE(test::file_exists(dir.file("case.svi.part")));

    // Withdrawing has left no file to rename, so this call must fail and pass on the system's
    // reason.
    EXPECT_EQ(publish_index(st), 255);
    EXPECT_EQ(logs.err(), " can not rename " + dir.file("case.svi.part") + " to " + dir.file("case.svi") +
                              " (No such file or directory).\n");
}

}  // namespace
}  // namespace ruvo
