/*
 * Checks the KVSML text that write_kvsml_xmls writes for one time step and sub-volume. Each test
 * starts from the State set up by load_hexa_mesh, changes the fields it is about, calls the writer
 * and compares the whole file with the text built by document. The comparison is literal, so a
 * change of spacing or attribute order in the writer also has to be made in document.
 */
#include "output/kvsml_writer.h"

#include <gtest/gtest.h>

#include <utility>

#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::read_text;
using test::TempDir;

// The document of a sub-volume, written out literally with its variable
// parts filled in.
std::string document(const std::string& cell_type, const std::string& nnodes, const std::string& veclen,
                     const std::string& value_base, const std::string& geom_base, const std::string& ncells) {
    // clang-format off
    return "<?xml version=\"1.0\" ?>\n"
           "<KVSML>\n"
           "    <Object type=\"UnstructuredVolumeObject\">\n"
           "        <UnstructuredVolumeObject cell_type=\"" + cell_type + "\">\n"
           "            <Node nnodes=\"" + nnodes + "\">\n"
           "                <Value veclen=\"" + veclen + "\">\n"
           "                    <DataArray type=\"float\" file=\"" + value_base + "_value.dat\" format=\"binary\" />\n"
           "                </Value>\n"
           "                <Coord>\n"
           "                    <DataArray type=\"float\" file=\"" + geom_base + "_coord.dat\" format=\"binary\" />\n"
           "                </Coord>\n"
           "            </Node>\n"
           "            <Cell ncells=\"" + ncells + "\">\n"
           "                <Connection>\n"
           "                    <DataArray type=\"uint\"  file=\"" + geom_base + "_connect.dat\" format=\"binary\" />\n"
           "                </Connection>\n"
           "            </Cell>\n"
           "        </UnstructuredVolumeObject>\n"
           "    </Object>\n"
           "</KVSML>\n";
    // clang-format on
}

// Common starting point: 40 hexahedra and value columns of total width 2. The 40 is deliberately
// not a count expected in any document, since the number of cells is an argument of the call.
void load_hexa_mesh(State& st, const std::string& dir) {
    st.Fparam.out_dir = dir;
    st.Fparam.out_prefix = "case";
    st.m_nelements = 40;
    st.m_element_type = 7;
    st.m_nkinds = 2;
    st.m_ncomponents = 2;
}

TEST(KvsmlWriter, WorkedExampleDocument) {
    LogCapture logs;
    TempDir dir;
    State st;
    load_hexa_mesh(st, dir.path());
    // The arguments after the State are step, sub-volume from 1, number of sub-volumes, cells and
    // nodes. Cells come before nodes here, while document takes the nodes first, so take care not
    // to swap 17 and 123456.
    ASSERT_EQ(write_kvsml_xmls(st, 12, 4, 8, 17, 123456), 0);
    // The step, five digits wide, is part of the document and value file names but not of the
    // coordinate and connectivity names, so the documents of different steps refer to the same
    // geometry files.
    EXPECT_EQ(read_text(dir.file("case_00012_0000004_0000008.kvsml")),
              document("hexahedra", "123456", "2", "case_00012_0000004_0000008", "case_0000004_0000008", "17"));
    EXPECT_EQ(logs.err(), "");
}

TEST(KvsmlWriter, CellTypeFollowsTheElementType) {
    struct Case {
        int8_t code;
        const char* name;
    };
    // The names are compared as they stand, including "quadratic" for code 3. A code without a
    // name of its own gives "unknown" and still returns 0, so it is not treated as an error.
    const Case cases[] = {{4, "tetrahedra"}, {11, "quadratic tetrahedra"},
                          {7, "hexahedra"},  {14, "quadratic hexahedra"},
                          {5, "pyramid"},    {6, "prism"},
                          {2, "triangle"},   {3, "quadratic"},
                          {9, "triangle2"},  {10, "quadratic2"},
                          {12, "unknown"},   {13, "unknown"},
                          {0, "unknown"},    {1, "unknown"},
                          {8, "unknown"}};
    LogCapture logs;
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh State for each code, but the same file name: each call has to replace the
        // document of the one before, or the comparison sees old text.
        State st;
        load_hexa_mesh(st, dir.path());
        st.m_element_type = c.code;
        ASSERT_EQ(write_kvsml_xmls(st, 1, 1, 1, 3, 5), 0);
        EXPECT_EQ(read_text(dir.file("case_00001_0000001_0000001.kvsml")),
                  document(c.name, "5", "2", "case_00001_0000001_0000001", "case_0000001_0000001", "3"));
    }
    EXPECT_EQ(logs.err(), "");
}

// A mesh without elements keeps the type its reader gave it: a surface
// without facets is still triangles, a UCD mesh without elements has type 0.
TEST(KvsmlWriter, MeshWithoutElementsKeepsTheReadersType) {
    LogCapture logs;
    TempDir dir;
    for (const auto& [code, name] : {std::pair<int8_t, const char*>{2, "triangle"}, {0, "unknown"}}) {
        SCOPED_TRACE(name);
        State st;
        load_hexa_mesh(st, dir.path());
        // The type has to come from m_element_type even though there is no element to take it
        // from. Zero nodes and cells still give a complete document, with veclen unchanged at 2.
        st.m_nelements = 0;
        st.m_element_type = code;
        ASSERT_EQ(write_kvsml_xmls(st, 3, 2, 8, 0, 0), 0);
        EXPECT_EQ(read_text(dir.file("case_00003_0000002_0000008.kvsml")),
                  document(name, "0", "2", "case_00003_0000002_0000008", "case_0000002_0000008", "0"));
    }
}

// With a component selected the value file holds that component's columns
// per node, so veclen is their count: a scalar 1, a 3-vector 3, every kind
// for a component number past the last one.
TEST(KvsmlWriter, SelectedComponentGivesTheWidthOfItsColumns) {
    struct Case {
        int32_t component;
        const char* veclen;
    };
    LogCapture logs;
    TempDir dir;
    // Components count from 0. Component 1 has m_veclen 3; components 3 and 7 lie past the last
    // index, 2, and give the full width 1 + 3 + 1 = 5.
    for (const Case& c : {Case{0, "1"}, Case{1, "3"}, Case{2, "1"}, Case{3, "5"}, Case{7, "5"}}) {
        SCOPED_TRACE(c.component);
        State st;
        load_hexa_mesh(st, dir.path());
        // Unlike in load_hexa_mesh, the number of components (3) and the total width (5) differ
        // here, so a veclen taken from the wrong one shows up.
        st.m_ncomponents = 3;
        st.m_nkinds = 5;
        st.m_veclen = {1, 3, 1};
        st.Fparam.component = c.component;
        ASSERT_EQ(write_kvsml_xmls(st, 2, 1, 8, 0, 0), 0);
        EXPECT_EQ(read_text(dir.file("case_00002_0000001_0000008.kvsml")),
                  document("hexahedra", "0", c.veclen, "case_00002_0000001_0000008", "case_0000001_0000008", "0"));
    }
}

TEST(KvsmlWriter, UnwritableDirectoryIsReported) {
    LogCapture logs;
    TempDir dir;
    State st;
    // The directory is never created, so the writer can not open the document; it must return 255
    // and name the full path instead of creating the directory.
    load_hexa_mesh(st, dir.file("missing"));
    EXPECT_EQ(write_kvsml_xmls(st, 1, 1, 8, 0, 0), 255);
    EXPECT_EQ(logs.err(), " can not open " + dir.file("missing/case_00001_0000001_0000008.kvsml") + ".\n");
}

}  // namespace
}  // namespace ruvo
