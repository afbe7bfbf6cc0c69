// Index files no conversion writes, refused by the inspector with one line
// and exit status 2; index files with extreme but possible counts, summarized
// and checked within what the files hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "inspect_fixture.h"

namespace ruvo {
namespace {

using test::inspect;
using test::TempDir;

struct Header {
    int32_t nnodes = 8, nelements = 1, type = 7, layout = 0, out_num = 0, kinds = 1;
    int32_t start_step = 1, end_step = 1, nvolumes = 1;
};

// The header, the table of `records` sub-volumes of `nodes` nodes and one
// element each, and `ranges` value ranges (min -k, max k for range k).
test::Bytes index_bytes(const Header& h, int32_t records, int32_t ranges, int32_t nodes = 8) {
    test::Bytes b;
    for (int32_t v : {h.nnodes, h.nelements, h.type, h.layout, h.out_num, h.kinds, h.start_step, h.end_step,
                      h.nvolumes})
        b.i32(v);
    for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) b.f32(f);
    for (int32_t s = 0; s < records; ++s) b.i32(nodes);
    for (int32_t s = 0; s < records; ++s) b.i32(1);
    for (int32_t s = 0; s < records; ++s)
        for (float f : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) b.f32(f);
    for (int32_t k = 1; k <= ranges; ++k) b.f32(static_cast<float>(-k)).f32(static_cast<float>(k));
    return b;
}

struct Hostile {
    const char* name;
    Header header;
    int32_t records;
    // Bytes kept of the file (all when not given).
    std::optional<std::size_t> cut;
    // The message after "ruvo_inspect: <path>: ".
    const char* message;
};
void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

Header with(void (*set)(Header&)) {
    Header h;
    set(h);
    return h;
}

const Hostile kHostile[] = {
    {"TruncatedHeader", Header{}, 0, 59, "59 bytes, shorter than the 60-byte header"},
    {"NegativeKinds", with([](Header& h) { h.kinds = -1; }), 1, {},
     "negative count in the header (nodes 8, elements 1, kinds -1, sub-volumes 1)"},
    {"NegativeSubvolumes", with([](Header& h) { h.nvolumes = -8; }), 0, {},
     "negative count in the header (nodes 8, elements 1, kinds 1, sub-volumes -8)"},
    {"NegativeNodesAndElements", with([](Header& h) { h.nnodes = INT32_MIN, h.nelements = -1; }), 1, {},
     "negative count in the header (nodes -2147483648, elements -1, kinds 1, sub-volumes 1)"},
    {"WrappingStepRange", with([](Header& h) { h.start_step = -2147483647, h.end_step = 2147483647; }), 0, {},
     "step range -2147483647 to 2147483647 of 4294967295 steps, more than 2147483647"},
    {"StepRangeOfTwoToThe31Steps", with([](Header& h) { h.start_step = 0, h.end_step = 2147483647; }), 1, {},
     "step range 0 to 2147483647 of 2147483648 steps, more than 2147483647"},
    {"ReversedStepRange", with([](Header& h) { h.start_step = 3, h.end_step = 2; }), 1, {},
     "step range 3 to 2, the first step after the last"},
    {"ReversedExtremeStepRange", with([](Header& h) { h.start_step = 2147483647, h.end_step = INT32_MIN; }), 1, {},
     "step range 2147483647 to -2147483648, the first step after the last"},
    {"SubvolumesNotAPowerOf8", with([](Header& h) { h.nvolumes = 7; }), 7, {},
     "7 sub-volumes, expected a power of 8 from 1 to 16777216"},
    {"NoSubvolumes", with([](Header& h) { h.nvolumes = 0; }), 0, {},
     "0 sub-volumes, expected a power of 8 from 1 to 16777216"},
    {"SubvolumesOfDepth9", with([](Header& h) { h.nvolumes = 134217728; }), 0, {},
     "134217728 sub-volumes, expected a power of 8 from 1 to 16777216"},
    {"SubvolumesBeyondTheFile", with([](Header& h) { h.nvolumes = 8; }), 0, {},
     "60 bytes, shorter than the header and the table of 8 sub-volumes (316 bytes)"},
    {"DeepestOctreeBeyondTheFile", with([](Header& h) { h.nvolumes = 16777216; }), 0, {},
     "60 bytes, shorter than the header and the table of 16777216 sub-volumes (536870972 bytes)"},
    {"TableShortByOneByte", with([](Header& h) { h.nvolumes = 64; }), 64, 2107,
     "2107 bytes, shorter than the header and the table of 64 sub-volumes (2108 bytes)"},
    {"HugeStepsTimesKinds",
     with([](Header& h) { h.start_step = 0, h.end_step = 2147483646, h.kinds = 2147483647; }), 1, {},
     "2147483647 steps x 2147483647 kinds of value ranges, more than a file can hold"},
    // 2^31 - 1 steps x 2^30 kinds x 8 bytes is past 2^63.
    {"RangeSectionPastInt64",
     with([](Header& h) { h.start_step = 1, h.end_step = 2147483647, h.kinds = 1073741824; }), 1, {},
     "2147483647 steps x 1073741824 kinds of value ranges, more than a file can hold"},
};

class InspectHostileIndex : public ::testing::TestWithParam<Hostile> {};

// The summary, the JSON form and the check all stop at the index file.
TEST_P(InspectHostileIndex, RefusedWithOneLineAndExitTwo) {
    const Hostile& c = GetParam();
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    auto bytes = index_bytes(c.header, c.records, 0).bytes();
    if (c.cut) bytes.resize(*c.cut);
    test::write_bytes(path, bytes);
    for (const char* mode : {"", "--json", "--check"}) {
        const auto r = *mode ? inspect({mode, path}) : inspect({path});
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_EQ(r.err, "ruvo_inspect: " + path + ": " + c.message + "\n") << mode;
        EXPECT_EQ(r.out, "") << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InspectHostileIndex, ::testing::ValuesIn(kHostile),
                         [](const ::testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(InspectHostileIndex, DirectoryIsNoIndexFile) {
    TempDir tmp;
    const std::string path = tmp.file("d.svi");
    std::filesystem::create_directory(path);
    const auto r = inspect({path});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "ruvo_inspect: " + path + ": not a regular file\n");
}

// The most steps and kinds a file may hold, without the ranges (a
// conversion that failed at its first step): one line tells them missing.
TEST(InspectExtremeIndex, MissingRangesOfTheLargestCountsAreOneLine) {
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    Header h;
    h.end_step = 2147483647;
    h.kinds = 536870912;
    test::write_bytes(path, index_bytes(h, 1, 0).bytes());
    const auto r = inspect({path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("steps             1 to 2147483647 (2147483647 steps)\n"), std::string::npos) << r.out;
    const std::string tail =
        "\nvalue ranges\n  missing from step 1 kind 0 to step 2147483647 kind 536870911 "
        "(1152921504069976064 of 1152921504069976064 ranges)\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);

    const auto j = inspect({"--json", path});
    EXPECT_EQ(j.status, 0);
    EXPECT_NE(j.out.find("\"value_ranges\": [],"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"value_ranges_missing\": 1152921504069976064\n"), std::string::npos) << j.out;
}

// Steps 5 to 7 of two kinds with the first three ranges: those are listed,
// the other three are missing from step 6 kind 1 on.
TEST(InspectExtremeIndex, PartialRangeSectionListsWhatItHolds) {
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    Header h;
    h.start_step = 5;
    h.end_step = 7;
    h.kinds = 2;
    test::write_bytes(path, index_bytes(h, 1, 3).bytes());
    const auto r = inspect({path});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string tail =
        "\nvalue ranges\n"
        "  step  kind  min  max\n"
        "     5     0   -1    1\n"
        "     5     1   -2    2\n"
        "     6     0   -3    3\n"
        "  missing from step 6 kind 1 to step 7 kind 1 (3 of 6 ranges)\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;

    const auto j = inspect({"--json", path});
    EXPECT_EQ(j.status, 0);
    for (const char* member : {"\"step\": 5,", "\"step\": 6,", "\"value_ranges_missing\": 3\n"})
        EXPECT_NE(j.out.find(member), std::string::npos) << member << "\nin\n" << j.out;
    EXPECT_EQ(j.out.find("\"step\": 7,"), std::string::npos) << j.out;
}

// Bytes after a complete range section are not ranges; the check tells the
// size.
TEST(InspectExtremeIndex, BytesAfterTheRangesAreOnlyASizeProblem) {
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    test::write_bytes(path, index_bytes(Header{}, 1, 2).bytes());
    const auto r = inspect({path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     1     0   -1    1\n"), std::string::npos) << r.out;
    const auto c = inspect({"--check", path});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find(path + ": 108 bytes, expected 100 (60 + 32 x 1 sub-volumes + 8 x 1 steps x 1 kinds)\n"),
              std::string::npos)
        << c.out;
}

// 2000 steps of layout 2 without any file but the index: the check lists
// the first 1000 problems and stops.
TEST(InspectExtremeIndex, CheckStopsAfterAThousandProblems) {
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    Header h;
    h.layout = 2;
    h.end_step = 2000;
    test::write_bytes(path, index_bytes(h, 1, 0).bytes());
    const auto r = inspect({"--check", path});
    EXPECT_EQ(r.status, 1);
    std::size_t lines = 0;
    for (char ch : r.out) lines += ch == '\n';
    EXPECT_EQ(lines, 1002u);
    // The index size, the coordinates, the connectivity, values of steps 1 to 997.
    const std::string tail = tmp.file("h_00997_value.dat") + ": missing\n" + path +
                             ": the check stopped after 1000 problems\n" + path + ": 1001 problems\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_EQ(r.out.rfind(path + ": 92 bytes, expected 16092 (60 + 32 x 1 sub-volumes + 8 x 2000 steps x 1 kinds)\n",
                          0),
              0u)
        << r.out.substr(0, 200);
}

// A sub-volume of 2^31 - 1 nodes with as many kinds: its values would take
// about 2^64 bytes, which no file has, rather than a size wrapped around.
struct Oversized {
    const char* name;
    int32_t layout;
    const char* file;
    const char* problem;
};
void PrintTo(const Oversized& c, std::ostream* os) { *os << c.name; }

class InspectOversizedSet : public ::testing::TestWithParam<Oversized> {};

TEST_P(InspectOversizedSet, ValueSizeBeyondInt64IsNoFileSize) {
    const Oversized& c = GetParam();
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    Header h;
    h.nnodes = 2147483647;
    h.kinds = 2147483647;
    h.layout = c.layout;
    h.out_num = 1;
    test::write_bytes(path, index_bytes(h, 1, 0, 2147483647).bytes());
    test::write_bytes(tmp.file(c.file), {});
    const auto r = inspect({"--check", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(tmp.file(c.file) + ": " + c.problem + "\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InspectOversizedSet,
    ::testing::Values(
        Oversized{"Combined", 2, "h_00001_value.dat",
                  "0 bytes, expected more than a file can hold (2147483647 sub-volume nodes x 2147483647 kinds x 4 "
                  "bytes)"},
        Oversized{"Containers", 1, "h_0000001_0000001.dat",
                  "0 bytes, expected more than a file can hold (header, geometry and 1 steps of 2147483647 values per "
                  "node for sub-volumes 0 to 0)"},
        Oversized{"PerSubvolume", 0, "h_00001_0000001_0000001_value.dat",
                  "0 bytes, expected more than a file can hold (2147483647 nodes x 2147483647 values x 4 bytes)"}),
    [](const ::testing::TestParamInfo<Oversized>& info) { return std::string(info.param.name); });

#ifdef RUVO_HAVE_VTK
// The export sizes a sub-volume's arrays only once its files are known to
// hold them: counts of billions next to empty files are a short file, not
// an allocation of gigabytes.
TEST(InspectExtremeIndex, ExportOfCountsTheFilesDoNotHoldIsRefused) {
    for (int layout : {0, 2}) {
        SCOPED_TRACE(layout);
        TempDir tmp;
        const std::string path = tmp.file("h.svi");
        Header h;
        h.nnodes = 2147483647;
        h.layout = layout;
        test::write_bytes(path, index_bytes(h, 1, 1, 2147483647).bytes());
        const std::vector<std::string> files =
            layout == 2 ? std::vector<std::string>{"h_coord.dat", "h_connect.dat", "h_00001_value.dat"}
                        : std::vector<std::string>{"h_0000001_0000001_coord.dat", "h_0000001_0000001_connect.dat",
                                                   "h_00001_0000001_0000001_value.dat"};
        for (const std::string& f : files) test::write_bytes(tmp.file(f), {});
        const auto r = inspect({"--vtk", tmp.file("x"), path});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("short file " + tmp.file(files[0])), std::string::npos) << r.err;
    }
}
#endif

// A sub-volume of -2^31 nodes has no local index at all; the expected
// range is told without wrapping around.
TEST(InspectExtremeIndex, NegativeNodeCountQuotesTheEmptyIndexRange) {
    TempDir tmp;
    const std::string path = tmp.file("h.svi");
    test::write_bytes(path, index_bytes(Header{}, 1, 1, INT32_MIN).bytes());
    test::write_bytes(tmp.file("h_0000001_0000001_connect.dat"), std::vector<unsigned char>(32, 0));
    const auto r = inspect({"--check", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(tmp.file("h_0000001_0000001_connect.dat") +
                         ": 8 connectivity entries outside the local node indices, first entry 0 of sub-volume 0: 0, "
                         "expected 0 to -2147483649\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace ruvo
