// The VTK legacy reader on small files written by the tests: file naming,
// kind detection, structured grids (sizes, true bounds, two dimensions),
// node values from point and cell arrays, the cell-type census and the
// geometry and values of one cell type.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/log.h"
#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"
#include "test_util.h"
#include "vtk_files.h"

namespace ruvo {
namespace {

using test::VtkFile;

class VtkReader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        st.Fparam.in_dir = dir.path();
        st.Fparam.input_format = 5;
    }
    // Loads `file` written as data.vtk, as the conversion does first.
    int load(const VtkFile& file) {
        file.write(dir.file("data.vtk"));
        st.Fparam.field_file = "data.vtk";
        return vtk_load_dataset(st);
    }
    // The step tables the time-step phase sizes before the readers fill them.
    void size_step_tables() {
        const auto n = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.Fparam.end_step -
                                                                                        st.Fparam.start_step + 1);
        st.m_value_min.assign(n, 0.0f);
        st.m_value_max.assign(n, 0.0f);
    }
    std::vector<float> node_values(int32_t node) const {
        const auto k = static_cast<std::size_t>(st.Fparam.veclen);
        return {st.m_values.begin() + static_cast<std::ptrdiff_t>(node * k),
                st.m_values.begin() + static_cast<std::ptrdiff_t>((node + 1) * k)};
    }

    test::LogCapture logs;
    test::TempDir dir;
    State st;
};

// ---- naming and loading ----

TEST_F(VtkReader, FileNamesUseTheParameterFilesDirectory) {
    VtkFile("STRUCTURED_POINTS", false).line("DIMENSIONS 2 2 2").write(dir.file("grid.vtk"));
    st.Fparam.field_file = "grid.vtk";
    ASSERT_EQ(vtk_load_dataset(st), 0);
    // The group mode puts the output directory into in_dir later.
    st.Fparam.in_dir = "/elsewhere";
    for (int32_t step : {0, 7}) {
        ASSERT_EQ(vtk_make_filename(st, step), 0);
        EXPECT_EQ(st.m_filename, dir.path() + "/grid.vtk");
    }
    st.Fparam.field_file.clear();
    st.Fparam.in_prefix = "flow_";
    st.Fparam.in_suffix = "vtk";
    ASSERT_EQ(vtk_make_filename(st, 7), 0);
    EXPECT_EQ(st.m_filename, dir.path() + "/flow_000007.vtk");
    st.Fparam.in_prefix.clear();
    EXPECT_EQ(vtk_make_filename(st, 7), 255);
    EXPECT_EQ(logs.err(), " no input filename.\n");
}

struct KindCase {
    const char* dataset;
    int32_t kind;
    int8_t struct_grid;
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.dataset; }

class VtkKinds : public VtkReader, public ::testing::WithParamInterface<KindCase> {};

TEST_P(VtkKinds, EachKindIsDetectedAndLoaded) {
    const KindCase& c = GetParam();
    VtkFile f(c.dataset, false);
    if (c.kind <= kVtkStructuredGrid) {
        f.line("DIMENSIONS 2 2 1");
        if (c.kind == kVtkRectilinearGrid)
            f.line("X_COORDINATES 2 float").line("0 1").line("Y_COORDINATES 2 float").line("0 1").line(
                "Z_COORDINATES 1 float").line("0");
        if (c.kind == kVtkStructuredGrid) f.line("POINTS 4 float").floats(test::lattice_points(2, 2, 1));
    } else {
        f.line("POINTS 3 float").line("0 0 0 1 0 0 0 1 0");
        f.line(c.kind == kVtkPolyData ? "POLYGONS 1 4" : "CELLS 1 4").line("3 0 1 2");
        if (c.kind == kVtkUnstructuredGrid) f.line("CELL_TYPES 1").line("5");
    }
    ASSERT_EQ(load(f), 0) << logs.err();
    EXPECT_EQ(vtk_detect_dataset_type(dir.file("data.vtk")), c.kind);
    EXPECT_EQ(st.Fparam.datasettype, c.kind);
    EXPECT_EQ(st.Fparam.struct_grid, c.struct_grid);
    // Unstructured data always convert one group per cell type.
    EXPECT_EQ(st.Fparam.mult_element_type, c.struct_grid ? 0 : 1);
    EXPECT_EQ(st.m_elem_nodes.count(12), 8);
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
}

INSTANTIATE_TEST_SUITE_P(FiveKinds, VtkKinds,
                         ::testing::Values(KindCase{"STRUCTURED_POINTS", kVtkStructuredPoints, 1},
                                           KindCase{"RECTILINEAR_GRID", kVtkRectilinearGrid, 1},
                                           KindCase{"STRUCTURED_GRID", kVtkStructuredGrid, 1},
                                           KindCase{"POLYDATA", kVtkPolyData, 0},
                                           KindCase{"UNSTRUCTURED_GRID", kVtkUnstructuredGrid, 0}),
                         [](const auto& info) { return std::string(info.param.dataset); });

// Files that are no data set VTK can read stop the run with the data set
// record (after VTK's reason when VTK read a damaged file), a missing file
// with the system's reason, without VTK's own output on standard error.
TEST_F(VtkReader, UnreadableFilesAreAnUnknownDataSet) {
    struct Case {
        const char* label;
        std::string text;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"not a VTK file", "solid cube\nfacet normal 0 0 1\n", ""},
        {"a kind VTK's legacy readers do not have", "# vtk DataFile Version 3.0\nx\nASCII\nDATASET FIELD\n", ""},
        {"a truncated binary grid",
         "# vtk DataFile Version 3.0\nx\nBINARY\nDATASET UNSTRUCTURED_GRID\nPOINTS 1000 float\n\x01\x02",
         "(Error reading binary data)"},
        // VTK itself would crash on these cell lists, which are refused
        // before it reads them: a point count far past the list's end, a
        // strip list shorter than its declared size, a list longer than its
        // cells, and cell types that are not one per cell.
        {"a cell list VTK reads past its end",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
         "CELLS 2 8\n3 0 1 2\n2000000000 0 1 2\nCELL_TYPES 2\n5\n5\n",
         "(CELLS cell 1 declares 2000000000 points, more than its list holds)."},
        {"a strip list that disagrees with its size",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 5 float\n0 0 0 1 0 0 0 1 0 1 1 0 2 1 0\n"
         "POLYGONS 2 8\n3 0 1 2\n3 1 3 2\nTRIANGLE_STRIPS 1 5\n2 1 4 3 2\n",
         "(TRIANGLE_STRIPS lists 1 cells in 5 values, of which they use 3)."},
        {"a list that ends before its cells",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
         "CELLS 3 8\n3 0 1 2\n3 0 1 2\n3 0 1 2\nCELL_TYPES 3\n5\n5\n5\n",
         "(CELLS lists 3 cells in 8 values; they end at cell 2)."},
        {"cell types that are not one per cell",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
         "CELLS 1 4\n3 0 1 2\nCELL_TYPES 2\n5\n5\n",
         "(CELL_TYPES lists 2 types for 1 cells)."},
        {"a binary list whose count is negative",
         std::string("# vtk DataFile Version 3.0\nx\nBINARY\nDATASET UNSTRUCTURED_GRID\nPOINTS 1 float\n") +
             std::string(12, '\0') + "\nCELLS 1 2\n" + std::string("\xff\xff\xff\xff\0\0\0\0", 8) +
             "\nCELL_TYPES 1\n" + std::string("\0\0\0\1", 4) + "\n",
         "(CELLS cell 0 declares -1 points, more than its list holds)."},
        {"a missing file", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::LogCapture fresh;
        State s;
        s.Fparam.in_dir = dir.path();
        s.Fparam.field_file = c.text.empty() ? "missing.vtk" : "bad.vtk";
        const std::string path = dir.path() + "/" + s.Fparam.field_file;
        if (!c.text.empty()) test::write_text(path, c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(vtk_load_dataset(s), 255);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        const std::string expected = " Dataset type of ( " + path + ") is unknown \n";
        const std::string err = fresh.err();
        if (c.text.empty()) {
            EXPECT_EQ(err, " can not open " + path + " (No such file or directory).\n");
        } else if (c.reason.empty()) {
            EXPECT_EQ(err, expected);
        } else {
            EXPECT_EQ(err.rfind(" can not read " + path + " " + c.reason, 0), 0u) << err;
            ASSERT_GE(err.size(), expected.size());
            EXPECT_EQ(err.substr(err.size() - expected.size()), expected);
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2);
        }
        EXPECT_EQ(s.Fparam.datasettype, kVtkUnknown);
    }
}

// ---- structured kinds ----

TEST_F(VtkReader, StructuredPointsTakeTheirSizesThenTheirTrueBounds) {
    ASSERT_EQ(load(VtkFile("STRUCTURED_POINTS", false)
                       .line("DIMENSIONS 10 20 30")
                       .line("ORIGIN 1 2 3")
                       .line("SPACING 0.5 1 2")),
              0);
    ASSERT_EQ(vtk_read_dims(st, 0), 0) << logs.err();
    EXPECT_EQ(st.Fparam.ndim, 3);
    EXPECT_EQ(st.m_nnodes, 6000);
    EXPECT_EQ(st.m_nelements, 4959);
    EXPECT_EQ(st.m_elemcoms, 8);
    EXPECT_EQ(st.m_element_type, 7);
    EXPECT_EQ(st.m_connectsize, 39672);
    EXPECT_EQ(st.m_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{9, 19, 29}));

    ASSERT_EQ(vtk_read_structured_coords(st), 0);
    const std::array<float, 3> lo{1, 2, 3}, hi{5.5f, 21, 61};
    EXPECT_EQ(st.m_min, lo);
    EXPECT_EQ(st.m_max, hi);
    // The extents follow, so the octree is built over the true bounds.
    EXPECT_EQ(st.Fparam.min_ext, lo);
    EXPECT_EQ(st.Fparam.max_ext, hi);
    // Point (i, j, k) at i + 10 j + 200 k.
    const std::size_t p = 3 + 10 * 4 + 200 * 5;
    EXPECT_EQ(st.m_coords[3 * p], 2.5f);
    EXPECT_EQ(st.m_coords[3 * p + 1], 6.0f);
    EXPECT_EQ(st.m_coords[3 * p + 2], 13.0f);
}

// A flat grid (third count 1, as VTK files describe them, or 0) is a grid of
// quadrilaterals, not a mesh without cells.
TEST_F(VtkReader, FlatGridsAreTwoDimensional) {
    ASSERT_EQ(load(VtkFile("STRUCTURED_GRID", true).line("DIMENSIONS 4 3 1").line("POINTS 12 float").floats(
                  test::lattice_points(4, 3, 1))),
              0);
    ASSERT_EQ(vtk_read_dims(st, 0), 0) << logs.err();
    EXPECT_EQ(st.Fparam.ndim, 2);
    EXPECT_EQ(st.m_nnodes, 12);
    EXPECT_EQ(st.m_nelements, 6);
    EXPECT_EQ(st.m_elemcoms, 4);
    EXPECT_EQ(st.m_element_type, 3);
}

// A point scalar and a cell 3-vector, both kinds of array read from ASCII
// and binary files; a point array of the wrong length keeps its slot at 0.
class VtkStructuredValues : public VtkReader, public ::testing::WithParamInterface<bool> {};

TEST_P(VtkStructuredValues, PointValuesThenAveragedCellValues) {
    const bool binary = GetParam();
    // 3 x 2 x 2 points, 2 cells.
    VtkFile f("RECTILINEAR_GRID", binary);
    f.line("DIMENSIONS 3 2 2");
    f.line("X_COORDINATES 3 float").floats({0, 1, 3});
    f.line("Y_COORDINATES 2 float").floats({0, 2});
    f.line("Z_COORDINATES 2 float").floats({-1, 1});
    f.line("POINT_DATA 12").line("SCALARS p float 1").line("LOOKUP_TABLE default").floats(
        {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    f.line("FIELD extra 1").line("short 1 5 float").floats({1, 2, 3, 4, 5});
    f.line("CELL_DATA 2").line("VECTORS c float").floats({1, 10, 100, 3, 30, 300});
    ASSERT_EQ(load(f), 0) << logs.err();
    ASSERT_EQ(vtk_read_dims(st, 0), 0) << logs.err();
    EXPECT_EQ(st.Fparam.veclen, 5);
    ASSERT_EQ(vtk_read_structured_coords(st), 0);
    EXPECT_EQ(st.m_max, (std::array<float, 3>{3, 2, 1}));
    size_step_tables();
    ASSERT_EQ(vtk_read_structured_values(st, 0), 0) << logs.err();
    // Point 0 is in cell 0 only, point 1 in both, point 2 in cell 1 only.
    EXPECT_EQ(node_values(0), (std::vector<float>{0, 0, 1, 10, 100}));
    EXPECT_EQ(node_values(1), (std::vector<float>{1, 0, 2, 20, 200}));
    EXPECT_EQ(node_values(11), (std::vector<float>{11, 0, 3, 30, 300}));
    EXPECT_EQ(st.m_value_min, (std::vector<float>{0, 0, 1, 10, 100}));
    EXPECT_EQ(st.m_value_max, (std::vector<float>{11, 0, 3, 30, 300}));
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
}

INSTANTIATE_TEST_SUITE_P(Encodings, VtkStructuredValues, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

// ---- unstructured kinds ----

class VtkCellGroups : public VtkReader, public ::testing::WithParamInterface<bool> {};

TEST_P(VtkCellGroups, HexahedraAndWedgesAreTwoGroups) {
    ASSERT_EQ(load(test::hex_wedge_grid(3, 2, GetParam())), 0) << logs.err();
    ASSERT_EQ(vtk_count_cell_types(st), 0);
    EXPECT_EQ(st.m_elemtype_count[12], 3);
    EXPECT_EQ(st.m_elemtype_count[13], 2);
    EXPECT_EQ(vtk_to_ucd_type(st, 12), 7);
    EXPECT_EQ(vtk_to_ucd_type(st, 13), 6);

    ASSERT_EQ(vtk_read_structured_points(st, 13), 0) << logs.err();
    EXPECT_EQ(st.m_nelements, 2);
    EXPECT_EQ(st.m_connectsize, 12);
    EXPECT_EQ(st.m_elemcoms, 6);
    EXPECT_EQ(st.m_element_type, 6);
    EXPECT_EQ(st.m_elemtypes, (std::vector<int8_t>{6, 6}));
    // The wedges use 8 points of the last cube; shared points keep the
    // position of their first use.
    EXPECT_EQ(st.m_nnodes, 8);
    EXPECT_EQ(st.m_connections, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 2, 7, 3, 5, 8, 6}));
    EXPECT_EQ(st.m_ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Node 1 is point (3, 0, 0), id 3; the box is the whole data set's.
    EXPECT_EQ(st.m_coords[0], 3.0f);
    EXPECT_EQ(st.m_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{4, 1, 1}));
    EXPECT_EQ(st.Fparam.veclen, 4);

    st.Fparam.start_step = st.Fparam.end_step = 0;
    size_step_tables();
    ASSERT_EQ(vtk_read_unstructured_values(st, 0, 13), 0) << logs.err();
    // Point 3 (node 1) is used by hexahedron 2 and wedge 3 (cells 2 and 3).
    EXPECT_EQ(node_values(0), (std::vector<float>{3, 2.5f, 25, 1}));
    // Point 4 (node 2) only by both wedges (cells 3 and 4).
    EXPECT_EQ(node_values(1), (std::vector<float>{4, 3.5f, 35, 1}));
    EXPECT_EQ(st.m_value_min, (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(st.m_value_max, (std::vector<float>{19, 4, 40, 1}));

    ASSERT_EQ(vtk_read_structured_points(st, 12), 0) << logs.err();
    EXPECT_EQ(st.m_nelements, 3);
    EXPECT_EQ(st.m_connectsize, 24);
    EXPECT_EQ(st.m_nnodes, 16);
    EXPECT_EQ(st.m_element_type, 7);
}

INSTANTIATE_TEST_SUITE_P(Encodings, VtkCellGroups, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "binary" : "ascii"; });

// A voxel's points are numbered in hexahedron order (p0 p1 p3 p2 p4 p5 p7
// p6); a point no cell uses averages to 0; a point array of the wrong length
// keeps its slots at 0.
TEST_F(VtkReader, VoxelOrderUnusedPointsAndShortArrays) {
    VtkFile f("UNSTRUCTURED_GRID", false);
    std::vector<float> pts = test::lattice_points(2, 2, 2);
    pts.insert(pts.end(), {9, 9, 9});  // point 8, in no cell
    f.line("POINTS 9 float").floats(pts);
    f.line("CELLS 2 11").line("8 0 1 2 3 4 5 6 7").line("1 8");
    f.line("CELL_TYPES 2").line("11").line("1");
    f.line("POINT_DATA 9").line("SCALARS p float 1").line("LOOKUP_TABLE default").floats({0, 1, 2, 3, 4, 5, 6, 7, 8});
    f.line("FIELD extra 1").line("short 1 4 float").floats({1, 2, 3, 4});
    f.line("CELL_DATA 2").line("SCALARS c float 1").line("LOOKUP_TABLE default").floats({6, 8});
    ASSERT_EQ(load(f), 0) << logs.err();
    ASSERT_EQ(vtk_count_cell_types(st), 0);
    ASSERT_EQ(vtk_read_structured_points(st, 11), 0) << logs.err();
    EXPECT_EQ(st.m_connections, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // Node 3 is point 3 (1, 1, 0), node 4 point 2 (0, 1, 0).
    EXPECT_EQ(std::vector<float>(st.m_coords.begin() + 6, st.m_coords.begin() + 12),
              (std::vector<float>{1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{9, 9, 9}));
    size_step_tables();
    ASSERT_EQ(vtk_read_unstructured_values(st, 0, 11), 0) << logs.err();
    EXPECT_EQ(node_values(7), (std::vector<float>{6, 0, 6}));  // node 8 is point 6

    ASSERT_EQ(vtk_read_structured_points(st, 1), 0) << logs.err();
    EXPECT_EQ(vtk_to_ucd_type(st, 1), 0);
    size_step_tables();
    ASSERT_EQ(vtk_read_unstructured_values(st, 0, 1), 0) << logs.err();
    EXPECT_EQ(node_values(0), (std::vector<float>{8, 0, 8}));

    // Point 8 alone, in a data set whose only cell is the voxel.
    VtkFile g("UNSTRUCTURED_GRID", false);
    g.line("POINTS 9 float").floats(pts).line("CELLS 1 9").line("8 0 1 2 3 4 5 6 7").line("CELL_TYPES 1").line("11");
    g.line("CELL_DATA 1").line("SCALARS c float 1").line("LOOKUP_TABLE default").floats({6});
    ASSERT_EQ(load(g), 0);
    ASSERT_EQ(vtk_read_structured_points(st, 11), 0);
    std::vector<double> unused;
    EXPECT_EQ(st.m_nnodes, 8);  // the node list, not the data set's 9 points
}

struct RejectCase {
    int32_t type;
    const char* label;
    bool linear_converts = true;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << c.label; }

class VtkRejectedTypes : public VtkReader, public ::testing::WithParamInterface<RejectCase> {};

TEST_P(VtkRejectedTypes, EndWithTheCellTypeMessage) {
    const int32_t t = GetParam().type;
    EXPECT_THROW(vtk_to_ucd_type(st, t), FatalError);
    // The hint names the key only for the types it converts.
    const std::string hint = GetParam().linear_converts ? " set vtk_cells=linear to convert them.\n" : "";
    EXPECT_EQ(logs.err(), " This version of RUVO filter can not convert VTK cell type " + std::to_string(t) +
                              " to UCD element type\n" + hint +
                              "  ##!! Error: UCD TYPE NOT FOUND. !!## | Aborting at line 85 in "
                              "filter_io_vtk\\filter_io_vtk.\n");
}

// With vtk_cells=linear set, a type that is still refused (the conversion
// does not take it) gets no hint.
TEST_F(VtkReader, RefusalUnderLinearCellsHasNoHint) {
    st.Fparam.vtk_cells_linear = 1;
    EXPECT_THROW(vtk_to_ucd_type(st, 7), FatalError);
    EXPECT_EQ(logs.err().find("vtk_cells"), std::string::npos) << logs.err();
}

INSTANTIATE_TEST_SUITE_P(NotConverted, VtkRejectedTypes,
                         ::testing::Values(RejectCase{2, "poly_vertex"}, RejectCase{4, "poly_line"},
                                           RejectCase{6, "triangle_strip"}, RejectCase{7, "polygon"},
                                           RejectCase{15, "pentagonal_prism"}, RejectCase{16, "hexagonal_prism"},
                                           RejectCase{25, "quadratic_hexahedron"},
                                           RejectCase{41, "convex_point_set", false},
                                           RejectCase{60, "higher_order_edge", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// Quadratic cells are rejected by the census, before any group.
TEST_F(VtkReader, CensusRejectsHigherOrderCells) {
    VtkFile f("UNSTRUCTURED_GRID", false);
    f.line("POINTS 6 float").line("0 0 0 1 0 0 0 1 0 0.5 0 0 0.5 0.5 0 0 0.5 0");
    f.line("CELLS 2 11").line("3 0 1 2").line("6 0 1 2 3 4 5").line("CELL_TYPES 2").line("5").line("22");
    ASSERT_EQ(load(f), 0) << logs.err();
    EXPECT_THROW(vtk_count_cell_types(st), FatalError);
    EXPECT_NE(logs.err().find("can not convert VTK cell type 22 to UCD"), std::string::npos) << logs.err();
}

// Connectivity VTK reads without checking: a point that does not exist, a
// cell with the wrong point count for its type.
TEST_F(VtkReader, DamagedCellsEndWithAMessage) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CELLS 1 4\n3 0 1 7\nCELL_TYPES 1\n5", "uses point 7, the data set has 3 points"},
        {"CELLS 1 3\n2 0 1\nCELL_TYPES 1\n5", "has 2 points, VTK cell type 5 has 3"},
    };
    for (const auto& [cells, message] : cases) {
        SCOPED_TRACE(cells);
        test::LogCapture fresh;
        State s;
        s.Fparam.in_dir = dir.path();
        s.Fparam.field_file = "cells.vtk";
        VtkFile("UNSTRUCTURED_GRID", false).line("POINTS 3 float").line("0 0 0 1 0 0 0 1 0").line(cells).write(
            dir.file("cells.vtk"));
        ASSERT_EQ(vtk_load_dataset(s), 0);
        if (vtk_count_cell_types(s) == 0) {
            EXPECT_EQ(vtk_read_structured_points(s, 5), 255);
        }
        EXPECT_NE(fresh.err().find(message), std::string::npos) << fresh.err();
    }
}

}  // namespace
}  // namespace ruvo

namespace ruvo {
namespace {

// Point lists as a damaged file of the offset and connectivity form leaves
// them: VTK reads both arrays as they stand. Every list is checked before a
// cell is visited; the first broken cell is named (cells count through a
// polygon file's vertices first), or the entries left after the last list.
TEST(VtkDamagedLists, CellArraysAreCheckedBeforeTheWalk) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    const std::string conn = "CONNECTIVITY vtktypeint64\n0 1 2 1 2 3\n";
    const std::string types = "CELL_TYPES 2\n5\n5\n";
    struct Case {
        const char* what;
        std::string dataset, cells, message;
    };
    const std::vector<Case> cases = {
        {"past the connectivity", "UNSTRUCTURED_GRID", "CELLS 3 6\nOFFSETS vtktypeint64\n0 3 9\n" + conn + types,
         "cell 1 of %s has a broken point list.\n"},
        {"far past it", "UNSTRUCTURED_GRID", "CELLS 3 6\nOFFSETS vtktypeint64\n0 3 600000\n" + conn + types,
         "cell 1 of %s has a broken point list.\n"},
        {"decreasing", "UNSTRUCTURED_GRID", "CELLS 3 6\nOFFSETS vtktypeint64\n0 4 3\n" + conn + types,
         "cell 1 of %s has a broken point list.\n"},
        {"not from 0", "UNSTRUCTURED_GRID", "CELLS 3 6\nOFFSETS vtktypeint64\n1 3 6\n" + conn + types,
         "cell 0 of %s has a broken point list.\n"},
        {"entries left over", "UNSTRUCTURED_GRID", "CELLS 3 6\nOFFSETS vtktypeint64\n0 3 5\n" + conn + types,
         "the point lists of %s hold entries after their last cell.\n"},
        {"negative count after a vertex", "POLYDATA",
         "VERTICES 2 1\nOFFSETS vtktypeint64\n0 1\nCONNECTIVITY vtktypeint64\n3\n"
         "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 -2\n" + conn,
         "cell 2 of %s has a broken point list.\n"},
        {"polygons past the connectivity", "POLYDATA", "POLYGONS 3 6\nOFFSETS vtktypeint64\n0 3 600\n" + conn,
         "cell 1 of %s has a broken point list.\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::LogCapture logs;
        State st;
        st.Fparam.in_dir = dir.path();
        st.Fparam.field_file = "lists.vtk";
        const std::string path = dir.file("lists.vtk");
        test::write_text(path, "# vtk DataFile Version 5.1\nlists\nASCII\nDATASET " + c.dataset +
                                   "\nPOINTS 4 float\n0 0 0 1 0 0 0 1 0 0 0 1\n" + c.cells);
        ASSERT_EQ(vtk_load_dataset(st), 0) << logs.err();
        EXPECT_EQ(vtk_count_cell_types(st), 255);
        const std::size_t at = c.message.find("%s");
        EXPECT_EQ(logs.err(), " " + c.message.substr(0, at) + path + c.message.substr(at + 2));
    }
}

}  // namespace
}  // namespace ruvo
