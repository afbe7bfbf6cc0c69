// A VTK conversion stopped from outside while its child process converts:
// SIGTERM and SIGINT reach the child through the program, which then ends by
// the same signal; SIGKILL of the program takes the child with it. Either
// way no process of the run remains and no index file is published.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "input/vtk/vtk_input.h"
#include "test_util.h"
#include "../input/vtk/vtk_files.h"

namespace ruvo {
namespace {

using Clock = std::chrono::steady_clock;

// A file of /proc/<pid>/; empty when the process ended while it was read
// (the read then fails with ESRCH).
std::string proc_text(const std::string& pid, const char* name) {
    try {
        return test::read_text("/proc/" + pid + "/" + name);
    } catch (const std::exception&) {
        return std::string();
    }
}

// The fields of /proc/<pid>/stat after the command name: state, parent.
bool proc_parent(const std::string& pid, pid_t& parent) {
    const std::string stat = proc_text(pid, "stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 4 > stat.size()) return false;
    parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return true;
}

// Live processes whose command line holds `marker` (a zombie has none), and
// among them the children of `parent`.
std::vector<pid_t> processes_with(const std::string& marker, pid_t parent = 0) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string cmdline = proc_text(pid, "cmdline");
        if (cmdline.find(marker) == std::string::npos) continue;
        pid_t ppid = 0;
        if (parent != 0 && (!proc_parent(pid, ppid) || ppid != parent)) continue;
        found.push_back(static_cast<pid_t>(std::atol(pid.c_str())));
    }
    return found;
}

class StopSignal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        // 60 x 60 x 56 hexahedra, read again for each of 20 steps (the
        // later steps' files link to the first): long enough to be stopped
        // on the way.
        const int nx = 61, ny = 61, nz = 57;
        std::vector<int32_t> cells, types;
        auto id = [&](int i, int j, int k) { return i + nx * (j + ny * k); };
        for (int k = 0; k + 1 < nz; ++k)
            for (int j = 0; j + 1 < ny; ++j)
                for (int i = 0; i + 1 < nx; ++i) {
                    cells.insert(cells.end(), {8, id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                                               id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                                               id(i, j + 1, k + 1)});
                    types.push_back(12);
                }
        const std::size_t npoints = static_cast<std::size_t>(nx) * ny * nz;
        const std::string n = std::to_string(types.size());
        test::VtkFile f("UNSTRUCTURED_GRID", true);
        f.line("POINTS " + std::to_string(npoints) + " float").floats(test::lattice_points(nx, ny, nz));
        f.line("CELLS " + n + " " + std::to_string(cells.size())).ints(cells);
        f.line("CELL_TYPES " + n).ints(types);
        f.line("POINT_DATA " + std::to_string(npoints)).line("SCALARS s float 1").line("LOOKUP_TABLE default");
        f.floats(std::vector<float>(npoints, 1.0f));
        f.write(dir.file("flow_000000.vtk"));
        for (int step = 1; step < kSteps; ++step) {
            char name[32];
            std::snprintf(name, sizeof name, "flow_%06d.vtk", step);
            std::filesystem::create_symlink(dir.file("flow_000000.vtk"), dir.file(name));
        }
        std::filesystem::create_directories(out());
        param = dir.file("stop.param");
        test::write_text(param, "vtk_in_prefix=flow_\nvtk_in_suffix=vtk\nin_dir=" + dir.path() + "\nout_dir=" +
                                    out() + "\nout_prefix=run\nstart_step=0\nend_step=" +
                                    std::to_string(kSteps - 1) + "\nn_layer=2\n");
    }
    void TearDown() override {
        // A failed test must not leave the program running.
        if (program > 0) {
            ::kill(program, SIGKILL);
            ::waitpid(program, nullptr, 0);
        }
    }

    // Starts the program and waits until its conversion child exists.
    pid_t start_and_wait_for_child() {
        program = ::fork();
        if (program == 0) {
            // As a shell starts a foreground job, whatever this process ignores.
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            const std::string output = dir.file("stderr.txt");
            if (std::freopen(output.c_str(), "w", stderr) == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr)
                ::_exit(127);
            ::execl(RUVO_FILTER_BIN, "ruvo_filter", param.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto deadline = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < deadline) {
            const std::vector<pid_t> children = processes_with(param, program);
            if (!children.empty()) return children.front();
            int status = 0;
            if (::waitpid(program, &status, WNOHANG) == program) {
                program = 0;
                ADD_FAILURE() << "the program ended before its child was seen, status " << status;
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "no child process within two minutes";
        return 0;
    }

    // The program's wait status, once it has ended (within a minute).
    int wait_for_program() {
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(program, &status, WNOHANG) == program) {
                program = 0;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the program did not end within a minute";
        return 0;
    }

    // True once no process of the run is alive (within 20 s).
    bool run_ends() {
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (processes_with(param).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::vector<std::string> index_files() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(out()))
            if (entry.path().extension() == ".svi") found.push_back(entry.path().filename().string());
        return found;
    }

    std::string out() const { return dir.path() + "/out"; }

    static constexpr int kSteps = 20;
    test::LogCapture logs;
    test::TempDir dir;
    std::string param;
    pid_t program = 0;
};

TEST_F(StopSignal, TermAndIntReachTheChildAndEndTheProgramBySignal) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove(logs.err_path());
        ASSERT_GT(start_and_wait_for_child(), 0);
        ASSERT_EQ(::kill(program, sig), 0);
        const int status = wait_for_program();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(run_ends());
        EXPECT_EQ(index_files(), std::vector<std::string>{});
        EXPECT_EQ(logs.err(), " the conversion of " + dir.path() + "/flow_*vtk stopped (signal " +
                                  std::to_string(sig) + ").\n");
        EXPECT_EQ(test::read_text(dir.file("stderr.txt")),
                  "ruvo_filter: conversion failed, see " + logs.err_path() + "\n");
    }
}

TEST_F(StopSignal, KilledProgramTakesItsChildAlong) {
    const pid_t child = start_and_wait_for_child();
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(program, SIGKILL), 0);
    const int status = wait_for_program();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(run_ends());
    EXPECT_EQ(index_files(), std::vector<std::string>{});
    EXPECT_EQ(logs.err(), "");
}

}  // namespace
}  // namespace ruvo
