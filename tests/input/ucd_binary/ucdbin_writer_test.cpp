/*
 * Writes one element type out of a small mixed mesh with write_ucdbin, then reads the file into a
 * fresh State with read_ucdbin_geom and compares the fields. The two State objects share nothing
 * but the directory and the file on disk, so the reader's prefix, suffix, format and start step
 * must spell the name the writer produced. A last case covers an output path that can't be opened.
 */
#include "input/ucd_binary/ucdbin_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/ucd_binary/ucdbin_geom.h"
#include "model/check_mesh.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

// The quadrilateral (element 2) of a mesh that also holds a triangle: nodes
// 2..5 of 5, with its new numbers in m_nodes_trans.
void load_mixed(State& st, const std::string& dir, int32_t ncomponents) {
    st.Fparam.out_dir = dir;
    st.Fparam.out_prefix = "m";
    st.Fparam.in_suffix = ".bin";
    st.Fparam.format = "%03d";
    st.m_nnodes = 5;
    st.m_coords = {0, 0, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0};
    st.m_nelements = 2;
    st.m_elemtypes = {2, 3};
    st.m_materials = {5, 9};
    // Node numbers count from 1 and the elements lie end to end: the triangle takes 1, 2, 5 and
    // the quadrilateral 2, 3, 4, 5.
    st.m_connections = {1, 2, 5, 2, 3, 4, 5};
    st.m_subvolume_nodes = {1, 2, 3, 4};
    // Indexed by old node number minus 1: node 2 becomes 1 and node 5 becomes 4, while node 1,
    // which the quadrilateral doesn't use, holds 0.
    st.m_nodes_trans = {0, 1, 2, 3, 4};
    st.m_title.fill('\0');
    st.m_step_time = 2.5f;
    st.m_ncomponents = ncomponents;
    // The arrays below are fixed at three components (1 + 2 + 0), so callers pass either 3 or 0.
    if (ncomponents > 0) {
        // A scalar, a 2-vector and a component of no kind at the end.
        st.m_nkinds = 3;
        st.m_name = {Text16{'s'}, Text16{'v'}, Text16{'e'}};
        st.m_unit = {Text16{'u'}, Text16{'w'}, Text16{'x'}};
        st.m_veclen = {1, 2, 0};
        st.m_nullflag = {1, 0, 0};
        st.m_nulldata = {-9.0f, 0.0f, 0.0f};
        // Values are interleaved by node: node index 2 holds 20, 21, 22.
        for (int n = 0; n < 5; ++n)
            for (int k = 0; k < 3; ++k) st.m_values.push_back(static_cast<float>(10 * n + k));
    }
}

TEST(WriteUcdbin, FileReadsBackAsTheTypesOwnMesh) {
    test::LogCapture logs;
    test::TempDir dir;
    State st;
    load_mixed(st, dir.path(), 3);
    ASSERT_EQ(write_ucdbin(st, 7, 3, 1, 4, 0), 0);
    EXPECT_EQ(st.m_filename, dir.file("03-m007.bin"));

    State back;
    back.Fparam.in_dir = dir.path();
    // The writer puts the two-digit element type and a dash before out_prefix, so type 3 with "m"
    // is found under "03-m".
    back.Fparam.in_prefix = "03-m";
    back.Fparam.in_suffix = ".bin";
    back.Fparam.format = "%03d";
    back.Fparam.start_step = 7;
    ASSERT_EQ(read_ucdbin_geom(back), 0) << logs.err();
    EXPECT_EQ(check_mesh(back), "");
    EXPECT_EQ(back.m_headfoot, 0);
    EXPECT_EQ(back.m_desctype, 1);
    EXPECT_EQ(back.Fparam.nodesearch, 0);
    EXPECT_EQ(back.m_step_no, 7);
    EXPECT_EQ(back.m_step_time, 2.5f);
    EXPECT_EQ(back.m_coords, (std::vector<float>{1, 0, 0, 2, 0, 0, 2, 1, 0, 1, 1, 0}));
    EXPECT_EQ(back.m_elemtypes, (std::vector<int8_t>{3}));
    EXPECT_EQ(back.m_materials, (std::vector<int32_t>{9}));
    // The quadrilateral was element 2 of the mixed mesh but is numbered from 1 in its own file.
    EXPECT_EQ(back.m_elementids, (std::vector<int32_t>{1}));
    EXPECT_EQ(back.m_connections, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(back.m_nnodecomponents, 3);
    EXPECT_EQ(back.m_nelemcomponents, 0);
    EXPECT_EQ(back.m_veclen, (std::vector<int32_t>{1, 2, 0}));
    EXPECT_EQ(back.m_nullflag, (std::vector<int32_t>{1, 0, 0}));
    EXPECT_EQ(back.m_nulldata, (std::vector<float>{-9.0f, 0.0f, 0.0f}));
    EXPECT_EQ(fixed_text(back.m_name[1]), "v");
}

// Without components the node section ends with its count of 0, which the
// reader takes without a data type record.
TEST(WriteUcdbin, MeshWithoutComponentsReadsBack) {
    test::LogCapture logs;
    test::TempDir dir;
    State st;
    load_mixed(st, dir.path(), 0);
    ASSERT_EQ(write_ucdbin(st, 1, 3, 1, 4, 0), 0);
    State back;
    back.Fparam.in_dir = dir.path();
    back.Fparam.in_prefix = "03-m";
    back.Fparam.in_suffix = ".bin";
    back.Fparam.format = "%03d";
    back.Fparam.start_step = 1;
    ASSERT_EQ(read_ucdbin_geom(back), 0) << logs.err();
    EXPECT_EQ(back.m_ncomponents, 0);
    EXPECT_EQ(back.m_nkinds, 0);
}

TEST(WriteUcdbin, UncreatableFileIsReported) {
    test::LogCapture logs;
    test::TempDir dir;
    State st;
    // The subdirectory is never created, so opening the output fails. The message names the
    // ".part" file, not the final name.
    load_mixed(st, dir.file("missing"), 0);
    EXPECT_EQ(write_ucdbin(st, 1, 3, 1, 4, 0), 255);
    EXPECT_EQ(logs.err(), " can not open " + dir.file("missing/03-m001.bin.part") + ".\n");
}

}  // namespace
}  // namespace ruvo
