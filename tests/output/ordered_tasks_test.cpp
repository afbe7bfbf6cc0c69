#include "output/ordered_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"
#include "output/output_file.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::read_text;
using test::TempDir;
using test::write_text;

// Tasks that each log a record, create their own file and append to a file
// of their own that exists before the run. The task `fail_at` fails the way
// a blocked output path does (its created file is a directory); the task
// `serial_at` writes both files, then asks to run serially.
struct Fixture {
    TempDir dir;
    int32_t count;
    int32_t fail_at;
    int32_t serial_at;
    std::atomic<int> serial_calls{0};

    Fixture(int32_t n, int32_t fail, int32_t serial) : count(n), fail_at(fail), serial_at(serial) {
        for (int32_t i = 0; i < n; ++i) write_text(appended(i), "old");
        if (fail >= 0) fs::create_directory(created(fail));
    }
    std::string created(int32_t i) const { return dir.file("c_" + std::to_string(i)); }
    std::string appended(int32_t i) const { return dir.file("a_" + std::to_string(i)); }

    int write_files(State& st, int32_t i, const std::string& text) const {
        log_message(st, 1, "task %d\n", i);
        File c, a;
        if (!open_output_file(st, a, appended(i), "ab") || !write_output_bytes(st, a, text.data(), text.size()) ||
            !close_output_file(st, a))
            return 255;
        if (!open_output_file(st, c, created(i), "wb") || !write_output_bytes(st, c, text.data(), text.size()) ||
            !close_output_file(st, c))
            return 255;
        return 0;
    }
    int task(State& st, int32_t i) const {
        const int rc = write_files(st, i, "new " + std::to_string(i));
        return i == serial_at ? kRunSerially : rc;
    }
    int serial(State& st, int32_t i) {
        ++serial_calls;
        return write_files(st, i, "serial " + std::to_string(i));
    }
};

std::string expected_log(int32_t last) {
    std::string s;
    for (int32_t i = 0; i <= last; ++i) s += " task " + std::to_string(i) + "\n";
    return s;
}

struct Case {
    const char* name;
    int32_t count;
    int32_t fail_at;    // -1: none
    int32_t serial_at;  // -1: none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Counts past the window of tasks (at least 256) test the later windows.
const Case kCases[] = {
    {"all_done", 40, -1, -1},
    {"first_fails", 40, 0, -1},
    {"middle_fails", 40, 17, -1},
    {"last_fails", 40, 39, -1},
    {"fails_in_a_later_window", 700, 650, -1},
    {"serial_in_the_middle", 40, -1, 11},
    {"serial_then_failure", 40, 30, 11},
    {"serial_in_a_later_window", 700, -1, 600},
};

class OrderedTasks : public ::testing::TestWithParam<Case> {};

TEST_P(OrderedTasks, LeavesWhatTheSerialLoopLeaves) {
    const Case& c = GetParam();
    LogCapture logs;
    State st;
    Fixture fx(c.count, c.fail_at, c.serial_at);
    const int rc = run_tasks_in_order(
        st, c.count, [&](int32_t i) { return fx.task(st, i); }, [&](int32_t i) { return fx.serial(st, i); });

    const int32_t last = c.fail_at >= 0 ? c.fail_at : c.count - 1;
    EXPECT_EQ(rc, c.fail_at >= 0 ? 255 : 0);
    EXPECT_EQ(logs.log(), expected_log(last));
    EXPECT_EQ(logs.err(), c.fail_at >= 0 ? " can not open " + fx.created(c.fail_at) + ".\n" : "");
    EXPECT_EQ(fx.serial_calls.load(), c.serial_at >= 0 && c.serial_at <= last ? 1 : 0);
    // The file named last is the one the serial loop opened last.
    EXPECT_EQ(st.m_filename, fx.created(last));
    for (int32_t i = 0; i < c.count; ++i) {
        const std::string done = (i == c.serial_at ? "serial " : "new ") + std::to_string(i);
        if (i < last || (i == last && c.fail_at < 0)) {
            EXPECT_EQ(read_text(fx.created(i)), done) << i;
            EXPECT_EQ(read_text(fx.appended(i)), "old" + done) << i;
        } else if (i == last) {
            // The failing task's append stays, as in the serial loop.
            EXPECT_TRUE(fs::is_directory(fx.created(i))) << i;
            EXPECT_EQ(read_text(fx.appended(i)), "old" + done) << i;
        } else {
            EXPECT_FALSE(fs::exists(fx.created(i))) << i;
            EXPECT_EQ(read_text(fx.appended(i)), "old") << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderedTasks, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvo
