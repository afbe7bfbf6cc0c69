// Cells whose VTK point order is not the UCD one, converted and read back
// from the geometry files: a pyramid has its apex last in VTK and first in
// UCD, pixels and voxels list their points in raster order. Two cells of the
// type share points, so that both the connectivity and the node numbering
// (the order in which the points first appear) are seen. Every form of file
// goes through the same cells: legacy ASCII and binary, XML and a collection.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>

#include <vtkDataSetWriter.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::le_f32;
using test::le_i32;
using test::read_bytes;

using Point = std::array<float, 3>;

struct CellCase {
    const char* name;
    int vtk_type;
    std::vector<Point> points;
    std::vector<std::vector<vtkIdType>> cells;  // VTK point ids in VTK's order
    int ucd_type;
    // The converted cells as VTK point ids in UCD order, worked out by hand,
    // and the node numbering they give (point ids in order of first use).
    std::vector<std::vector<vtkIdType>> expected_cells;
    std::vector<vtkIdType> expected_nodes;
};

// Points of an nx x ny x nz lattice, i fastest; the axes are scaled apart so
// that a swapped axis shows.
std::vector<Point> lattice(int nx, int ny, int nz) {
    std::vector<Point> p;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                p.push_back({static_cast<float>(i), 2.0f * static_cast<float>(j), 4.0f * static_cast<float>(k)});
    return p;
}

const CellCase kCases[] = {
    // Two pyramids over neighbouring unit squares, apexes above their centres.
    {"pyramid",
     14,
     {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, 0.5f, 1}, {2, 0, 0}, {2, 1, 0}, {1.5f, 0.5f, 1}},
     {{0, 1, 2, 3, 4}, {1, 5, 6, 2, 7}},
     5,
     {{4, 0, 1, 2, 3}, {7, 1, 5, 6, 2}},
     {4, 0, 1, 2, 3, 7, 5, 6}},
    // Two voxels of a 3 x 2 x 2 lattice (point id i + 3 (j + 2 k)).
    {"voxel",
     11,
     lattice(3, 2, 2),
     {{0, 1, 3, 4, 6, 7, 9, 10}, {1, 2, 4, 5, 7, 8, 10, 11}},
     7,
     {{0, 1, 4, 3, 6, 7, 10, 9}, {1, 2, 5, 4, 7, 8, 11, 10}},
     {0, 1, 4, 3, 6, 7, 10, 9, 2, 5, 8, 11}},
    // Two pixels of a 3 x 2 lattice (point id i + 3 j).
    {"pixel",
     8,
     lattice(3, 2, 1),
     {{0, 1, 3, 4}, {1, 2, 4, 5}},
     3,
     {{0, 1, 4, 3}, {1, 2, 5, 4}},
     {0, 1, 4, 3, 2, 5}},
};

// The grid of the case with the point id as its one point scalar, so that the
// value file tells which point every node is.
vtkSmartPointer<vtkUnstructuredGrid> grid_of(const CellCase& c) {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    vtkNew<vtkFloatArray> id;
    id->SetName("id");
    for (std::size_t p = 0; p < c.points.size(); ++p) {
        pts->InsertNextPoint(c.points[p][0], c.points[p][1], c.points[p][2]);
        id->InsertNextValue(static_cast<float>(p));
    }
    g->SetPoints(pts);
    for (const auto& cell : c.cells) g->InsertNextCell(c.vtk_type, static_cast<vtkIdType>(cell.size()), cell.data());
    g->GetPointData()->AddArray(id);
    return g;
}

struct FileForm {
    const char* name;
    const char* vtk_file;  // what the parameter file names
    int step;              // the step converted
};

const FileForm kForms[] = {
    {"legacy_ascii", "cells_ascii.vtk", 0},
    {"legacy_binary", "cells_binary.vtk", 0},
    {"xml", "cells.vtu", 0},
    {"collection", "cells.pvd", 1},
};

void write_forms(vtkUnstructuredGrid* g, const test::TempDir& dir) {
    for (const bool binary : {false, true}) {
        vtkNew<vtkDataSetWriter> w;
        w->SetInputData(g);
        w->SetFileName(dir.file(binary ? "cells_binary.vtk" : "cells_ascii.vtk").c_str());
        if (binary) w->SetFileTypeToBinary();
        ASSERT_EQ(w->Write(), 1);
    }
    vtkNew<vtkXMLUnstructuredGridWriter> x;
    x->SetInputData(g);
    x->SetFileName(dir.file("cells.vtu").c_str());
    ASSERT_EQ(x->Write(), 1);
    test::write_text(dir.file("cells.pvd"),
                     "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n  <Collection>\n"
                     "    <DataSet timestep=\"0\" group=\"\" part=\"0\" file=\"cells.vtu\"/>\n"
                     "  </Collection>\n</VTKFile>\n");
}

struct CellFormCase {
    const CellCase* cell;
    const FileForm* form;
};

void PrintTo(const CellFormCase& c, std::ostream* os) { *os << c.cell->name << " from " << c.form->name; }

std::vector<CellFormCase> cell_forms() {
    std::vector<CellFormCase> v;
    for (const CellCase& c : kCases)
        for (const FileForm& f : kForms) v.push_back({&c, &f});
    return v;
}

class VtkCellOrder : public ::testing::TestWithParam<CellFormCase> {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
    }
    // One sub-volume, so that its files hold the whole group.
    int convert(const std::string& vtk_file, int step) {
        fs::create_directories(out());
        const std::string param = dir.file("run.param");
        test::write_text(param, "vtk_file=" + vtk_file + "\nin_dir=" + dir.path() + "\nout_dir=" + out() +
                                    "\nout_prefix=run\nstart_step=" + std::to_string(step) +
                                    "\nend_step=" + std::to_string(step) + "\nn_layer=0\n");
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string out() const { return dir.path() + "/out"; }

    test::LogCapture logs;
    test::TempDir dir;
};

TEST_P(VtkCellOrder, CellsComeOutInUcdPointOrder) {
    const CellCase& c = *GetParam().cell;
    const FileForm& form = *GetParam().form;
    write_forms(grid_of(c), dir);
    ASSERT_EQ(convert(form.vtk_file, form.step), 0) << logs.err();
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();

    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d-run", c.ucd_type);
    const std::string base = out() + "/" + prefix;
    char step[8];
    std::snprintf(step, sizeof step, "%05d", form.step);
    const auto coords = read_bytes(base + "_0000001_0000001_coord.dat");
    const auto connect = read_bytes(base + "_0000001_0000001_connect.dat");
    const auto values = read_bytes(base + "_" + step + "_0000001_0000001_value.dat");

    // The nodes in the order of first use: each one's point id (its value)
    // and coordinates.
    const std::size_t nnodes = c.expected_nodes.size();
    ASSERT_EQ(coords.size(), 12 * nnodes);
    ASSERT_EQ(values.size(), 4 * nnodes);
    for (std::size_t n = 0; n < nnodes; ++n) {
        const vtkIdType p = c.expected_nodes[n];
        EXPECT_EQ(le_f32(values, 4 * n), static_cast<float>(p)) << "node " << n;
        for (std::size_t a = 0; a < 3; ++a)
            EXPECT_EQ(le_f32(coords, 12 * n + 4 * a), c.points[static_cast<std::size_t>(p)][a]) << "node " << n;
    }
    // Every cell's nodes, through the connectivity, at the points of its UCD
    // order.
    const std::size_t per = c.expected_cells[0].size();
    ASSERT_EQ(connect.size(), 4 * per * c.expected_cells.size());
    for (std::size_t e = 0; e < c.expected_cells.size(); ++e)
        for (std::size_t k = 0; k < per; ++k) {
            const int32_t node = le_i32(connect, 4 * (e * per + k));
            ASSERT_GE(node, 0);
            ASSERT_LT(static_cast<std::size_t>(node), nnodes);
            const Point expected = c.points[static_cast<std::size_t>(c.expected_cells[e][k])];
            for (std::size_t a = 0; a < 3; ++a)
                EXPECT_EQ(le_f32(coords, 12 * static_cast<std::size_t>(node) + 4 * a), expected[a])
                    << "cell " << e << " node " << k;
        }
    const auto index = read_bytes(base + ".svi");
    ASSERT_GE(index.size(), 12u);
    EXPECT_EQ(le_i32(index, 8), c.ucd_type);
}

INSTANTIATE_TEST_SUITE_P(Cells, VtkCellOrder, ::testing::ValuesIn(cell_forms()),
                         [](const ::testing::TestParamInfo<CellFormCase>& i) {
                             return std::string(i.param.cell->name) + "_" + i.param.form->name;
                         });

}  // namespace
}  // namespace ruvo

#endif
