// Golden digests of whole conversions: the bundled examples as scripts/example.sh
// runs them, and the UCD example in the other layouts and modes. Every output,
// log and error file and the exit status are pinned, so a change that moves a
// single byte of any of them shows here. After an intended change of output,
// rewrite the expectation with RUVO_UPDATE_GOLDEN=1 and review its diff.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sha256.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;

const std::string kGoldenFile = std::string(RUVO_SOURCE_DIR) + "/tests/data/golden/examples.sha256";

struct GoldenCase {
    const char* name;
    const char* param;  // relative to the project root
    const char* extra;  // lines appended to the parameter file
};

// Cases whose extra lines are empty run the bundled parameter file unchanged
// (its out_dir is out/example/<name>); the others write to out/<name>.
const std::vector<GoldenCase> kCases = {
    {"ucd", "examples/ucd/example.param", ""},
    {"ucd_ascii", "examples/ucd_ascii/example.param", ""},
    {"ucd_classic", "examples/ucd_classic/example.param", ""},
    {"stl_ascii", "examples/stl/example_ascii.param", ""},
    {"stl_bin", "examples/stl/example_bin.param", ""},
    {"mixed", "examples/mixed/example.param", ""},
    {"mixed_layout2_kept", "examples/mixed/example.param", "file_type=2\ntemp_delete=0\n"},
    {"ucd_layout1", "examples/ucd/example.param", "file_type=1\nfile_number=3\n"},
    {"ucd_layout2", "examples/ucd/example.param", "file_type=2\n"},
    {"ucd_depth2_average", "examples/ucd/example.param", "element_average=4\nn_layr=2\n"},
    {"ucd_component_vector", "examples/ucd/example.param", "component=1\nn_layer=0\n"},
    {"ucd_component_layout2", "examples/ucd/example.param", "component=2\nfile_type=2\nend_step=2\n"},
    {"stl_bin_layout1", "examples/stl/example_bin.param", "file_type=1\nfile_number=0\nn_layer=2\n"},
    {"ucd_missing_step", "examples/ucd/example.param", "end_step=4\n"},
    {"fld", "examples/fld/example.param", ""},
    {"fld_layout2_depth0", "examples/fld/example.param", "file_type=2\nn_layer=0\n"},
    {"vtk_xml", "examples/vtk_xml/example.param", ""},
};

std::string out_dir_of(const GoldenCase& c) {
    return std::string(c.extra).empty() ? std::string("out/example/") + c.name : std::string("out/") + c.name;
}

// Runs one case in `root` (which links examples/ to the project's) and adds
// the digest lines of everything it wrote.
void run_case(const std::string& root, const GoldenCase& c, std::map<std::string, std::string>& lines) {
    const std::string out = out_dir_of(c);
    fs::create_directories(root + "/" + out);
    std::string param = c.param;
    if (!std::string(c.extra).empty()) {
        param = std::string("params/") + c.name + ".param";
        fs::create_directories(root + "/params");
        test::write_text(root + "/" + param, test::read_text(std::string(RUVO_SOURCE_DIR) + "/" + c.param) +
                                                 "out_dir=" + out + "\n" + c.extra);
    }
    const std::string logs = std::string("logs/") + c.name;
    fs::create_directories(root + "/logs");
    const std::string cmd = "cd '" + root + "' && FILTER_LOGFILE=" + logs + ".log FILTER_ERRFILE=" + logs +
                            ".err '" + RUVO_FILTER_BIN + "' " + param + " >" + logs + ".stdout 2>" + logs +
                            ".stderr";
    const int raw = std::system(cmd.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    lines[std::string(c.name) + " status"] = std::to_string(status);

    for (const auto& e : fs::directory_iterator(root + "/" + out))
        lines[std::string(c.name) + "/" + e.path().filename().string()] =
            test::sha256_hex(test::read_text(e.path().string()));
    // Log and error files and what the program printed, under "<case> <stream>".
    for (const char* ext : {".log.0000", ".err.0000", ".stdout", ".stderr"})
        if (fs::exists(root + "/" + logs + ext))
            lines[std::string(c.name) + " " + (ext + 1)] = test::sha256_hex(test::read_text(root + "/" + logs + ext));
}

std::string render(const std::map<std::string, std::string>& lines) {
    std::string text;
    for (const auto& [key, value] : lines) text += value + "  " + key + "\n";
    return text;
}

std::map<std::string, std::string> parse(const std::string& text) {
    std::map<std::string, std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t sep = line.find("  ");
        if (sep != std::string::npos) lines[line.substr(sep + 2)] = line.substr(0, sep);
        at = end + 1;
    }
    return lines;
}

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = std::make_unique<test::TempDir>();
        fs::create_directory_symlink(std::string(RUVO_SOURCE_DIR) + "/examples", root_->path() + "/examples");
        actual_ = std::make_unique<std::map<std::string, std::string>>();
        for (const GoldenCase& c : kCases) run_case(root_->path(), c, *actual_);
    }
    static void TearDownTestSuite() {
        actual_.reset();
        root_.reset();
    }
    static std::unique_ptr<test::TempDir> root_;
    static std::unique_ptr<std::map<std::string, std::string>> actual_;
};

std::unique_ptr<test::TempDir> Golden::root_;
std::unique_ptr<std::map<std::string, std::string>> Golden::actual_;

TEST_F(Golden, EveryFileOfEveryCaseMatchesItsDigest) {
    if (std::getenv("RUVO_UPDATE_GOLDEN") != nullptr) {
        test::write_text(kGoldenFile, render(*actual_));
        GTEST_SKIP() << "rewrote " << kGoldenFile;
    }
    const auto expected = parse(test::read_text(kGoldenFile));
    ASSERT_FALSE(expected.empty()) << "no digests in " << kGoldenFile;
    for (const auto& [key, value] : expected) {
        const auto it = actual_->find(key);
        if (it == actual_->end())
            ADD_FAILURE() << "missing: " << key;
        else
            EXPECT_EQ(it->second, value) << "changed: " << key;
    }
    for (const auto& [key, value] : *actual_)
        if (expected.count(key) == 0) ADD_FAILURE() << "not in the golden file: " << key;
}

TEST_F(Golden, AsciiAndBinarySpheresGiveTheSameOutputFiles) {
    std::size_t compared = 0;
    for (const auto& [key, value] : *actual_) {
        if (key.rfind("stl_ascii/", 0) != 0) continue;
        const std::string twin = "stl_bin/" + key.substr(std::string("stl_ascii/").size());
        const auto it = actual_->find(twin);
        ASSERT_NE(it, actual_->end()) << twin;
        EXPECT_EQ(it->second, value) << key;
        ++compared;
    }
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace ruvo
