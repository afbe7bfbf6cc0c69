// Whole conversions of classic single-step UCD ASCII files: the same data set
// as a classic file, a one-step multi-step file and UCD binary gives the same
// output files; series of step files; value lines placed by id; NaN and
// infinity; the failures of a series and of a single file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/ucd_binary/ucdbin_fixture.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;
using test::UcdFileDef;

// Builds small meshes in memory, writes them as classic text, one-step multi-step text or UCD
// binary, runs the converter on them and compares the files and messages it leaves. A DataSet
// describes a mesh by grid positions, make_data_set turns it into a UcdFileDef, and the text
// writers and the binary writer work from that one definition, so differing output points at how
// an input form is read. Each run needs its input files, output directory and parameter file in
// place before run_conversion is called. The failure tests write their text by hand instead,
// because they need files that contradict themselves or each other.
int run_conversion(const std::string& param_path) {
    State st;
    // ruvo_main takes writable char pointers, so the program name and path are copied into strings
    // that outlive the call. The argument count of 2 leaves out the closing null pointer.
    std::string prog = "ruvo_filter";
    std::string arg = param_path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

// Reals printed so that they read back as the same float.
std::string real(float v) {
    char buf[32];
    // Nine significant digits are enough to bring a float back bit for bit: 0.1f is printed as
    // 0.100000001 and reads back as 0.1f. With fewer digits the text forms could differ from the
    // binary one in the last bit.
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
    return buf;
}

// The codes are those stored in elem_types. A code outside 2 to 7 gives "?", while geometry_lines
// would still take eight connections for it, so a new type has to be added in both places.
const char* keyword_of(unsigned char code) {
    switch (code) {
        case 2: return "tri";
        case 3: return "quad";
        case 4: return "tet";
        case 5: return "pyr";
        case 6: return "prism";
        case 7: return "hex";
        default: return "?";
    }
}

// Positions beyond the end of node_ids get their 1-based position as id, so an empty list numbers
// the nodes 1, 2, 3 and so on.
int32_t node_id(const UcdFileDef& d, std::size_t i) {
    return i < d.node_ids.size() ? d.node_ids[i] : static_cast<int32_t>(i + 1);
}
// Same fallback as node_id: without explicit ids, element index 0 becomes id 1.
int32_t elem_id(const UcdFileDef& d, std::size_t e) {
    return e < d.elem_ids.size() ? d.elem_ids[e] : static_cast<int32_t>(e + 1);
}

// Counts value columns, not components: widths 1, 3 and 6 give 10. The counts in the file headers
// and the length of each row both rest on this sum.
int32_t kinds_of(const test::UcdSectionDef& s) {
    int32_t k = 0;
    for (const auto& c : s.components) k += c.veclen;
    return k;
}

// Node and element lines of the data set (ids as in the binary file).
std::string geometry_lines(const UcdFileDef& d) {
    std::string t;
    for (std::size_t i = 0; i < d.coords.size(); ++i)
        t += std::to_string(node_id(d, i)) + " " + real(d.coords[i][0]) + " " + real(d.coords[i][1]) + " " +
             real(d.coords[i][2]) + "\n";
    // Connections of all elements lie end to end without offsets, so this cursor runs on across
    // elements. A wrong node count for one type would shift the connectivity of each element after
    // it.
    std::size_t c = 0;
    for (std::size_t e = 0; e < d.elem_types.size(); ++e) {
        const unsigned char code = d.elem_types[e];
        t += std::to_string(elem_id(d, e)) + " 1 " + keyword_of(code);
        // Nodes per element: 3 for tri, 4 for quad and tet, 5 for pyr, 6 for prism, 8 for the
        // rest.
        const std::size_t n = code == 2 ? 3 : code == 3 || code == 4 ? 4 : code == 5 ? 5 : code == 6 ? 6 : 8;
        // The entries are written as they stand, so they must already be node ids and not grid
        // positions. make_data_set translates them when the ids are not 1 to n.
        for (std::size_t k = 0; k < n; ++k) t.append(" ").append(std::to_string(d.connections[c++]));
        t += "\n";
    }
    return t;
}

// A data section: component line, label lines, one value line per row in
// the order given by `order` (row indices), each led by its id.
std::string section_lines(const test::UcdSectionDef& s, const std::vector<int32_t>& ids,
                          const std::vector<std::size_t>& order) {
    // A section without components is left out entirely, component line included, which matches
    // its count of 0 in the header.
    if (s.components.empty()) return "";
    // Widths 1, 3 and 6 give the line "3 1 3 6": the number of components, then the width of each.
    std::string t = std::to_string(s.components.size());
    for (const auto& c : s.components) t.append(" ").append(std::to_string(c.veclen));
    t += "\n";
    for (const auto& c : s.components) t += c.name + "," + c.unit + "\n";
    for (const std::size_t r : order) {
        // The id and the row are both picked by r, so a changed order moves whole lines and keeps
        // each value with its node or element.
        t += std::to_string(ids[r]);
        for (const float v : s.rows[r]) t.append(" ").append(real(v));
        t += "\n";
    }
    return t;
}

std::vector<std::size_t> in_order(std::size_t n) {
    std::vector<std::size_t> o(n);
    for (std::size_t i = 0; i < n; ++i) o[i] = i;
    return o;
}

// Each vector is a list of row indices, not ids. It has to name each row once for the section to
// be complete.
struct ValueOrder {
    std::vector<std::size_t> nodes, elems;  // empty: file order
};

// The node section comes before the element section. An empty order is replaced by 0 to n-1 for
// each section separately, so one can be shuffled while the other stays in file order.
std::string data_sections(const UcdFileDef& d, const ValueOrder& order = {}) {
    std::vector<int32_t> nids, eids;
    for (std::size_t i = 0; i < d.coords.size(); ++i) nids.push_back(node_id(d, i));
    for (std::size_t e = 0; e < d.elem_types.size(); ++e) eids.push_back(elem_id(d, e));
    return section_lines(d.node, nids, order.nodes.empty() ? in_order(nids.size()) : order.nodes) +
           section_lines(d.elem, eids, order.elems.empty() ? in_order(eids.size()) : order.elems);
}

// One comment line, then five counts on one line: nodes, elements, node value columns, element
// value columns and 0. The series data set gives "18 3 4 1 0", the 4 being widths 1 and 3 added
// up.
std::string classic_text(const UcdFileDef& d, const ValueOrder& order = {}) {
    return "# written by the test\n" + std::to_string(d.coords.size()) + " " + std::to_string(d.elem_types.size()) +
           " " + std::to_string(kinds_of(d.node)) + " " + std::to_string(kinds_of(d.elem)) + " 0\n" +
           geometry_lines(d) + data_sections(d, order);
}

// Holds the same geometry and data lines as classic_text, but the column counts stand on a line of
// their own after the geometry instead of in the header with the node and element counts.
std::string multi_step_text(const UcdFileDef& d) {
    return "1\ndata_geom\nstep1\n" + std::to_string(d.coords.size()) + " " + std::to_string(d.elem_types.size()) +
           "\n" + geometry_lines(d) + std::to_string(kinds_of(d.node)) + " " + std::to_string(kinds_of(d.elem)) +
           "\n" + data_sections(d);
}

// Grid nodes x + 3y + 9z (x, y in 0..2, z in 0..1), 1-based in the
// connectivity below.
std::vector<std::array<float, 3>> grid_coords() {
    std::vector<std::array<float, 3>> c;
    // x runs fastest and z slowest, which the position formula depends on; another loop order
    // would leave the connectivity constants pointing at the wrong corners. The result has 2 * 3 *
    // 3 = 18 nodes.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                c.push_back({static_cast<float>(x) * 1.25f + 0.1f * static_cast<float>(y), static_cast<float>(y) * 0.7f,
                             static_cast<float>(z) * 2.0f - 0.3f});
    return c;
}

// Values with fractions that need all digits of a float.
float value(std::size_t row, std::size_t kind, int salt) {
    // Depends on nothing but its arguments, so a test can work out the expected number again
    // instead of storing it. A different salt gives a different set of values.
    return static_cast<float>(std::sin(0.37 * static_cast<double>(row) + 1.3 * static_cast<double>(kind) + salt) * 1e3);
}

// Takes the row length from the components, so these must be filled in first; without components
// the rows are empty.
void fill_rows(test::UcdSectionDef& s, std::size_t rows, int salt) {
    const auto kinds = static_cast<std::size_t>(kinds_of(s));
    s.rows.clear();
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<float> row;
        for (std::size_t k = 0; k < kinds; ++k) row.push_back(value(r, k, salt));
        s.rows.push_back(row);
    }
}

// Connections must follow the order of types, with as many entries per element as its type has
// nodes.
struct DataSet {
    const char* what;
    std::vector<unsigned char> types;
    std::vector<int32_t> connections;  // 1-based grid positions
    std::vector<int32_t> node_veclens, elem_veclens;
    // Ids that differ from positions expose a reader that uses an id as an index, and descending
    // element ids one that expects them to rise.
    bool odd_ids;  // node ids 10 + 7 * position, element ids descending from 500
};

UcdFileDef make_data_set(const DataSet& ds, int salt = 0) {
    UcdFileDef d;
    d.coords = grid_coords();
    d.elem_types = ds.types;
    d.connections = ds.connections;
    if (ds.odd_ids) {
        for (std::size_t i = 0; i < d.coords.size(); ++i) d.node_ids.push_back(10 + 7 * static_cast<int32_t>(i));
        // Turns grid positions into node ids, so node_ids must be complete by now: position 5
        // becomes node_ids[4] = 10 + 7 * 4 = 38. Only the copy in d changes; ds.connections keeps
        // its positions.
        for (int32_t& c : d.connections) c = d.node_ids[static_cast<std::size_t>(c - 1)];
        // The ids run 500, 497, 494 and so on.
        for (std::size_t e = 0; e < d.elem_types.size(); ++e) d.elem_ids.push_back(500 - 3 * static_cast<int32_t>(e));
    }
    const char* names[] = {"temp", "disp", "stress", "mises"};
    for (std::size_t c = 0; c < ds.node_veclens.size(); ++c)
        d.node.components.push_back({names[c % 4], "u" + std::to_string(c), ds.node_veclens[c], 0, 0.0f});
    for (std::size_t c = 0; c < ds.elem_veclens.size(); ++c)
        d.elem.components.push_back({std::string("e") + names[c % 4], "v", ds.elem_veclens[c], 0, 0.0f});
    fill_rows(d.node, d.coords.size(), salt);
    // The shifted salt keeps element values apart from node values, so a mix-up of the two
    // sections shows. Steps 1 to 3 of the series use salts 1 to 3 for nodes and 12 to 14 for
    // elements.
    fill_rows(d.elem, d.elem_types.size(), salt + 11);
    return d;
}

// Every output file of one directory against those of another, by name.
void expect_same_outputs(const std::string& want_dir, const std::string& got_dir, const std::string& what) {
    // The walk over want_dir finds missing and differing files but cannot see extra ones in
    // got_dir; comparing the two totals does that.
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(want_dir)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), want_dir).string();
        ASSERT_TRUE(test::file_exists(got_dir + "/" + rel)) << what << ": " << rel;
        EXPECT_EQ(test::read_bytes(got_dir + "/" + rel), test::read_bytes(e.path().string())) << what << ": " << rel;
        ++files;
    }
    std::size_t got_files = 0;
    for (const auto& e : fs::recursive_directory_iterator(got_dir)) got_files += e.is_regular_file();
    EXPECT_EQ(got_files, files) << what;
    // Two empty directories would otherwise compare as equal.
    EXPECT_GT(files, 3u) << what;
}

// ---- the same data set in three forms ----

struct FormCase {
    DataSet data;
    bool split;  // multi_element_type=1
};
// GoogleTest finds this by the argument's type and uses it to describe the parameter in failure
// messages, so it has to stay in the namespace of FormCase.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.data.what << (c.split ? ", split by type" : ""); }

class ThreeForms : public ::testing::TestWithParam<FormCase> {};

// The binary form is the reference and the other three runs are compared with it. Each form gets
// its own output directory but the same out_prefix, so that file names match as well as contents.
TEST_P(ThreeForms, ConvertToTheSameFiles) {
    const FormCase& c = GetParam();
    const UcdFileDef d = make_data_set(c.data);
    TempDir dir;
    LogCapture logs;
    test::write_ucdbin(dir.file("bin_00001.inp"), d);
    test::write_text(dir.file("multi.inp"), multi_step_text(d));
    test::write_text(dir.file("classic_00001.inp"), classic_text(d));
    const std::string common = "\nout_prefix=o\nstart_step=1\nend_step=1\nn_layer=1\n" +
                               std::string(c.split ? "multi_element_type=1\n" : "");
    struct Form {
        const char* name;
        std::string input;
    };
    const Form forms[] = {
        {"binary", "in_prefix=bin_\nin_suffix=.inp"},
        {"multi", "ucd_inp=multi.inp"},
        {"classic", "in_prefix=classic_\nin_suffix=.inp"},
        {"classic_inp", "ucd_inp=classic_00001.inp"},
    };
    for (const Form& f : forms) {
        fs::create_directories(dir.file(f.name));
        const std::string param = dir.file(std::string(f.name) + ".param");
        // The parameter file lies beside the output directory, not in it, and so is not counted
        // among the outputs.
        test::write_text(param, "in_dir=" + dir.path() + "\n" + f.input + "\nout_dir=" + dir.file(f.name) + common);
        ASSERT_EQ(run_conversion(param), 0) << f.name << "\n" << logs.err();
    }
    EXPECT_EQ(logs.err(), "");
    for (const char* other : {"multi", "classic", "classic_inp"})
        expect_same_outputs(dir.file("binary"), dir.file(other), other);
    if (!c.split) {
        // Equal files alone would not tell which reader ran; this log line shows that the classic
        // one was used.
        EXPECT_NE(logs.log().find("||   read classic ucd ascii data start.\n"), std::string::npos);
    }
}

// Connectivity of the grid (1-based positions).
const std::vector<int32_t> kHex1 = {1, 2, 5, 4, 10, 11, 14, 13};
// The corners are those of kHex1 moved by one in x and y, which is 4 positions, so the two
// hexahedra share the edge 5-14. These constants are initialised in the order they are written and
// must stay above kSeriesSet, which joins them.
const std::vector<int32_t> kHex2 = {5, 6, 9, 8, 14, 15, 18, 17};
// The triangle 2, 3, 6 and the same one a layer up, 9 positions further on.
const std::vector<int32_t> kPrism = {2, 3, 6, 11, 12, 15};
// Three corners in the lower layer and 13, which lies directly above 4.
const std::vector<int32_t> kTet = {4, 5, 8, 13};
const std::vector<int32_t> kTet2 = {5, 6, 9, 14};
const std::vector<int32_t> kQuad = {4, 5, 8, 7};
const std::vector<int32_t> kTri = {7, 8, 16};

// The parts must be given in the order of the element types, since nothing in the joined list
// marks where an element begins.
std::vector<int32_t> joined(std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Mixed meshes begin and end with the same type: converted without the split
// their sub-volumes carry one cell type, which UCD binary takes from the first
// element and the ASCII forms from the last.
std::vector<FormCase> form_cases() {
    const std::vector<DataSet> sets = {
        {"hexahedra with a node scalar", {7, 7}, joined({kHex1, kHex2}), {1}, {}, false},
        {"mixed types with node widths 1 3 6 and element widths 1 3 6",
         {7, 4, 6, 3, 2, 7},
         joined({kHex1, kTet, kPrism, kQuad, kTri, kHex2}),
         {1, 3, 6},
         {1, 3, 6},
         false},
        {"mixed types with ids not 1 to n",
         {7, 6, 2, 4, 3, 7},
         joined({kHex1, kPrism, kTri, kTet, kQuad, kHex2}),
         {3, 1},
         {6},
         true},
        {"element data only", {4, 7, 6, 4}, joined({kTet, kHex2, kPrism, kTet2}), {}, {3, 1}, true},
    };
    // Each data set runs without and with the split, which makes 4 * 2 = 8 cases.
    std::vector<FormCase> cases;
    for (const DataSet& s : sets)
        for (const bool split : {false, true}) cases.push_back({s, split});
    return cases;
}

// GoogleTest accepts letters, digits and underscores in these names and needs them to be unique.
// Descriptions that differ only in punctuation would collide; the suffix keeps the two runs of one
// data set apart.
std::string case_name(const ::testing::TestParamInfo<FormCase>& info) {
    std::string n;
    for (const char ch : std::string(info.param.data.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n + (info.param.split ? "_split" : "");
}

INSTANTIATE_TEST_SUITE_P(DataSets, ThreeForms, ::testing::ValuesIn(form_cases()), case_name);

// ---- series ----

// Two hexahedra and a tetrahedron over the grid, ids not 1..n, node widths 1
// and 3 and an element scalar.
const DataSet kSeriesSet = {"series", {7, 4, 7}, joined({kHex1, kTet, kHex2}), {1, 3}, {1}, true};

// Value files of a conversion with one sub-volume (n_layer=0) in layout 2.
std::vector<float> value_file(const std::string& dir, int step) {
    char name[64];
    // The leading o is the out_prefix of the parameter files; step 2 gives "/o_00002_value.dat".
    std::snprintf(name, sizeof name, "/o_%05d_value.dat", step);
    const auto bytes = test::read_bytes(dir + name);
    std::vector<float> v(bytes.size() / 4);
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = test::le_f32(bytes, 4 * k);
    return v;
}

// Compares bytes because NaN is unequal to itself under ==. The size test comes first and keeps
// memcmp within both vectors.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), 4 * a.size()) == 0;
}

TEST(UcdClassicSeries, EveryStepFileGivesItsValuesWhateverTheOrderOfItsValueLines) {
    // Steps 10, 20, 30 named by a format that appends the 0; step files list
    // their value lines reversed, the binary reference in order.
    TempDir dir;
    LogCapture logs;
    for (int s = 1; s <= 3; ++s) {
        UcdFileDef d = make_data_set(kSeriesSet, s);
        ValueOrder reversed;
        // The index is unsigned, so the test and the decrement are one expression: the body sees
        // 17 down to 0 and the loop ends without using a wrapped value.
        for (std::size_t i = d.coords.size(); i-- > 0;) reversed.nodes.push_back(i);
        for (std::size_t e = d.elem_types.size(); e-- > 0;) reversed.elems.push_back(e);
        // Step 1 is written as run.10.inp, the name that format=%d0 gives for it. The binary files
        // have five-digit numbers, and their parameter file sets no format.
        test::write_text(dir.file("run." + std::to_string(s) + "0.inp"), classic_text(d, reversed));
        test::write_ucdbin(dir.file("bin_0000" + std::to_string(s) + ".inp"), d);
    }
    const std::string tail = "\nout_prefix=o\nstart_step=1\nend_step=3\nn_layer=0\nfile_type=2\n";
    fs::create_directories(dir.file("c"));
    fs::create_directories(dir.file("b"));
    test::write_text(dir.file("c.param"), "in_dir=" + dir.path() + "\nin_prefix=run.\nformat=%d0\nin_suffix=.inp\nout_dir=" +
                                              dir.file("c") + tail);
    test::write_text(dir.file("b.param"), "in_dir=" + dir.path() + "\nin_prefix=bin_\nin_suffix=.inp\nout_dir=" +
                                              dir.file("b") + tail);
    ASSERT_EQ(run_conversion(dir.file("c.param")), 0) << logs.err();
    ASSERT_EQ(run_conversion(dir.file("b.param")), 0) << logs.err();
    EXPECT_EQ(logs.err(), "");
    expect_same_outputs(dir.file("b"), dir.file("c"), "series");
    // The node scalar of each step (layout 2 writes kind by kind, over the
    // nodes that elements use, in ascending order) is that step's own.
    std::vector<char> used(grid_coords().size(), 0);
    // Marks 14 of the 18 grid nodes; positions 3, 7, 12 and 16 belong to no element. kSeriesSet
    // still holds positions here, although the files carry ids from 10 upwards.
    for (const int32_t c : kSeriesSet.connections) used[static_cast<std::size_t>(c - 1)] = 1;
    for (int s = 1; s <= 3; ++s) {
        const std::vector<float> v = value_file(dir.file("c"), s);
        std::size_t at = 0;
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (!used[i]) continue;
            ASSERT_LT(at, v.size());
            // The file index advances over used nodes only, while the expected value goes by grid
            // index: position 4 (i = 3) is the third float, because position 3 is skipped. Exact
            // equality holds since the text keeps all digits.
            EXPECT_EQ(v[at++], value(i, 0, s)) << "step " << s << " node " << i;
        }
    }
}

TEST(UcdClassicSeries, NanAndInfinityStayInTheValueFiles) {
    TempDir dir;
    LogCapture logs;
    // One tetrahedron; node values with NaN and infinities, an element scalar
    // of infinity averaged onto its nodes.
    test::write_text(dir.file("m_1.inp"),
                     "4 1 1 1 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n1 1 tet 1 2 3 4\n1 1\nt,K\n"
                     "1 NaN\n2 inf\n3 -Infinity\n4 2.5\n1 1\np,Pa\n1 inf\n");
    test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nin_prefix=m_\nformat=%d\nin_suffix=.inp\nout_dir=" +
                                                dir.path() + "\nout_prefix=o\nstart_step=1\nend_step=1\nn_layer=0\nfile_type=2\n");
    ASSERT_EQ(run_conversion(dir.file("run.param")), 0) << logs.err();
    EXPECT_EQ(logs.err(), "");
    const float inf = INFINITY;
    // The first four floats are the node scalar as written. The last four are the element scalar
    // at the nodes, infinite at each because the one element touches all four.
    EXPECT_TRUE(same_bits(value_file(dir.path(), 1), {std::strtof("NaN", nullptr), inf, -inf, 2.5f, inf, inf, inf, inf}));
}

// ---- failures ----

struct FailureCase {
    const char* what;
    std::vector<std::string> files;  // step files 1, 2, ... ("" for none)
    std::string extra;               // parameter lines
    std::string error;               // "%1" and "%2" stand for the paths of step files 1 and 2
    // Value files must exist up to this step and none after it, up to step 3; 0 means the run
    // fails before writing any.
    int last_written;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

class ClassicFailure : public ::testing::TestWithParam<FailureCase> {};

// Each case must return 1, leave exactly the expected error text and keep the value files of the
// steps before the failure.
TEST_P(ClassicFailure, EndsWithItsMessage) {
    const FailureCase& c = GetParam();
    TempDir dir;
    LogCapture logs;
    for (std::size_t s = 0; s < c.files.size(); ++s)
        if (!c.files[s].empty()) test::write_text(dir.file("m_" + std::to_string(s + 1) + ".inp"), c.files[s]);
    test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nout_dir=" + dir.path() +
                                                "\nout_prefix=o\nn_layer=0\nfile_type=2\n" + c.extra);
    EXPECT_EQ(run_conversion(dir.file("run.param")), 1);
    std::string want = c.error;
    for (const char* mark : {"%1", "%2", "%3"}) {
        const std::size_t at = want.find(mark);
        // The digit of the mark picks the file, so "%2" becomes the path of m_2.inp. Only the
        // first occurrence of each mark is replaced.
        if (at != std::string::npos) want.replace(at, 2, dir.file(std::string("m_") + mark[1] + ".inp"));
    }
    EXPECT_EQ(logs.err(), want);
    for (int s = 1; s <= 3; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "o_%05d_value.dat", s);
        EXPECT_EQ(test::file_exists(dir.file(name)), s <= c.last_written) << name;
    }
}

// Two tetrahedra over five nodes with one node and one element scalar;
// `node_lines` and `elem_lines` replace the value lines.
std::string small(const std::string& counts = "5 2 1 1 0", const std::string& conn2 = "2 3 4 5",
                  const std::string& node_lines = "1 1\n2 2\n3 3\n4 4\n5 5\n",
                  const std::string& elem_lines = "7 10\n9 20\n") {
    // The counts argument changes the header alone; five node lines and two element lines follow
    // whatever it says. The element ids are 7 and 9, and conn2 is the connectivity of element 9.
    return counts + "\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 1\n7 1 tet 1 2 3 4\n9 1 tet " + conn2 +
           "\n1 1\nt,K\n" + node_lines + "1 1\np,Pa\n" + elem_lines;
}

// Asks for three steps, so a case with fewer files must fail before the first missing one unless
// that is what it tests.
const std::string kSeries = "in_prefix=m_\nformat=%d\nin_suffix=.inp\nstart_step=1\nend_step=3\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassicFailure,
    ::testing::Values(
        FailureCase{"other counts at step 2", {small(), small("4 2 1 1 0"), small()}, kSeries,
                    " geometry of step 2 does not match the mesh in %2.\n read_ucdbin_data error.\n", 1},
        FailureCase{"other connectivity at step 2", {small(), small("5 2 1 1 0", "2 3 5 4"), small()}, kSeries,
                    " geometry of step 2 does not match the mesh in %2.\n read_ucdbin_data error.\n", 1},
        FailureCase{"other kinds at step 2", {small(), small("5 2 1 0 0").substr(0, small().find("1 1\np,Pa")), small()},
                    kSeries,
                    " data of step 2 does not match the data read with the geometry in %2.\n read_ucdbin_data error.\n",
                    1},
        FailureCase{"missing step file", {small(), small()}, kSeries,
                    " Can't open file : %3\n read_ucdbin_data error.\n", 2},
        FailureCase{"node id without a node",
                    {small("5 2 1 1 0", "2 3 4 5", "1 1\n2 2\n3 3\n4 4\n6 5\n")},
                    kSeries,
                    " value ids of %1 do not match its node ids.\n read_ucdbin_geom error.\n",
                    0},
        FailureCase{"element id twice at step 2",
                    {small(), small("5 2 1 1 0", "2 3 4 5", "1 1\n2 2\n3 3\n4 4\n5 5\n", "9 10\n9 20\n"), small()},
                    kSeries,
                    " value ids of %2 do not match its cell ids.\n read_ucdbin_data error.\n",
                    1},
        FailureCase{"single file with two steps",
                    {small()},
                    "ucd_inp=m_1.inp\nstart_step=1\nend_step=2\n",
                    " a single-step UCD file holds one step (start_step 1, end_step 2).\n read_ucd_inp_file error.\n",
                    0},
        FailureCase{"value line cut short", {small("5 2 1 1 0", "2 3 4 5", "1 1\n2 2\n3\n4 4\n5 5\n")}, kSeries,
                    " invalid value line (line 13) in %1.\n read_ucdbin_geom error.\n", 0}),
    [](const auto& info) {
        std::string n;
        for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(UcdClassicDetection, FilesThatAreNotClassicAreReadAsUcdBinary) {
    // Four counts instead of five: the UCD binary reader's path and messages.
    TempDir dir;
    LogCapture logs;
    // The fifth count is what is missing; the log line and the error below both have to come from
    // the binary reader.
    test::write_text(dir.file("m_1.inp"), "5 2 1 1\n1 0 0 0\n");
    test::write_text(dir.file("run.param"), "in_dir=" + dir.path() + "\nout_dir=" + dir.path() + "\nout_prefix=o\n" + kSeries);
    EXPECT_EQ(run_conversion(dir.file("run.param")), 1);
    EXPECT_NE(logs.log().find("||   read ucd binary data start.\n"), std::string::npos);
    const std::string err = logs.err();
    EXPECT_NE(err.find("read_ucdbin_geom error.\n"), std::string::npos) << err;
    // A file that was not recognised must not bring up the classic format in its error message.
    EXPECT_EQ(err.find("classic"), std::string::npos) << err;
}

}  // namespace
}  // namespace ruvo
