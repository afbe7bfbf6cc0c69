// Whole conversions of the bundled STL surfaces, ASCII and binary, in the
// three layouts.
#include <gtest/gtest.h>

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
using test::le_f32;
using test::le_i32;
using test::read_bytes;

// Runs the converter in this process on one sphere of 80 triangles, stored as ASCII and as binary
// STL, and checks the written files against sizes and counts that follow from the facet count.
// Each test writes a parameter file into a temporary directory and passes its path through convert
// to ruvo_main. It then reads back the index file, the separate data files of layout 2, or the
// error text held by LogCapture.
const std::string kStlDir = std::string(RUVO_SOURCE_DIR) + "/examples/stl";
constexpr int kFacets = 80;

// argv needs writable characters, so the arguments are local strings; the closing null pointer is
// not part of the count of 2. A new State for each call keeps conversions apart.
int convert(const std::string& param_path) {
    State st;
    std::string prog = "ruvo_filter", arg = param_path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

// The key is the parameter that names the input, so it has to match the format of the file.
struct StlCase {
    const char* key;
    const char* file;
    int file_type;
};

// The input and the layout in test listings instead of the bytes of the struct.
void PrintTo(const StlCase& c, std::ostream* os) { *os << c.file << " file_type=" << c.file_type; }

class StlConversion : public ::testing::TestWithParam<StlCase> {};

TEST_P(StlConversion, ConvertsWithAnEmptyErrorFile) {
    const StlCase& c = GetParam();
    test::LogCapture logs;
    test::TempDir out;
    const std::string param = out.file("run.param");
    test::write_text(param, std::string(c.key) + "=" + c.file + "\nin_dir=" + kStlDir + "\nout_dir=" + out.path() +
                                "\nout_prefix=s\nstart_step=1\nend_step=2\nn_layer=1\nfile_type=" +
                                std::to_string(c.file_type) + "\n");
    ASSERT_EQ(convert(param), 0);
    // Success means that the error file was not created at all, not just that it is empty.
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();

    const auto svi = read_bytes(out.file("s.svi"));
    // With n_layer=1 there are 8 sub-volumes: 60 + 256 + 16 = 332 bytes. This has to hold before
    // the reads at fixed offsets below.
    ASSERT_EQ(svi.size(), 60u + 32u * 8u + 8u * 2u * 1u);
    EXPECT_EQ(le_i32(svi, 0), 3 * kFacets);  // independent triangles
    EXPECT_EQ(le_i32(svi, 4), kFacets);
    EXPECT_EQ(le_i32(svi, 8), 2);
    EXPECT_EQ(le_i32(svi, 20), 1);
    int node_total = 0, elem_total = 0;
    for (std::size_t s = 0; s < 8; ++s) {
        // Node counts start at byte 60 and element counts at byte 92, 8 integers each. Only their
        // sums are checked, not how the triangles are spread.
        node_total += le_i32(svi, 60 + 4 * s);
        elem_total += le_i32(svi, 60 + 32 + 4 * s);
    }
    EXPECT_EQ(elem_total, kFacets);
    EXPECT_EQ(node_total, 3 * kFacets);  // no node is shared between triangles
    // Surfaces carry no variables: the ranges stay 0.
    for (std::size_t at = 60 + 32 * 8; at < svi.size(); at += 4) EXPECT_EQ(le_f32(svi, at), 0.0f);
    EXPECT_NE(logs.log().find("ENTER STL BRANCH.\n"), std::string::npos);

    if (c.file_type == 2) {
        // 240 nodes of three floats take 2880 bytes; 80 triangles of three node numbers take 960.
        EXPECT_EQ(fs::file_size(out.file("s_coord.dat")), 12u * 3 * kFacets);
        EXPECT_EQ(fs::file_size(out.file("s_connect.dat")), 4u * 3 * kFacets);
        const auto values = read_bytes(out.file("s_00002_value.dat"));
        ASSERT_EQ(values.size(), 4u * 3 * kFacets);
        // The value files hold the smallest positive normal float, not the 0 of the index file's
        // ranges.
        for (std::size_t at = 0; at < values.size(); at += 4) EXPECT_EQ(le_f32(values, at), 1.1754944e-38f);
    }
}

INSTANTIATE_TEST_SUITE_P(BundledSurfaces, StlConversion,
                         ::testing::Values(StlCase{"stl_ascii_file", "sphere_ascii.stl", 0},
                                           StlCase{"stl_ascii_file", "sphere_ascii.stl", 1},
                                           StlCase{"stl_ascii_file", "sphere_ascii.stl", 2},
                                           StlCase{"stl_bin_file", "sphere_bin.stl", 0},
                                           StlCase{"stl_bin_file", "sphere_bin.stl", 1},
                                           StlCase{"stl_bin_file", "sphere_bin.stl", 2}),
                         [](const ::testing::TestParamInfo<StlCase>& info) {
                             // Characters 4 to 6 of the key are "asc" or "bin", which gives unique
                             // names such as Ascii0 and Binary2.
                             return std::string(info.param.key).substr(4, 3) == "asc"
                                        ? "Ascii" + std::to_string(info.param.file_type)
                                        : "Binary" + std::to_string(info.param.file_type);
                         });

TEST(StlConversionFailure, MissingFileStopsWithTheStageLine) {
    test::LogCapture logs;
    test::TempDir out;
    const std::string param = out.file("run.param");
    test::write_text(param, "stl_bin_file=none.stl\nin_dir=" + out.path() + "\nout_dir=" + out.path() +
                                "\nstart_step=1\nend_step=1\n");
    ASSERT_EQ(convert(param), 1);
    // The reader's message with the full path comes first, then the stage that stopped.
    EXPECT_EQ(logs.err(), " Can't STL Binary input: " + out.file("none.stl") +
                              "\n stl_bin_read_geom error in filter_convert .\n");
}

}  // namespace
}  // namespace ruvo
