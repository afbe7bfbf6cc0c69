// Whole conversions of small VTK legacy files written by the tests: cell-type
// groups of an unstructured grid, a polygon file with a cell type that is not
// converted, a flat image, and a structured grid over per-step files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/filter_convert.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"
#include "core/processes.h"
#include "test_util.h"
#include "../input/vtk/vtk_files.h"

namespace ruvo {
namespace {

using test::le_f32;
using test::le_i32;
using test::read_bytes;
using test::VtkFile;

// The index file's header and its per-sub-volume counts.
struct Index {
    int32_t nodes, elements, type, kinds, volumes;
    std::array<float, 6> box;
    int64_t node_total = 0, element_total = 0;
    std::vector<int32_t> elems_per_volume;
};

Index read_index(const std::string& path) {
    const auto b = read_bytes(path);
    Index x{};
    if (b.size() < 60) return x;
    x.nodes = le_i32(b, 0);
    x.elements = le_i32(b, 4);
    x.type = le_i32(b, 8);
    x.kinds = le_i32(b, 20);
    x.volumes = le_i32(b, 32);
    for (std::size_t i = 0; i < 6; ++i) x.box[i] = le_f32(b, 36 + 4 * i);
    for (std::size_t v = 0; v < static_cast<std::size_t>(x.volumes); ++v) {
        x.node_total += le_i32(b, 60 + 4 * v);
        x.elems_per_volume.push_back(le_i32(b, 60 + 4 * (x.volumes + v)));
        x.element_total += x.elems_per_volume.back();
    }
    return x;
}

class VtkConversion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    }
    // Runs the program on a parameter file with the given input lines.
    int convert(const std::string& input_lines, int start = 0, int end = 0) {
        const std::string param = dir.file("run.param");
        test::write_text(param, input_lines + "in_dir=" + dir.path() + "\nout_dir=" + out() + "\nout_prefix=run\n" +
                                    "start_step=" + std::to_string(start) + "\nend_step=" + std::to_string(end) +
                                    "\nn_layer=1\n");
        std::filesystem::create_directories(out());
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string out() const { return dir.path() + "/out"; }
    std::string out_file(const std::string& name) const { return out() + "/" + name; }

    test::LogCapture logs;
    test::TempDir dir;
};

// 100 hexahedra and 20 wedges convert as two groups, 07- and 06-, without
// multi_element_type in the parameter file; each group names its own cells
// and both have the box of the whole data set.
TEST_F(VtkConversion, UnstructuredGridConvertsOneGroupPerCellType) {
    test::hex_wedge_grid(100, 20, true).write(dir.file("mesh.vtk"));
    ASSERT_EQ(convert("vtk_file=mesh.vtk\n"), 0) << logs.err();
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();

    const Index hex = read_index(out_file("07-run.svi"));
    const Index wedge = read_index(out_file("06-run.svi"));
    EXPECT_EQ(hex.elements, 100);
    EXPECT_EQ(hex.element_total, 100);
    EXPECT_EQ(hex.nodes, 101 * 4);
    EXPECT_EQ(hex.type, 7);
    EXPECT_EQ(wedge.elements, 20);
    EXPECT_EQ(wedge.nodes, 11 * 4);
    EXPECT_EQ(wedge.type, 6);
    EXPECT_EQ(hex.kinds, 4);
    EXPECT_EQ(hex.box, (std::array<float, 6>{0, 0, 0, 110, 1, 1}));
    EXPECT_EQ(wedge.box, hex.box);
    // The wedges lie at the far end of the box: all in the sub-volumes of
    // high x.
    EXPECT_EQ(wedge.elems_per_volume[0] + wedge.elems_per_volume[2] + wedge.elems_per_volume[4] +
                  wedge.elems_per_volume[6],
              0);

    const std::string hex_doc = test::read_text(out_file("07-run_00000_0000001_0000008.kvsml"));
    EXPECT_NE(hex_doc.find("cell_type=\"hexahedra\""), std::string::npos);
    const std::string wedge_doc = test::read_text(out_file("06-run_00000_0000008_0000008.kvsml"));
    EXPECT_NE(wedge_doc.find("cell_type=\"prism\""), std::string::npos);
}

// Triangles convert; the triangle strip's group, reached next, ends the run
// with the cell type message before any of its files is written.
TEST_F(VtkConversion, TriangleStripEndsTheRunAfterTheTriangles) {
    VtkFile f("POLYDATA", false);
    f.line("POINTS 5 float").line("0 0 0 1 0 0 0 1 0 1 1 0 2 1 0");
    f.line("POLYGONS 2 8").line("3 0 1 2").line("3 1 3 2");
    f.line("TRIANGLE_STRIPS 1 5").line("4 1 4 3 2");
    f.write(dir.file("surface.vtk"));
    ASSERT_EQ(convert("vtk_file=surface.vtk\n"), 1);
    EXPECT_EQ(logs.err(),
              " This version of RUVO filter can not convert VTK cell type 6 to UCD element type\n"
              " set vtk_cells=linear to convert them.\n"
              "  ##!! Error: UCD TYPE NOT FOUND. !!## | Aborting at line 85 in filter_io_vtk\\filter_io_vtk.\n");
    const Index tri = read_index(out_file("02-run.svi"));
    EXPECT_EQ(tri.elements, 2);
    EXPECT_EQ(tri.nodes, 4);
    EXPECT_EQ(tri.type, 2);
    for (const auto& e : std::filesystem::directory_iterator(out()))
        EXPECT_EQ(e.path().filename().string().rfind("02-", 0), 0u) << e.path();
}

// A flat image converts into quadrilaterals.
TEST_F(VtkConversion, FlatImageConvertsIntoQuadrilaterals) {
    VtkFile f("STRUCTURED_POINTS", false);
    f.line("DIMENSIONS 5 4 1").line("ORIGIN 0 0 2").line("SPACING 1 1 1");
    std::vector<float> v;
    for (int i = 0; i < 20; ++i) v.push_back(static_cast<float>(i));
    f.line("POINT_DATA 20").line("SCALARS s float 1").line("LOOKUP_TABLE default").floats(v);
    f.write(dir.file("image.vtk"));
    ASSERT_EQ(convert("vtk_file=image.vtk\n"), 0) << logs.err();
    const Index x = read_index(out_file("run.svi"));
    EXPECT_EQ(x.type, 3);
    EXPECT_EQ(x.elements, 12);
    EXPECT_EQ(x.element_total, 12);
    EXPECT_EQ(x.box, (std::array<float, 6>{0, 0, 2, 4, 3, 2}));
    const std::string doc = test::read_text(out_file("run_00000_0000001_0000008.kvsml"));
    EXPECT_NE(doc.find("cell_type=\"quadratic\""), std::string::npos);
}

// A structured grid far from the origin, one file per step: the octree and
// the distribution use the true coordinates, so the cells spread over all
// sub-volumes; every step's values reach the index file.
TEST_F(VtkConversion, StructuredGridPerStepFilesUseTrueBounds) {
    for (int step = 1; step <= 2; ++step) {
        VtkFile f("STRUCTURED_GRID", true);
        std::vector<float> pts = test::lattice_points(5, 5, 5);
        for (float& c : pts) c = 100.0f + 10.0f * c;
        std::vector<float> v(125, static_cast<float>(step));
        v[0] = -static_cast<float>(step);
        f.line("DIMENSIONS 5 5 5").line("POINTS 125 float").floats(pts);
        f.line("POINT_DATA 125").line("SCALARS s float 1").line("LOOKUP_TABLE default").floats(v);
        f.write(dir.file("flow_00000" + std::to_string(step) + ".vtk"));
    }
    ASSERT_EQ(convert("vtk_in_prefix=flow_\nvtk_in_suffix=vtk\n", 1, 2), 0) << logs.err();
    const Index x = read_index(out_file("run.svi"));
    EXPECT_EQ(x.type, 7);
    EXPECT_EQ(x.elements, 64);
    EXPECT_EQ(x.box, (std::array<float, 6>{100, 100, 100, 140, 140, 140}));
    ASSERT_EQ(x.elems_per_volume.size(), 8u);
    for (int32_t n : x.elems_per_volume) EXPECT_GT(n, 0);
    const auto b = read_bytes(out_file("run.svi"));
    const std::size_t ranges = 60 + 8 * 4 * 2 + 8 * 4 * 6;
    ASSERT_EQ(b.size(), ranges + 2 * 2 * 4);
    EXPECT_EQ(le_f32(b, ranges), -1.0f);
    EXPECT_EQ(le_f32(b, ranges + 4), 1.0f);
    EXPECT_EQ(le_f32(b, ranges + 8), -2.0f);
    EXPECT_EQ(le_f32(b, ranges + 12), 2.0f);
}

// A later step whose file is missing stops the run with a record.
TEST_F(VtkConversion, MissingStepFileIsReported) {
    VtkFile f("STRUCTURED_POINTS", false);
    f.line("DIMENSIONS 3 3 3").write(dir.file("flow_000001.vtk"));
    ASSERT_EQ(convert("vtk_in_prefix=flow_\nvtk_in_suffix=vtk\n", 1, 2), 1);
    const std::string err = logs.err();
    EXPECT_EQ(err.rfind(" can not open " + dir.file("flow_000002.vtk") + " (No such file or directory).\n", 0), 0u)
        << err;
    EXPECT_NE(err.find(" vtk_read_structured_values error.\n"), std::string::npos) << err;
}

// Cell lists on which VTK's own reader would crash (a point count far past
// the list's end, a strip list shorter than its size) are refused before VTK
// reads them. Nothing is written.
TEST_F(VtkConversion, CellListsThatWouldCrashVtkAreRefused) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"cells.vtk",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n0 0 0 1 0 0 0 1 0\n"
         "CELLS 2 8\n3 0 1 2\n2000000000 0 1 2\nCELL_TYPES 2\n5\n5\n",
         "(CELLS cell 1 declares 2000000000 points, more than its list holds)."},
        {"strips.vtk",
         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 5 float\n0 0 0 1 0 0 0 1 0 1 1 0 2 1 0\n"
         "POLYGONS 2 8\n3 0 1 2\n3 1 3 2\nTRIANGLE_STRIPS 1 5\n2 1 4 3 2\n",
         "(TRIANGLE_STRIPS lists 1 cells in 5 values, of which they use 3)."},
    };
    for (const auto& [name, text, reason] : cases) {
        SCOPED_TRACE(name);
        test::LogCapture fresh;
        test::write_text(dir.file(name), text);
        EXPECT_EQ(convert(std::string("vtk_file=") + name + "\n"), 1);
        const std::string err = fresh.err();
        EXPECT_EQ(err.rfind(" can not read " + dir.file(name) + " " + reason, 0), 0u) << err;
        EXPECT_TRUE(std::filesystem::is_empty(out())) << err;
    }
}

// A file on which VTK's own legacy reader aborts (found by fuzzing: its
// attribute section makes the reader corrupt its heap, which the C library
// or the kernel then notices) ends the run with the file named. Nothing is written.
// Sanitizer builds keep VTK's heap apart from the C library's, and there
// the damage may surface elsewhere: only the failure is checked.
TEST_F(VtkConversion, FilesThatCrashVtkAreNamed) {
    const std::string name = "abort.vtk";
    std::filesystem::copy_file(std::string(RUVO_TEST_DATA_DIR) + "/vtk/legacy_reader_abort.vtk", dir.file(name));
    EXPECT_EQ(convert("vtk_file=" + name + "\n"), 1);
    const std::string err = logs.err();
    if (memory_bound_applies()) {
        EXPECT_EQ(err.rfind(" can not read " + dir.file(name) + " (VTK's reader stopped with signal ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(out())) << err;
}

}  // namespace
}  // namespace ruvo
