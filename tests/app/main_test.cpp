#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::file_exists;
using test::LogCapture;
using test::TempDir;

// Runs the program entry with the given arguments on a fresh state.
int run_main(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    State st;
    return ruvo_main(st, static_cast<int>(args.size()), argv.data());
}

TEST(Main, WrongArgumentCountPrintsUsageOnly) {
    const std::vector<std::vector<std::string>> calls = {
        {"ruvo_filter"},
        {"ruvo_filter", "a.txt", "b.txt"},
        {"./prog", "a", "b", "c"},
    };
    for (const auto& args : calls) {
        SCOPED_TRACE(args.size());
        LogCapture cap;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int rc = run_main(args);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(err, "usage:" + args[0] + " [paramfile].\n");
        EXPECT_EQ(out, "");
        EXPECT_FALSE(file_exists(cap.log_path()));
        EXPECT_FALSE(file_exists(cap.err_path()));
    }
}

TEST(Main, UnopenableParameterFileFails) {
    LogCapture cap;
    TempDir dir;
    const std::string path = dir.file("absent.param");
    ::testing::internal::CaptureStdout();
    const int rc = run_main({"ruvo_filter", path});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "can not open " + path + " .\n");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(cap.err(), " read_filter_param error.\n");
    EXPECT_FALSE(file_exists(cap.log_path()));
}

TEST(Main, InconsistentParametersFail) {
    struct Case {
        const char* text;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"start_step=3\nend_step=2\n", " The laege and small relation is wrong.\n read_filter_param error.\n"},
        {"format=%s.dat\n", " invalid format : %s.dat\n read_filter_param error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture cap;
        TempDir dir;
        test::write_text(dir.file("p"), c.text);
        EXPECT_EQ(run_main({"ruvo_filter", dir.file("p")}), -1);
        EXPECT_EQ(cap.err(), c.err);
        // The run stops before the byte order is tested.
        EXPECT_EQ(cap.log().find("endian"), std::string::npos);
    }
}

TEST(Main, EndianLineFollowsTheEchoAndLaterFailuresGiveZero) {
    LogCapture cap;
    TempDir dir;
    // A UCD binary data set whose files do not exist: the conversion fails
    // after the parameters were accepted, so the status is 0.
    test::write_text(dir.file("p"), "in_dir=" + dir.path() + "\nin_prefix=none_\nin_suffix=.inp\nout_dir=" +
                                        dir.path() + "\nstart_step=1\nend_step=1\n");
    EXPECT_EQ(run_main({"ruvo_filter", dir.file("p")}), 0);
    EXPECT_NE(cap.log().find(" param->struct_grid      : 0\n #### Little endian\n"), std::string::npos);
    EXPECT_NE(cap.err(), "");
}

}  // namespace
}  // namespace ruvo
