// vtk_cells=linear on small data sets written by the tests: strips and
// polygons into triangles, corner cells into their linear cells, prisms and
// polyhedra into hexahedra, wedges and tetrahedra, with the cell values on
// every piece; orientation and volume are checked with VTK's own faces.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>
#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataSetWriter.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_input.h"
#include "input/vtk/vtk_loader.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using Ids = std::vector<vtkIdType>;
using Xyz = std::array<double, 3>;

vtkSmartPointer<vtkPoints> points_of(const std::vector<Xyz>& xs) {
    auto p = vtkSmartPointer<vtkPoints>::New();
    p->SetDataTypeToDouble();
    for (const Xyz& x : xs) p->InsertNextPoint(x.data());
    return p;
}

// A cell array named "c" with value 10 * (cell + 1), and a point array "p"
// with the point's id.
void add_values(vtkDataSet* ds) {
    vtkNew<vtkDoubleArray> c;
    c->SetName("c");
    for (vtkIdType i = 0; i < ds->GetNumberOfCells(); ++i) c->InsertNextValue(10.0 * static_cast<double>(i + 1));
    ds->GetCellData()->AddArray(c);
    vtkNew<vtkDoubleArray> p;
    p->SetName("p");
    for (vtkIdType i = 0; i < ds->GetNumberOfPoints(); ++i) p->InsertNextValue(static_cast<double>(i));
    ds->GetPointData()->AddArray(p);
}

double det(const Xyz& a, const Xyz& b, const Xyz& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The volume a 3D cell encloses by VTK's outward faces: negative for a cell
// whose points are ordered against VTK's convention.
double cell_volume(vtkDataSet* ds, vtkIdType c) {
    vtkCell* cell = ds->GetCell(c);
    double six = 0;
    for (int f = 0; f < cell->GetNumberOfFaces(); ++f) {
        vtkCell* face = cell->GetFace(f);
        std::vector<Xyz> x(static_cast<std::size_t>(face->GetNumberOfPoints()));
        for (std::size_t k = 0; k < x.size(); ++k) face->GetPoints()->GetPoint(static_cast<vtkIdType>(k), x[k].data());
        for (std::size_t k = 1; k + 1 < x.size(); ++k) six += det(x[0], x[k], x[k + 1]);
    }
    return six / 6;
}

// z of the right-hand normal of a triangle, scaled to its area.
double signed_area(vtkDataSet* ds, vtkIdType c) {
    vtkCell* cell = ds->GetCell(c);
    Xyz a, b, d;
    cell->GetPoints()->GetPoint(0, a.data());
    cell->GetPoints()->GetPoint(1, b.data());
    cell->GetPoints()->GetPoint(2, d.data());
    return 0.5 * ((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]));
}

Ids cell_ids(vtkDataSet* ds, vtkIdType c) {
    vtkNew<vtkIdList> ids;
    ds->GetCellPoints(c, ids);
    return Ids(ids->begin(), ids->end());
}

class VtkLinear : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
        st.Fparam.in_dir = dir.path();
        st.Fparam.input_format = 5;
        st.Fparam.vtk_cells_linear = 1;
    }
    void TearDown() override { vtk_release_reader(); }
    // Writes the data set as an XML file and loads it as the conversion does.
    int load(vtkDataSet* ds) {
        const std::string name = vtkPolyData::SafeDownCast(ds) ? "cells.vtp" : "cells.vtu";
        vtkNew<vtkXMLDataSetWriter> w;
        w->SetInputData(ds);
        w->SetFileName(dir.file(name).c_str());
        EXPECT_EQ(w->Write(), 1);
        st.Fparam.field_file = name;
        return vtk_load_dataset(st);
    }
    vtkDataSet* data() const { return vtk_loader().data; }
    double cell_value(vtkIdType c) const { return data()->GetCellData()->GetArray("c")->GetTuple1(c); }

    test::LogCapture logs;
    test::TempDir dir;
    State st;
};

// Two strips on the rectangle [0,2] x [0,1] after a triangle, the second
// with a point repeated twice (two degenerate triangles that keep the turn
// of the rest): every piece faces +z, none repeats a point, together they
// cover each strip's area, and each takes its strip's value.
TEST_F(VtkLinear, StripsBecomeTrianglesOfTheStripsOrientation) {
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(
        points_of({{0, 1, 0}, {0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}));
    vtkNew<vtkCellArray> polys, strips;
    polys->InsertNextCell({6, 7, 8});
    strips->InsertNextCell({0, 1, 2, 3, 4, 5});
    strips->InsertNextCell({0, 1, 2, 2, 2, 3, 4, 5});
    pd->SetPolys(polys);
    pd->SetStrips(strips);
    add_values(pd);
    ASSERT_EQ(load(pd), 0) << logs.err();
    auto* out = vtkPolyData::SafeDownCast(data());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNumberOfStrips(), 0);
    std::map<double, double> area;  // by cell value
    for (vtkIdType c = 0; c < out->GetNumberOfCells(); ++c) {
        ASSERT_EQ(out->GetCellType(c), VTK_TRIANGLE);
        const Ids ids = cell_ids(out, c);
        EXPECT_EQ(std::set<vtkIdType>(ids.begin(), ids.end()).size(), 3u) << c;
        EXPECT_GT(signed_area(out, c), 0) << c;
        area[cell_value(c)] += signed_area(out, c);
    }
    EXPECT_EQ(out->GetNumberOfCells(), 1 + 4 + 3);
    EXPECT_EQ(area, (std::map<double, double>{{10, 0.5}, {20, 2.0}, {30, 1.5}}));
    EXPECT_EQ(out->GetPointData()->GetArray("p")->GetTuple1(8), 8);
    EXPECT_NE(logs.log().find("|||| VTK cell type 6 of " + dir.file("cells.vtp") +
                              " : 2 cells converted into 7 linear cells\n"),
              std::string::npos)
        << logs.log();
}

// An L-shaped polygon that starts at a corner from which a fan would fold
// over, in both windings: the triangles cover exactly its area of 3, all
// facing as the polygon does.
TEST_F(VtkLinear, NonConvexPolygonsBecomeTrianglesThatCoverThem) {
    const std::vector<Xyz> l = {{1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    std::vector<Xyz> xs = l;
    for (const Xyz& x : l) xs.push_back({x[0] + 5, x[1], x[2]});
    auto pd = vtkSmartPointer<vtkPolyData>::New();
    pd->SetPoints(points_of(xs));
    vtkNew<vtkCellArray> polys;
    polys->InsertNextCell({0, 1, 2, 3, 4, 5});
    polys->InsertNextCell({11, 10, 9, 8, 7, 6});
    pd->SetPolys(polys);
    add_values(pd);
    ASSERT_EQ(load(pd), 0) << logs.err();
    std::map<double, double> area, unsigned_area;
    for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
        ASSERT_EQ(data()->GetCellType(c), VTK_TRIANGLE);
        const double a = signed_area(data(), c);
        area[cell_value(c)] += a;
        unsigned_area[cell_value(c)] += std::fabs(a);
    }
    EXPECT_EQ(data()->GetNumberOfCells(), 8);
    EXPECT_EQ(area, (std::map<double, double>{{10, 3.0}, {20, -3.0}}));
    EXPECT_EQ(unsigned_area, (std::map<double, double>{{10, 3.0}, {20, 3.0}}));
}

// The same L as a quadratic polygon (corners, then the edge midpoints) in an
// unstructured grid: triangles of the corners alone, covering the L once.
TEST_F(VtkLinear, QuadraticPolygonBecomesTrianglesOfItsCorners) {
    std::vector<Xyz> xs = {{1, 2, 0}, {0, 2, 0}, {0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    for (std::size_t k = 0; k < 6; ++k) {
        const Xyz &a = xs[k], &b = xs[(k + 1) % 6];
        xs.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, 0});
    }
    auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
    ug->SetPoints(points_of(xs));
    Ids ids;
    for (vtkIdType k = 0; k < 12; ++k) ids.push_back(k);
    ug->InsertNextCell(VTK_QUADRATIC_POLYGON, 12, ids.data());
    add_values(ug);
    ASSERT_EQ(load(ug), 0) << logs.err();
    double area = 0;
    for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
        ASSERT_EQ(data()->GetCellType(c), VTK_TRIANGLE);
        for (vtkIdType p : cell_ids(data(), c)) EXPECT_LT(p, 6);
        EXPECT_GT(signed_area(data(), c), 0) << c;
        area += signed_area(data(), c);
    }
    EXPECT_EQ(data()->GetNumberOfCells(), 4);
    EXPECT_EQ(area, 3.0);
}

// Reference corners of the linear cells in VTK's orientation.
const std::map<int, std::vector<Xyz>> kLinearCorners = {
    {VTK_LINE, {{0, 0, 0}, {1, 0, 0}}},
    {VTK_TRIANGLE, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
    {VTK_QUAD, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
    {VTK_TETRA, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    {VTK_HEXAHEDRON, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},
    // The base faces away from the top.
    {VTK_WEDGE, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 0, 1}}},
    {VTK_PYRAMID, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 1}}},
};

struct CornerCase {
    const char* name;
    int type;
    int points;
    int linear;
    bool turned_wedge;  // the base listed facing the top (Lagrange, Bezier)
    double measure;     // the linear cell's volume (3D) or area (2D)
};
void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

const CornerCase kCornerCases[] = {
    {"quadratic_edge", VTK_QUADRATIC_EDGE, 3, VTK_LINE, false, 0},
    {"cubic_line", VTK_CUBIC_LINE, 4, VTK_LINE, false, 0},
    {"quadratic_triangle", VTK_QUADRATIC_TRIANGLE, 6, VTK_TRIANGLE, false, 0.5},
    {"biquadratic_triangle", VTK_BIQUADRATIC_TRIANGLE, 7, VTK_TRIANGLE, false, 0.5},
    {"quadratic_quad", VTK_QUADRATIC_QUAD, 8, VTK_QUAD, false, 1},
    {"biquadratic_quad", VTK_BIQUADRATIC_QUAD, 9, VTK_QUAD, false, 1},
    {"quadratic_linear_quad", VTK_QUADRATIC_LINEAR_QUAD, 6, VTK_QUAD, false, 1},
    {"quadratic_tetra", VTK_QUADRATIC_TETRA, 10, VTK_TETRA, false, 1.0 / 6},
    {"quadratic_hexahedron", VTK_QUADRATIC_HEXAHEDRON, 20, VTK_HEXAHEDRON, false, 1},
    {"triquadratic_hexahedron", VTK_TRIQUADRATIC_HEXAHEDRON, 27, VTK_HEXAHEDRON, false, 1},
    {"biquadratic_quadratic_hexahedron", VTK_BIQUADRATIC_QUADRATIC_HEXAHEDRON, 24, VTK_HEXAHEDRON, false, 1},
    {"quadratic_wedge", VTK_QUADRATIC_WEDGE, 15, VTK_WEDGE, false, 0.5},
    {"quadratic_linear_wedge", VTK_QUADRATIC_LINEAR_WEDGE, 12, VTK_WEDGE, false, 0.5},
    {"biquadratic_quadratic_wedge", VTK_BIQUADRATIC_QUADRATIC_WEDGE, 18, VTK_WEDGE, false, 0.5},
    {"quadratic_pyramid", VTK_QUADRATIC_PYRAMID, 13, VTK_PYRAMID, false, 1.0 / 3},
    {"triquadratic_pyramid", VTK_TRIQUADRATIC_PYRAMID, 19, VTK_PYRAMID, false, 1.0 / 3},
    {"lagrange_curve", VTK_LAGRANGE_CURVE, 4, VTK_LINE, false, 0},
    {"lagrange_triangle", VTK_LAGRANGE_TRIANGLE, 6, VTK_TRIANGLE, false, 0.5},
    {"lagrange_quadrilateral", VTK_LAGRANGE_QUADRILATERAL, 9, VTK_QUAD, false, 1},
    {"lagrange_tetrahedron", VTK_LAGRANGE_TETRAHEDRON, 10, VTK_TETRA, false, 1.0 / 6},
    {"lagrange_hexahedron", VTK_LAGRANGE_HEXAHEDRON, 27, VTK_HEXAHEDRON, false, 1},
    {"lagrange_wedge", VTK_LAGRANGE_WEDGE, 18, VTK_WEDGE, true, 0.5},
    {"bezier_triangle", VTK_BEZIER_TRIANGLE, 6, VTK_TRIANGLE, false, 0.5},
    {"bezier_hexahedron", VTK_BEZIER_HEXAHEDRON, 8, VTK_HEXAHEDRON, false, 1},
    {"bezier_wedge", VTK_BEZIER_WEDGE, 6, VTK_WEDGE, true, 0.5},
};

class VtkLinearCorners : public VtkLinear, public ::testing::WithParamInterface<CornerCase> {};

// One cell with its corners first (at the linear cell's reference corners)
// and its other points elsewhere: it becomes the linear cell of the corners,
// oriented as VTK orients that cell, and keeps its value.
TEST_P(VtkLinearCorners, BecomeTheLinearCellOfTheirCorners) {
    const CornerCase& c = GetParam();
    std::vector<Xyz> xs = kLinearCorners.at(c.linear);
    if (c.turned_wedge) {
        std::swap(xs[1], xs[2]);
        std::swap(xs[4], xs[5]);
    }
    const std::size_t corners = xs.size();
    while (xs.size() < static_cast<std::size_t>(c.points)) xs.push_back({7, static_cast<double>(xs.size()), 7});
    auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
    ug->SetPoints(points_of(xs));
    Ids ids;
    for (int k = 0; k < c.points; ++k) ids.push_back(k);
    ug->InsertNextCell(c.type, c.points, ids.data());
    add_values(ug);
    ASSERT_EQ(load(ug), 0) << logs.err();
    ASSERT_EQ(data()->GetNumberOfCells(), 1);
    EXPECT_EQ(data()->GetCellType(0), c.linear);
    const Ids out = cell_ids(data(), 0);
    EXPECT_EQ(std::set<vtkIdType>(out.begin(), out.end()), std::set<vtkIdType>(ids.begin(), ids.begin() + corners));
    if (c.linear == VTK_TRIANGLE || c.linear == VTK_QUAD) {
        Xyz a, b, d;
        data()->GetPoint(out[0], a.data());
        data()->GetPoint(out[1], b.data());
        data()->GetPoint(out[2], d.data());
        EXPECT_GT((b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]), 0);
    } else if (c.linear != VTK_LINE) {
        EXPECT_NEAR(cell_volume(data(), 0), c.measure, 1e-12);
    }
    EXPECT_EQ(cell_value(0), 10);
    EXPECT_EQ(data()->GetNumberOfPoints(), c.points);
}

INSTANTIATE_TEST_SUITE_P(Types, VtkLinearCorners, ::testing::ValuesIn(kCornerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cube of side 2 as a polyhedron, its faces listed outwards or inwards:
// tetrahedra from one corner, all positive, fill its volume of 8 exactly;
// no point is added.
TEST_F(VtkLinear, CubePolyhedronFillsItsVolumeWithTetrahedra) {
    const std::vector<Ids> outward = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                                      {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const bool inward : {false, true}) {
        SCOPED_TRACE(inward ? "faces inward" : "faces outward");
        auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
        ug->SetPoints(
            points_of({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}, {0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}}));
        vtkNew<vtkIdList> stream;
        stream->InsertNextId(6);
        for (Ids f : outward) {
            if (inward) std::reverse(f.begin(), f.end());
            stream->InsertNextId(static_cast<vtkIdType>(f.size()));
            for (vtkIdType p : f) stream->InsertNextId(p);
        }
        ug->InsertNextCell(VTK_POLYHEDRON, stream);
        add_values(ug);
        ASSERT_EQ(load(ug), 0) << logs.err();
        double volume = 0;
        ASSERT_GT(data()->GetNumberOfCells(), 0);
        for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
            ASSERT_EQ(data()->GetCellType(c), VTK_TETRA);
            const double v = cell_volume(data(), c);
            EXPECT_GT(v, 0) << c;
            volume += v;
            EXPECT_EQ(cell_value(c), 10);
        }
        EXPECT_NEAR(volume, 8, 1e-12);
        EXPECT_EQ(data()->GetNumberOfPoints(), 8);
        vtk_release_reader();
    }
}

// A prism over a thin five-pointed star: no corner sees all its faces, so
// the tetrahedra meet at a new point at the mean of its 20 points, which
// takes the mean of their values (ids 0..19: 9.5). The tetrahedra fill the
// prism's volume; each keeps the polyhedron's value.
TEST_F(VtkLinear, StarPrismPolyhedronMeetsAtANewCentrePoint) {
    const double pi = std::acos(-1.0);
    std::vector<Xyz> xs;
    for (int z = 0; z < 2; ++z)
        for (int k = 0; k < 10; ++k) {
            const double r = k % 2 == 0 ? 2.0 : 0.5, a = pi / 2 + k * pi / 5;
            xs.push_back({r * std::cos(a), r * std::sin(a), static_cast<double>(z)});
        }
    auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
    ug->SetPoints(points_of(xs));
    vtkNew<vtkIdList> stream;
    stream->InsertNextId(12);
    stream->InsertNextId(10);  // the bottom, facing down
    for (int k = 9; k >= 0; --k) stream->InsertNextId(k);
    stream->InsertNextId(10);
    for (int k = 0; k < 10; ++k) stream->InsertNextId(10 + k);
    for (int k = 0; k < 10; ++k) {
        const int n = (k + 1) % 10;
        for (vtkIdType p : {4, k, n, 10 + n, 10 + k}) stream->InsertNextId(p);
    }
    ug->InsertNextCell(VTK_POLYHEDRON, stream);
    add_values(ug);
    ASSERT_EQ(load(ug), 0) << logs.err();
    ASSERT_EQ(data()->GetNumberOfPoints(), 21);
    Xyz centre;
    data()->GetPoint(20, centre.data());
    EXPECT_NEAR(centre[0], 0, 1e-12);
    EXPECT_NEAR(centre[1], 0, 1e-12);
    EXPECT_NEAR(centre[2], 0.5, 1e-12);
    EXPECT_DOUBLE_EQ(data()->GetPointData()->GetArray("p")->GetTuple1(20), 9.5);
    EXPECT_EQ(data()->GetPointData()->GetArray("p")->GetTuple1(19), 19);
    double volume = 0;
    for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
        ASSERT_EQ(data()->GetCellType(c), VTK_TETRA);
        const double v = cell_volume(data(), c);
        EXPECT_GT(v, 0) << c;
        volume += v;
        EXPECT_EQ(cell_value(c), 10);
    }
    EXPECT_NEAR(volume, 10 * 0.5 * 2.0 * 0.5 * std::sin(pi / 5), 1e-12);
    EXPECT_NE(logs.log().find(" : 1 points added at the centres of polyhedra\n"), std::string::npos) << logs.log();
}

// Prisms over a plane outline given as polyhedra, one side face listed the
// other way round when `turn_face` is not -1: an L (a corner sees every face
// once the faces are wound alike, so its tetrahedra fill exactly its volume)
// and a C (neither a corner nor the mean of its points sees every face, so
// no cones fill it: the load refuses it instead of writing overlapping ones).
TEST_F(VtkLinear, NonConvexPolyhedraAreFilledExactlyOrRefused) {
    struct Case {
        const char* label;
        std::vector<std::array<double, 2>> outline;
        int turn_face;
        double volume;  // 0: refused
    };
    const std::vector<Case> cases = {
        {"L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, -1, 3},
        {"L with a face wound the other way", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 3, 3},
        {"C", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {3, 2}, {3, 3}, {0, 3}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const int n = static_cast<int>(c.outline.size());
        std::vector<Xyz> xs;
        for (int z = 0; z < 2; ++z)
            for (const auto& q : c.outline) xs.push_back({q[0], q[1], static_cast<double>(z)});
        auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
        ug->SetPoints(points_of(xs));
        vtkNew<vtkIdList> stream;
        stream->InsertNextId(n + 2);
        stream->InsertNextId(n);  // the bottom, facing down
        for (int k = n - 1; k >= 0; --k) stream->InsertNextId(k);
        stream->InsertNextId(n);
        for (int k = 0; k < n; ++k) stream->InsertNextId(n + k);
        for (int k = 0; k < n; ++k) {
            const int next = (k + 1) % n;
            if (k == c.turn_face) {
                for (vtkIdType p : {4, n + k, n + next, next, k}) stream->InsertNextId(p);
            } else {
                for (vtkIdType p : {4, k, next, n + next, n + k}) stream->InsertNextId(p);
            }
        }
        ug->InsertNextCell(VTK_POLYHEDRON, stream);
        add_values(ug);
        test::LogCapture fresh;
        if (c.volume == 0) {
            EXPECT_EQ(load(ug), 255);
            EXPECT_NE(fresh.err().find("polyhedron 0 of " + dir.file("cells.vtu") +
                                       " can not be split into tetrahedra: neither a corner nor the mean of its "
                                       "points sees all its faces.\n"),
                      std::string::npos)
                << fresh.err();
        } else {
            ASSERT_EQ(load(ug), 0) << fresh.err();
            EXPECT_EQ(data()->GetNumberOfPoints(), 2 * n);
            double volume = 0;
            for (vtkIdType k = 0; k < data()->GetNumberOfCells(); ++k) {
                const double v = cell_volume(data(), k);
                EXPECT_GT(v, 0) << k;
                volume += v;
            }
            EXPECT_NEAR(volume, c.volume, 1e-12);
        }
        vtk_release_reader();
    }
}

// Pentagonal and hexagonal prisms over regular bases (counterclockwise seen
// from the top, as VTK lists them) become hexahedra and wedges that fill
// them, all positive.
TEST_F(VtkLinear, PrismsBecomeHexahedraAndWedgesThatFillThem) {
    const double pi = std::acos(-1.0);
    for (const int sides : {5, 6}) {
        SCOPED_TRACE(sides);
        std::vector<Xyz> xs;
        for (int z = 0; z < 2; ++z)
            for (int k = 0; k < sides; ++k)
                xs.push_back({std::cos(2 * pi * k / sides), std::sin(2 * pi * k / sides), 3.0 * z});
        auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
        ug->SetPoints(points_of(xs));
        Ids ids;
        for (int k = 0; k < 2 * sides; ++k) ids.push_back(k);
        ug->InsertNextCell(sides == 5 ? VTK_PENTAGONAL_PRISM : VTK_HEXAGONAL_PRISM, 2 * sides, ids.data());
        add_values(ug);
        ASSERT_EQ(load(ug), 0) << logs.err();
        std::multiset<int> types;
        double volume = 0;
        for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
            types.insert(data()->GetCellType(c));
            const double v = cell_volume(data(), c);
            EXPECT_GT(v, 0) << c;
            volume += v;
            EXPECT_EQ(cell_value(c), 10);
        }
        const std::multiset<int> pieces = sides == 5 ? std::multiset<int>{VTK_HEXAHEDRON, VTK_WEDGE}
                                                     : std::multiset<int>{VTK_HEXAHEDRON, VTK_HEXAHEDRON};
        EXPECT_EQ(types, pieces);
        EXPECT_NEAR(volume, 3.0 * 0.5 * sides * std::sin(2 * pi / sides), 1e-12);
        vtk_release_reader();
    }
}

// Poly vertices and poly lines among linear cells: one vertex per point, one
// line per segment, in the cell order; the linear cells stay as they are.
TEST_F(VtkLinear, PolyVerticesAndPolyLinesSplitInPlace) {
    auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
    ug->SetPoints(points_of({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {0, 1, 0}}));
    const Ids tri = {0, 1, 4}, poly_vertex = {3, 2, 1}, poly_line = {0, 1, 2, 3};
    ug->InsertNextCell(VTK_TRIANGLE, 3, tri.data());
    ug->InsertNextCell(VTK_POLY_VERTEX, 3, poly_vertex.data());
    ug->InsertNextCell(VTK_POLY_LINE, 4, poly_line.data());
    add_values(ug);
    ASSERT_EQ(load(ug), 0) << logs.err();
    const std::vector<std::pair<int, Ids>> expected = {
        {VTK_TRIANGLE, {0, 1, 4}}, {VTK_VERTEX, {3}},  {VTK_VERTEX, {2}}, {VTK_VERTEX, {1}},
        {VTK_LINE, {0, 1}},        {VTK_LINE, {1, 2}}, {VTK_LINE, {2, 3}}};
    const std::vector<double> values = {10, 20, 20, 20, 30, 30, 30};
    ASSERT_EQ(data()->GetNumberOfCells(), static_cast<vtkIdType>(expected.size()));
    for (vtkIdType c = 0; c < data()->GetNumberOfCells(); ++c) {
        EXPECT_EQ(data()->GetCellType(c), expected[static_cast<std::size_t>(c)].first) << c;
        EXPECT_EQ(cell_ids(data(), c), expected[static_cast<std::size_t>(c)].second) << c;
        EXPECT_EQ(cell_value(c), values[static_cast<std::size_t>(c)]) << c;
    }
}

// The default leaves the data set as read; a cell with too few points for
// its type ends the load with the cell named.
TEST_F(VtkLinear, DefaultKeepsTheCellsAndShortCellsEndTheLoad) {
    auto ug = vtkSmartPointer<vtkUnstructuredGrid>::New();
    ug->SetPoints(points_of({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 2, 2}}));
    const Ids six = {0, 1, 2, 3, 4, 5};
    ug->InsertNextCell(VTK_QUADRATIC_TETRA, 6, six.data());
    st.Fparam.vtk_cells_linear = 0;
    ASSERT_EQ(load(ug), 0) << logs.err();
    EXPECT_EQ(data()->GetCellType(0), VTK_QUADRATIC_TETRA);
    vtk_release_reader();
    st.Fparam.vtk_cells_linear = 1;
    EXPECT_EQ(load(ug), 255);
    EXPECT_NE(logs.err().find(" cell 0 of " + dir.file("cells.vtu") + " has 6 points, VTK cell type 24 has 10.\n"),
              std::string::npos)
        << logs.err();
}

}  // namespace
}  // namespace ruvo

#endif
