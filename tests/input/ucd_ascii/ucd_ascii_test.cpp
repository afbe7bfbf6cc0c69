// UCD ASCII step blocks: the geometry, data and skip readers on small
// multi-step files, their line and token rules and their failures.
#include "input/ucd_ascii/ucd_ascii.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "decompose/nodesearch.h"
#include "input/ucd_ascii/ascii_text.h"
#include "input/ucd_inp.h"
#include "model/check_mesh.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;

// GoogleTest accepts only letters, digits and underscores in parameterized test names, so "a,b,c"
// becomes a_b_c. Labels in one suite must stay distinct after this. The cast is needed because
// isalnum is undefined for negative char values.
std::string readable(const char* what) {
    std::string n;
    for (const char ch : std::string(what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
}

// A multi-step file opened as the driver opens it, positioned at step 1.
class AsciiFile {
public:
    // Reads the control file, which leaves the stream open in st, and then moves it past the step1
    // line. A constructor cannot return a code, so the outcome goes into ok, and tests assert it
    // before using st.
    explicit AsciiFile(const std::string& text, int start_step = 1) {
        st.Fparam.in_dir = dir.path();
        st.Fparam.ucd_inp = "run.inp";
        st.Fparam.start_step = start_step;
        test::write_text(dir.file("run.inp"), text);
        ok = read_ucd_inp_file(st) == 0 && seek_ucd_step(st, 1) == 0;
    }
    std::string path() const { return dir.path() + "/run.inp"; }
    // The rest of the current line of the stream.
    std::string next_line() {
        // Takes the next line from the stream the readers use, so a test can see where a reader
        // stopped. It gives an empty string at the end of the file.
        char buf[512];
        return std::fgets(buf, sizeof buf, st.m_ucd_ascii_fp.get()) ? std::string(buf) : std::string();
    }
    // What the step phase sets up before the first step.
    void prepare_steps(int nsteps) {
        // One entry per step and kind; step s fills the row that starts at (s - 1) * m_nkinds. The
        // counts come from the survey, so read_ucd_ascii_data with step -1 has to run first.
        const auto table = static_cast<std::size_t>(st.m_nkinds * nsteps);
        st.m_value_min.assign(table, 0.0f);
        st.m_value_max.assign(table, 0.0f);
        st.mt_nullflag.assign(table, 0);
        st.mt_nulldata.assign(table, 0.0f);
        st.m_values.assign(static_cast<std::size_t>(st.m_nnodes * st.m_nkinds), 0.0f);
        // Element values are averaged onto nodes, which needs to know the elements around each
        // node. Without element data these tables are not built.
        if (st.m_nelemcomponents > 0) {
            st.m_nelem_in_node.assign(static_cast<std::size_t>(st.m_nnodes), 0);
            st.m_elem_in_node_addr.assign(static_cast<std::size_t>(st.m_nnodes), 0);
            ASSERT_EQ(set_element_in_node(st), 0);
        }
    }

    LogCapture logs;
    TempDir dir;
    State st;
    bool ok = false;
};

const std::string kHead = "2\ndata\nstep1\n";

// ---- numbers and tokens ----

TEST(AsciiText, FloatTokensConvertExactlyAsStrtof) {
    // The tokens cover overflow (1e39), values too small for a float (1e-46), trailing text, and
    // the neighbourhood of 1 + 2^-24, halfway between two floats. The text just above that point
    // rounds to the halfway value as a double and then down to 1, while direct conversion goes up,
    // so converting by way of double would be caught.
    const char* tokens[] = {
        "0", "-0", "1", "+1", "1.5", "-2.25e-3", ".5", "5.", "-.5e+2", "1e39", "-1e39", "1e-46", "1.4e-45",
        "3.4028235e38", "3.40282357e38", "1.17549435e-38", "inf", "-Infinity", "nan", "NAN(12)", "0x1p-3",
        "0x1.8", "1.5abc", "12e", "1e+", "abc", "", "-", ".", "0.1000000000000000055511151231257827",
        "123456789012345678901234567890", "0.00000000000000000000000000000000000001175494350822287507968736537222",
        "7.038531e-26", "1.00000005960464477539062499", "1.000000059604644775390625",
        "1.00000005960464477539062501", "4.9406564584124654e-324", "00000000000000001.5", "1e0000000000000000001"};
    for (const char* t : tokens) {
        const float want = std::strtof(t, nullptr);
        const float got = token_float(t);
        uint32_t a, b;
        // The bits are compared because NaN does not equal itself and -0 equals 0.
        std::memcpy(&a, &want, 4);
        std::memcpy(&b, &got, 4);
        EXPECT_EQ(a, b) << "token \"" << t << "\"";
    }
    // Random decimal texts around the float grid.
    std::srand(7);
    // Up to 18 significant digits and exponents from -40 to 39 reach both the denormal floats and
    // overflow. The fixed seed repeats the same texts on one C library.
    for (int i = 0; i < 20000; ++i) {
        char t[64];
        const double m = static_cast<double>(std::rand()) / RAND_MAX;
        std::snprintf(t, sizeof t, "%.*e", 1 + std::rand() % 17, (std::rand() % 2 ? -m : m) * std::pow(10.0, std::rand() % 80 - 40));
        const float want = std::strtof(t, nullptr);
        const float got = token_float(t);
        ASSERT_EQ(std::memcmp(&want, &got, 4), 0) << t;
    }
}

TEST(AsciiText, IntegersAndNodeIds) {
    // The leading integer counts and the rest is dropped; no leading digits give 0, and values too
    // large stop at INT32_MAX.
    EXPECT_EQ(token_int("12"), 12);
    EXPECT_EQ(token_int("+7x"), 7);
    EXPECT_EQ(token_int("-3"), -3);
    EXPECT_EQ(token_int("x3"), 0);
    EXPECT_EQ(token_int("99999999999"), INT32_MAX);
    EXPECT_TRUE(begins_with_int("\t-4"));
    EXPECT_FALSE(begins_with_int("-x"));
    // A digit followed by a tab does begin with an integer.
    EXPECT_FALSE(begins_with_int("3\t"+std::string()) == false);
    // Ids may be written as reals and are cut, not rounded: 12.999 gives 12.
    for (const char* t : {"12", "12.0", "12.999", "12e0", "1.2e1", "+12"}) {
        int32_t id = 0;
        EXPECT_TRUE(token_node_id(t, id)) << t;
        EXPECT_EQ(id, 12) << t;
    }
    int32_t id = 5;
    EXPECT_TRUE(token_node_id("-1.9", id));
    // Cutting goes toward zero, so -1.9 gives -1 and not -2.
    EXPECT_EQ(id, -1);
    // Values that are not finite or do not fit int32 are refused; -2147483649 is one below the
    // smallest.
    for (const char* t : {"inf", "nan", "3e9", "-2147483649"}) EXPECT_FALSE(token_node_id(t, id)) << t;
}

TEST(AsciiText, TokensSplitAtBlanksCarriageReturnsAndTabsWhenAsked) {
    std::vector<std::string_view> t;
    split_tokens("  1\t2  3\r", true, t);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0], "1");
    EXPECT_EQ(t[2], "3");
    // The same vector is passed again and ends up with one token, so each call replaces the former
    // content.
    split_tokens("3\t2", false, t);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0], "3\t2");
}

// ---- geometry ----

struct KeywordCase {
    // A piece of text, the element type code it selects, and the number of node ids its line must
    // have.
    const char* keyword;
    int code;
    int nodes;
};
// GoogleTest finds this by argument type and prints the keyword in place of the raw bytes.
void PrintTo(const KeywordCase& c, std::ostream* os) { *os << c.keyword; }

class ElementKeyword : public ::testing::TestWithParam<KeywordCase> {};

// A block of 20 nodes and one element line of `ids` node ids.
std::string one_element(const char* keyword, int ids) {
    std::string text = kHead + "20 1\n";
    for (int i = 1; i <= 20; ++i) text += std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
    text += "1 3 " + std::string(keyword);
    for (int i = 1; i <= ids; ++i) text.append(" ").append(std::to_string(i));
    return text + "\n0 0\n";
}

TEST_P(ElementKeyword, GivesTypeCodeAndNodeCount) {
    const KeywordCase& c = GetParam();
    const std::string text = one_element(c.keyword, c.nodes);
    AsciiFile f(text);
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(read_ucd_ascii_geom(f.st), 0) << f.logs.err();
    EXPECT_EQ(f.st.m_elemtypes[0], c.code);
    EXPECT_EQ(f.st.m_element_type, c.code);
    EXPECT_EQ(f.st.m_elemcoms, c.nodes);
    EXPECT_EQ(f.st.m_connectsize, c.nodes);
    EXPECT_EQ(f.st.m_elemtype_count[static_cast<std::size_t>(c.code)], 1);
    EXPECT_EQ(f.st.m_materials[0], 3);
    EXPECT_EQ(check_mesh(f.st), "");

    // One id fewer than the type has is a malformed line.
    AsciiFile g(one_element(c.keyword, c.nodes - 1));
    // Opening still works, as the bad line lies inside the step block. For pt, one id fewer means
    // none at all.
    ASSERT_TRUE(g.ok);
    EXPECT_EQ(read_ucd_ascii_geom(g.st), 255);
    EXPECT_EQ(g.logs.err(), " invalid element line (line 25) in " + g.path() + ".\n");
}

// The last row shows that the keyword may stand anywhere in the token. "hex" is also part of
// "hex2", so the longer keyword has to win: xhex2y gives 14 and not 7.
INSTANTIATE_TEST_SUITE_P(
    Table, ElementKeyword,
    ::testing::Values(KeywordCase{"hex2", 14, 20}, KeywordCase{"prism2", 13, 15}, KeywordCase{"pyr2", 12, 13},
                      KeywordCase{"tet2", 11, 10}, KeywordCase{"quad2", 10, 8}, KeywordCase{"tri2", 9, 6},
                      KeywordCase{"line2", 8, 3}, KeywordCase{"hex", 7, 8}, KeywordCase{"prism", 6, 6},
                      KeywordCase{"pyr", 5, 5}, KeywordCase{"tet", 4, 4}, KeywordCase{"quad", 3, 4},
                      KeywordCase{"tri", 2, 3}, KeywordCase{"line", 1, 2}, KeywordCase{"pt", 0, 1},
                      KeywordCase{"xhex2y", 14, 20}),
    [](const auto& info) { return readable(info.param.keyword); });

// A tetrahedron and a hexahedron sharing a face, with comments, blank-led
// lines, tabs and real-valued node ids, node ids not 1..n.
const std::string kMixedMesh = kHead +
                               "# the mesh\n"
                               "\n"
                               "9 2\n"
                               "10 0 0 0\n"
                               "#\tcomment between nodes\n"
                               "11\t1 0 0\n"
                               "12 1 1 0\n"
                               "13 0 1 0\n"
                               "14 0 0 1\n"
                               "15 1 0 1\n"
                               "16 1 1 1\n"
                               "17 0 1 1\n"
                               "18 0.5 -2 3.25\n"
                               "1 7 hex 10 11 12 13 14 15 16 17\n"
                               "\n"
                               "2\t8\ttet\t14.0 15.999 17e0 18\n"
                               "0 0\n";

TEST(ReadUcdAsciiGeom, ReadsNodesAndElementsOfMixedTypes) {
    AsciiFile f(kMixedMesh);
    ASSERT_TRUE(f.ok);
    State& st = f.st;
    ASSERT_EQ(read_ucd_ascii_geom(st), 0) << f.logs.err();
    EXPECT_EQ(f.logs.err(), "");
    EXPECT_EQ(st.m_nnodes, 9);
    EXPECT_EQ(st.m_nelements, 2);
    EXPECT_EQ(st.m_ids[1], 11);
    EXPECT_EQ(st.m_coords[3], 1.0f);
    // Node 8 starts at 3 * 8 = 24, and its z is two further on.
    EXPECT_EQ(st.m_coords[24 + 2], 3.25f);
    EXPECT_EQ(st.m_min, (std::array<float, 3>{0.0f, -2.0f, 0.0f}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{1.0f, 1.0f, 3.25f}));
    // The ids run from 10 to 18 and not from 1 to n, which is why connections have to be looked
    // up.
    EXPECT_EQ(st.Fparam.nodesearch, 1);
    EXPECT_EQ(st.Fparam.mult_element_type, 1);
    EXPECT_EQ(st.m_element_type, 4);
    EXPECT_EQ(st.m_elemcoms, 4);
    EXPECT_EQ(st.m_connectsize, 12);
    // Still the ids from the file, 8 for the hexahedron and 4 for the tetrahedron. 15.999 has
    // become 15 and 17e0 has become 17.
    EXPECT_EQ(st.m_connections, (std::vector<int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 14, 15, 17, 18}));
    EXPECT_EQ(st.m_elemtype_count[4], 1);
    EXPECT_EQ(st.m_elemtype_count[7], 1);
    EXPECT_NE(f.logs.log().find("|||| Hexa    (type 7)  :          1\n"), std::string::npos);
    EXPECT_NE(f.logs.log().find("     mids[         0]        : 10\n"), std::string::npos);
    // The stream is left at the data counts line.
    EXPECT_EQ(f.next_line(), "0 0\n");
    // What the geometry phase does next leaves a consistent mesh.
    ASSERT_EQ(connect_sort(st), 0);
    // Cleared once connect_sort has dealt with the ids 10 to 18, and before the connections are
    // checked.
    st.Fparam.nodesearch = 0;
    ASSERT_EQ(check_connections(st), 0);
    EXPECT_EQ(check_mesh(st), "");
}

TEST(ReadUcdAsciiGeom, IdsOneToNClearTheNodeSearch) {
    AsciiFile f(kHead + "2 1\n1 0 0 0\n2 1 1 1\n1 0 line 1 2\n0 0\n");
    ASSERT_TRUE(f.ok);
    // Set beforehand so that the 0 below shows the reader clearing it.
    f.st.Fparam.nodesearch = 1;
    ASSERT_EQ(read_ucd_ascii_geom(f.st), 0);
    EXPECT_EQ(f.st.Fparam.nodesearch, 0);
    EXPECT_EQ(f.st.Fparam.mult_element_type, 0);
}

// ---- data ----

// Two hexahedra sharing the face 2 3 6 7 (1-based ids 1..12), node data of a
// scalar and a 2-vector, element data of a scalar.
std::string two_hex_block(const std::string& data) {
    // The nodes form a 3 x 2 x 2 grid with x running fastest: i = 10, id 11, lies at (1, 1, 1).
    std::string t = "12 2\n";
    for (int i = 0; i < 12; ++i)
        t += std::to_string(i + 1) + " " + std::to_string(i % 3) + " " + std::to_string(i / 3 % 2) + " " +
             std::to_string(i / 6) + "\n";
    // Both elements list ids 2, 5, 8 and 11; at these nodes an element value is the mean of two.
    return t + "1 0 hex 1 2 5 4 7 8 11 10\n2 0 hex 2 3 6 5 8 9 12 11\n" + data;
}

std::string node_elem_data(float scale) {
    // Three node kinds in two components of lengths 1 and 2, then one element kind. The labels
    // have extra blanks and a carriage return, and the value lines mix tabs with blanks.
    std::string t = "3 1\n2 1 2\n temp , K \r\nvel,m/s\n";
    for (int i = 0; i < 12; ++i) {
        char line[128];
        // Nine significant digits bring a float back unchanged. Only the first column depends on
        // scale, so the steps differ in temp alone.
        std::snprintf(line, sizeof line, "%d\t%.9g %.9g\t%.9g\n", i + 1, scale * i, -1.0 * i, 0.5);
        t += line;
    }
    return t + "1 1\npressure,Pa\n1 0.1\n2 0.2\n";
}

TEST(ReadUcdAsciiData, SurveyBuildsTablesAndStepsStoreValuesAndAverages) {
    // Step 2 holds data without a geometry block; the mesh of step 1 stays in force.
    AsciiFile f(kHead + two_hex_block(node_elem_data(1.0f)) + "step2\n" + node_elem_data(2.0f));
    ASSERT_TRUE(f.ok);
    State& st = f.st;
    st.Fparam.start_step = 1;
    ASSERT_EQ(read_ucd_ascii_geom(st), 0);
    // Step -1 is the survey: it reads kinds, vector lengths and labels into the tables and stores
    // no values.
    ASSERT_EQ(read_ucd_ascii_data(st, -1), 0) << f.logs.err();
    EXPECT_EQ(st.m_nnodekinds, 3);
    EXPECT_EQ(st.m_nelemkinds, 1);
    EXPECT_EQ(st.m_nkinds, 4);
    EXPECT_EQ(st.m_ncomponents, 3);
    EXPECT_EQ(st.m_veclen, (std::vector<int32_t>{1, 2, 1}));
    EXPECT_EQ(fixed_text(st.m_name[0]), "temp");
    EXPECT_EQ(fixed_text(st.m_unit[0]), "K");
    EXPECT_EQ(fixed_text(st.m_unit[1]), "m/s");
    EXPECT_EQ(fixed_text(st.m_name[2]), "pressure");
    EXPECT_EQ(st.m_nullflag, (std::vector<int32_t>(4, 0)));
    EXPECT_TRUE(st.m_values.empty());
    EXPECT_EQ(check_mesh(st), "");

    // The survey has read past step 1, so the stream goes back to the start before seeking that
    // step again.
    std::rewind(st.m_ucd_ascii_fp.get());
    f.prepare_steps(2);
    for (int step : {1, 2}) {
        ASSERT_EQ(seek_ucd_step(st, step), 0);
        if (step == 1) {
            // In step 1 the geometry stands between the step line and the data, so it has to be
            // passed over first.
            ASSERT_EQ(skip_ucd_ascii_geom(st, 1), 0);
        }
        ASSERT_EQ(read_ucd_ascii_data(st, step), 0) << f.logs.err();
        const float scale = static_cast<float>(step);
        // Node 5 (id 6) lies in the second hexahedron only; node 2 (id 3) too;
        // node 1 (id 2) in both.
        EXPECT_EQ(st.m_values[5 * 4 + 0], scale * 5);
        // Values are stored node by node with 4 kinds each, so node 5, kind 1 is at 5 * 4 + 1.
        EXPECT_EQ(st.m_values[5 * 4 + 1], -5.0f);
        EXPECT_EQ(st.m_values[0 * 4 + 3], 0.1f);
        EXPECT_EQ(st.m_values[2 * 4 + 3], 0.2f);
        // The mean is taken in double and rounded to float once: 0.1 and 0.2 give about 0.15.
        EXPECT_EQ(st.m_values[1 * 4 + 3], static_cast<float>((double{0.1f} + double{0.2f}) / 2));
        const std::size_t row = static_cast<std::size_t>(step - 1) * 4;
        EXPECT_EQ(st.m_value_min[row + 0], 0.0f);
        // temp is largest at i = 11, so the maximum is 11 in step 1 and 22 in step 2.
        EXPECT_EQ(st.m_value_max[row + 0], scale * 11);
        EXPECT_EQ(st.m_value_min[row + 1], -11.0f);
        EXPECT_EQ(st.m_value_max[row + 3], 0.2f);
    }
    EXPECT_EQ(f.logs.err(), "");
}

TEST(ReadUcdAsciiData, NoKindsGiveNoComponents) {
    AsciiFile f(kHead + two_hex_block("0 0\n"));
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(read_ucd_ascii_geom(f.st), 0);
    // With both counts 0, no component or label lines follow, and the survey succeeds with empty
    // tables.
    ASSERT_EQ(read_ucd_ascii_data(f.st, -1), 0);
    EXPECT_EQ(f.st.m_nkinds, 0);
    EXPECT_EQ(f.st.m_ncomponents, 0);
    EXPECT_TRUE(f.st.m_name.empty());
    EXPECT_EQ(check_mesh(f.st), "");
}

struct LabelCase {
    const char* line;
    const char* name;
    const char* unit;
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.line; }

class LabelLine : public ::testing::TestWithParam<LabelCase> {};

TEST_P(LabelLine, SplitsAtTheFirstCommaStripsAndCuts) {
    const LabelCase& c = GetParam();
    // The smallest block that has a label: one node, one scalar kind, the label on its own line
    // and one value.
    AsciiFile f(kHead + "1 0\n1 0 0 0\n1 0\n1 1\n" + c.line + "\n1 5\n");
    ASSERT_TRUE(f.ok);
    ASSERT_EQ(read_ucd_ascii_geom(f.st), 0);
    ASSERT_EQ(read_ucd_ascii_data(f.st, -1), 0) << f.logs.err();
    EXPECT_EQ(fixed_text(f.st.m_name[0]), c.name);
    EXPECT_EQ(fixed_text(f.st.m_unit[0]), c.unit);
    // Padded with NUL bytes after the text.
    const std::string name = c.name;
    // The fields are 16 bytes wide. A name of 16 characters fills its field completely, and this
    // loop then has nothing to check.
    for (std::size_t i = name.size(); i < 16; ++i) EXPECT_EQ(f.st.m_name[0][i], '\0');
}

// Only the first comma splits, so a,b,c gives the unit b,c. Without a comma the unit is empty.
// Blanks, tabs and the carriage return are stripped at both ends, and long texts are cut to 16
// characters.
INSTANTIATE_TEST_SUITE_P(
    Rule, LabelLine,
    ::testing::Values(LabelCase{"pressure,Pa", "pressure", "Pa"}, LabelCase{"  pressure  ,  Pa \r", "pressure", "Pa"},
                      LabelCase{"no unit", "no unit", ""}, LabelCase{"a,b,c", "a", "b,c"},
                      LabelCase{"\ttemp\t,\tK", "temp", "K"}, LabelCase{",only unit", "", "only unit"},
                      LabelCase{"abcdefghijklmnopqrstuvwxyz,0123456789abcdefXYZ", "abcdefghijklmnop",
                                "0123456789abcdef"}),
    [](const auto& info) { return readable(info.param.line); });

// ---- failures ----

enum class Call { kGeom, kSurvey, kSkip, kStep2 };

// call selects the reader expected to fail; the readers that come before it must accept the block.
struct FailCase {
    const char* what;
    Call call;
    std::string block;  // after the step1 line
    std::string error;  // "%s" stands for the file's path
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.what; }

class Malformed : public ::testing::TestWithParam<FailCase> {};

TEST_P(Malformed, EndsWithOneMessage) {
    const FailCase& c = GetParam();
    AsciiFile f(kHead + c.block);
    // The control file and step 1 are in order, so a failure can only come from the block.
    ASSERT_TRUE(f.ok);
    State& st = f.st;
    int rc = 0;
    // Each case runs the phases in their real order and asserts the earlier ones, so the code
    // checked below belongs to the call under test.
    switch (c.call) {
        case Call::kGeom:
            rc = read_ucd_ascii_geom(st);
            break;
        case Call::kSurvey:
            ASSERT_EQ(read_ucd_ascii_geom(st), 0) << f.logs.err();
            rc = read_ucd_ascii_data(st, -1);
            break;
        case Call::kSkip:
        case Call::kStep2:
            ASSERT_EQ(read_ucd_ascii_geom(st), 0) << f.logs.err();
            ASSERT_EQ(read_ucd_ascii_data(st, -1), 0) << f.logs.err();
            f.prepare_steps(2);
            ASSERT_EQ(seek_ucd_step(st, 2), 0);
            // Both calls start right after the step2 line: one expects a geometry block there, the
            // other the data counts.
            rc = c.call == Call::kSkip ? skip_ucd_ascii_geom(st, 2) : read_ucd_ascii_data(st, 2);
            break;
    }
    EXPECT_EQ(rc, 255);
    std::string want = c.error;
    // Every error text in the table contains %s; replace would throw if find did not succeed.
    want.replace(want.find("%s"), 2, f.path());
    // The comparison covers the whole error output, so a second message would fail the case.
    EXPECT_EQ(f.logs.err(), " " + want);
}

const std::string kOneNode = "1 0\n1 0 0 0\n";
const std::string kTet = "4 1\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n1 0 tet 1 2 3 4\n";

// Geometry counts are stricter than other lines: a tab cannot separate them, and a line of blanks
// is an error, though an empty line is skipped in kMixedMesh. Vector lengths must add up to the
// kinds, so 1 2 with 3 kinds fails. A later step must repeat the split as well as the total:
// lengths 1 1 and then 2 both make 2 kinds, yet they do not match.
INSTANTIATE_TEST_SUITE_P(
    Failures, Malformed,
    ::testing::Values(
        FailCase{"tab between geometry counts", Call::kGeom, "1\t0\n1 0 0 0\n",
                 "invalid counts line (line 4) in %s.\n"},
        FailCase{"one count", Call::kGeom, "# c\n5\n", "invalid counts line (line 5) in %s.\n"},
        FailCase{"counts not integers", Call::kGeom, "x 1\n", "invalid counts line (line 4) in %s.\n"},
        FailCase{"blank line as counts", Call::kGeom, "  \n1 0\n", "invalid counts line (line 4) in %s.\n"},
        FailCase{"negative node count", Call::kGeom, "-1 0\n", "invalid count -1 in %s.\n"},
        FailCase{"no geometry at all", Call::kGeom, "", "unexpected end of file : %s\n"},
        FailCase{"count beyond the file", Call::kGeom, "2000000000 0\n1 0 0 0\n", "unexpected end of file : %s\n"},
        FailCase{"fewer node lines", Call::kGeom, "3 0\n1 0 0 0\n2 0 0 0\n", "unexpected end of file : %s\n"},
        FailCase{"short node line", Call::kGeom, "2 0\n1 0 0 0\n2 0 0\n", "invalid node line (line 6) in %s.\n"},
        FailCase{"element without keyword", Call::kGeom, "1 1\n1 0 0 0\n1 0\n",
                 "invalid element line (line 6) in %s.\n"},
        FailCase{"too many node ids", Call::kGeom, "1 1\n1 0 0 0\n1 0 pt 1 1\n",
                 "invalid element line (line 6) in %s.\n"},
        FailCase{"infinite node id", Call::kGeom, "1 1\n1 0 0 0\n1 0 pt inf\n",
                 "invalid element line (line 6) in %s.\n"},
        FailCase{"node id beyond int32", Call::kGeom, "1 1\n1 0 0 0\n1 0 pt 2147483648\n",
                 "invalid element line (line 6) in %s.\n"},
        FailCase{"no data counts", Call::kSurvey, kOneNode, "unexpected end of file : %s\n"},
        FailCase{"negative kinds", Call::kSurvey, kOneNode + "0 -2\n", "invalid count -2 in %s.\n"},
        FailCase{"negative components", Call::kSurvey, kOneNode + "1 0\n-1 1\n",
                 "invalid component line (line 7) in %s.\n"},
        FailCase{"missing vector length", Call::kSurvey, kOneNode + "2 0\n2 1\n",
                 "invalid component line (line 7) in %s.\n"},
        FailCase{"negative vector length", Call::kSurvey, kOneNode + "1 0\n2 2 -1\n",
                 "invalid component line (line 7) in %s.\n"},
        FailCase{"lengths do not sum to kinds", Call::kSurvey, kOneNode + "3 0\n1 2\n",
                 "invalid component line (line 7) in %s.\n"},
        FailCase{"missing label", Call::kSurvey, kOneNode + "1 0\n1 1\n", "unexpected end of file : %s\n"},
        FailCase{"short value line", Call::kSurvey, kOneNode + "2 0\n1 2\nv,m\n1 0.5\n",
                 "invalid value line (line 9) in %s.\n"},
        FailCase{"short element value line", Call::kSurvey, kTet + "0 1\n1 1\np,Pa\n\n1\n",
                 "invalid value line (line 14) in %s.\n"},
        FailCase{"missing value lines", Call::kSurvey, kTet + "1 0\n1 1\np,Pa\n1 0\n2 0\n",
                 "unexpected end of file : %s\n"},
        FailCase{"step geometry of another mesh", Call::kSkip, kOneNode + "0 0\nstep2\n2 0\n",
                 "geometry of step 2 does not match the mesh in %s.\n"},
        FailCase{"step geometry cut short", Call::kSkip, "2 0\n1 0 0 0\n2 0 0 0\n0 0\nstep2\n2 0\n1 0 0 0\n",
                 "unexpected end of file : %s\n"},
        FailCase{"step data of other kinds", Call::kStep2, kOneNode + "1 0\n1 1\np,Pa\n1 0.5\nstep2\n2 0\n",
                 "data of step 2 does not match the data read with the geometry in %s.\n"},
        FailCase{"step data of other vector lengths", Call::kStep2,
                 kOneNode + "2 0\n2 1 1\np,Pa\nq,Pa\n1 0.5 1\nstep2\n2 0\n1 2\nv,m\n1 0 0\n",
                 "data of step 2 does not match the data read with the geometry in %s.\n"}),
    [](const auto& info) { return readable(info.param.what); });

TEST(UcdAsciiStream, ClosedStreamIsReported) {
    LogCapture logs;
    // No control file is read here, so the State has no open stream.
    State st;
    st.Fparam.in_dir = "/data";
    st.Fparam.ucd_inp = "run.inp";
    st.m_filename = "/data/last.inp";
    EXPECT_EQ(read_ucd_ascii_geom(st), 255);
    EXPECT_EQ(skip_ucd_ascii_geom(st, 1), 255);
    EXPECT_EQ(read_ucd_ascii_data(st, 1), 255);
    // All three calls fail, but there are two messages, so one of them returns 255 without
    // reporting. The first message names m_filename, the second the path joined from in_dir and
    // ucd_inp.
    EXPECT_EQ(logs.err(), " Can't open file : /data/last.inp\n Can't open file : /data/run.inp\n");
}

}  // namespace
}  // namespace ruvo
