// The inspector on converted copies of the UCD example: the summary and its
// JSON form, the check of complete and of damaged sets, and the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "inspect/index_file.h"
#include "inspect/summary.h"
#include "inspect_fixture.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::ConvertedSets;
using test::inspect;
using test::TempDir;

// Drives the inspector in-process through inspect(), which hands over a command line and returns
// the exit status with the captured output and error text; the tests compare these with fixed
// strings. Converted sets come from the ConvertedSets singleton, built on first use and shared, so
// a test that damages a set first copies it into a TempDir. Status 0 stands for a good run, 1 for
// problems found by --check, listed in the output, and 2 for a bad command line or unreadable
// index, explained in the error text. One test bypasses the command line and feeds summarize() an
// index built by hand.
std::string svi(const std::string& dir) { return dir + "/mesh.svi"; }

TEST(InspectSummary, TotalsDistributionAndRangesOfTheExample) {
    // A failed conversion clears ok() for good, so the test stops here instead of reporting
    // missing lines of a set that was never written.
    ASSERT_TRUE(ConvertedSets::get().ok());
    const auto r = inspect({svi(ConvertedSets::get().dir(0))});
    EXPECT_EQ(r.status, 0) << r.err;
    // The strings include the column spacing, so a change of width in the summary breaks them too.
    // The duplication is the sum of nodes over the 8 sub-volumes divided by the nodes of the mesh,
    // 588 / 343 = 1.7143; it exceeds 1 because a node shared by several sub-volumes counts once in
    // each.
    for (const char* line : {"element type      7, hexahedron\n", "nodes             343\n",
                             "elements          216\n", "sub-volumes       8 (0 empty)\n",
                             "steps             1 to 3 (3 steps)\n", "kinds             5\n",
                             "node duplication  1.7143 (588 sub-volume nodes / 343)\n",
                             "  nodes      49      64  122\n", "  elements   15      22   55\n",
                             "     3     4        1.75     1.965\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\nin\n" << r.out;
}

TEST(InspectSummary, JsonHoldsTheSameFieldsAndTheCheck) {
    const auto r = inspect({"--json", "--check", svi(ConvertedSets::get().dir(1))});
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* member : {"\"layout\": 1,", "\"out_num\": 3,", "\"nodes\": 343,", "\"empty_subvolumes\": 0,",
                               "\"median\": 64,", "\"node_duplication\": 1.71428571", "\"min\": -0.409482658",
                               "\"ok\": true,", "\"problems\": []"})
        EXPECT_NE(r.out.find(member), std::string::npos) << member << "\nin\n" << r.out;
    // A brace at the very start and a brace with newline at the very end show that --check adds
    // its result inside the JSON object and prints no text around it.
    EXPECT_EQ(r.out.front(), '{');
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
}

// The distribution of an index with an empty sub-volume and an even count:
// the median is the lower middle value, empty means without elements.
TEST(InspectSummary, SpreadOfEvenCountWithEmptySubvolume) {
    // Only the fields that the spread needs are filled; no file is read.
    inspect::IndexFile ix;
    ix.nnodes = 10;
    ix.nvolumes = 4;
    // Sorted, the nodes are 0, 3, 5, 9 and the elements 0, 1, 2, 4, so the lower middle values are
    // 3 and 1, where the upper ones would be 5 and 2. The input is unsorted, so taking values by
    // position fails.
    ix.nodes = {9, 0, 5, 3};
    ix.elems = {4, 0, 2, 1};
    const inspect::Summary s = inspect::summarize(ix);
    EXPECT_EQ(s.nodes.min, 0);
    EXPECT_EQ(s.nodes.median, 3);
    EXPECT_EQ(s.nodes.max, 9);
    EXPECT_EQ(s.elements.median, 1);
    EXPECT_EQ(s.empty, 1);
    // (9 + 0 + 5 + 3) / 10 = 1.7; the empty sub-volume adds nothing.
    EXPECT_DOUBLE_EQ(s.duplication, 1.7);
}

class InspectCheckComplete : public ::testing::TestWithParam<int> {};

// The parameter is the layout number, which also selects the directory of the shared set. The set
// is read in place, as the check must pass on it unmodified.
TEST_P(InspectCheckComplete, PassesWithExitZero) {
    const auto r = inspect({"--check", svi(ConvertedSets::get().dir(GetParam()))});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(": ok, "), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, InspectCheckComplete, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             // The suffix becomes part of the test name, where googletest accepts
                             // only letters, digits and underscores.
                             return "Layout" + std::to_string(info.param);
                         });

// One damage done to a copy of a converted set, and what the check must say.
struct Damage {
    // Used as the test name suffix, so it must be unique in the table and free of spaces and
    // punctuation.
    const char* name;
    // Selects the set to copy; it has to match the file below, since the layouts name their files
    // differently.
    int layout;
    // The damaged file, relative to the set's directory.
    const char* file;
    // Gets the full path of the file inside the copy, never one in the shared set.
    void (*apply)(const std::string& path);
    // Part of the problem reported for that file.
    const char* problem;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Damage;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

// fs::remove returns false for a path that does not exist and does not throw, so a misspelt name
// in the table shows only later, when the expected report line is not found.
void remove_file(const std::string& path) { fs::remove(path); }
// Four bytes are one stored 32-bit value: a value file of 1480 bytes becomes 1476.
void truncate_by_4(const std::string& path) { fs::resize_file(path, fs::file_size(path) - 4); }
// Overwrites four bytes at byte offset `at`, lowest byte first: 74 becomes 4A 00 00 00. The file
// keeps its size, so the check has to notice the content. An offset past the end throws through
// at().
void set_i32(const std::string& path, std::size_t at, int32_t v) {
    auto bytes = test::read_bytes(path);
    for (int k = 0; k < 4; ++k) bytes.at(at + static_cast<std::size_t>(k)) = static_cast<unsigned char>(v >> (8 * k));
    test::write_bytes(path, bytes);
}
// Sub-volume 1 of the example has 74 nodes: index 74 is one past its last.
void connect_past_end(const std::string& path) { set_i32(path, 8, 74); }
// The first connectivity entry of a container, after its two-word header.
void container_connect_negative(const std::string& path) { set_i32(path, 8, -1); }
// Container 1 holds sub-volumes 0 to 2; its header claims 0 to 3.
void container_header(const std::string& path) { set_i32(path, 4, 3); }
// A value far outside every range, twice (one outlier is taken as a null value).
void value_out_of_range(const std::string& path) {
    // The bits of the float are copied with memcpy to pass through set_i32. Adding 1 to them gives
    // the next larger float, so the two outliers differ and can not both be one null value; the
    // second is the 1.00000009e+30 that the expected message quotes.
    float big = 1e30f;
    int32_t v;
    std::memcpy(&v, &big, 4);
    set_i32(path, 0, v);
    set_i32(path, 4, v + 1);
}
void kvsml_wrong_count(const std::string& path) {
    std::string doc = test::read_text(path);
    // 11 is the length of the quoted attribute, and the replacement is as long, so the document
    // keeps its size. If the text is absent, find gives npos and replace throws, which fails the
    // test instead of leaving the file undamaged.
    doc.replace(doc.find("nnodes=\"74\""), 11, "nnodes=\"75\"");
    test::write_text(path, doc);
}

// File names count sub-volumes and containers from 1, messages count sub-volumes from 0:
// mesh_0000002_0000008 is sub-volume 1. Byte 8 is entry 2 in a plain connectivity file (8 / 4) but
// entry 0 in a container, after the two header words.
const Damage kDamages[] = {
    {"MissingCoordinates", 0, "mesh_0000002_0000008_coord.dat", remove_file, "missing"},
    {"MissingValueFile", 0, "mesh_00002_0000003_0000008_value.dat", remove_file, "missing"},
    {"TruncatedValueFile", 0, "mesh_00003_0000002_0000008_value.dat", truncate_by_4,
     "1476 bytes, expected 1480 (74 nodes x 5 values x 4 bytes)"},
    {"ConnectivityPastLastNode", 0, "mesh_0000002_0000008_connect.dat", connect_past_end,
     "1 connectivity entry outside the local node indices, first entry 2 of sub-volume 1: 74, expected 0 to 73"},
    {"KvsmlWrongNodeCount", 0, "mesh_00001_0000002_0000008.kvsml", kvsml_wrong_count,
     "Node nnodes \"75\", expected \"74\""},
    {"ValueOutsideRange", 0, "mesh_00001_0000001_0000008_value.dat", value_out_of_range,
     "step 1 kind 0: value 1.00000009e+30 outside the index range -0.409482658 to 1.9839859"},
    {"ContainerWrongHeader", 1, "mesh_0000001_0000003.dat", container_header,
     "header sub-volumes 0 to 3, expected 0 to 2 (8 sub-volumes dealt to 3 files)"},
    {"ContainerTruncated", 1, "mesh_0000003_0000003.dat", truncate_by_4, "bytes, expected"},
    {"ContainerNegativeConnectivity", 1, "mesh_0000001_0000003.dat", container_connect_negative,
     "first entry 0 of sub-volume 0: -1"},
    {"CombinedTruncatedValues", 2, "mesh_00002_value.dat", truncate_by_4, "bytes, expected"},
    {"CombinedMissingConnectivity", 2, "mesh_connect.dat", remove_file, "missing"},
};

class InspectCheckDamaged : public ::testing::TestWithParam<Damage> {};

TEST_P(InspectCheckDamaged, ReportsTheFileAndExitsOne) {
    const Damage& d = GetParam();
    TempDir tmp;
    const std::string dir = tmp.file("set");
    // The shared set serves other tests, so the damage goes into a copy.
    test::copy_set(ConvertedSets::get().dir(d.layout), dir);
    d.apply(dir + "/" + d.file);
    const auto r = inspect({"--check", svi(dir)});
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string line = dir + "/" + d.file + ": ";
    const std::size_t at = r.out.find(line);
    // Must be an assertion that ends the test, since substr below would throw with npos.
    ASSERT_NE(at, std::string::npos) << r.out;
    // Cuts the report down to the first line for this file, from its path to the newline, so a
    // matching text reported for another file does not count.
    const std::string reported = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(reported.find(d.problem), std::string::npos) << reported;
}

INSTANTIATE_TEST_SUITE_P(Damages, InspectCheckDamaged, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST(InspectCheck, IndexFileOfWrongSizeIsAProblem) {
    TempDir tmp;
    const std::string dir = tmp.file("set");
    test::copy_set(ConvertedSets::get().dir(2), dir);
    // The header is still complete, so the expected size is known and the check reports a problem
    // with status 1; an index shorter than its header ends with status 2 instead.
    truncate_by_4(svi(dir));
    const auto r = inspect({"--check", svi(dir)});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("mesh.svi: 432 bytes, expected 436"), std::string::npos) << r.out;
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};
// Prints the case by name in failures instead of its raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class InspectUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(InspectUsage, ExitsTwoWithMessage) {
    const auto r = inspect(GetParam().args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// The test creates none of the .svi files named here, so the messages about options and counts
// show that the arguments are judged before the index is opened. "2x" must be refused as a whole,
// not read as 2, and /etc/passwd is turned down by its name.
INSTANTIATE_TEST_SUITE_P(
    Cases, InspectUsage,
    ::testing::Values(UsageCase{"NoIndex", {}, "no index file given"},
                      UsageCase{"UnknownOption", {"--fast", "x.svi"}, "unknown option --fast"},
                      UsageCase{"TwoIndexFiles", {"a.svi", "b.svi"}, "more than one index file"},
                      UsageCase{"StepWithoutVtk", {"--step", "2", "a.svi"}, "--step applies to --vtk only"},
                      UsageCase{"StepNotANumber", {"--vtk", "o", "--step", "2x", "a.svi"}, "needs a step number"},
                      UsageCase{"MissingIndex", {"/nonexistent/a.svi"}, "can not open /nonexistent/a.svi"},
                      UsageCase{"NotAnIndexName", {"/etc/passwd"}, "not an index file name"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

TEST(InspectUsage, ShortIndexFileIsUnreadable) {
    TempDir tmp;
    // Two 32-bit values make 8 bytes; the .svi name gets the file past the name test, so the
    // length is what fails.
    test::write_bytes(tmp.file("x.svi"), test::Bytes().i32(1).i32(2).bytes());
    const auto r = inspect({tmp.file("x.svi")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("8 bytes, shorter than the 60-byte header"), std::string::npos) << r.err;
}

TEST(InspectUsage, HelpAndVersionExitZero) {
    EXPECT_NE(inspect({"--help"}).out.find("usage: ruvo_inspect [--check]"), std::string::npos);
    // rfind with start position 0 can match only at the beginning, so this tests the prefix and
    // leaves the version itself open. No index file is given, which without such an option is an
    // error.
    EXPECT_EQ(inspect({"--version"}).out.rfind("ruvo_inspect ", 0), 0u);
    EXPECT_EQ(inspect({"--version"}).status, 0);
}

}  // namespace
}  // namespace ruvo
