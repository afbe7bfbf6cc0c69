// The key vtk_arrays on whole conversions of small VTK files written by the
// tests: a selection converts exactly like a file that holds the selected
// arrays alone (point arrays in the list's order, then cell arrays in the
// list's order), for every data set kind, legacy and XML, and for every
// step's file; a name the file lacks or an array of no numbers ends the run
// with its message, before any output file when it is the first step's.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataSetWriter.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStringArray.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataSetWriter.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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

// ---- data sets ----

// The arrays every data set of these tests can carry: three point arrays
// (one with a blank in its name) and one cell array.
struct ArrayKind {
    const char* name;
    int components;
    bool point;
};
const ArrayKind kArrays[] = {{"p", 1, true}, {"U", 3, true}, {"X Velocity", 1, true}, {"k", 1, false}};
const std::vector<std::string> kAll = {"p", "U", "X Velocity", "k"};

// The value of component c of tuple t of array a: a quarter grid, so that
// every encoding carries it exactly, and different for every array.
float value(int a, vtkIdType t, int c) { return 0.25f * static_cast<float>((t * 7 + c * 3 + a * 11) % 41) - 3.0f; }

// Adds the named arrays in the given order; `shift` moves the values of
// step-dependent data sets.
void add_arrays(vtkDataSet* ds, const std::vector<std::string>& names, float shift = 0.0f) {
    for (const std::string& n : names)
        for (int a = 0; a < 4; ++a) {
            const ArrayKind& kind = kArrays[a];
            if (n != kind.name) continue;
            vtkNew<vtkFloatArray> arr;
            arr->SetName(kind.name);
            arr->SetNumberOfComponents(kind.components);
            const vtkIdType tuples = kind.point ? ds->GetNumberOfPoints() : ds->GetNumberOfCells();
            for (vtkIdType t = 0; t < tuples; ++t)
                for (int c = 0; c < kind.components; ++c) arr->InsertNextValue(value(a, t, c) + shift);
            if (kind.point)
                ds->GetPointData()->AddArray(arr);
            else
                ds->GetCellData()->AddArray(arr);
        }
}

vtkSmartPointer<vtkPoints> lattice(int nx, int ny, int nz) {
    auto pts = vtkSmartPointer<vtkPoints>::New();
    pts->SetDataTypeToFloat();
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) pts->InsertNextPoint(i, j + 0.25 * (i % 2), k);
    return pts;
}

// Two hexahedra and two wedges: two cell-type groups, each converted apart.
vtkSmartPointer<vtkDataSet> unstructured() {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    g->SetPoints(lattice(4, 2, 2));
    auto id = [](int i, int j, int k) -> vtkIdType { return i + 4 * (j + 2 * k); };
    for (int i = 0; i < 2; ++i) {
        const vtkIdType hex[8] = {id(i, 0, 0), id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0),
                                  id(i, 0, 1), id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1)};
        g->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
    }
    const vtkIdType w1[6] = {id(2, 0, 0), id(3, 0, 0), id(3, 1, 0), id(2, 0, 1), id(3, 0, 1), id(3, 1, 1)};
    const vtkIdType w2[6] = {id(2, 0, 0), id(3, 1, 0), id(2, 1, 0), id(2, 0, 1), id(3, 1, 1), id(2, 1, 1)};
    g->InsertNextCell(VTK_WEDGE, 6, w1);
    g->InsertNextCell(VTK_WEDGE, 6, w2);
    return g;
}

vtkSmartPointer<vtkDataSet> surface() {
    auto p = vtkSmartPointer<vtkPolyData>::New();
    p->SetPoints(lattice(3, 3, 1));
    vtkNew<vtkCellArray> polys;
    const vtkIdType quad[4] = {0, 1, 4, 3}, t1[3] = {1, 2, 5}, t2[3] = {1, 5, 4}, t3[3] = {3, 4, 7};
    polys->InsertNextCell(4, quad);
    polys->InsertNextCell(3, t1);
    polys->InsertNextCell(3, t2);
    polys->InsertNextCell(3, t3);
    p->SetPolys(polys);
    return p;
}

vtkSmartPointer<vtkDataSet> curved() {
    auto g = vtkSmartPointer<vtkStructuredGrid>::New();
    g->SetDimensions(4, 3, 2);
    g->SetPoints(lattice(4, 3, 2));
    return g;
}

vtkSmartPointer<vtkDataSet> rectilinear() {
    auto g = vtkSmartPointer<vtkRectilinearGrid>::New();
    g->SetDimensions(3, 2, 3);
    auto axis = [](std::vector<float> v) {
        auto a = vtkSmartPointer<vtkFloatArray>::New();
        for (float x : v) a->InsertNextValue(x);
        return a;
    };
    g->SetXCoordinates(axis({0, 0.5, 1.5}));
    g->SetYCoordinates(axis({-1, 0}));
    g->SetZCoordinates(axis({10, 11, 13}));
    return g;
}

vtkSmartPointer<vtkDataSet> image() {
    auto im = vtkSmartPointer<vtkImageData>::New();
    im->SetDimensions(3, 2, 2);
    im->SetOrigin(1.0, -2.0, 0.5);
    im->SetSpacing(0.5, 0.25, 2.0);
    return im;
}

void write_data(vtkDataSet* ds, const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".vtk") == 0) {
        vtkNew<vtkDataSetWriter> w;
        w->SetInputData(ds);
        w->SetFileName(path.c_str());
        w->SetFileTypeToBinary();
        ASSERT_EQ(w->Write(), 1) << path;
    } else {
        vtkNew<vtkXMLDataSetWriter> w;
        w->SetInputData(ds);
        w->SetFileName(path.c_str());
        ASSERT_EQ(w->Write(), 1) << path;
    }
}

// ---- running ----

class VtkArrays : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        // The writers would otherwise start worker threads before the
        // converter forks its trial reads.
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
    }
    // Runs the program into out_<name> (created) with a fresh error file; the
    // status, with the error file's text in `err`.
    int convert(const std::string& name, const std::string& lines, int start = 0, int end = 0, int layers = 1) {
        const std::string out = out_dir(name);
        fs::create_directories(out);
        const std::string param = dir.file(name + ".param");
        test::write_text(param, lines + "in_dir=" + dir.path() + "\nout_dir=" + out + "\nout_prefix=run\n" +
                                    "start_step=" + std::to_string(start) + "\nend_step=" + std::to_string(end) +
                                    "\nn_layer=" + std::to_string(layers) + "\n");
        test::LogCapture logs;
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        err = test::read_text(logs.err_path());
        return rc;
    }
    // A conversion that ends well: status 0, no error record.
    void expect_clean(const std::string& name, const std::string& lines, int start = 0, int end = 0,
                      int layers = 1) {
        EXPECT_EQ(convert(name, lines, start, end, layers), 0) << err;
        EXPECT_EQ(err, "") << name;
    }
    std::string out_dir(const std::string& name) const { return dir.path() + "/out_" + name; }

    std::map<std::string, std::string> outputs(const std::string& name) const {
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator(out_dir(name)))
            files[e.path().filename().string()] = test::read_text(e.path().string());
        return files;
    }
    // Every output file of the two runs, name by name and byte by byte.
    void expect_same_outputs(const std::string& a, const std::string& b) {
        const auto fa = outputs(a), fb = outputs(b);
        ASSERT_FALSE(fa.empty()) << a << " wrote nothing";
        std::vector<std::string> na, nb;
        for (const auto& [n, _] : fa) na.push_back(n);
        for (const auto& [n, _] : fb) nb.push_back(n);
        ASSERT_EQ(na, nb);
        for (const auto& [n, bytes] : fa) EXPECT_TRUE(bytes == fb.at(n)) << n << " differs between " << a << " and " << b;
    }

    std::string err;
    test::TempDir dir;
};

// ---- selections ----

struct Kind {
    const char* name;
    const char* extension;
    vtkSmartPointer<vtkDataSet> (*make)();
};
const Kind kKinds[] = {
    {"unstructured_xml", "vtu", unstructured}, {"unstructured_legacy", "vtk", unstructured},
    {"polydata_xml", "vtp", surface},          {"structured_grid_xml", "vts", curved},
    {"rectilinear_xml", "vtr", rectilinear},   {"image_legacy", "vtk", image},
};

struct Selection {
    const char* line;                 // the value of vtk_arrays
    std::vector<std::string> arrays;  // the arrays of the file it converts like, in order
};
const Selection kSelections[] = {
    // Point arrays alone, in another order than the file's.
    {"U, p", {"U", "p"}},
    // The cell array alone.
    {"k", {"k"}},
    // Point arrays come before cell arrays whatever the list's order; a name
    // listed twice counts once.
    {"k, X Velocity,p ,k", {"X Velocity", "p", "k"}},
    // Every array in the file's order: the same as no selection.
    {"p,U,X Velocity,k", kAll},
};

// The file with every array under vtk_arrays against the file that holds
// the selected arrays alone, without the key: the same output files.
TEST_F(VtkArrays, SelectionConvertsLikeAFileOfTheSelectedArraysAlone) {
    for (const Kind& kind : kKinds) {
        const std::string full = std::string(kind.name) + "." + kind.extension;
        auto ds = kind.make();
        add_arrays(ds, kAll);
        write_data(ds, dir.file(full));
        int i = 0;
        for (const Selection& s : kSelections) {
            SCOPED_TRACE(std::string(kind.name) + ": vtk_arrays=" + s.line);
            const std::string tag = std::string(kind.name) + "_" + std::to_string(i++);
            const std::string part = tag + "." + kind.extension;
            auto reduced = kind.make();
            add_arrays(reduced, s.arrays);
            write_data(reduced, dir.file(part));
            expect_clean(tag + "_selected", "vtk_file=" + full + "\nvtk_arrays=" + s.line + "\n");
            expect_clean(tag + "_alone", "vtk_file=" + part + "\n");
            expect_same_outputs(tag + "_selected", tag + "_alone");
        }
    }
}

// OpenFOAM-like files carry a field as a point and as a cell array of the
// same name: the name selects the point array.
TEST_F(VtkArrays, NameOfAPointAndACellArraySelectsThePointArray) {
    auto ds = unstructured();
    add_arrays(ds, kAll);
    vtkNew<vtkFloatArray> cell_p;
    cell_p->SetName("p");
    for (vtkIdType c = 0; c < ds->GetNumberOfCells(); ++c) cell_p->InsertNextValue(100.0f + static_cast<float>(c));
    ds->GetCellData()->AddArray(cell_p);
    write_data(ds, dir.file("both.vtu"));
    auto alone = unstructured();
    add_arrays(alone, {"p", "k"});
    write_data(alone, dir.file("alone.vtu"));
    expect_clean("selected", "vtk_file=both.vtu\nvtk_arrays=k,p\n");
    expect_clean("alone", "vtk_file=alone.vtu\n");
    expect_same_outputs("selected", "alone");
}

// One sub-volume of a 3 x 2 x 2 image: its value file holds the planes of
// the selected kinds in turn, the components of the list's arrays in the
// list's order.
TEST_F(VtkArrays, StructuredValueFileHoldsTheSelectedPlanesInOrder) {
    auto ds = image();
    add_arrays(ds, kAll);
    write_data(ds, dir.file("image.vti"));
    expect_clean("planes", "vtk_file=image.vti\nvtk_arrays=X Velocity, U\n", 0, 0, 0);
    test::Bytes expected;
    const int planes[][2] = {{2, 0}, {1, 0}, {1, 1}, {1, 2}};  // (array, component)
    for (const auto& [a, c] : planes)
        for (vtkIdType n = 0; n < 12; ++n) expected.f32(value(a, n, c));
    EXPECT_EQ(test::read_bytes(out_dir("planes") + "/run_00000_0000001_0000001_value.dat"), expected.bytes());
}

// ---- refusals ----

// A data set with every array and a point array of texts.
vtkSmartPointer<vtkDataSet> with_labels(vtkSmartPointer<vtkDataSet> ds) {
    add_arrays(ds, kAll);
    vtkNew<vtkStringArray> labels;
    labels->SetName("label");
    for (vtkIdType t = 0; t < ds->GetNumberOfPoints(); ++t) labels->InsertNextValue(std::to_string(t));
    ds->GetPointData()->AddArray(labels);
    return ds;
}

struct Refusal {
    const char* file;
    vtkSmartPointer<vtkDataSet> (*make)();
    const char* line;
    const char* error;  // "@" stands for the file's path
};
const Refusal kRefusals[] = {
    {"grid.vtu", unstructured, "p, Pressure, nothing",
     " array Pressure is not in @ (it has: p, U, X Velocity, label, k).\n"},
    // Names are matched whole and with their case.
    {"grid.vtu", unstructured, "u", " array u is not in @ (it has: p, U, X Velocity, label, k).\n"},
    {"grid.vtu", unstructured, "X, Velocity", " array X is not in @ (it has: p, U, X Velocity, label, k).\n"},
    {"grid.vtu", unstructured, "k, label",
     " array label of @ holds no numbers (a vtkStringArray), only numeric arrays are converted.\n"},
    {"image.vti", image, "U, T", " array T is not in @ (it has: p, U, X Velocity, label, k).\n"},
    {"grid.vtk", unstructured, "label",
     " array label of @ holds no numbers (a vtkStringArray), only numeric arrays are converted.\n"},
    {"image.vtk", image, "Ux", " array Ux is not in @ (it has: p, U, X Velocity, label, k).\n"},
};

// The first step's file is checked before anything is written: the message
// is the run's only error record and out_dir keeps what it held.
TEST_F(VtkArrays, NameTheFirstFileCanNotGiveEndsTheRunBeforeAnyOutput) {
    int i = 0;
    for (const Refusal& r : kRefusals) {
        SCOPED_TRACE(std::string(r.file) + ": vtk_arrays=" + r.line);
        write_data(with_labels(r.make()), dir.file(r.file));
        const std::string name = "refused" + std::to_string(i++);
        fs::create_directories(out_dir(name));
        test::write_text(out_dir(name) + "/keep.txt", "kept\n");
        EXPECT_EQ(convert(name, std::string("vtk_file=") + r.file + "\nvtk_arrays=" + r.line + "\n"), 1);
        std::string expected = r.error;
        expected.replace(expected.find('@'), 1, dir.file(r.file));
        EXPECT_EQ(err, expected);
        EXPECT_EQ(outputs(name), (std::map<std::string, std::string>{{"keep.txt", "kept\n"}}));
    }
}

// ---- series ----

struct Series {
    const char* name;
    const char* extension;
    vtkSmartPointer<vtkDataSet> (*make)();
    bool collection;    // a .pvd of steps 1 and 2, else files named per step
    const char* stage;  // the stage line after a step's message
};
const Series kSeries[] = {
    {"structured", "vts", curved, false, " vtk_read_structured_values error.\n"},
    {"unstructured", "vtu", unstructured, true, " vtk_read_unstructured_values error.\n"},
};

class VtkArraysSeries : public VtkArrays {
protected:
    // Writes steps 1 and 2 with the arrays of each, the values moving with
    // the step; the input lines that name them.
    std::string write_series(const Series& s, const std::string& prefix, const std::vector<std::string>& step1,
                             const std::vector<std::string>& step2) {
        const std::vector<std::string>* arrays[] = {&step1, &step2};
        for (int step = 1; step <= 2; ++step) {
            auto ds = s.make();
            add_arrays(ds, *arrays[step - 1], 0.5f * static_cast<float>(step));
            write_data(ds, dir.file(step_file(s, prefix, step)));
        }
        if (!s.collection) return "vtk_in_prefix=" + prefix + "_\nvtk_in_suffix=" + s.extension + "\n";
        std::string pvd = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n<Collection>\n";
        for (int step = 1; step <= 2; ++step)
            pvd += "<DataSet timestep=\"" + std::to_string(step) + "\" part=\"0\" file=\"" +
                   step_file(s, prefix, step) + "\"/>\n";
        test::write_text(dir.file(prefix + ".pvd"), pvd + "</Collection>\n</VTKFile>\n");
        return "vtk_file=" + prefix + ".pvd\n";
    }
    static std::string step_file(const Series& s, const std::string& prefix, int step) {
        return prefix + "_00000" + std::to_string(step) + "." + s.extension;
    }
};

// The selection holds for every step's file: a later file with its arrays in
// another order and one more converts like a series of the selected arrays
// alone.
TEST_F(VtkArraysSeries, EveryStepsFileIsSelectedByName) {
    for (const Series& s : kSeries) {
        SCOPED_TRACE(s.name);
        const std::string tag = s.name;
        const std::string full = write_series(s, tag + "full", {"p", "U", "k"}, {"k", "X Velocity", "U", "p"});
        const std::string alone = write_series(s, tag + "alone", {"U", "k"}, {"U", "k"});
        expect_clean(tag + "_selected", full + "vtk_arrays=k, U\n", 1, 2);
        expect_clean(tag + "_alone", alone, 1, 2);
        expect_same_outputs(tag + "_selected", tag + "_alone");
    }
}

// A later step's file that lacks a listed array ends the run with the
// message naming that file, then the stage's line.
TEST_F(VtkArraysSeries, LaterFileLackingAnArrayEndsTheRun) {
    for (const Series& s : kSeries) {
        SCOPED_TRACE(s.name);
        const std::string tag = s.name;
        const std::string lines = write_series(s, tag, kAll, {"p", "X Velocity", "k"});
        EXPECT_EQ(convert(tag, lines + "vtk_arrays=U, p\n", 1, 2), 1);
        const std::string expected =
            " array U is not in " + dir.file(step_file(s, tag, 2)) + " (it has: p, X Velocity, k).\n" + s.stage;
        EXPECT_EQ(err, expected);
    }
}

}  // namespace
}  // namespace ruvo

#endif
