// Whole conversions of a grid of cells the converter takes only with
// vtk_cells=linear (a quadratic hexahedron, a quadratic tetrahedron, a
// polyhedron that needs a centre point): the default refuses with the hint,
// the linear run writes sets that ruvo_inspect checks, and their export
// holds the volumes and the centre point's value of the input.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataReader.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/vtk/vtk_input.h"
#include "inspect/inspect_fixture.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using Xyz = std::array<double, 3>;

const double kPi = std::acos(-1.0);

// The volume of a 3D cell by VTK's outward faces.
double cell_volume(vtkDataSet* ds, vtkIdType c) {
    // GetCell and GetFace hand back objects that VTK reuses, so the cell is valid until the next
    // GetCell on this data set and the face until the next GetFace. Corner coordinates are
    // therefore copied out before the next face is asked for.
    vtkCell* cell = ds->GetCell(c);
    double six = 0;
    for (int f = 0; f < cell->GetNumberOfFaces(); ++f) {
        vtkCell* face = cell->GetFace(f);
        std::vector<Xyz> x(static_cast<std::size_t>(face->GetNumberOfPoints()));
        for (std::size_t k = 0; k < x.size(); ++k) face->GetPoints()->GetPoint(static_cast<vtkIdType>(k), x[k].data());
        // Each face is cut into a fan from its point 0: a quad gives triangles (0,1,2) and
        // (0,2,3). Writing k + 1 < size keeps a face without points from wrapping the unsigned
        // count.
        for (std::size_t k = 1; k + 1 < x.size(); ++k) {
            const Xyz &a = x[0], &b = x[k], &d = x[k + 1];
            // The triple product a . (b x d) is six times the signed volume of the tetrahedron
            // from the origin to the triangle. Over a closed surface the parts outside the cell
            // cancel, so the cell may lie anywhere; faces turned inwards give a negative result.
            six += a[0] * (b[1] * d[2] - b[2] * d[1]) - a[1] * (b[0] * d[2] - b[2] * d[0]) +
                   a[2] * (b[0] * d[1] - b[1] * d[0]);
        }
    }
    return six / 6;
}

// A quadratic hexahedron on [0,1]^3, a quadratic tetrahedron beside it and a
// prism over a thin five-pointed star (height 1, centred at x = 10) as a
// polyhedron. Point array "p": the point id; cell array "c": 1, 2, 3.
vtkSmartPointer<vtkUnstructuredGrid> curved_grid() {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToDouble();
    const double hex[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (const auto& x : hex) pts->InsertNextPoint(x);
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                              {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // Midpoints follow the corners in VTK's edge order: bottom ring, top ring, then the uprights.
    // They lie halfway, so the edges stay straight and the corners alone enclose the same volume
    // of 1.
    for (const auto& e : edges) {
        double a[3], b[3];
        pts->GetPoint(e[0], a);
        pts->GetPoint(e[1], b);
        pts->InsertNextPoint((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
    }
    std::vector<vtkIdType> h(20);
    for (vtkIdType k = 0; k < 20; ++k) h[static_cast<std::size_t>(k)] = k;
    g->SetPoints(pts);
    g->InsertNextCell(VTK_QUADRATIC_HEXAHEDRON, 20, h.data());
    // The cube took ids 0 to 19, so the tetrahedron starts at 20 and the star at 30. The tests
    // rely on this numbering because the point values are the ids.
    const vtkIdType t0 = pts->GetNumberOfPoints();
    const double tet[4][3] = {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}, {3, 0, 1}};
    for (const auto& x : tet) pts->InsertNextPoint(x);
    const int tet_edges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
    for (const auto& e : tet_edges)
        pts->InsertNextPoint((tet[e[0]][0] + tet[e[1]][0]) / 2, (tet[e[0]][1] + tet[e[1]][1]) / 2,
                             (tet[e[0]][2] + tet[e[1]][2]) / 2);
    std::vector<vtkIdType> t(10);
    for (vtkIdType k = 0; k < 10; ++k) t[static_cast<std::size_t>(k)] = t0 + k;
    g->InsertNextCell(VTK_QUADRATIC_TETRA, 10, t.data());
    const vtkIdType s0 = pts->GetNumberOfPoints();
    for (int z = 0; z < 2; ++z)
        for (int k = 0; k < 10; ++k) {
            // Even k is a tip at radius 2, odd k a notch at radius 0.5, in steps of 36 degrees
            // counter-clockwise from the tip at (10, 2). Ids 30 to 39 are the ring at z = 0, 40 to
            // 49 the one at z = 1.
            const double r = k % 2 == 0 ? 2.0 : 0.5, a = kPi / 2 + k * kPi / 5;
            pts->InsertNextPoint(10 + r * std::cos(a), r * std::sin(a), z);
        }
    vtkNew<vtkIdList> stream;
    // A polyhedron is given as a face stream: the number of faces, then for each face its point
    // count and its ids. Here that is two stars and ten side quads.
    stream->InsertNextId(12);
    stream->InsertNextId(10);
    // The bottom star runs backwards so that its normal points down; the top star below runs
    // forwards and points up.
    for (int k = 9; k >= 0; --k) stream->InsertNextId(s0 + k);
    stream->InsertNextId(10);
    for (int k = 0; k < 10; ++k) stream->InsertNextId(s0 + 10 + k);
    for (int k = 0; k < 10; ++k) {
        // The modulo closes the ring: side 9 joins points 9 and 0. Going along the ring first and
        // then up turns each quad outwards.
        const int n = (k + 1) % 10;
        for (vtkIdType p : {vtkIdType{4}, s0 + k, s0 + n, s0 + 10 + n, s0 + 10 + k}) stream->InsertNextId(p);
    }
    g->InsertNextCell(VTK_POLYHEDRON, stream);
    vtkNew<vtkDoubleArray> p;
    p->SetName("p");
    for (vtkIdType i = 0; i < pts->GetNumberOfPoints(); ++i) p->InsertNextValue(static_cast<double>(i));
    g->GetPointData()->AddArray(p);
    vtkNew<vtkDoubleArray> c;
    c->SetName("c");
    for (double v : {1.0, 2.0, 3.0}) c->InsertNextValue(v);
    g->GetCellData()->AddArray(c);
    return g;
}

class VtkLinearConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once, so no input is written and the test body does not
        // run.
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
        vtkNew<vtkXMLUnstructuredGridWriter> w;
        w->SetInputData(curved_grid());
        w->SetFileName(dir.file("curved.vtu").c_str());
        ASSERT_EQ(w->Write(), 1);
    }
    // Runs the converter in this process on curved.vtu and returns its exit code. The given lines
    // are put straight before the fixed ones, so each must end in a newline; an empty string keeps
    // the defaults. Standard error is captured and dropped, so tests look at the logs instead.
    int convert(const std::string& name, const std::string& lines) {
        const std::string out = out_dir(name);
        fs::create_directories(out);
        const std::string param = dir.file(name + ".param");
        test::write_text(param, lines + "vtk_file=curved.vtu\nin_dir=" + dir.path() + "\nout_dir=" + out +
                                    "\nout_prefix=run\nstart_step=0\nend_step=0\nn_layer=1\n");
        // A new state for each run, so nothing is carried over from an earlier conversion.
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string out_dir(const std::string& name) const { return dir.path() + "/out_" + name; }

    test::LogCapture logs;
    test::TempDir dir;
};

TEST_F(VtkLinearConversion, DefaultRefusesWithTheHint) {
    EXPECT_EQ(convert("refuse", ""), 1);
    // Type 25 is the quadratic hexahedron, the first cell of the grid. The whole text is compared,
    // so a further message for the other two cells would fail here.
    EXPECT_EQ(logs.err(),
              " This version of RUVO filter can not convert VTK cell type 25 to UCD element type\n"
              " set vtk_cells=linear to convert them.\n"
              "  ##!! Error: UCD TYPE NOT FOUND. !!## | Aborting at line 85 in filter_io_vtk\\filter_io_vtk.\n");
}

// The hexahedron group holds the cube, the tetrahedron group the corner
// tetrahedron and the star prism with its centre point, whose value is the
// mean of the prism's point ids.
TEST_F(VtkLinearConversion, LinearCellsConvertAndReadBack) {
    ASSERT_EQ(convert("linear", "vtk_cells=linear\n"), 0) << logs.err();
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    struct Group {
        const char* index;
        double volume;
    };
    // Ten triangles from the centre to a tip and its neighbouring notch, each 0.5 * 2 * 0.5 *
    // sin(36 degrees), about 0.294. With height 1 the prism's volume is about 2.939.
    const double star = 10 * 0.5 * 2.0 * 0.5 * std::sin(kPi / 5);
    for (const Group& grp : {Group{"07-run.svi", 1.0}, Group{"04-run.svi", 1.0 / 6 + star}}) {
        SCOPED_TRACE(grp.index);
        const std::string svi = out_dir("linear") + "/" + grp.index;
        const auto check = test::inspect({"--check", svi});
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        // A directory for each group, so the second export cannot be mistaken for the first.
        test::TempDir tmp;
        const auto exported = test::inspect({"--vtk", tmp.file("e"), svi});
        ASSERT_EQ(exported.status, 0) << exported.err;
        vtkNew<vtkXMLMultiBlockDataReader> reader;
        reader->SetFileName(tmp.file("e.vtm").c_str());
        reader->Update();
        auto* root = vtkMultiBlockDataSet::SafeDownCast(reader->GetOutput());
        ASSERT_NE(root, nullptr);
        auto* mesh = vtkMultiBlockDataSet::SafeDownCast(root->GetBlock(0));
        ASSERT_NE(mesh, nullptr);
        double volume = 0;
        bool centre_seen = false;
        for (unsigned b = 0; b < mesh->GetNumberOfBlocks(); ++b) {
            auto* g = vtkUnstructuredGrid::SafeDownCast(mesh->GetBlock(b));
            // The cast gives null for an empty block as well as for another type. Skipping cannot
            // hide a lost mesh, since the volume sum would then fall short.
            if (g == nullptr) continue;
            for (vtkIdType c = 0; c < g->GetNumberOfCells(); ++c) {
                const double v = cell_volume(g, c);
                // Checked cell by cell, because in the sum an inverted cell could be masked by an
                // excess elsewhere.
                EXPECT_GT(v, 0);
                volume += v;
            }
            for (vtkIdType i = 0; i < g->GetNumberOfPoints(); ++i) {
                double x[3];
                g->GetPoint(i, x);
                // Looks for the centre at (10, 0, 0.5). No input point comes near it: the star's
                // own points are at least 0.5 from the axis. Its value is (30 + 49) / 2 = 39.5.
                if (std::fabs(x[0] - 10) + std::fabs(x[1]) + std::fabs(x[2] - 0.5) > 1e-6) continue;
                centre_seen = true;
                // The star's points are ids 30..49.
                EXPECT_FLOAT_EQ(static_cast<float>(g->GetPointData()->GetArray(0)->GetComponent(i, 0)), 39.5f);
            }
        }
        EXPECT_NEAR(volume, grp.volume, 1e-5);
        // The centre must turn up in the tetrahedron group and must not in the cube's. Comparing
        // with 1.0 exactly works because the volume is that same literal, not a computed value.
        EXPECT_EQ(centre_seen, grp.volume != 1.0);
    }
}

}  // namespace
}  // namespace ruvo

#endif
