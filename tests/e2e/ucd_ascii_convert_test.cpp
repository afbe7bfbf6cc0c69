// Whole conversions of UCD ASCII multi-step files: the bundled example against
// the UCD binary one, the three cycle types, start steps above 1 and a
// missing step line.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;

// Checks conversions of multi-step UCD ASCII files by running ruvo_main in this process and
// comparing what it leaves on disk. One test compares the bundled ASCII example with its binary
// twin byte by byte. The others build small input files from geometry_block and data_block, whose
// numbers encode step, node and element, so that expected_values can compute the output
// independently. The failure cases compare the whole error text and look at which steps still got
// a value file.
int run_conversion(const std::string& param_path) {
    State st;
    std::string prog = "ruvo_filter";
    std::string arg = param_path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

TEST(UcdAsciiExample, ConvertsToTheFilesOfTheBinaryExample) {
    // Both examples hold the same data set; the ASCII reals are printed so
    // that they read back as the binary floats.
    TempDir dir;
    LogCapture logs;
    const std::string src = RUVO_SOURCE_DIR;
    // Both runs use the same out_prefix, so they need separate directories; equal file names can
    // then be paired below.
    fs::create_directories(dir.file("bin"));
    fs::create_directories(dir.file("asc"));
    test::write_text(dir.file("bin.param"), "in_dir=" + src + "/examples/ucd\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" +
                                                dir.file("bin") + "\nout_prefix=mesh\nstart_step=1\nend_step=3\nn_layer=1\n");
    test::write_text(dir.file("asc.param"), "in_dir=" + src + "/examples/ucd_ascii\nucd_inp=mesh.inp\nout_dir=" +
                                                dir.file("asc") + "\nout_prefix=mesh\nstart_step=1\nend_step=3\nn_layer=1\n");
    ASSERT_EQ(run_conversion(dir.file("bin.param")), 0);
    ASSERT_EQ(run_conversion(dir.file("asc.param")), 0) << logs.err();
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir.file("bin"))) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(test::read_bytes(dir.file("asc/" + name)), test::read_bytes(e.path().string())) << name;
        ++files;
    }
    // The loop walks the binary run's files only, so an extra file of the ASCII run would show up
    // just in this count. A default directory_iterator is the end of the range.
    EXPECT_EQ(files, static_cast<std::size_t>(std::distance(fs::directory_iterator(dir.file("asc")), {})));
    // Keeps the comparison from passing on an almost empty output directory.
    EXPECT_GT(files, 8u);
    const std::string log = logs.log();
    EXPECT_NE(log.find("||   read ucd ascii data start.\n"), std::string::npos);
    EXPECT_NE(log.find("||   read ucd ascii data  end.\n"), std::string::npos);
}

// A small multi-step file: two tetrahedra over five nodes, one node scalar
// and one element scalar; at step s node i (0-based) has s * 10 + i and
// element e has s * 100 + e.
std::string geometry_block() {
    // The first line gives the node and element counts. Nodes 2, 3 and 4 belong to both
    // tetrahedra, node 1 only to the first and node 5 only to the second, which expected_values
    // relies on.
    return "5 2\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 1\n1 1 tet 1 2 3 4\n2 1 tet 2 3 4 5\n";
}
// The leading "1 1" announces one node value and one element value. Numbers in the file start at
// 1: for s = 2, node 1 has 20, node 5 has 24, and elements 1 and 2 have 200 and 201.
std::string data_block(int s) {
    std::string t = "1 1\n1 1\nt,K\n";
    for (int i = 0; i < 5; ++i) t += std::to_string(i + 1) + "\t" + std::to_string(s * 10 + i) + "\n";
    return t + "1 1\np,Pa\n1 " + std::to_string(s * 100) + "\n2 " + std::to_string(s * 100 + 1) + "\n";
}

// Node values of step s as the converter gives them: the node scalar, then
// the element scalar averaged over the node's elements.
std::vector<float> expected_values(int s) {
    // For s = 2 the result is 20, 21, 22, 23, 24, then 200, 200.5, 200.5, 200.5, 201. The average
    // is taken in double and narrowed once, because the test compares floats exactly.
    std::vector<float> v;
    const float a = static_cast<float>(s * 100), b = static_cast<float>(s * 100 + 1);
    const float both = static_cast<float>((double{a} + double{b}) / 2);
    const float elem[5] = {a, both, both, both, b};
    // Layout 2 writes every kind of a sub-volume as one run.
    for (int i = 0; i < 5; ++i) v.push_back(static_cast<float>(s * 10 + i));
    for (float e : elem) v.push_back(e);
    return v;
}

// The name in what labels the case in listings and becomes the test's suffix; cycle is the word
// written to the input file. Both start and end are converted.
struct CycleCase {
    const char* what;
    const char* cycle;
    std::vector<int> geometry_in;  // steps whose block holds the geometry
    int start, end;
};
void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.what; }

class CycleType : public ::testing::TestWithParam<CycleCase> {};

TEST_P(CycleType, ConvertsEveryStep) {
    const CycleCase& c = GetParam();
    TempDir dir;
    LogCapture logs;
    // Comment lines and a blank line surround the step count, so the reader has to skip them
    // before the count as well as between it and the cycle type.
    std::string text = "# comment before the count\n3\n\n#\n" + std::string(c.cycle) + "\n";
    for (int s = 1; s <= 3; ++s) {
        text += "# block\nstep" + std::to_string(s) + " # time " + std::to_string(s) + "\n";
        // Blocks of steps that are not listed hold data only, so the converter has to take the
        // mesh from another block.
        for (int g : c.geometry_in)
            if (g == s) text += geometry_block();
        text += data_block(s);
    }
    // The input file has three steps even when the conversion starts at step 2, so the reader has
    // to pass over the first block.
    test::write_text(dir.file("run.inp"), text);
    test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nucd_inp=run.inp\nout_dir=" + dir.path() +
                                                "\nout_prefix=o\nstart_step=" + std::to_string(c.start) +
                                                "\nend_step=" + std::to_string(c.end) + "\nn_layer=0\nfile_type=2\n");
    ASSERT_EQ(run_conversion(dir.file("run.param")), 0) << logs.err();
    EXPECT_EQ(logs.err(), "");
    for (int s = c.start; s <= c.end; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "/o_%05d_value.dat", s);
        const auto bytes = test::read_bytes(dir.path() + name);
        const std::vector<float> want = expected_values(s);
        // With n_layer=0 the mesh stays one sub-volume, so the file is a single run of 5 node
        // values and 5 averaged element values: 40 bytes.
        ASSERT_EQ(bytes.size(), 4 * want.size()) << name;
        for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(test::le_f32(bytes, 4 * k), want[k]) << name << " " << k;
    }
}

// Starting at step 2, the "data" case has the geometry in block 2 as well, while the "geom" case
// has it in block 1 only and still has to convert.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CycleType,
    ::testing::Values(CycleCase{"data_geom", "data_geom", {1, 2, 3}, 1, 3}, CycleCase{"data", "data", {1}, 1, 3},
                      CycleCase{"data from step 2", "data", {1, 2}, 2, 3},
                      CycleCase{"geom from step 2", "geom", {1}, 2, 3}),
    [](const auto& info) {
        std::string n;
        // Test names may not hold spaces, so "data from step 2" becomes data_from_step_2. The cast
        // is needed because isalnum is undefined for negative char values.
        for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// The file's only block is labelled step10, yet step 1 is found there because "step1" is the
// beginning of that label. This pins the behaviour: an exact match would find no step 1.
TEST(UcdAsciiConversion, SubstringSearchTakesStep10ForStep1) {
    TempDir dir;
    LogCapture logs;
    test::write_text(dir.file("run.inp"), "1\ndata\nstep10\n" + geometry_block() + data_block(1));
    test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nucd_inp=run.inp\nout_dir=" + dir.path() +
                                                "\nout_prefix=o\nstart_step=1\nend_step=1\nn_layer=0\nfile_type=2\n");
    ASSERT_EQ(run_conversion(dir.file("run.param")), 0) << logs.err();
    EXPECT_TRUE(test::file_exists(dir.file("o_00001_value.dat")));
}

TEST(UcdAsciiConversion, FailuresKeepEarlierStepsAndNameTheStage) {
    struct Case {
        const char* what;
        std::string text;
        // The last step whose value file must exist; 0 when the conversion stops before writing
        // any.
        int last_written;
        std::string error;  // "%s" stands for the file's path
    };
    const std::string head = "3\ndata_geom\n";
    const std::string ok1 = "step1\n" + geometry_block() + data_block(1);
    const Case cases[] = {
        {"missing step line", head + ok1 + "step2\n" + geometry_block() + data_block(2), 2,
         "step 3 not found in %s.\n read_ucdbin_data error.\n"},
        {"no step 1", head + "step2\n" + geometry_block() + data_block(2), 0,
         "step 1 not found in %s.\n read_ucdbin_geom error.\n"},
        {"other geometry at step 2", head + ok1 + "step2\n4 2\n", 1,
         "geometry of step 2 does not match the mesh in %s.\n read_ucdbin_data error.\n"},
        {"other data at step 2", head + ok1 + "step2\n" + geometry_block() + "2 0\n", 1,
         "data of step 2 does not match the data read with the geometry in %s.\n read_ucdbin_data error.\n"},
        {"broken geometry", head + "step1\n2 0\n1 0 0\n2 0 0 0\n", 0,
         "invalid node line (line 5) in %s.\n read_ucdbin_geom error.\n"},
    };
    for (const Case& c : cases) {
        // New directories and logs for each case, so that value files and messages of the previous
        // one cannot be counted here.
        TempDir dir;
        LogCapture logs;
        test::write_text(dir.file("run.inp"), c.text);
        test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nucd_inp=run.inp\nout_dir=" + dir.path() +
                                                    "\nout_prefix=o\nstart_step=1\nend_step=3\nn_layer=0\nfile_type=2\n");
        EXPECT_EQ(run_conversion(dir.file("run.param")), 1) << c.what;
        std::string want = c.error;
        // Each error text has to hold "%s", since replace throws when find returns npos.
        want.replace(want.find("%s"), 2, dir.file("run.inp"));
        EXPECT_EQ(logs.err(), " " + want) << c.what;
        for (int s = 1; s <= 3; ++s) {
            char name[64];
            std::snprintf(name, sizeof name, "o_%05d_value.dat", s);
            // Checked in both directions: earlier steps keep their files, and the failing step and
            // those after it leave none.
            EXPECT_EQ(test::file_exists(dir.file(name)), s <= c.last_written) << c.what << " " << name;
        }
    }
}

}  // namespace
}  // namespace ruvo
