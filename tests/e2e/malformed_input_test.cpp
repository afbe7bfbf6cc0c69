// Whole runs of the program on malformed input: broken parameter files, STL
// files, UCD binary files and VTK files. Each case gives its own error-file text and the
// documented exit status, and leaves what an earlier run wrote untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "input/ucd_binary/ucdbin_fixture.h"
#include "input/vtk/vtk_input.h"
#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"
#include "../input/vtk/vtk_files.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::UcdFileBytes;
using test::UcdFileDef;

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

// The case name in test listings instead of the bytes of the struct.
void PrintTo(const ParamCase& c, std::ostream* os) { *os << c.name; }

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

const std::string kParamStage = " read_filter_param error.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedParam,
    ::testing::Values(
        ParamCase{"FormatWithText", "format=%s\n", " invalid format : %s\n" + kParamStage},
        ParamCase{"FormatWithCount", "format=%n\n", " invalid format : %n\n" + kParamStage},
        ParamCase{"FormatWithTwoConversions", "format=%d%05d\n", " invalid format : %d%05d\n" + kParamStage},
        ParamCase{"FormatWithLengthModifier", "format=%ld\n", " invalid format : %ld\n" + kParamStage},
        ParamCase{"FormatWithStarWidth", "format=%*d\n", " invalid format : %*d\n" + kParamStage},
        ParamCase{"FormatWithoutConversion", "format=step%%\n", " invalid format : step%%\n" + kParamStage},
        ParamCase{"FormatCutAfterPercent", "format=%0\n", " invalid format : %0\n" + kParamStage},
        // More steps than a 32-bit count holds.
        ParamCase{"StepRangeOfTwoToThe32", "start_step=-2147483648\nend_step=2147483647\n",
                  " The laege and small relation is wrong.\n" + kParamStage},
        ParamCase{"StepRangeOfTwoToThe31", "start_step=0\nend_step=2147483647\n",
                  " The laege and small relation is wrong.\n" + kParamStage},
        // The tail of a long comment line is a setting of its own.
        ParamCase{"TailOfLongCommentLine", "end_step=1\n" + long_comment_then("start_step=9\n") + "\n",
                  " The laege and small relation is wrong.\n" + kParamStage},
        // A format value cut at the end of the first piece keeps its text up
        // to there; the rest of the line is ignored.
        ParamCase{"LongFormatLine", "format=" + std::string(504, 'f') + "%d\n",
                  " invalid format : " + std::string(504, 'f') + "\n" + kParamStage}),
    [](const ::testing::TestParamInfo<ParamCase>& info) { return std::string(info.param.name); });

// The step range is checked before the format, and both after the echo.
TEST_F(MalformedInput, StepRangeIsReportedBeforeTheFormat) {
    EXPECT_EQ(run("start_step=3\nend_step=2\nformat=%s\n"), -1);
    EXPECT_EQ(logs.err(), " The laege and small relation is wrong.\n" + kParamStage);
    EXPECT_NE(logs.log().find(" param->blocksize        : 1024000\n"), std::string::npos);
    expect_earlier_output_intact();
}

// A 600-character path value keeps its first 496 characters (the line's
// first piece) and the open failure quotes it whole.
TEST_F(MalformedInput, LongPathIsQuotedWhole) {
    const std::string name(585, 'n');
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_ascii_file=" + name + "\nstart_step=1\nend_step=1\n"), 1);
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

void PrintTo(const StlCase& c, std::ostream* os) { *os << c.name; }

std::vector<unsigned char> text_bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

std::string replace_path(std::string text, const std::string& path) {
    for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + path.size()))
        text.replace(at, 1, path);
    return text;
}

class MalformedStl : public MalformedInput, public ::testing::WithParamInterface<StlCase> {};

TEST_P(MalformedStl, StopsAfterTheReaderWithStatusOne) {
    const StlCase& c = GetParam();
    test::write_bytes(in.file("in.stl"), c.file);
    EXPECT_EQ(run("in_dir=" + in.path() + "\n" + (c.binary ? "stl_bin_file" : "stl_ascii_file") +
                  "=in.stl\nstart_step=1\nend_step=1\n"),
              1);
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
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_ascii_file=in.stl\nstart_step=1\nend_step=1\n"), 1);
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

// A surface without facets is still a surface of triangles: the KVSML
// documents say so, as the index file's type word does.
TEST_F(MalformedInput, StlWithoutFacetsIsDescribedAsTriangles) {
    test::write_text(in.file("in.stl"), "solid empty\nendsolid empty\n");
    EXPECT_EQ(run("in_dir=" + in.path() + "\nstl_ascii_file=in.stl\nstart_step=1\nend_step=1\n"), 0);
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    for (int s = 1; s <= 8; ++s) {
        const std::string doc = test::read_text(out.file("m_00001_000000" + std::to_string(s) + "_0000008.kvsml"));
        EXPECT_NE(doc.find("<UnstructuredVolumeObject cell_type=\"triangle\">"), std::string::npos) << s;
    }
}


// ---------------------------------------------------------------- UCD binary

// Two tetrahedra sharing a face, a node scalar and an element scalar, both of
// data type 1 unless the test asks for others.
UcdFileDef two_tets(bool framed, int32_t node_dt = 1, int32_t elem_dt = 1) {
    UcdFileDef s;
    s.framed = framed;
    s.coords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    s.elem_types = {4, 4};
    s.connections = {1, 2, 3, 4, 2, 3, 4, 5};
    s.node.datatype = node_dt;
    s.node.components = {{"p", "Pa", 1, 0, 0.0f}};
    s.node.rows = {{1}, {2}, {3}, {4}, {5}};
    s.node.listings = {{{1, 5}, {{1}, {5}}}};
    s.elem.datatype = elem_dt;
    s.elem.components = {{"d", "kg", 1, 0, 0.0f}};
    s.elem.rows = {{10}, {20}};
    s.elem.listings = {{{1, 2}, {{10}, {20}}}};
    return s;
}

std::string ucd_settings(const std::string& in_dir, int end_step) {
    return "in_dir=" + in_dir + "\nin_prefix=mesh_\nin_suffix=.inp\nstart_step=1\nend_step=" +
           std::to_string(end_step) + "\n";
}

const std::string kGeomStage = " read_ucdbin_geom error.\n";
const std::string kEof = " unexpected end of file : @\n";

class MalformedUcd : public MalformedInput {
protected:
    std::string geometry_path() const { return in.file("mesh_00001.inp"); }

    // Converts step 1 from the bytes and returns the exit status.
    int run_geometry(const std::vector<unsigned char>& bytes) {
        test::write_bytes(geometry_path(), bytes);
        return run(ucd_settings(in.path(), 1));
    }

    void expect_geometry_failure(const std::vector<unsigned char>& bytes, const std::string& err,
                                 const std::string& what) {
        EXPECT_EQ(run_geometry(bytes), 1) << what;
        EXPECT_EQ(logs.err(), replace_path(err, geometry_path())) << what;
        expect_earlier_output_intact();
        std::filesystem::remove(logs.err_path());
    }
};

// A file cut at the start of any record, or right after a record's leading
// marker, lacks data its counts promise.
TEST_F(MalformedUcd, FileCutAtEverySectionBoundary) {
    for (const bool framed : {false, true}) {
        for (const auto& [node_dt, elem_dt] : {std::pair{1, 2}, std::pair{3, 4}}) {
            const UcdFileBytes f = test::make_ucdbin(two_tets(framed, node_dt, elem_dt));
            for (const auto& [field, at] : f.at) {
                if (field == "end") continue;
                const std::size_t record_start = at - (framed ? 4 : 0);
                for (const std::size_t size : {record_start, at}) {
                    const std::string what = field + (framed ? " framed" : "") + " cut at " + std::to_string(size);
                    expect_geometry_failure(f.cut(size), kEof + kGeomStage, what);
                }
            }
            expect_geometry_failure(f.cut(f.bytes.size() - 1), kEof + kGeomStage, "last byte missing");
        }
    }
}

struct CountCase {
    const char* field;
    int32_t node_dt, elem_dt;
    int32_t value;
    const char* err;  // before the stage line; "@" is the path
};

TEST_F(MalformedUcd, CountsOfMinusOneAndInt32Max) {
    const std::vector<CountCase> cases = {
        {"nnodes", 1, 1, -1, " invalid count -1 in @.\n"},
        {"nnodes", 1, 1, kInt32Max, " unexpected end of file : @\n"},
        {"nelements", 1, 1, -1, " invalid count -1 in @.\n"},
        {"nelements", 1, 1, kInt32Max, " unexpected end of file : @\n"},
        {"node.ncomp", 1, 1, -1, " invalid count -1 in @.\n"},
        {"node.ncomp", 1, 1, kInt32Max, " unexpected end of file : @\n"},
        {"elem.ncomp", 1, 1, -1, " invalid count -1 in @.\n"},
        {"elem.ncomp", 1, 1, kInt32Max, " unexpected end of file : @\n"},
        {"node.veclen0", 1, 1, -1, " invalid count -1 in @.\n"},
        {"node.veclen0", 2, 1, kInt32Max, " unexpected end of file : @\n"},
        {"elem.veclen0", 1, 1, -1, " invalid count -1 in @.\n"},
        {"elem.veclen0", 1, 2, kInt32Max, " unexpected end of file : @\n"},
        {"node.count0", 3, 1, -1, " invalid count -1 in @.\n"},
        {"node.count0", 3, 1, kInt32Max, " unexpected end of file : @\n"},
        {"elem.count0", 1, 4, -1, " invalid count -1 in @.\n"},
        {"elem.count0", 1, 4, kInt32Max, " unexpected end of file : @\n"},
    };
    for (const bool framed : {false, true}) {
        for (const CountCase& c : cases) {
            UcdFileBytes f = test::make_ucdbin(two_tets(framed, c.node_dt, c.elem_dt));
            f.set_i32(c.field, c.value);
            expect_geometry_failure(f.bytes, std::string(c.err) + kGeomStage,
                                    std::string(c.field) + " = " + std::to_string(c.value) +
                                        (framed ? " framed" : ""));
        }
    }
}

// A listed component whose listing is empty carries no values, so its vector
// length is not bounded by the file; the tables it would ask for must stay
// in proportion to the file.
TEST_F(MalformedUcd, ListedVectorLengthBeyondTheFile) {
    UcdFileDef s = two_tets(false, 3, 1);
    s.node.listings = {{}};
    UcdFileBytes f = test::make_ucdbin(s);
    f.set_i32("node.veclen0", 1 << 24);
    expect_geometry_failure(f.bytes, " invalid count 16777216 in @.\n" + kGeomStage, "listed veclen");
    // Without nodes and elements no vector length is backed by values. Found
    // by fuzzing: a 600-byte file of this shape had the null settings of
    // 10^9 kinds allocated (8.5 GB).
    for (const int32_t dt : {1, 2}) {
        UcdFileDef empty;
        empty.node.datatype = dt;
        empty.node.components = {{"p", "Pa", 1, 0, 0.0f}, {"q", "Pa", 1, 0, 0.0f}};
        UcdFileBytes g = test::make_ucdbin(empty);
        g.set_i32("node.veclen1", 1065353216);
        expect_geometry_failure(g.bytes, " invalid count 1065353216 in @.\n" + kGeomStage,
                                "veclen without nodes, data type " + std::to_string(dt));
    }
}

// Counts of 0 give meshes the program converts, except nodes that elements
// still name.
TEST_F(MalformedUcd, CountsOfZero) {
    UcdFileDef no_nodes = two_tets(false);
    no_nodes.coords.clear();
    no_nodes.node.components.clear();
    EXPECT_EQ(run_geometry(test::make_ucdbin(no_nodes).bytes), 1);
    EXPECT_EQ(logs.err(), " node number 1 out of range in element 1.\n check_connections error.\n");
    expect_earlier_output_intact();
    std::filesystem::remove(logs.err_path());

    UcdFileDef no_elements = two_tets(false);
    no_elements.elem_types.clear();
    no_elements.connections.clear();
    no_elements.elem.components.clear();
    UcdFileDef no_components = two_tets(false);
    no_components.node.components.clear();
    no_components.elem.components.clear();
    UcdFileDef empty_vector = two_tets(false);
    empty_vector.node.components[0].veclen = 0;
    for (const UcdFileDef* s : {&no_elements, &no_components, &empty_vector}) {
        EXPECT_EQ(run_geometry(test::make_ucdbin(*s).bytes), 0);
        EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
        const auto svi = test::read_bytes(out.file("m.svi"));
        ASSERT_GE(svi.size(), 8u);
        EXPECT_EQ(test::le_i32(svi, 0), static_cast<int32_t>(s->coords.size()));
        EXPECT_EQ(test::le_i32(svi, 4), static_cast<int32_t>(s->elem_types.size()));
    }
}

TEST_F(MalformedUcd, ElementTypeBytesOutsideTheTable) {
    // (byte, element) pairs: the byte is signed, so 200 is reported as -56.
    const std::vector<std::pair<unsigned char, std::size_t>> cases = {
        {0, 0}, {1, 0}, {8, 0}, {12, 0}, {13, 0}, {15, 0}, {127, 0}, {200, 0}, {255, 0}, {8, 1}, {200, 1}};
    for (const auto& [byte, element] : cases) {
        UcdFileBytes f = test::make_ucdbin(two_tets(true));
        f.bytes.at(f.offset("elem_types") + element) = byte;
        const int shown = static_cast<int8_t>(byte);
        expect_geometry_failure(f.bytes, " Unkown element type : " + std::to_string(shown) + "\n" + kGeomStage,
                                "type byte " + std::to_string(byte) + " in element " + std::to_string(element));
    }
}

TEST_F(MalformedUcd, DataTypesOutsideOneToFour) {
    for (const auto& [field, value] : {std::pair{"node.datatype", 0}, std::pair{"node.datatype", 5},
                                       std::pair{"elem.datatype", -1}, std::pair{"elem.datatype", 1 << 20}}) {
        UcdFileBytes f = test::make_ucdbin(two_tets(false));
        f.set_i32(field, value);
        expect_geometry_failure(f.bytes, " Unknown data type : " + std::to_string(value) + "\n" + kGeomStage,
                                std::string(field) + " = " + std::to_string(value));
    }
}

TEST_F(MalformedUcd, ConnectivityNamingNoNode) {
    UcdFileDef beyond = two_tets(false);
    beyond.connections[6] = 6;
    expect_geometry_failure(test::make_ucdbin(beyond).bytes,
                            " node number 6 out of range in element 2.\n check_connections error.\n", "entry 6");
    UcdFileDef zero = two_tets(false);
    zero.connections[1] = 0;
    expect_geometry_failure(test::make_ucdbin(zero).bytes,
                            " node number 0 out of range in element 1.\n check_connections error.\n", "entry 0");
    // With node ids that are not positions, an id that no node carries.
    UcdFileDef ids = two_tets(false);
    ids.node_ids = {10, 20, 30, 40, 50};
    ids.connections = {10, 20, 30, 40, 20, 30, 40, 45};
    expect_geometry_failure(test::make_ucdbin(ids).bytes, " node id 45 not found.\n connect_osrt error.\n", "id 45");
}

// Record markers are skipped, never compared: markers that lie about their
// record's length change nothing.
TEST(MalformedUcdMarkers, LyingMarkersAfterTheFirstChangeNothing) {
    test::LogCapture logs;
    test::TempDir honest_in, lying_in, honest_out, lying_out;
    const UcdFileBytes f = test::make_ucdbin(two_tets(true, 2, 4));
    std::vector<unsigned char> lying = f.bytes;
    // Walk the records by their honest lengths; replace every marker but the first.
    for (std::size_t pos = 0; pos < lying.size();) {
        const auto len = static_cast<std::size_t>(test::le_i32(f.bytes, pos));
        const std::size_t trailer = pos + 4 + len;
        for (const std::size_t at : {pos, trailer}) {
            if (at == 0) continue;
            const int32_t lie = at % 3 == 0 ? -1 : (at % 3 == 1 ? kInt32Max : 0);
            for (int k = 0; k < 4; ++k) lying[at + static_cast<std::size_t>(k)] = static_cast<unsigned char>(
                                             static_cast<uint32_t>(lie) >> (8 * k));
        }
        pos = trailer + 4;
    }
    ASSERT_NE(lying, f.bytes);
    test::write_bytes(honest_in.file("mesh_00001.inp"), f.bytes);
    test::write_bytes(lying_in.file("mesh_00001.inp"), lying);
    for (const auto& [in, out] : {std::pair{&honest_in, &honest_out}, std::pair{&lying_in, &lying_out}}) {
        test::write_text(in->file("run.param"), ucd_settings(in->path(), 1) + "out_dir=" + out->path() +
                                                    "\nout_prefix=m\nn_layer=1\n");
        EXPECT_EQ(run_program(in->file("run.param")), 0);
    }
    EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    const std::vector<std::string> names = files_in(honest_out.path());
    ASSERT_EQ(files_in(lying_out.path()), names);
    EXPECT_GT(names.size(), 1u);
    for (const std::string& name : names)
        EXPECT_EQ(test::read_bytes(lying_out.file(name)), test::read_bytes(honest_out.file(name))) << name;
}

// A framed file whose first marker is not 7 is read as unframed. Here the
// keyword record and its neighbours then read as zero counts up to the title's
// trailing marker (70), taken for the node component count, and the next
// marker (4) for their data type; 70 headers do not fit in the file.
TEST_F(MalformedUcd, LyingFirstMarkerReadsAsUnframed) {
    UcdFileBytes f = test::make_ucdbin(two_tets(true));
    f.put_i32(0, 8);
    ASSERT_LT(f.bytes.size(), 109u + 70u * 36u);
    expect_geometry_failure(f.bytes, kEof + kGeomStage, "first marker 8");
}

// Step files that fail: the geometry, the index file's fixed part and the
// earlier steps' output stay as a run that stopped after them left them.
class MalformedUcdStep : public ::testing::Test {
protected:
    test::LogCapture logs;
    test::TempDir in, out, reference;

    void SetUp() override {
        test::write_ucdbin(in.file("mesh_00001.inp"), two_tets(false));
        // The reference: the same data set converted up to step 1 only.
        test::write_text(in.file("ref.param"), ucd_settings(in.path(), 1) + "out_dir=" + reference.path() +
                                                  "\nout_prefix=m\nn_layer=1\n");
        EXPECT_EQ(run_program(in.file("ref.param")), 0);
        ASSERT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    }

    void expect_step_failure(const std::vector<unsigned char>& step2, const std::string& err, const std::string& what) {
        for (const std::string& name : files_in(out.path())) fs::remove(out.file(name));
        fs::remove(logs.err_path());
        test::write_bytes(in.file("mesh_00002.inp"), step2);
        test::write_text(in.file("run.param"), ucd_settings(in.path(), 2) + "out_dir=" + out.path() +
                                                   "\nout_prefix=m\nn_layer=1\n");
        EXPECT_EQ(run_program(in.file("run.param")), 1) << what;
        EXPECT_EQ(logs.err(), replace_path(err, in.file("mesh_00002.inp"))) << what;
        // Every file of the step-1 run is there with the same bytes, but no
        // index file: the set is not complete, so it is not published.
        std::vector<std::string> names = files_in(reference.path());
        names.erase(std::remove(names.begin(), names.end(), "m.svi"), names.end());
        ASSERT_EQ(files_in(out.path()), names) << what;
        for (const std::string& name : names)
            EXPECT_EQ(test::read_bytes(out.file(name)), test::read_bytes(reference.file(name))) << what << " " << name;
    }
};

const std::string kDataStage = " read_ucdbin_data error.\n";
const std::string kMismatch = " step file @ does not match the geometry file.\n";

TEST_F(MalformedUcdStep, StepFilesOfAnotherMesh) {
    // A mesh of three nodes and one triangle, complete and variables only,
    // framed (read as complete) and unframed.
    UcdFileDef other;
    other.coords = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    other.elem_types = {2};
    other.connections = {1, 2, 3};
    other.node.components = {{"p", "Pa", 1, 0, 0.0f}};
    other.elem.components = {{"d", "kg", 1, 0, 0.0f}};
    for (const bool framed : {false, true}) {
        for (const bool geometry : {false, true}) {
            other.framed = framed;
            other.geometry = geometry;
            expect_step_failure(test::make_ucdbin(other).bytes, kMismatch + kDataStage,
                                std::string("other mesh") + (framed ? " framed" : "") + (geometry ? " complete" : ""));
        }
    }
    // The same mesh with another component structure.
    UcdFileDef more = two_tets(false);
    more.geometry = false;
    more.node.components.push_back({"q", "m", 2, 0, 0.0f});
    expect_step_failure(test::make_ucdbin(more).bytes, kMismatch + kDataStage, "extra node component");
    UcdFileDef longer = two_tets(false);
    longer.geometry = false;
    longer.elem.components[0].veclen = 3;
    expect_step_failure(test::make_ucdbin(longer).bytes, kMismatch + kDataStage, "element vector length");
}

TEST_F(MalformedUcdStep, TruncatedStepFilesAndBadIds) {
    UcdFileDef vars = two_tets(false, 3, 4);
    vars.geometry = false;
    const UcdFileBytes f = test::make_ucdbin(vars);
    for (const auto& [field, at] : f.at) {
        if (field == "end") continue;
        expect_step_failure(f.cut(at), kEof + kDataStage, "step cut at " + field);
    }
    UcdFileBytes bad_node = f;
    bad_node.put_i32(bad_node.offset("node.count0") + 4, 6);
    expect_step_failure(bad_node.bytes, " invalid node id 6 in @.\n" + kDataStage, "node id 6");
    UcdFileBytes bad_elem = f;
    bad_elem.set_i32("elem.ids0", -7);
    expect_step_failure(bad_elem.bytes, " invalid element id -7 in @.\n" + kDataStage, "element id -7");
    UcdFileBytes bad_count = f;
    bad_count.set_i32("elem.count0", -1);
    expect_step_failure(bad_count.bytes, " invalid count -1 in @.\n" + kDataStage, "listing count -1");
    UcdFileBytes bad_type = f;
    bad_type.set_i32("node.datatype", 9);
    expect_step_failure(bad_type.bytes, " Unknown data type : 9\n" + kDataStage, "data type 9");
}

// ---------------------------------------------------------------- VTK

// A binary legacy grid of a hexahedron and a wedge whose first point count
// has its top bit set (0x80000008): VTK builds a point list that runs
// backwards from it. The run refuses the list before VTK reads it, and
// leaves the earlier output alone.
TEST_F(MalformedInput, VtkPointCountWithItsTopBitSet) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    test::VtkFile f("UNSTRUCTURED_GRID", true);
    f.line("POINTS 12 float").floats(test::lattice_points(3, 2, 2));
    f.line("CELLS 2 16").ints({static_cast<int32_t>(0x80000008u), 0, 1, 4, 3, 6, 7, 10, 9, 6, 1, 2, 4, 7, 8, 10});
    f.line("CELL_TYPES 2").ints({12, 13});
    f.write(in.file("grid.vtk"));
    EXPECT_EQ(run("vtk_file=grid.vtk\nin_dir=" + in.path() + "\nstart_step=0\nend_step=0\n"), 1);
    EXPECT_EQ(logs.err(), " can not read " + in.file("grid.vtk") +
                              " (CELLS cell 0 declares -2147483640 points, more than its list holds).\n"
                              " Dataset type of ( " + in.file("grid.vtk") + ") is unknown \n");
    expect_earlier_output_intact();
}

// A compressed XML array whose header declares four billion blocks in a
// 700-byte file: VTK would size and fill a block table of 16 GB before
// reading a block. The run refuses the file at once.
TEST_F(MalformedInput, VtkXmlBlockCountBeyondTheFile) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    // Header 0xFFFFFFF0 blocks, 48, 48, 20 (UInt32 words), then 20 bytes.
    const std::string points = "8P///zAAAAAwAAAAFAAAAA==eHh4eHh4eHh4eHh4eHh4eHh4eHg=";
    test::write_text(in.file("grid.vtu"),
                     "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"0.1\" "
                     "byte_order=\"LittleEndian\" header_type=\"UInt32\" compressor=\"vtkZLibDataCompressor\">\n"
                     "<UnstructuredGrid><Piece NumberOfPoints=\"4\" NumberOfCells=\"1\">\n<Points><DataArray "
                     "type=\"Float32\" NumberOfComponents=\"3\" format=\"binary\">" +
                         points +
                         "</DataArray></Points>\n<Cells><DataArray type=\"Int32\" Name=\"connectivity\" "
                         "format=\"ascii\">0 1 2 3</DataArray>\n<DataArray type=\"Int32\" Name=\"offsets\" "
                         "format=\"ascii\">4</DataArray>\n<DataArray type=\"UInt8\" Name=\"types\" "
                         "format=\"ascii\">10</DataArray></Cells>\n</Piece></UnstructuredGrid></VTKFile>\n");
    EXPECT_EQ(run("vtk_file=grid.vtu\nin_dir=" + in.path() + "\n"), 1);
    EXPECT_EQ(logs.err().rfind(" can not read " + in.file("grid.vtu") +
                                   " (a compressed data array declares 4294967280 blocks, more than the file "
                                   "holds).\n",
                               0),
              0u)
        << logs.err();
    expect_earlier_output_intact();
}

// A grid of points without cells has no cell type array at all; converting
// its cells into linear ones must not look for one.
TEST_F(MalformedInput, VtkGridWithoutCellsUnderLinearCells) {
    if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
    test::write_text(in.file("points.vtk"),
                     "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 3 float\n"
                     "0 0 0 1 0 0 0 1 0\n");
    const int rc = run("vtk_file=points.vtk\nin_dir=" + in.path() + "\nvtk_cells=linear\n");
    EXPECT_EQ(logs.err().find("stopped"), std::string::npos) << logs.err();
    EXPECT_TRUE(rc == 0 || rc == 1);
}

}  // namespace
}  // namespace ruvo
