// The summary line a terminal shows at the end of a run, for conversions of
// several groups: a VTK data set (converted in a child process) and a UCD
// mesh of two element types (converted in this one). Its totals must be
// those of the files the run left in the output directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "app/progress.h"
#include "input/ucd_binary/ucdbin_fixture.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"
#include "test_util.h"
#include "../input/vtk/vtk_files.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::le_i32;

// What the output directory holds, counted from its files: the index files'
// headers and sub-volume tables, and every file with its size.
struct Written {
    int64_t elements = 0, nodes = 0, subvolumes = 0, empty = 0, files = 0, bytes = 0;
};

Written count_output(const std::string& dir) {
    Written w;
    for (const auto& e : fs::directory_iterator(dir)) {
        ++w.files;
        w.bytes += static_cast<int64_t>(fs::file_size(e.path()));
        if (e.path().extension() != ".svi") continue;
        const auto b = test::read_bytes(e.path().string());
        w.nodes += le_i32(b, 0);
        w.elements += le_i32(b, 4);
        const int32_t volumes = le_i32(b, 32);
        w.subvolumes += volumes;
        for (int32_t v = 0; v < volumes; ++v)
            if (le_i32(b, 60 + 4 * static_cast<std::size_t>(volumes + v)) == 0) ++w.empty;
    }
    return w;
}

std::string expected_summary(const std::string& param, const Written& w, const std::string& index_files) {
    return "ruvo_filter: " + param + ": " + std::to_string(w.elements) + " elements, " + std::to_string(w.nodes) +
           " nodes, " + std::to_string(w.subvolumes) + " sub-volumes (" + std::to_string(w.empty) + " empty), " +
           std::to_string(w.files) + " files and " + std::to_string(w.bytes) + " bytes written in T s; " +
           index_files;
}

// Runs the program on param with the display on a file, as on a terminal.
// The summary is the last line, after the rewritten progress lines; its time
// is replaced by T.
struct Shown {
    int status = -1;
    std::string summary;
    int summaries = 0;
};

Shown run_shown(const std::string& param) {
    std::FILE* screen = std::tmpfile();
    show_progress_on(screen);
    State st;
    std::string prog = "ruvo_filter", arg = param;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    Shown s;
    s.status = ruvo_main(st, 2, argv);
    show_progress_on(nullptr);
    std::rewind(screen);
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, screen)) > 0;) text.append(buf, n);
    std::fclose(screen);
    const std::string head = "\rruvo_filter: " + param + ":";
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) ++s.summaries;
    const std::size_t last = text.rfind('\r');
    const std::string end = "\033[K\n";
    if (last == std::string::npos || text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0)
        return s;
    s.summary = std::regex_replace(text.substr(last + 1, text.size() - last - 1 - end.size()),
                                   std::regex("written in [0-9]+\\.[0-9] s;"), "written in T s;");
    return s;
}

class Summary : public ::testing::Test {
protected:
    std::string out() const { return dir.path() + "/out"; }
    std::string write_param(const std::string& lines) {
        fs::create_directories(out());
        const std::string param = dir.file("run.param");
        test::write_text(param, lines + "in_dir=" + dir.path() + "\nout_dir=" + out() + "\nout_prefix=run\n");
        return param;
    }

    test::LogCapture logs;
    test::TempDir dir;
};

// 100 hexahedra and 20 wedges: two groups of 8 sub-volumes, converted in a
// child process whose totals reach the summary.
TEST_F(Summary, VtkGroupsConvertedInAChildAreCounted) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    test::hex_wedge_grid(100, 20, true).write(dir.file("mesh.vtk"));
    const std::string param = write_param("vtk_file=mesh.vtk\nstart_step=0\nend_step=0\nn_layer=1\n");
    const Shown s = run_shown(param);
    ASSERT_EQ(s.status, 0) << logs.err();
    const Written w = count_output(out());
    // The wedges fill the far end only: sub-volumes of low x hold none.
    EXPECT_EQ(w.elements, 120);
    EXPECT_EQ(w.subvolumes, 16);
    EXPECT_GT(w.empty, 0);
    EXPECT_EQ(s.summaries, 1);
    EXPECT_EQ(s.summary, expected_summary(param, w, "index files " + out() + "/07-run.svi, " + out() + "/06-run.svi"));
}

// Four cell types on one cube: four groups, named by their pattern.
TEST_F(Summary, ManyGroupsAreNamedByTheirPattern) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    test::VtkFile f("UNSTRUCTURED_GRID", false);
    f.line("POINTS 8 float").floats(test::lattice_points(2, 2, 2));
    f.line("CELLS 4 27").ints({8, 0, 1, 3, 2, 4, 5, 7, 6, 4, 0, 1, 2, 4, 6, 0, 1, 2, 4, 5, 6, 5, 0, 1, 3, 2, 4});
    f.line("CELL_TYPES 4").ints({12, 10, 13, 14});
    f.line("POINT_DATA 8").line("SCALARS s float 1").line("LOOKUP_TABLE default").floats({0, 1, 2, 3, 4, 5, 6, 7});
    f.write(dir.file("cube.vtk"));
    const std::string param = write_param("vtk_file=cube.vtk\nstart_step=0\nend_step=0\nn_layer=0\n");
    const Shown s = run_shown(param);
    ASSERT_EQ(s.status, 0) << logs.err();
    const Written w = count_output(out());
    EXPECT_EQ(w.elements, 4);
    EXPECT_EQ(w.subvolumes, 4);
    EXPECT_EQ(s.summary, expected_summary(param, w, "index files " + out() + "/*-run.svi (4)"));
}

// A tetrahedron and a hexahedron over three steps: the split files the run
// writes and removes on the way are not among its output.
TEST_F(Summary, UcdElementTypeGroupsAreCounted) {
    for (int step = 1; step <= 3; ++step) {
        test::UcdFileDef d;
        d.coords = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1},
                    {1, 1, 1}, {0, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}};
        d.elem_types = {4, 7};
        d.connections = {2, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8};
        d.step_no = step;
        d.node.components = {{"p", "Pa", 1, 0, 0.0f}};
        for (int n = 1; n <= 11; ++n) d.node.rows.push_back({static_cast<float>(10 * n + step)});
        test::write_ucdbin(dir.file("mesh_0000" + std::to_string(step) + ".inp"), d);
    }
    const std::string param =
        write_param("in_prefix=mesh_\nin_suffix=.inp\nstart_step=1\nend_step=3\nn_layer=1\nmulti_element_type=1\n");
    const Shown s = run_shown(param);
    ASSERT_EQ(s.status, 0) << logs.err();
    const Written w = count_output(out());
    // 4 and 8 nodes; per group 8 sub-volumes, 7 of them empty; per group 16
    // geometry files, 3 x 16 value files and documents, and the index file.
    EXPECT_EQ(w.nodes, 12);
    EXPECT_EQ(w.subvolumes, 16);
    EXPECT_EQ(w.empty, 14);
    EXPECT_EQ(w.files, 2 * (16 + 48 + 1));
    EXPECT_EQ(s.summaries, 1);
    EXPECT_EQ(s.summary, expected_summary(param, w, "index files " + out() + "/04-run.svi, " + out() + "/07-run.svi"));
}

// A failed run ends without a summary.
TEST_F(Summary, FailedRunShowsNoSummary) {
    const std::string param = write_param("in_prefix=none_\nin_suffix=.inp\nstart_step=1\nend_step=1\n");
    ::testing::internal::CaptureStderr();
    const Shown s = run_shown(param);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.summaries, 0);
}

}  // namespace
}  // namespace ruvo
