// Whole runs of the program on malformed input: broken parameter files, STL
// files and UCD binary files. Each case gives its own error-file text and the
// documented exit status, and leaves what an earlier run wrote untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "driver/filter_convert.h"
#include "driver/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int run_program(const std::string& param_path) {
    State st;
    std::string prog = "ruvo_filter", arg = param_path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

// Input files in `in`, output in `out`; the output directory already holds
// an index file of an earlier run, which a failing run must leave alone.
class MalformedInput : public ::testing::Test {
protected:
    static constexpr const char* kEarlier = "index file of an earlier run\n";

    test::LogCapture logs;
    test::TempDir in;
    test::TempDir out;

    void SetUp() override { test::write_text(out.file("m.svi"), kEarlier); }

    // Runs the program on a parameter file of `settings` plus the output
    // settings; returns the exit status.
    int run(const std::string& settings) {
        const std::string param = in.file("run.param");
        test::write_text(param, settings + "out_dir=" + out.path() + "\nout_prefix=m\nn_layer=1\n");
        return run_program(param);
    }

    void expect_earlier_output_intact() {
        EXPECT_EQ(files_in(out.path()), std::vector<std::string>{"m.svi"});
        EXPECT_EQ(test::read_text(out.file("m.svi")), kEarlier);
    }
};

// ---------------------------------------------------------------- parameter file

struct ParamCase {
    const char* name;
    std::string text;
    std::string err;
};

class MalformedParam : public MalformedInput, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(MalformedParam, StopsWithStatusMinusOne) {
    const ParamCase& c = GetParam();
    EXPECT_EQ(run(c.text), -1);
    EXPECT_EQ(logs.err(), c.err);
    expect_earlier_output_intact();
}

// A line of 600 characters is read as a piece of 511 characters and a piece
// of 89; the second is a line of its own even when the first is a comment.
std::string long_comment_then(const std::string& tail) { return "#" + std::string(510, 'c') + tail; }

const std::string kFormatError = " read_filter_param error.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedParam,
    ::testing::Values(
        ParamCase{"FormatWithText", "format=%s\n", " invalid format : %s\n" + kFormatError},
        ParamCase{"FormatWithCount", "format=%n\n", " invalid format : %n\n" + kFormatError},
        ParamCase{"FormatWithTwoConversions", "format=%d%05d\n", " invalid format : %d%05d\n" + kFormatError},
        ParamCase{"FormatWithLengthModifier", "format=%ld\n", " invalid format : %ld\n" + kFormatError},
        ParamCase{"FormatWithStarWidth", "format=%*d\n", " invalid format : %*d\n" + kFormatError},
        ParamCase{"FormatWithoutConversion", "format=step%%\n", " invalid format : step%%\n" + kFormatError},
        ParamCase{"FormatCutAfterPercent", "format=%0\n", " invalid format : %0\n" + kFormatError},
        // The tail of a long comment line is a setting of its own.
        ParamCase{"TailOfLongCommentLine", "end_step=1\n" + long_comment_then("start_step=9\n") + "\n",
                  " The laege and small relation is wrong.\n" + kFormatError},
        // A format value cut at the end of the first piece keeps its text up
        // to there; the rest of the line is ignored.
        ParamCase{"LongFormatLine", "format=" + std::string(504, 'f') + "%d\n",
                  " invalid format : " + std::string(504, 'f') + "\n" + kFormatError}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// The step range is checked before the format, and both after the echo.
TEST_F(MalformedInput, StepRangeIsReportedBeforeTheFormat) {
    EXPECT_EQ(run("start_step=3\nend_step=2\nformat=%s\n"), -1);
    EXPECT_EQ(logs.err(), " The laege and small relation is wrong.\n" + kFormatError);
    EXPECT_NE(logs.log().find(" param->blocksize        : 1024000\n"), std::string::npos);
    expect_earlier_output_intact();
}

// A 600-character path value keeps its first 496 characters (the line's
// first piece) and the open failure quotes it whole.
TEST_F(MalformedInput, LongPathIsQuotedWhole) {
    const std::string name(585, 'n');
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_ascii_file=" + name + "\nstart_step=1\nend_step=1\n"), 0);
    const std::string path = in.path() + "/" + name.substr(0, 511 - 15);
    EXPECT_EQ(logs.err(), " ERROR: Can't open the STL ASCII input file: " + path +
                              "\n ERROR: The stl_ascii_read function did not execute correctly:0   .\n"
                              " stl_ascii_read_geom error in filter_convert .\n");
    expect_earlier_output_intact();
}

// ---------------------------------------------------------------- STL

std::vector<unsigned char> stl_binary(int32_t count, int facets) {
    Bytes b;
    b.text("malformed binary STL", 80).i32(count);
    for (int f = 0; f < facets; ++f) {
        b.f32(0).f32(0).f32(1);
        for (int v = 0; v < 9; ++v) b.f32(static_cast<float>(f + v));
        b.u8(0).u8(0);
    }
    return b.bytes();
}

std::vector<unsigned char> cut(std::vector<unsigned char> bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

struct StlCase {
    const char* name;
    bool binary;
    std::vector<unsigned char> file;
    std::string err;  // "@" stands for the input path
};

std::vector<unsigned char> text_bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string replace_path(std::string text, const std::string& path) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
        text.replace(at, 1, path);
    return text;
}

class MalformedStl : public MalformedInput, public ::testing::WithParamInterface<StlCase> {};

TEST_P(MalformedStl, StopsAfterTheReaderWithStatusZero) {
    const StlCase& c = GetParam();
    test::write_bytes(in.file("in.stl"), c.file);
    EXPECT_EQ(run("in_dir=" + in.path() + "\n" + (c.binary ? "stl_bin_file" : "stl_ascii_file") +
                  "=in.stl\nstart_step=1\nend_step=1\n"),
              0);
    EXPECT_EQ(logs.err(), replace_path(c.err, in.file("in.stl")));
    expect_earlier_output_intact();
}

const std::string kBinStage = " stl_bin_read_geom error in filter_convert .\n";
const std::string kAsciiStage = " stl_ascii_read_geom error in filter_convert .\n";
std::string ascii_failure(int p) {
    return " ERROR: The stl_ascii_read function did not execute correctly:" + std::to_string(p) + "   .\n" +
           kAsciiStage;
}

const std::string kFacet =
    "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedStl,
    ::testing::Values(
        StlCase{"BinaryCountBeyondFile", true, stl_binary(3, 2), " unexpected end of file : @\n" + kBinStage},
        StlCase{"BinaryCountInt32Max", true, stl_binary(kInt32Max, 1), " unexpected end of file : @\n" + kBinStage},
        StlCase{"BinaryCountMinusOne", true, stl_binary(-1, 1), " invalid count -1 in @.\n" + kBinStage},
        StlCase{"BinaryCountInt32Min", true, stl_binary(std::numeric_limits<int32_t>::min(), 0),
                " invalid count -2147483648 in @.\n" + kBinStage},
        StlCase{"BinaryCutInsideLastFacet", true, cut(stl_binary(2, 2), 84 + 2 * 50 - 1),
                " unexpected end of file : @\n" + kBinStage},
        StlCase{"BinaryCutInsideCount", true, cut(stl_binary(0, 0), 83), " unexpected end of file : @\n" + kBinStage},
        StlCase{"BinaryEmptyFile", true, {}, " unexpected end of file : @\n" + kBinStage},
        StlCase{"AsciiFacetOfTwoVertices", false,
                text_bytes("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n"
                           "endfacet\nendsolid s\n"),
                " Facet 1 does not have three vertices\n" + ascii_failure(0)},
        StlCase{"AsciiFacetOfFourVertices", false,
                text_bytes("solid s\n" + kFacet +
                           "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\n"
                           "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n"),
                " Facet 2 does not have three vertices\n" + ascii_failure(9)},
        StlCase{"AsciiFacetWithoutVertices", false, text_bytes("solid s\nfacet normal 0 0 1\nendfacet\n"),
                " Facet 1 does not have three vertices\n" + ascii_failure(0)},
        StlCase{"AsciiEndOfFileInsideFacet", false,
                text_bytes("solid s\n" + kFacet + "facet normal 0 0 1\nouter loop\nvertex 0 0 0\n"),
                " Unexpected end of file\n" + ascii_failure(9)},
        StlCase{"AsciiEndsolidInsideFacet", false,
                text_bytes("solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nendsolid s\n"),
                " Unexpected 'endsolid'\n" + ascii_failure(0)},
        StlCase{"AsciiLineWithoutKeyword", false, text_bytes("solid s\n" + kFacet + "garbage\n"),
                ascii_failure(9)}),
    [](const ::testing::TestParamInfo<StlCase>& info) { return std::string(info.param.name); });

// A bad top-level line is shown in the log without its line end.
TEST_F(MalformedInput, BadStlLineIsShownInTheLog) {
    test::write_text(in.file("in.stl"), "solid s\n  not a keyword\r\n");
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_ascii_file=in.stl\nstart_step=1\nend_step=1\n"), 0);
    EXPECT_NE(logs.log().find(" Bad STL command in facet    not a keyword.\n"), std::string::npos);
    EXPECT_EQ(logs.err(), ascii_failure(0));
    expect_earlier_output_intact();
}

// A binary file of count 0 is an empty surface, not an error, whatever
// follows the count.
TEST_F(MalformedInput, BinaryStlOfCountZeroConverts) {
    std::vector<unsigned char> file = stl_binary(0, 0);
    file.insert(file.end(), 49, 0xff);
    test::write_bytes(in.file("in.stl"), file);
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_bin_file=in.stl\nstart_step=1\nend_step=1\n"), 0);
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    const auto svi = test::read_bytes(out.file("m.svi"));
    ASSERT_GE(svi.size(), 12u);
    EXPECT_EQ(test::le_i32(svi, 0), 0);
    EXPECT_EQ(test::le_i32(svi, 4), 0);
    EXPECT_EQ(test::le_i32(svi, 8), 2);
}

}  // namespace
}  // namespace ruvo
