/*
 * Checks the options that print information instead of converting: the usage text, the version,
 * and the argument lists that must be left alone. The tests pass their arguments through one
 * helper, which gives handle_info_option a temporary file and reads back what was written. The
 * expected texts are tied to other sources: the version to CMakeLists.txt, and the keys named in
 * the usage to the parameter reader.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "model/param.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

// rc is 0 when an option was handled and -1 when the arguments are not for it; -2 comes from the
// helper itself, when no temporary file could be made, and matches no expectation.
struct InfoResult {
    int rc;
    std::string out;
};

// Calls handle_info_option with the arguments and returns what it wrote to out.
InfoResult call(std::vector<std::string> args) {
    // The pointers refer to the strings of the by-value `args`, which are writable and outlive the
    // call below.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    // ASSERT_NE cannot be used in a function that returns a value, hence the separate check and
    // return.
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return {-2, ""};
    const int rc = handle_info_option(static_cast<int>(args.size()), argv.data(), out);
    // A stream that was written to must be repositioned before it is read.
    std::rewind(out);
    std::string text;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) text.append(buf, n);
    std::fclose(out);
    return {rc, text};
}

// The version of the project() call of the top-level CMakeLists.txt.
std::string project_version() {
    const std::string cmake = test::read_text(std::string(RUVO_SOURCE_DIR) + "/CMakeLists.txt");
    std::smatch m;
    // An empty result means no match; the caller asserts against it, so a reworded project() call
    // fails with its own message.
    if (!std::regex_search(cmake, m, std::regex(R"(project\(ruvo_filter\s+VERSION\s+([0-9.]+))"))) return "";
    return m[1];
}

TEST(InfoOption, HelpAndShortHelpPrintTheSameUsage) {
    const InfoResult help = call({"ruvo_filter", "--help"});
    const InfoResult h = call({"ruvo_filter", "-h"});
    EXPECT_EQ(help.rc, 0);
    EXPECT_EQ(h.rc, 0);
    EXPECT_EQ(h.out, help.out);
    ASSERT_FALSE(help.out.empty());
    EXPECT_EQ(help.out.back(), '\n');
    // rfind with position 0 can match only at the start, so the result is 0 when the text begins
    // with the usage line and npos otherwise.
    EXPECT_EQ(help.out.rfind("usage: ruvo_filter PARAMFILE\n", 0), 0u);
    for (const char* text : {"./ruvo_filter.log.0000", "./ruvo_filter.err.0000", "FILTER_LOGFILE", "FILTER_ERRFILE",
                             "0 to 8", "%05d"})
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    // The newline and the blanks pin each number to the start of a line, so the 0 of "0 to 8"
    // cannot pass for a status.
    for (const char* status : {"\n  0 ", "\n  1 ", "\n  255 "})
        EXPECT_NE(help.out.find(status), std::string::npos) << "exit status line" << status;
}

TEST(InfoOption, UsageNamesTheMainKeysAndTheReaderKnowsEachOfThem) {
    const std::string help = call({"ruvo_filter", "--help"}).out;
    const std::vector<std::string> keys = {
        "in_dir",    "in_prefix",  "in_suffix",  "format",     "ucd_inp",   "stl_ascii_file",  "stl_bin_file",
        "field_file", "geom_file", "plot3d_config_file", "vtk_file", "out_dir", "out_prefix", "file_type",
        "file_number", "start_step", "end_step", "n_layer", "element_average", "component",
    };
    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        // As a whole word: "format" must not be found only inside another word.
        EXPECT_TRUE(std::regex_search(help, std::regex("(^|[^a-z_0-9])" + key + "([^a-z_0-9]|$)")));
        test::LogCapture cap;
        test::TempDir dir;
        // The value 1 is only a probe and need not suit the key. The result of read_filter_param
        // is ignored; a key passes when reading it leaves standard error empty.
        test::write_text(dir.file("p"), key + "=1\n");
        State st;
        ::testing::internal::CaptureStderr();
        read_filter_param(st, dir.file("p"));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

TEST(InfoOption, VersionPrintsTheProjectVersion) {
    const std::string version = project_version();
    ASSERT_FALSE(version.empty()) << "no VERSION in the project() call";
    const InfoResult r = call({"ruvo_filter", "--version"});
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.out, "ruvo_filter " + version + "\n");
}

TEST(InfoOption, OtherArgumentListsAreLeftToTheConversion) {
    // An option counts only as the sole argument and only when spelled exactly: "--help " with a
    // trailing blank and "--version=1" both give -1, with nothing written.
    const std::vector<std::vector<std::string>> calls = {
        {"ruvo_filter"},
        {"ruvo_filter", "run.param"},
        {"ruvo_filter", ""},
        {"ruvo_filter", "--help", "run.param"},  // one argument only
        {"ruvo_filter", "run.param", "--version"},
        {"ruvo_filter", "-h", "-h"},
        {"ruvo_filter", "-help"},
        {"ruvo_filter", "--HELP"},
        {"ruvo_filter", "-H"},
        {"ruvo_filter", "--help "},
        {"ruvo_filter", "--version=1"},
        {"ruvo_filter", "-v"},
        {"ruvo_filter", "--"},
        {},  // no program name at all
    };
    for (const auto& args : calls) {
        // The brackets make empty arguments and blanks visible: "ruvo_filter" and "" trace as
        // [ruvo_filter][].
        std::string trace;
        for (const std::string& a : args) trace += "[" + a + "]";
        SCOPED_TRACE(trace);
        const InfoResult r = call(args);
        EXPECT_EQ(r.rc, -1);
        EXPECT_EQ(r.out, "");
    }
}

}  // namespace
}  // namespace ruvo
