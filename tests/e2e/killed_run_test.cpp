// A conversion killed while it writes leaves either no index file or a
// complete set: the index file is named only when every file it names is
// written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;

// Starts ruvo_filter on param in dir; the child's pid.
pid_t start_filter(const std::string& dir, const std::string& param) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execl(RUVO_FILTER_BIN, RUVO_FILTER_BIN, param.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

bool any_file_like(const std::string& dir, const std::string& ending) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().ends_with(ending)) return true;
    return false;
}

class KilledRun : public ::testing::TestWithParam<int> {};

TEST_P(KilledRun, LeavesNoIndexFileOrACompleteSet) {
    const int layout = GetParam();
    test::TempDir in, out;
    const std::string gen = std::string(RUVO_GEN_UCD_BIN) + " " + in.path() + " mesh_ 30 --steps 4 --elem >/dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    const std::string param = in.file("run.param");
    test::write_text(param, "in_dir=" + in.path() + "\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + out.path() +
                                "\nout_prefix=case\nstart_step=1\nend_step=4\nn_layer=2\nfile_type=" +
                                std::to_string(layout) + "\nfile_number=3\n");
    const pid_t pid = start_filter(in.path(), param);
    ASSERT_GT(pid, 0);
    // Killed once it has written geometry (the set is under way), or when it
    // has already ended.
    int status = 0;
    bool ended = false;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && !any_file_like(out.path(), layout == 2 ? "_coord.dat" : ".dat") &&
           std::chrono::steady_clock::now() < give_up) {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    if (test::file_exists(out.file("case.svi"))) {
        const std::string check = std::string(RUVO_INSPECT_BIN) + " --check " + out.file("case.svi") + " >/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0);
    } else {
        // Nothing claims a set; a rerun into the same folder publishes one.
        const pid_t again = start_filter(in.path(), param);
        ASSERT_EQ(::waitpid(again, &status, 0), again);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const std::string check = std::string(RUVO_INSPECT_BIN) + " --check " + out.file("case.svi") + " >/dev/null";
        EXPECT_EQ(std::system(check.c_str()), 0);
        EXPECT_FALSE(test::file_exists(out.file("case.svi.part")));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KilledRun, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) { return "Layout" + std::to_string(info.param); });

}  // namespace
}  // namespace ruvo
