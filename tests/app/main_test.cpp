#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <memory>
#include <csignal>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "core/processes.h"
#include "model/report.h"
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
        EXPECT_EQ(err, "usage: ruvo_filter PARAMFILE\n");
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
    ::testing::internal::CaptureStderr();
    const int rc = run_main({"ruvo_filter", path});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "can not open " + path + " .\n");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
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

// A conversion that fails after the parameters were accepted exits with 1
// and names the error file on standard error; a clean one exits with 0 and
// prints nothing.
TEST(Main, ConversionFailureGivesStatusOneAndNamesTheErrorFile) {
    LogCapture cap;
    TempDir dir;
    test::write_text(dir.file("p"), "in_dir=" + dir.path() + "\nin_prefix=none_\nin_suffix=.inp\nout_dir=" +
                                        dir.path() + "\nstart_step=1\nend_step=1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_main({"ruvo_filter", dir.file("p")}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ruvo_filter: conversion failed, see " + cap.err_path() + "\n");
    const std::string order = std::endian::native == std::endian::big ? "Big" : "Little";
    EXPECT_NE(cap.log().find(" param->struct_grid      : 0\n #### " + order + " endian\n"), std::string::npos);
    EXPECT_EQ(cap.err(), " can not open " + dir.file("none_00001.inp") + " .\n read_ucdbin_geom error.\n");
}

TEST(Main, CleanConversionGivesStatusZero) {
    LogCapture cap;
    TempDir out;
    test::write_text(out.file("p"), "stl_bin_file=sphere_bin.stl\nin_dir=" + std::string(RUVO_SOURCE_DIR) +
                                        "/examples/stl\nout_dir=" + out.path() + "\nstart_step=1\nend_step=1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_main({"ruvo_filter", out.file("p")}), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(file_exists(cap.err_path()));
}

// A reader's fatal error (here a PLOT3D configuration that does not exist)
// ends the run with its record and status 1.
TEST(Main, FatalReaderErrorGivesStatusOne) {
    LogCapture cap;
    TempDir dir;
    test::write_text(dir.file("p"), "plot3d_config_file=a.cfg\nin_dir=" + dir.path() + "\nstart_step=1\nend_step=1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_main({"ruvo_filter", dir.file("p")}), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ruvo_filter: conversion failed, see " + cap.err_path() + "\n");
    EXPECT_EQ(cap.err(), " can not open PLOT3D config: " + dir.file("a.cfg") +
                             " .\n  ##!! Error: Cannot open config file.. !!## | Aborting at line 82 in "
                             "filter_io_plot3d\\filter_io_plot3d_config.\n");
}

// When the error file cannot be written the record goes to standard error,
// and the status still says the conversion failed.
TEST(Main, UnwritableErrorFileFallsBackToStandardError) {
    LogCapture cap;
    TempDir dir;
    ::setenv("FILTER_ERRFILE", (dir.path() + "/no/such/dir/run.err").c_str(), 1);
    test::write_text(dir.file("p"), "in_dir=" + dir.path() + "\nin_prefix=none_\nout_dir=" + dir.path() +
                                        "\nstart_step=1\nend_step=1\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_main({"ruvo_filter", dir.file("p")}), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, " can not open " + dir.file("none_00001") + " .\n read_ucdbin_geom error.\n" +
                       "ruvo_filter: conversion failed, see " + dir.path() + "/no/such/dir/run.err.0000\n");
}

// An exception that escapes a phase becomes one error record (none more for
// a fatal error, which wrote its own), so the run ends with status 1 instead
// of an abort.
TEST(Main, EscapedExceptionsBecomeErrorRecords) {
    struct Case {
        const char* label;
        void (*raise)(State&);
        const char* err;
    };
    const std::vector<Case> cases = {
        {"fatal", [](State& st) { fatal_error(st, "bad block", 12, "m.c"); },
         "  ##!! Error: bad block. !!## | Aborting at line 12 in m.c.\n"},
        {"bad_alloc", [](State&) { throw std::bad_alloc(); }, " can not allocate memory.\n"},
        {"runtime_error", [](State&) { throw std::runtime_error("boom"); }, " unexpected error: boom.\n"},
        {"other", [](State&) { throw 7; }, " unexpected error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture cap;
        State st;
        try {
            c.raise(st);
        } catch (...) {
            report_exception(st);
        }
        EXPECT_EQ(cap.err(), c.err);
    }
}

// A conversion run in a child process: its clean end, its own failure, and
// deaths that leave no record of their own.
TEST(Main, IsolatedConversionReportsHowTheChildEnded) {
    struct Case {
        const char* label;
        int (*work)(State&, void*);
        int result;
        const char* err;
    };
    const std::vector<Case> cases = {
        {"clean", [](State&, void*) { return 0; }, 0, ""},
        {"own record",
         [](State& st, void*) {
             log_message(st, 0, "bad cell.\n");
             return 1;
         },
         1, " bad cell.\n"},
        {"killed",
         [](State&, void*) {
             ::raise(SIGKILL);
             return 0;
         },
         1, " the conversion of data.vtk stopped (signal 9).\n"},
        {"left", [](State&, void*) -> int { ::_exit(7); }, 1, " the conversion of data.vtk stopped (exit status 7).\n"},
        // A reader that noted its file names it when it dies; a note it
        // cleared again names nothing.
        {"killed while reading",
         [](State&, void*) {
             note_reading("VTK", "/in/step 2.vtk");
             ::raise(SIGKILL);
             return 0;
         },
         1, " can not read /in/step 2.vtk (VTK's reader stopped with signal 9).\n"},
        {"left while reading",
         [](State&, void*) -> int {
             note_reading("VTK", "/in/a.vtu");
             ::_exit(7);
         },
         1, " can not read /in/a.vtu (VTK's reader ended with status 7).\n"},
        {"killed after reading",
         [](State&, void*) {
             note_reading("VTK", "/in/a.vtu");
             note_reading("VTK", "");
             ::raise(SIGKILL);
             return 0;
         },
         1, " the conversion of data.vtk stopped (signal 9).\n"},
        {"own record after reading",
         [](State& st, void*) {
             note_reading("VTK", "/in/a.vtu");
             log_message(st, 0, "bad cell.\n");
             return 1;
         },
         1, " bad cell.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture cap;
        State st;
        EXPECT_EQ(run_isolated(st, "data.vtk", c.work, nullptr), c.result);
        EXPECT_EQ(cap.err(), c.err);
        // Only the child notes what it reads.
        EXPECT_FALSE(reading_note_watched());
    }
}

// The child's memory is bounded: an allocation beyond the bound fails and
// the parent says that the conversion ran out of memory, after the child's
// own record of it. Sanitizer runtimes reserve address ranges beyond any
// bound, so those builds set none.
TEST(Main, IsolatedConversionIsBoundedInMemory) {
    if (!memory_bound_applies()) GTEST_SKIP() << "no memory bound in sanitizer builds";
    ::setenv("RUVO_MEMORY_LIMIT_MB", "2048", 1);
    LogCapture cap;
    State st;
    const int rc = run_isolated(
        st, "data.vtk",
        [](State& st, void*) {
            try {
                volatile std::size_t bytes = std::size_t{3} << 30;
                std::unique_ptr<char[]> big(new char[bytes]);
                big[bytes - 1] = 1;
                return 0;
            } catch (const std::bad_alloc&) {
                log_message(st, 0, "can not allocate memory.\n");
                return 1;
            }
        },
        nullptr);
    ::unsetenv("RUVO_MEMORY_LIMIT_MB");
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(cap.err(), " can not allocate memory.\n the conversion of data.vtk ran out of memory.\n");
}

// A megabyte of letters: more than a pipe holds at once.
std::string large_result() {
    std::string s;
    for (int i = 0; i < (1 << 20); ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// What the child leaves in the result comes back after it ended either
// way, whole even when larger than a pipe holds; a child that dies first
// leaves the result as it was.
TEST(Main, IsolatedWorkSendsItsResultBack) {
    struct Case {
        const char* label;
        int (*work)(State&, void*);
        int status;
        std::string result;
    };
    const std::vector<Case> cases = {
        {"clean",
         [](State&, void* r) {
             *static_cast<std::string*>(r) = "totals";
             return 0;
         },
         0, "totals"},
        {"empty",
         [](State&, void* r) {
             static_cast<std::string*>(r)->clear();
             return 0;
         },
         0, ""},
        {"own failure",
         [](State& st, void* r) {
             log_message(st, 0, "bad cell.\n");
             *static_cast<std::string*>(r) = std::string("a\0b", 3);
             return 1;
         },
         1, std::string("a\0b", 3)},
        {"large",
         [](State&, void* r) {
             *static_cast<std::string*>(r) = large_result();
             return 0;
         },
         0, large_result()},
        {"killed",
         [](State&, void* r) {
             *static_cast<std::string*>(r) = "lost";
             ::raise(SIGKILL);
             return 0;
         },
         1, "before"},
        {"left",
         [](State&, void* r) -> int {
             *static_cast<std::string*>(r) = "lost";
             ::_exit(7);
         },
         1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LogCapture cap;
        State st;
        std::string result = "before";
        EXPECT_EQ(run_isolated(st, "data.vtk", c.work, &result, &result), c.status);
        EXPECT_TRUE(result == c.result) << result.size() << " bytes";
    }
}

}  // namespace
}  // namespace ruvo
