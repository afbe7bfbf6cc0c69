// Conversions under mpirun with one, two and three processes: every output
// file must be the bytes of the program run alone, and with one process the
// log, error and standard streams too; several processes keep a log per
// rank. On a failure every process ends, the failing one with the message of
// the run alone and the others saying which process failed.
#if defined(RUVO_WITH_MPI) && defined(RUVO_MPIEXEC)

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/log.h"
#include "e2e/conversion_cases.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::ConversionCase;

// Two threads per process, so that three processes do not crowd the machine.
std::string mpirun_launch(int processes) {
    return std::string("OMP_NUM_THREADS=2 '") + RUVO_MPIEXEC + "' --oversubscribe --allow-run-as-root -np " +
           std::to_string(processes) + " '" + RUVO_FILTER_BIN + "'";
}

bool output_file(const std::string& name) { return name.rfind("out/", 0) == 0; }

std::string text_of(const test::RunResult& r, const std::string& name) {
    const auto it = r.files.find(name);
    return it == r.files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
}

// A case's input, written once, and the run of the program alone on it; the
// runs under mpirun go to directories beside it.
class RankCount : public ::testing::TestWithParam<ConversionCase> {
protected:
    void SetUp() override {
        const std::string input = dir.file("input");
        fs::create_directories(input);
        param_text = GetParam().make(input);
        alone = test::run_case(GetParam(), param_text, dir.file("alone"), test::filter_launch(2));
    }
    test::RunResult with_processes(int processes) {
        return test::run_case(GetParam(), param_text, dir.file("np" + std::to_string(processes)),
                              mpirun_launch(processes));
    }

    test::TempDir dir;
    std::string param_text;
    test::RunResult alone;
};
class FailingRankCount : public RankCount {};

TEST_P(RankCount, OutputIsTheBytesOfOneProcess) {
    ASSERT_EQ(alone.status, 0) << text_of(alone, "logs/run.err.0000");

    const test::RunResult one = with_processes(1);
    EXPECT_EQ(one.status, 0);
    test::expect_same_files(alone, one, "1 process", [](const std::string&) { return true; });

    for (int processes : {2, 3}) {
        const test::RunResult r = with_processes(processes);
        const std::string what = std::to_string(processes) + " processes";
        EXPECT_EQ(r.status, 0) << what;
        test::expect_same_files(alone, r, what, output_file);
        for (int rank = 0; rank < processes; ++rank) {
            const std::string log = text_of(r, "logs/run.log." + string_printf("%04d", rank));
            EXPECT_NE(log.find(string_printf("numpe   : %3d, mype   : %3d", processes, rank)), std::string::npos)
                << what << ", rank " << rank;
            EXPECT_EQ(r.files.count("logs/run.err." + string_printf("%04d", rank)), 0u) << what;
        }
    }
}

TEST_P(FailingRankCount, EveryProcessEnds) {
    const std::string alone_error = text_of(alone, "logs/run.err.0000");
    ASSERT_FALSE(alone_error.empty());

    // mpirun adds its own report of the failure to standard error.
    const test::RunResult one = with_processes(1);
    EXPECT_NE(one.status, 0);
    test::expect_same_files(alone, one, "1 process", [](const std::string& name) { return name != "logs/stderr"; });

    for (int processes : {2, 3}) {
        const test::RunResult r = with_processes(processes);
        const std::string what = std::to_string(processes) + " processes";
        EXPECT_NE(r.status, 0) << what;
        // One process failed as the run alone did; each other one says so.
        int failed = -1;
        for (int rank = 0; rank < processes; ++rank)
            if (text_of(r, "logs/run.err." + string_printf("%04d", rank)) == alone_error) failed = rank;
        ASSERT_GE(failed, 0) << what << ": no error file holds " << alone_error;
        const std::string stopped =
            string_printf(" the conversion stopped: process %d failed, see logs/run.err.%04d.\n", failed, failed);
        for (int rank = 0; rank < processes; ++rank) {
            if (rank == failed) continue;
            EXPECT_EQ(text_of(r, "logs/run.err." + string_printf("%04d", rank)), stopped) << what << ", rank " << rank;
        }
    }
}

std::string case_name(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, RankCount, ::testing::ValuesIn(test::converting_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, FailingRankCount, ::testing::ValuesIn(test::failing_cases()), case_name);

}  // namespace
}  // namespace ruvo

#endif
