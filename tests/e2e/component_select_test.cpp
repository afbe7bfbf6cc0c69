// The parameter key `component` on whole conversions: on structured grids
// every kind is a scalar component of its own, so a selected component is its
// kind alone, and the converted set reads back as such; a component number
// the data set does not have ends the run before any output file, for single
// meshes, structured grids and data sets converted group by group.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/vtk/vtk_input.h"
#include "inspect/check.h"
#include "inspect/index_file.h"
#include "model/state.h"
#include "test_util.h"
#include "../input/vtk/vtk_files.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::LogCapture;
using test::TempDir;

// The grid of both structured inputs: 3 x 2 x 2 points, i fastest.
constexpr int kPoints = 12;

// Value of kind q at point n: kind 0 is the scalar, kinds 1..3 the vector.
float value_at(int n, int q) { return static_cast<float>(10 * n + q) + 0.5f; }

// The value file of one sub-volume holding every point in order: with kind
// q selected, the points' kind q; otherwise every kind's plane in turn.
std::vector<unsigned char> expected_values(int component) {
    Bytes b;
    for (int q = 0; q < 4; ++q) {
        if (component >= 0 && q != component) continue;
        for (int n = 0; n < kPoints; ++n) b.f32(value_at(n, q));
    }
    return b.bytes();
}

int run_param(const std::string& path) {
    State st;
    std::string prog = "ruvo_filter", arg = path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    ::testing::internal::CaptureStderr();
    const int rc = ruvo_main(st, 2, argv);
    ::testing::internal::GetCapturedStderr();
    return rc;
}

// Every file of a directory with its bytes.
std::map<std::string, std::vector<unsigned char>> files_of(const std::string& dir) {
    std::map<std::string, std::vector<unsigned char>> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename().string()] = test::read_bytes(e.path().string());
    return files;
}

class ComponentSelection : public ::testing::Test {
protected:
    // A uniform FLD field of a scalar and a 3-vector: veclen 4, one value
    // file per kind.
    std::string fld_input() {
        std::string fld = "ndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\nveclen=4\ndata=float\nfield=uniform\n"
                          "min_ext=0.0 0.0 0.0\nmax_ext=2.0 1.0 1.0\n";
        for (int q = 0; q < 4; ++q) {
            Bytes b;
            for (int n = 0; n < kPoints; ++n) b.f32(value_at(n, q));
            const std::string name = "v" + std::to_string(q) + ".bin";
            test::write_bytes(in.file(name), b.bytes());
            fld += "variable " + std::to_string(q + 1) + " file=" + name + " filetype=binary\n";
        }
        test::write_text(in.file("f.fld"), fld + "EOT\n");
        return "field_file=f.fld\n";
    }

    // The same grid and values as a VTK rectilinear grid: a point scalar,
    // then a point vector.
    std::string vtk_input() {
        test::VtkFile f("RECTILINEAR_GRID", false);
        f.line("DIMENSIONS 3 2 2");
        f.line("X_COORDINATES 3 float").floats({0, 1, 2});
        f.line("Y_COORDINATES 2 float").floats({0, 1});
        f.line("Z_COORDINATES 2 float").floats({0, 1});
        std::vector<float> s, v;
        for (int n = 0; n < kPoints; ++n) {
            s.push_back(value_at(n, 0));
            for (int q = 1; q < 4; ++q) v.push_back(value_at(n, q));
        }
        f.line("POINT_DATA 12").line("SCALARS s float 1").line("LOOKUP_TABLE default").floats(s);
        f.line("VECTORS v float").floats(v);
        f.write(in.file("grid.vtk"));
        return "vtk_file=grid.vtk\n";
    }

    // Converts into out_dir `out` (created) with the input lines and the
    // extra lines; one sub-volume and step 0 unless the extra lines say
    // otherwise.
    int convert(const std::string& input_lines, const std::string& extra, const std::string& out = "out") {
        fs::create_directories(in.file(out));
        const std::string param = in.file(out + ".param");
        test::write_text(param, input_lines + "in_dir=" + in.path() + "\nout_dir=" + in.file(out) +
                                    "\nout_prefix=case\nstart_step=0\nend_step=0\nn_layer=0\n" + extra);
        return run_param(param);
    }

    LogCapture logs;
    TempDir in;
};

// component=-1 writes every kind plane by plane; component=c kind c alone,
// one value per node, in a document of veclen 1; the index file keeps every
// kind's range. The set reads back with one value per node, node by node.
TEST_F(ComponentSelection, StructuredGridsWriteTheSelectedKindAlone) {
    const bool vtk = vtk_input_available();
    // VTK first: its conversions run in a child process, which must not be
    // forked after this process has started worker threads.
    for (const bool use_vtk : {true, false}) {
        if (use_vtk && !vtk) continue;
        const std::string input = use_vtk ? vtk_input() : fld_input();
        for (int component = -1; component < 4; ++component) {
            SCOPED_TRACE((use_vtk ? "vtk component " : "fld component ") + std::to_string(component));
            const std::string out = "out" + std::to_string(use_vtk) + std::to_string(component + 1);
            ASSERT_EQ(convert(input, "component=" + std::to_string(component) + "\n", out), 0) << logs.err();
            EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
            EXPECT_EQ(test::read_bytes(in.file(out + "/case_00000_0000001_0000001_value.dat")),
                      expected_values(component));
            const std::string doc = test::read_text(in.file(out + "/case_00000_0000001_0000001.kvsml"));
            EXPECT_NE(doc.find(std::string("<Value veclen=\"") + (component < 0 ? "4" : "1") + "\">"),
                      std::string::npos);

            inspect::IndexFile ix;
            std::string error;
            ASSERT_TRUE(inspect::read_index_file(in.file(out + "/case.svi"), ix, error)) << error;
            EXPECT_EQ(ix.nkinds, 4);
            for (int q = 0; q < 4; ++q) {
                EXPECT_EQ(ix.range_min(0, q), value_at(0, q)) << q;
                EXPECT_EQ(ix.range_max(0, q), value_at(kPoints - 1, q)) << q;
            }
            const inspect::CheckResult check = inspect::check_output_set(ix);
            for (const inspect::Problem& p : check.problems) ADD_FAILURE() << p.file << ": " << p.what;
            EXPECT_EQ(check.value_width, component < 0 ? 4 : 1);
            EXPECT_EQ(check.planar, component < 0);
        }
    }
}

// A structured grid is of one cell type whatever multi_element_type says.
TEST_F(ComponentSelection, StructuredGridIgnoresMultiElementType) {
    const std::string input = fld_input();
    ASSERT_EQ(convert(input, "n_layer=1\n", "single"), 0) << logs.err();
    ASSERT_EQ(convert(input, "n_layer=1\nmulti_element_type=1\n", "multi"), 0) << logs.err();
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    const auto single = files_of(in.file("single"));
    EXPECT_EQ(single.size(), 1u + 8 * 4);
    EXPECT_EQ(files_of(in.file("multi")), single);
}

struct Refusal {
    const char* what;
    int components;
};

// The refusal is the run's only error record, with exit status 1, and no
// output file exists; the mixed mesh is refused before its split files.
TEST_F(ComponentSelection, ComponentTheDataSetDoesNotHaveIsRefusedBeforeAnyFile) {
    const std::string examples = std::string(RUVO_SOURCE_DIR) + "/examples";
    // VTK first: its conversions run in a child process, which must not be
    // forked after this process has started worker threads.
    std::vector<std::pair<std::string, Refusal>> cases;
    if (vtk_input_available()) {
        cases.push_back({vtk_input(), {"VTK rectilinear", 4}});
        test::hex_wedge_grid(6, 2, false).write(in.file("mesh.vtk"));
        cases.push_back({"vtk_file=mesh.vtk\n", {"VTK cell-type groups", 4}});
    }
    cases.push_back({fld_input(), {"structured FLD", 4}});
    cases.push_back({"in_prefix=mesh_\nin_suffix=.inp\nstart_step=1\nend_step=3\n", {"UCD binary", 3}});
    cases.push_back(
        {"in_prefix=mixed_\nin_suffix=.inp\nstart_step=1\nend_step=2\nmulti_element_type=1\n", {"UCD split", 3}});
    // A surface carries no variables: it has no component to select.
    cases.push_back({"stl_ascii_file=sphere_ascii.stl\n", {"STL surface", 0}});
    for (const char* dir : {"/ucd", "/mixed", "/stl"})
        for (const auto& e : fs::directory_iterator(examples + dir))
            if (e.path().extension() != ".param") fs::copy_file(e.path(), in.file(e.path().filename().string()));
    int i = 0;
    for (const auto& [input, c] : cases) {
        for (int component : {c.components, c.components + 5}) {
            SCOPED_TRACE(std::string(c.what) + " component " + std::to_string(component));
            const std::string out = "refused" + std::to_string(i++);
            // The input's own step lines come after those of convert.
            EXPECT_EQ(convert("", input + "n_layer=1\ncomponent=" + std::to_string(component) + "\n", out), 1);
            EXPECT_EQ(logs.err(), " component " + std::to_string(component) +
                                      " is out of range: the data set has " + std::to_string(c.components) +
                                      " components.\n");
            EXPECT_TRUE(fs::is_empty(in.file(out)));
            fs::remove(logs.err_path());
        }
    }
}

}  // namespace
}  // namespace ruvo
