// UCD input control: binary step file names, the ASCII input file and the
// step marker search.
#include "input/ucd_inp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;

// The next line of the open ASCII stream, empty at its end.
std::string next_line(State& st) {
    char buf[512];
    return std::fgets(buf, sizeof buf, st.m_ucd_ascii_fp.get()) ? std::string(buf) : std::string();
}

TEST(UcdStepFileName, JoinsDirectoryPrefixStepAndSuffix) {
    State st;
    st.Fparam.in_prefix = "mesh_";
    st.Fparam.in_suffix = ".dat";
    EXPECT_EQ(ucd_step_file_name(st, 3), "./mesh_00003.dat");
    EXPECT_EQ(st.m_filename, "./mesh_00003.dat");
    EXPECT_EQ(st.m_stepstr, "00003");

    st.Fparam.in_dir = "/data/run";
    st.Fparam.in_prefix = "";
    st.Fparam.in_suffix = "";
    st.Fparam.format = "%03d";
    EXPECT_EQ(ucd_step_file_name(st, 7), "/data/run/007");
    EXPECT_EQ(st.m_stepstr, "007");
}

struct InpCase {
    const char* what;
    const char* text;
    int32_t nstep;
    int8_t cycle;
    const char* next;  // the line the stream is left at
};

// The case label in test listings instead of the bytes of the struct.
void PrintTo(const InpCase& c, std::ostream* os) { *os << c.what; }

class ReadUcdInp : public ::testing::TestWithParam<InpCase> {};

TEST_P(ReadUcdInp, ReadsStepCountAndCycleType) {
    const InpCase& c = GetParam();
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.in_dir = dir.path();
    st.Fparam.ucd_inp = "run.inp";
    test::write_text(dir.file("run.inp"), c.text);
    ASSERT_EQ(read_ucd_inp_file(st), 0);
    EXPECT_EQ(st.Fparam.nstep, c.nstep);
    EXPECT_EQ(st.m_ucd_cycle, c.cycle);
    EXPECT_EQ(st.m_ucd_binary, 0);
    EXPECT_EQ(st.m_filename, dir.path() + "/run.inp");
    EXPECT_EQ(next_line(st), c.next);
    EXPECT_EQ(logs.err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadUcdInp,
    ::testing::Values(
        InpCase{"data_geom before data", "3\ndata_geom\nstep1\n", 3, 1, "step1\n"},
        InpCase{"comments and empty lines", "# head\n\n5 steps\n#x\n\ndata\nrest\n", 5, 2, "rest\n"},
        InpCase{"geom", "2\ngeom\nnext\n", 2, 3, "next\n"},
        InpCase{"blank-led lines are meaningful", "   4\n data_geom\nx\n", 4, 1, "x\n"},
        InpCase{"no digits, no cycle word", "abc\nxyz\nafter\n", 0, 0, "after\n"},
        InpCase{"only a step count", "7\n", 7, 0, ""}),
    [](const auto& info) {
        std::string n;
        for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(ReadUcdInpFailure, CycleWordFirstIsTheUnsupportedBinaryList) {
    for (const char* first : {"data\n", "geom\n", "data_geom\n", "# c\n\nfiles data\n"}) {
        LogCapture logs;
        TempDir dir;
        State st;
        st.Fparam.in_dir = dir.path();
        st.Fparam.ucd_inp = "list.inp";
        test::write_text(dir.file("list.inp"), std::string(first) + "a.bin\n");
        EXPECT_EQ(read_ucd_inp_file(st), 255) << first;
        EXPECT_EQ(logs.err(), " Not support ucd-binary by avsinp-file : " + dir.path() + "/list.inp\n");
        EXPECT_FALSE(st.m_ucd_ascii_fp.is_open());
    }
}

TEST(ReadUcdInpFailure, MissingFileOrDirectoryCannotBeOpened) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.in_dir = dir.path();
    st.Fparam.ucd_inp = "none.inp";
    EXPECT_EQ(read_ucd_inp_file(st), 255);
    std::filesystem::create_directory(dir.file("adir"));
    st.Fparam.ucd_inp = "adir";
    EXPECT_EQ(read_ucd_inp_file(st), 255);
    EXPECT_EQ(logs.err(), " Can't open file : " + dir.path() + "/none.inp\n" + " Can't open file : " + dir.path() +
                              "/adir\n");
}

TEST(SeekUcdStep, FindsMarkersForwardAsSubstringsOfMeaningfulLines) {
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.in_dir = dir.path();
    st.Fparam.ucd_inp = "run.inp";
    test::write_text(dir.file("run.inp"), "2\ndata\n#step1 comment\n\nstep10\nA\nstep2 # note\nB\n");
    ASSERT_EQ(read_ucd_inp_file(st), 0);
    // The comment is skipped although it holds the marker; step10 matches step1.
    EXPECT_EQ(seek_ucd_step(st, 1), 0);
    EXPECT_EQ(next_line(st), "A\n");
    EXPECT_EQ(seek_ucd_step(st, 2), 0);
    EXPECT_EQ(next_line(st), "B\n");
    EXPECT_EQ(logs.err(), "");
    // A missing step is reported; the stream stays at its end.
    EXPECT_EQ(seek_ucd_step(st, 3), 255);
    EXPECT_EQ(next_line(st), "");
    EXPECT_EQ(logs.err(), " step 3 not found in " + dir.path() + "/run.inp.\n");
}

TEST(SeekUcdStep, LongLinesAreOneLine) {
    // A marker beyond the first 511 characters of a line still belongs to
    // that line, and the rest of a long line is not taken for a line of its own.
    LogCapture logs;
    TempDir dir;
    State st;
    st.Fparam.in_dir = dir.path();
    st.Fparam.ucd_inp = "run.inp";
    test::write_text(dir.file("run.inp"), "2\ndata\n" + std::string(600, ' ') + "step1\nA\n#" +
                                              std::string(600, 'x') + "step2\nB\nstep2\nC\n");
    ASSERT_EQ(read_ucd_inp_file(st), 0);
    ASSERT_EQ(seek_ucd_step(st, 1), 0);
    EXPECT_EQ(next_line(st), "A\n");
    ASSERT_EQ(seek_ucd_step(st, 2), 0);
    EXPECT_EQ(next_line(st), "C\n");
    EXPECT_EQ(logs.err(), "");
}

TEST(SeekUcdStep, WithoutOpenStreamReportsTheLastFileName) {
    LogCapture logs;
    State st;
    st.m_filename = "/somewhere/run.inp";
    EXPECT_EQ(seek_ucd_step(st, 1), 255);
    EXPECT_EQ(logs.err(), " Can't open file : /somewhere/run.inp\n");
}

}  // namespace
}  // namespace ruvo
