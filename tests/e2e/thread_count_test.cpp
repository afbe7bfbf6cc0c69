// Conversions with several thread counts: every output file, the log and
// error files, the program's standard streams and its status must be the
// same bytes as with one thread, whatever the input format, layout,
// component selection, or where a conversion fails. The program runs as a
// subprocess with OMP_NUM_THREADS set, each thread count in a directory of
// its own with the same relative paths.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/conversion_cases.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::ConversionCase;

class ThreadCount : public ::testing::TestWithParam<ConversionCase> {};
class FailingThreadCount : public ThreadCount {};

void expect_same_as_one_thread(const ConversionCase& c, bool converts) {
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    const std::string param_text = c.make(input);

    const test::RunResult serial = test::run_case(c, param_text, dir.file("t1"), test::filter_launch(1));
    ASSERT_TRUE(serial.files.count("logs/run.log.0000")) << "no log file";
    // A case that converts must really convert, or it compares failures.
    if (converts) {
        ASSERT_EQ(serial.status, 0) << "the case fails with one thread";
    }
    for (int threads : {2, 3, 8}) {
        const test::RunResult r =
            test::run_case(c, param_text, dir.file("t" + std::to_string(threads)), test::filter_launch(threads));
        const std::string what = std::to_string(threads) + " threads";
        EXPECT_EQ(r.status, serial.status) << what;
        test::expect_same_files(serial, r, what, [](const std::string&) { return true; });
    }
}

TEST_P(ThreadCount, EveryFileIsTheBytesOfOneThread) { expect_same_as_one_thread(GetParam(), true); }

TEST_P(FailingThreadCount, EveryFileIsTheBytesOfOneThread) { expect_same_as_one_thread(GetParam(), false); }

// The failing cases must really fail, or they would test nothing: the error
// file of one thread names the failure.
TEST_P(FailingThreadCount, FailsWithOneThread) {
    const ConversionCase& c = GetParam();
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    const test::RunResult serial = test::run_case(c, c.make(input), dir.file("t1"), test::filter_launch(1));
    const auto err = serial.files.find("logs/run.err.0000");
    ASSERT_NE(err, serial.files.end());
    EXPECT_FALSE(err->second.empty());
}

std::string case_name(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, ThreadCount, ::testing::ValuesIn(test::converting_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, FailingThreadCount, ::testing::ValuesIn(test::failing_cases()), case_name);

}  // namespace
}  // namespace ruvo
