/*
 * Checks the decision to start the program over, first as a function of an argument list and a
 * RestartFacts value, then on the running process and a real run. Because the facts are passed in
 * as data, the table can vary cores and environment strings without touching the machine. The last
 * test runs the program binary through a shell and judges it by its exit status and the index file
 * it leaves.
 */
#include "app/restart.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace ruvo {
namespace {

TEST(Restart, OnlyConversionsThatRunThreadsStartOver) {
    RestartFacts threaded;
    threaded.openmp = true;
    threaded.cpus = 4;
    threaded.exe_is_program = true;
    // Copies the threaded facts and changes one field, so a false result has that field as its
    // only cause.
    auto with = [&](auto change) {
        RestartFacts f = threaded;
        change(f);
        return f;
    };
    struct Case {
        const char* label;
        std::vector<const char*> argv;
        RestartFacts facts;
        bool restart;
    };
    // With 4 cpus the thread counts "2", "3,2" and "many" still expect a restart; of the strings
    // here only "1" prevents it. The last five rows keep the threaded facts, so there the
    // arguments alone decide.
    const std::vector<Case> cases = {
        {"conversion on 4 cores", {"ruvo_filter", "run.param"}, threaded, true},
        {"OMP_NUM_THREADS=2", {"ruvo_filter", "run.param"}, with([](RestartFacts& f) { f.num_threads = "2"; }), true},
        {"nested list 3,2", {"ruvo_filter", "run.param"}, with([](RestartFacts& f) { f.num_threads = "3,2"; }), true},
        {"unreadable thread count", {"ruvo_filter", "run.param"},
         with([](RestartFacts& f) { f.num_threads = "many"; }), true},
        {"OMP_NUM_THREADS=1", {"ruvo_filter", "run.param"}, with([](RestartFacts& f) { f.num_threads = "1"; }), false},
        {"one core", {"ruvo_filter", "run.param"}, with([](RestartFacts& f) { f.cpus = 1; }), false},
        {"own wait policy", {"ruvo_filter", "run.param"},
         with([](RestartFacts& f) { f.wait_policy = "active"; }), false},
        {"started through the loader", {"ruvo_filter", "run.param"},
         with([](RestartFacts& f) { f.exe_is_program = false; }), false},
        {"no OpenMP", {"ruvo_filter", "run.param"}, with([](RestartFacts& f) { f.openmp = false; }), false},
        {"--help", {"ruvo_filter", "--help"}, threaded, false},
        {"-h", {"ruvo_filter", "-h"}, threaded, false},
        {"--version", {"ruvo_filter", "--version"}, threaded, false},
        {"no argument", {"ruvo_filter"}, threaded, false},
        {"two arguments", {"ruvo_filter", "a", "b"}, threaded, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<const char*> argv = c.argv;
        // The null ends the array as in main and is not counted: two arguments give argc 2 and a
        // null argv[2].
        argv.push_back(nullptr);
        EXPECT_EQ(should_restart(static_cast<int>(c.argv.size()), argv.data(), c.facts), c.restart);
    }
}

TEST(Restart, ThisProcessIsTheProgramItself) { EXPECT_TRUE(restart_facts().exe_is_program); }

// Started through the dynamic loader, /proc/self/exe is the loader: the
// program must go on without starting over (it used to end with status 127).
TEST(Restart, ProgramStartedThroughTheLoaderConverts) {
    const std::string loader = "/lib64/ld-linux-x86-64.so.2";
    if (!test::file_exists(loader)) GTEST_SKIP() << "no " << loader;
    test::TempDir out;
    const std::string param = out.file("run.param");
    test::write_text(param, "in_dir=" + std::string(RUVO_SOURCE_DIR) +
                                "/examples/ucd\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + out.path() +
                                "\nout_prefix=case\nstart_step=1\nend_step=1\nn_layer=1\n");
    // A wait policy or a thread count of 1 inherited from the caller would prevent the restart by
    // itself, and the loader case would go untested. The cd lets the relative run.param resolve.
    const std::string env = "cd '" + out.path() + "' && env -u OMP_WAIT_POLICY OMP_NUM_THREADS=2 " + loader + " '" +
                            RUVO_FILTER_BIN + "' ";
    EXPECT_EQ(std::system((env + "--version >/dev/null").c_str()), 0);
    const int status = std::system((env + "run.param >/dev/null 2>&1").c_str());
    // std::system returns a wait status, not an exit code; WEXITSTATUS has a meaning only after
    // WIFEXITED.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(test::file_exists(out.file("case.svi")));
}

}  // namespace
}  // namespace ruvo
