// Conversions with several thread counts: every output file, the log and
// error files, the program's standard streams and its status must be the
// same bytes as with one thread, whatever the input format, layout,
// component selection, or where a conversion fails. The program runs as a
// subprocess with OMP_NUM_THREADS set, each thread count in a directory of
// its own with the same relative paths.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "input/plot3d/plot3d_fixture.h"
#include "input/vtk/vtk_files.h"
#include "core/log.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;

// Writes the input files of a case into `input` (an absolute directory) and
// returns the parameter text without out_dir.
using InputMaker = std::function<std::string(const std::string& input)>;

struct ThreadCase {
    std::string name;
    InputMaker make;
    std::string extra;                 // parameter lines appended
    std::vector<std::string> blocked;  // output names made directories first
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

std::string source_path(const std::string& rel) { return std::string(RUVO_SOURCE_DIR) + "/" + rel; }

// A bundled example; its relative in_dir resolves through the examples link.
InputMaker example(const std::string& param) {
    return [param](const std::string&) { return test::read_text(source_path(param)); };
}

// A block mesh of gen_ucd with n^3 cells.
InputMaker generated(int n, const std::string& options) {
    return [n, options](const std::string& input) {
        const std::string cmd = std::string("'") + RUVO_GEN_UCD_BIN + "' '" + input + "' m " + std::to_string(n) +
                                " " + options + " >/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        return test::read_text(input + "/m.param");
    };
}

// Three PLOT3D blocks with a solution and a function file per step.
std::string plot3d_input(const std::string& input) {
    const std::vector<test::BlockData> grid = {test::grid_block(5, 4, 3, 0), test::grid_block(3, 5, 4, 10),
                                               test::grid_block(4, 3, 3, 20)};
    const test::Encoding grid_enc{true, true, false}, sol_enc{false, false, true}, fun_enc{true, false, false};
    test::grid_file(grid_enc, grid).save(input + "/g.xyz");
    test::write_text(input + "/case.cfg", test::config_lines("coordinate", "g", "xyz", grid_enc) +
                                              test::config_lines("solution", "q", "q", sol_enc) +
                                              test::config_lines("function", "f", "fun", fun_enc));
    for (int t = 1; t <= 2; ++t) {
        std::vector<test::BlockData> q, f;
        for (const test::BlockData& g : grid) {
            q.push_back(test::value_block(g, 5, 100.0 * t));
            f.push_back(test::value_block(g, 2, 1000.0 * t));
        }
        const std::string number = string_printf("%06d", t);
        test::solution_file(sol_enc, q).save(input + "/q" + number + ".q");
        test::function_file(fun_enc, f).save(input + "/f" + number + ".fun");
    }
    return "in_dir=" + input + "\nout_prefix=case\nplot3d_config_file=case.cfg\nstart_step=1\nend_step=2\n";
}

// A VTK unstructured grid of hexahedra, one file per step.
std::string vtk_input(const std::string& input) {
    const int n = 6;  // points per axis
    const std::vector<float> pts = test::lattice_points(n, n, n);
    std::vector<int32_t> cells;
    const int c = n - 1;
    for (int k = 0; k < c; ++k)
        for (int j = 0; j < c; ++j)
            for (int i = 0; i < c; ++i) {
                const int g = i + n * j + n * n * k;
                cells.insert(cells.end(), {8, g, g + 1, g + n + 1, g + n, g + n * n, g + n * n + 1,
                                           g + n * n + n + 1, g + n * n + n});
            }
    for (int step = 1; step <= 2; ++step) {
        test::VtkFile f("UNSTRUCTURED_GRID", step == 2);
        std::vector<float> v(pts.size() / 3);
        for (std::size_t p = 0; p < v.size(); ++p) v[p] = static_cast<float>(p % 17) + 0.25f * step;
        f.line("POINTS " + std::to_string(pts.size() / 3) + " float").floats(pts);
        f.line("CELLS " + std::to_string(c * c * c) + " " + std::to_string(cells.size())).ints(cells);
        f.line("CELL_TYPES " + std::to_string(c * c * c)).ints(std::vector<int32_t>(c * c * c, 12));
        f.line("POINT_DATA " + std::to_string(v.size())).line("SCALARS s float 1").line("LOOKUP_TABLE default");
        f.floats(v);
        f.write(input + "/flow_00000" + std::to_string(step) + ".vtk");
    }
    return "in_dir=" + input + "\nout_prefix=run\nvtk_in_prefix=flow_\nvtk_in_suffix=vtk\nstart_step=1\nend_step=2\n";
}

struct RunResult {
    int status = -1;
    std::map<std::string, std::vector<unsigned char>> files;  // relative path -> bytes
};

// Every regular file under root/dir, and every directory as an empty entry,
// so that a file or directory left over by one run but not another shows.
void collect(const std::string& root, const std::string& dir, RunResult& r) {
    for (const auto& e : fs::recursive_directory_iterator(root + "/" + dir)) {
        const std::string rel = fs::relative(e.path(), root).string();
        if (e.is_directory())
            r.files[rel + "/"] = {};
        else
            r.files[rel] = test::read_bytes(e.path().string());
    }
}

RunResult run_with_threads(const ThreadCase& c, const std::string& param_text, const std::string& root,
                           int threads) {
    fs::create_directories(root + "/out");
    fs::create_directories(root + "/logs");
    fs::create_directory_symlink(source_path("examples"), root + "/examples");
    for (const std::string& b : c.blocked) fs::create_directories(root + "/out/" + b);
    test::write_text(root + "/run.param", param_text + "out_dir=out\n" + c.extra);
    const std::string cmd = "cd '" + root + "' && OMP_NUM_THREADS=" + std::to_string(threads) +
                            " FILTER_LOGFILE=logs/run.log FILTER_ERRFILE=logs/run.err '" + RUVO_FILTER_BIN +
                            "' run.param >logs/stdout 2>logs/stderr";
    const int raw = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    collect(root, "out", r);
    collect(root, "logs", r);
    return r;
}

class ThreadCount : public ::testing::TestWithParam<ThreadCase> {};
class FailingThreadCount : public ThreadCount {};

void expect_same_as_one_thread(const ThreadCase& c) {
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    const std::string param_text = c.make(input);

    const RunResult serial = run_with_threads(c, param_text, dir.file("t1"), 1);
    ASSERT_TRUE(serial.files.count("logs/run.log.0000")) << "no log file";
    for (int threads : {2, 3, 8}) {
        const RunResult r = run_with_threads(c, param_text, dir.file("t" + std::to_string(threads)), threads);
        EXPECT_EQ(r.status, serial.status) << threads << " threads";
        for (const auto& [name, bytes] : serial.files) {
            const auto it = r.files.find(name);
            if (it == r.files.end()) {
                ADD_FAILURE() << name << " missing with " << threads << " threads";
                continue;
            }
            EXPECT_TRUE(it->second == bytes) << name << " differs with " << threads << " threads";
        }
        for (const auto& entry : r.files)
            EXPECT_TRUE(serial.files.count(entry.first)) << entry.first << " only with " << threads << " threads";
    }
}

TEST_P(ThreadCount, EveryFileIsTheBytesOfOneThread) { expect_same_as_one_thread(GetParam()); }

TEST_P(FailingThreadCount, EveryFileIsTheBytesOfOneThread) { expect_same_as_one_thread(GetParam()); }

// The failing cases must really fail, or they would test nothing: the error
// file of one thread names the failure.
TEST_P(FailingThreadCount, FailsWithOneThread) {
    const ThreadCase& c = GetParam();
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    const RunResult serial = run_with_threads(c, c.make(input), dir.file("t1"), 1);
    const auto err = serial.files.find("logs/run.err.0000");
    ASSERT_NE(err, serial.files.end());
    EXPECT_FALSE(err->second.empty());
}

const std::vector<ThreadCase> kCases = {
    {"ucd", example("examples/ucd/example.param"), "", {}},
    {"ucd_ascii", example("examples/ucd_ascii/example.param"), "", {}},
    {"ucd_classic", example("examples/ucd_classic/example.param"), "", {}},
    {"stl_ascii", example("examples/stl/example_ascii.param"), "n_layer=2\n", {}},
    {"stl_bin_layout1", example("examples/stl/example_bin.param"), "file_type=1\nfile_number=0\nn_layer=2\n", {}},
    {"mixed", example("examples/mixed/example.param"), "", {}},
    {"mixed_layout2", example("examples/mixed/example.param"), "file_type=2\n", {}},
    {"fld", example("examples/fld/example.param"), "n_layer=2\n", {}},
    {"fld_layout1", example("examples/fld/example.param"), "file_type=1\nfile_number=5\nn_layer=2\n", {}},
    {"ucd_layout1", example("examples/ucd/example.param"), "file_type=1\nfile_number=3\n", {}},
    {"ucd_layout2", example("examples/ucd/example.param"), "file_type=2\n", {}},
    {"ucd_component_vector", example("examples/ucd/example.param"), "component=1\n", {}},
    {"ucd_component_layout2", example("examples/ucd/example.param"), "component=2\nfile_type=2\n", {}},
    {"hex_depth2", generated(20, ""), "n_layer=2\n", {}},
    {"hex_depth2_layout1", generated(20, ""), "n_layer=2\nfile_type=1\nfile_number=7\n", {}},
    {"hex_depth2_layout2", generated(20, "--elem"), "n_layer=2\nfile_type=2\n", {}},
    // One container per sub-volume: the containers are written by tasks.
    {"hex_depth2_containers", generated(12, "--steps 2"), "n_layer=2\nfile_type=1\nfile_number=0\n", {}},
    {"hex_depth3_component", generated(16, ""), "n_layer=3\ncomponent=1\n", {}},
    {"tet_depth2_element_values", generated(8, "--tet --elem"), "n_layer=2\n", {}},
    {"mixed_types_generated", generated(8, "--mixed"), "n_layer=2\nmulti_element_type=1\n", {}},
    {"ucd_ascii_generated", generated(10, "--ascii"), "n_layer=2\n", {}},
    {"plot3d", plot3d_input, "n_layer=1\n", {}},
    {"vtk", vtk_input, "n_layer=2\n", {}},
};

const std::vector<ThreadCase> kFailingCases = {
    // Step 4 has no input file: the step phase fails after three steps.
    {"missing_step", example("examples/ucd/example.param"), "end_step=4\n", {}},
    {"missing_step_generated", generated(12, "--steps 2"), "n_layer=2\nend_step=3\n", {}},
    // A directory in the place of a file: the write of that sub-volume fails;
    // nothing after it in the serial order may be left on disk.
    {"geometry_write", generated(12, ""), "n_layer=2\n", {"m_0000023_0000064_connect.dat"}},
    {"value_write", generated(12, ""), "n_layer=2\n", {"m_00002_0000037_0000064_value.dat"}},
    {"value_write_layout1", generated(12, ""), "n_layer=2\nfile_type=1\nfile_number=0\n",
     {"m_0000041_0000064.dat"}},
};

std::string case_name(const ::testing::TestParamInfo<ThreadCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ThreadCount, ::testing::ValuesIn(kCases), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, FailingThreadCount, ::testing::ValuesIn(kFailingCases), case_name);

}  // namespace
}  // namespace ruvo
