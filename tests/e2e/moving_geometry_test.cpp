// Series whose step files give other coordinates than the file the geometry
// comes from: the run says so once, on standard error and in the log, names
// the first such step, keeps the geometry (the output files are those of the
// same series without the movement) and ends with status 0. Classic UCD
// ASCII series, and VTK collections and per-step files of unstructured and
// structured kinds.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"

#ifdef RUVO_TESTS_HAVE_VTK
#include <vtkDataSetWriter.h>
#include <vtkFloatArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataSetWriter.h>

#include "input/vtk/vtk_input.h"
#endif

namespace ruvo {
namespace {

namespace fs = std::filesystem;

std::string moved_line(int step, int geometry_step, const char* largest) {
    return "ruvo_filter: the coordinates of step " + std::to_string(step) + " differ from those of step " +
           std::to_string(geometry_step) + " (largest difference " + largest + "); the output keeps the geometry of step " +
           std::to_string(geometry_step) + ".\n";
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// A series: writes its files into a folder (moved or not) and gives the
// parameter lines that read them, steps included.
struct SeriesCase {
    const char* name;
    std::function<std::string(const std::string& folder, bool moving)> write;
    std::string expected;  // standard error of the moving series
    bool needs_vtk;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

// ---- classic UCD ASCII ----

// Two hexahedra over a 3 x 2 x 2 lattice (node id 1 + i + 3 j + 6 k), or a
// hexahedron and two prisms when `mixed`; a node temperature that changes
// with the step. `moves` gives per node id a displacement of the step.
std::string classic_file(int step, bool mixed, const std::map<int, std::array<float, 3>>& moves) {
    std::string t = "# step " + std::to_string(step) + "\n12 " + std::string(mixed ? "3" : "2") + " 1 0 0\n";
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) {
                const int id = 1 + i + 3 * j + 6 * k;
                std::array<float, 3> x = {static_cast<float>(i), static_cast<float>(j), static_cast<float>(k)};
                if (const auto m = moves.find(id); m != moves.end())
                    for (int a = 0; a < 3; ++a) x[a] += m->second[a];
                t += string_printf("%d %.9g %.9g %.9g\n", id, x[0], x[1], x[2]);
            }
    t += "1 1 hex 1 2 5 4 7 8 11 10\n";
    if (mixed)
        t += "2 1 prism 2 3 6 8 9 12\n3 1 prism 2 6 5 8 12 11\n";
    else
        t += "2 1 hex 2 3 6 5 8 9 12 11\n";
    t += "1 1\ntemperature,K\n";
    for (int id = 1; id <= 12; ++id) t += string_printf("%d %g\n", id, 10.0 * id + step);
    return t;
}

// Steps 1 to 3; step 2 moves node 4 by 0.25 in y and node 9 by -1.5 in z,
// step 3 moves node 1 by 3 in x.
std::function<std::string(const std::string&, bool)> classic_series(bool mixed, int first_moving_step) {
    return [mixed, first_moving_step](const std::string& folder, bool moving) {
        for (int s = 1; s <= 3; ++s) {
            std::map<int, std::array<float, 3>> moves;
            if (moving && s >= first_moving_step)
                moves = s == 2 ? std::map<int, std::array<float, 3>>{{4, {0, 0.25f, 0}}, {9, {0, 0, -1.5f}}}
                               : std::map<int, std::array<float, 3>>{{1, {3, 0, 0}}};
            test::write_text(folder + "/mesh_0000" + std::to_string(s) + ".inp", classic_file(s, mixed, moves));
        }
        return "in_dir=" + folder + "\nin_prefix=mesh_\nin_suffix=.inp\nstart_step=1\nend_step=3\n" +
               (mixed ? "multi_element_type=1\n" : "");
    };
}

#ifdef RUVO_TESTS_HAVE_VTK

// ---- VTK ----

// Two hexahedra and two wedges over a 4 x 2 x 2 lattice (point id
// i + 4 (j + 2 k)); the points of i = 3 belong to the wedges only.
vtkSmartPointer<vtkUnstructuredGrid> hex_wedge_grid(int step, const std::map<vtkIdType, std::array<double, 3>>& moves) {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    vtkNew<vtkFloatArray> temperature;
    temperature->SetName("temperature");
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 4; ++i) {
                const vtkIdType id = i + 4 * (j + 2 * k);
                double x[3] = {static_cast<double>(i), static_cast<double>(j), static_cast<double>(k)};
                if (const auto m = moves.find(id); m != moves.end())
                    for (int a = 0; a < 3; ++a) x[a] += m->second[static_cast<std::size_t>(a)];
                pts->InsertNextPoint(x);
                temperature->InsertNextValue(static_cast<float>(id + 100 * step));
            }
    g->SetPoints(pts);
    auto id = [](int i, int j, int k) -> vtkIdType { return i + 4 * (j + 2 * k); };
    for (int i = 0; i < 2; ++i) {
        const vtkIdType hex[8] = {id(i, 0, 0),     id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0),
                                  id(i, 0, 1),     id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1)};
        g->InsertNextCell(VTK_HEXAHEDRON, 8, hex);
    }
    const vtkIdType w1[6] = {id(2, 0, 0), id(3, 0, 0), id(3, 1, 0), id(2, 0, 1), id(3, 0, 1), id(3, 1, 1)};
    const vtkIdType w2[6] = {id(2, 0, 0), id(3, 1, 0), id(2, 1, 0), id(2, 0, 1), id(3, 1, 1), id(2, 1, 1)};
    g->InsertNextCell(VTK_WEDGE, 6, w1);
    g->InsertNextCell(VTK_WEDGE, 6, w2);
    g->GetPointData()->AddArray(temperature);
    return g;
}

// Step 2 moves point 0 by 0.25 in x and point 15 (a wedge's, at i = 3) by
// 0.75 in z; step 3 moves point 5 by 5 in y.
std::map<vtkIdType, std::array<double, 3>> unstructured_moves(int step, bool moving) {
    if (!moving || step < 2) return {};
    if (step == 2) return {{0, {0.25, 0, 0}}, {15, {0, 0, 0.75}}};
    return {{5, {0, 5, 0}}};
}

// A curved 4 x 3 x 2 grid; step 2 raises every point by 0.375, step 3 by 1.
vtkSmartPointer<vtkStructuredGrid> curved_grid(int step, bool moving) {
    auto g = vtkSmartPointer<vtkStructuredGrid>::New();
    g->SetDimensions(4, 3, 2);
    vtkNew<vtkPoints> pts;
    vtkNew<vtkFloatArray> temperature;
    temperature->SetName("temperature");
    const double lift = !moving || step < 2 ? 0.0 : step == 2 ? 0.375 : 1.0;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                pts->InsertNextPoint(i, j + 0.25 * i * i, k + lift);
                temperature->InsertNextValue(static_cast<float>(i + j + k + step));
            }
    g->SetPoints(pts);
    g->GetPointData()->AddArray(temperature);
    return g;
}

// A 3 x 3 x 2 rectilinear grid whose last x coordinate is 2, or 2.5 in the
// moving step 2.
vtkSmartPointer<vtkRectilinearGrid> rectilinear_grid(int step, bool moving) {
    auto g = vtkSmartPointer<vtkRectilinearGrid>::New();
    g->SetDimensions(3, 3, 2);
    auto axis = [](std::vector<float> v) {
        auto a = vtkSmartPointer<vtkFloatArray>::New();
        for (float x : v) a->InsertNextValue(x);
        return a;
    };
    g->SetXCoordinates(axis({0, 1, moving && step == 2 ? 2.5f : 2.0f}));
    g->SetYCoordinates(axis({0, 1, 3}));
    g->SetZCoordinates(axis({0, 4}));
    vtkNew<vtkFloatArray> temperature;
    temperature->SetName("temperature");
    for (vtkIdType p = 0; p < g->GetNumberOfPoints(); ++p) temperature->InsertNextValue(static_cast<float>(p + step));
    g->GetPointData()->AddArray(temperature);
    return g;
}

void write_xml(vtkDataSet* ds, const std::string& path) {
    vtkNew<vtkXMLDataSetWriter> w;
    w->SetInputData(ds);
    w->SetFileName(path.c_str());
    ASSERT_EQ(w->Write(), 1) << path;
}

void write_legacy(vtkDataSet* ds, const std::string& path) {
    vtkNew<vtkDataSetWriter> w;
    w->SetInputData(ds);
    w->SetFileName(path.c_str());
    w->SetFileTypeToBinary();
    ASSERT_EQ(w->Write(), 1) << path;
}

std::string pvd_of(const std::vector<std::string>& files) {
    std::string t = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n  <Collection>\n";
    for (std::size_t i = 0; i < files.size(); ++i)
        t += "    <DataSet timestep=\"" + std::to_string(i) + "\" group=\"\" part=\"0\" file=\"" + files[i] + "\"/>\n";
    return t + "  </Collection>\n</VTKFile>\n";
}

std::string unstructured_collection(const std::string& folder, bool moving) {
    std::vector<std::string> files;
    for (int s = 1; s <= 3; ++s) {
        files.push_back("t" + std::to_string(s) + ".vtu");
        write_xml(hex_wedge_grid(s, unstructured_moves(s, moving)), folder + "/" + files.back());
    }
    test::write_text(folder + "/series.pvd", pvd_of(files));
    return "in_dir=" + folder + "\nvtk_file=series.pvd\nstart_step=1\nend_step=3\n";
}

// Per-step legacy files: the geometry is that of step 0, which step 1
// repeats.
std::string unstructured_step_files(const std::string& folder, bool moving) {
    for (int s = 0; s <= 2; ++s)
        write_legacy(hex_wedge_grid(s, unstructured_moves(s, moving)),
                     folder + "/flow_00000" + std::to_string(s) + ".vtk");
    return "in_dir=" + folder + "\nvtk_in_prefix=flow_\nvtk_in_suffix=vtk\nstart_step=1\nend_step=2\n";
}

std::string structured_collection(const std::string& folder, bool moving) {
    std::vector<std::string> files;
    for (int s = 1; s <= 3; ++s) {
        files.push_back("c" + std::to_string(s) + ".vts");
        write_xml(curved_grid(s, moving), folder + "/" + files.back());
    }
    test::write_text(folder + "/series.pvd", pvd_of(files));
    return "in_dir=" + folder + "\nvtk_file=series.pvd\nstart_step=1\nend_step=3\n";
}

std::string rectilinear_step_files(const std::string& folder, bool moving) {
    for (int s = 1; s <= 2; ++s)
        write_xml(rectilinear_grid(s, moving), folder + "/grid_00000" + std::to_string(s) + ".vtr");
    return "in_dir=" + folder + "\nvtk_in_prefix=grid_\nvtk_in_suffix=vtr\nstart_step=1\nend_step=2\n";
}

// One file for every step: nothing to compare.
std::string single_file(const std::string& folder, bool /*moving*/) {
    write_xml(hex_wedge_grid(1, {}), folder + "/one.vtu");
    return "in_dir=" + folder + "\nvtk_file=one.vtu\nstart_step=1\nend_step=3\n";
}

#endif

std::vector<SeriesCase> series_cases() {
    std::vector<SeriesCase> v = {
        {"classic_ucd", classic_series(false, 2), moved_line(2, 1, "1.5"), false},
        {"classic_ucd_moving_from_step_3", classic_series(false, 3), moved_line(3, 1, "3"), false},
        {"classic_ucd_mixed_types", classic_series(true, 2), moved_line(2, 1, "1.5"), false},
    };
#ifdef RUVO_TESTS_HAVE_VTK
    v.push_back({"vtk_unstructured_collection", unstructured_collection, moved_line(2, 1, "0.75"), true});
    v.push_back({"vtk_unstructured_step_files", unstructured_step_files, moved_line(2, 0, "0.75"), true});
    v.push_back({"vtk_structured_collection", structured_collection, moved_line(2, 1, "0.375"), true});
    v.push_back({"vtk_rectilinear_step_files", rectilinear_step_files, moved_line(2, 1, "0.5"), true});
    v.push_back({"vtk_single_file", single_file, "", true});
#endif
    return v;
}

class MovingGeometry : public ::testing::TestWithParam<SeriesCase> {
protected:
    void SetUp() override {
#ifdef RUVO_TESTS_HAVE_VTK
        if (GetParam().needs_vtk && !vtk_input_available()) GTEST_SKIP() << "built without VTK";
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
#endif
    }
    struct Run {
        int status;
        std::string err;  // standard error
        std::string log;
        bool error_file;
        std::map<std::string, std::string> outputs;
    };
    Run convert(const std::string& name, bool moving) {
        const std::string folder = dir.file(name);
        fs::create_directories(folder + "/out");
        test::LogCapture logs;
        const std::string param = folder + "/run.param";
        test::write_text(param, GetParam().write(folder, moving) + "out_dir=" + folder +
                                    "/out\nout_prefix=run\nn_layer=0\n");
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        Run r;
        r.status = ruvo_main(st, 2, argv);
        r.err = ::testing::internal::GetCapturedStderr();
        r.log = logs.log();
        r.error_file = test::file_exists(logs.err_path());
        for (const auto& e : fs::directory_iterator(folder + "/out"))
            r.outputs[e.path().filename().string()] = test::read_text(e.path().string());
        return r;
    }

    test::TempDir dir;
};

TEST_P(MovingGeometry, IsSaidOnceAndKeepsTheGeometry) {
    const SeriesCase& c = GetParam();
    const Run still = convert("still", false);
    const Run moved = convert("moved", true);
    for (const Run* r : {&still, &moved}) {
        EXPECT_EQ(r->status, 0);
        EXPECT_FALSE(r->error_file);
    }
    EXPECT_EQ(still.err, "");
    EXPECT_EQ(count_of(still.log, "ruvo_filter: the coordinates"), 0u);
    EXPECT_EQ(moved.err, c.expected);
    if (!c.expected.empty()) {
        EXPECT_EQ(count_of(moved.log, " " + c.expected), 1u) << moved.log;
        EXPECT_EQ(count_of(moved.log, "ruvo_filter: the coordinates"), 1u);
    }
    // The output holds the geometry, whatever the later steps say.
    ASSERT_FALSE(still.outputs.empty());
    ASSERT_EQ(moved.outputs.size(), still.outputs.size());
    for (const auto& [name, bytes] : still.outputs) {
        const auto it = moved.outputs.find(name);
        ASSERT_NE(it, moved.outputs.end()) << name;
        EXPECT_TRUE(it->second == bytes) << name << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P(Series, MovingGeometry, ::testing::ValuesIn(series_cases()),
                         [](const ::testing::TestParamInfo<SeriesCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ruvo
