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

constexpr const char* kSpaceDivision = "mpi_volume_div=1\n";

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
    // `keys` are parameter lines added to the case's, `tag` names the run's
    // directory.
    test::RunResult with_processes(int processes, const std::string& keys = "", const std::string& tag = "") {
        return test::run_case(GetParam(), param_text + keys, dir.file("np" + std::to_string(processes) + tag),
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

// With several processes one failed as the run alone did, and each other
// one says so; with `others_may_fail` (every process reads every step)
// others may have failed alike, and the rest name the first that did.
void expect_one_failed(const test::RunResult& r, int processes, const std::string& alone_error,
                       const std::string& what, bool others_may_fail = false) {
    EXPECT_NE(r.status, 0) << what;
    int failed = -1;
    for (int rank = processes - 1; rank >= 0; --rank)
        if (text_of(r, "logs/run.err." + string_printf("%04d", rank)) == alone_error) failed = rank;
    ASSERT_GE(failed, 0) << what << ": no error file holds " << alone_error;
    const std::string stopped =
        string_printf(" the conversion stopped: process %d failed, see logs/run.err.%04d.\n", failed, failed);
    for (int rank = 0; rank < processes; ++rank) {
        if (rank == failed) continue;
        const std::string error = text_of(r, "logs/run.err." + string_printf("%04d", rank));
        if (others_may_fail && error == alone_error) continue;
        EXPECT_EQ(error, stopped) << what << ", rank " << rank;
    }
    // No index file is published.
    for (const auto& [name, bytes] : r.files)
        EXPECT_FALSE(output_file(name) && name.size() > 4 && name.compare(name.size() - 4, 4, ".svi") == 0)
            << what << ": " << name;
}

// Divided by space, alone and with the steps shared too, the output files
// are the bytes of the run alone.
TEST_P(RankCount, SpaceDivisionKeepsTheBytes) {
    ASSERT_EQ(alone.status, 0) << text_of(alone, "logs/run.err.0000");
    for (int processes : {1, 2, 3, 4}) {
        const test::RunResult r = with_processes(processes, kSpaceDivision, "space");
        const std::string what = std::to_string(processes) + " processes dividing the space";
        EXPECT_EQ(r.status, 0) << what << ": " << text_of(r, "logs/run.err.0000");
        test::expect_same_files(alone, r, what, output_file);
        for (int rank = 0; rank < processes; ++rank) {
            EXPECT_EQ(r.files.count("logs/run.err." + string_printf("%04d", rank)), 0u) << what;
            // Every layout of one block is divided by space; data sets of
            // several blocks say they are not.
            const std::string log = text_of(r, "logs/run.log." + string_printf("%04d", rank));
            if (processes > 1) {
                const bool divided = log.find("does not apply to a data set of") == std::string::npos;
                const std::string division =
                    string_printf("division among %d processes: ", processes) +
                    (divided ? "space (mpi_volume_div)" : "steps");
                EXPECT_NE(log.find(division), std::string::npos) << what << ", rank " << rank;
            }
        }
    }
    const test::RunResult both = with_processes(3, std::string(kSpaceDivision) + "mpi_step_div=1\n", "both");
    EXPECT_EQ(both.status, 0) << text_of(both, "logs/run.err.0000");
    test::expect_same_files(alone, both, "3 processes dividing the space and the steps", output_file);

    // Files of an earlier run under the same names, longer and of other
    // bytes, are replaced whole: none of their bytes is left where the
    // processes write in place.
    for (const auto& [name, bytes] : alone.files) {
        if (!output_file(name)) continue;
        std::string stale(bytes.size() + 64, '\x5a');
        const fs::path path = fs::path(dir.file("np3stale")) / name;
        fs::create_directories(path.parent_path());
        test::write_text(path.string(), stale);
    }
    const test::RunResult over = with_processes(3, kSpaceDivision, "stale");
    EXPECT_EQ(over.status, 0) << text_of(over, "logs/run.err.0000");
    test::expect_same_files(alone, over, "3 processes dividing the space over an earlier run", output_file);
}

TEST_P(FailingRankCount, EveryProcessEnds) {
    const std::string alone_error = text_of(alone, "logs/run.err.0000");
    ASSERT_FALSE(alone_error.empty());

    // mpirun adds its own report of the failure to standard error.
    const test::RunResult one = with_processes(1);
    EXPECT_NE(one.status, 0);
    test::expect_same_files(alone, one, "1 process", [](const std::string& name) { return name != "logs/stderr"; });

    for (int processes : {2, 3})
        expect_one_failed(with_processes(processes), processes, alone_error,
                          std::to_string(processes) + " processes");
}

// Divided by space, the process that holds the failing sub-volume fails
// with the message of the run alone and ends the others; a missing step
// fails every process, each of which reads it.
TEST_P(FailingRankCount, EveryProcessEndsWhenDividedBySpace) {
    const std::string alone_error = text_of(alone, "logs/run.err.0000");
    ASSERT_FALSE(alone_error.empty());
    for (int processes : {2, 3, 4})
        expect_one_failed(with_processes(processes, kSpaceDivision, "space"), processes, alone_error,
                          std::to_string(processes) + " processes dividing the space", true);
}

std::string case_name(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, RankCount, ::testing::ValuesIn(test::converting_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, FailingRankCount, ::testing::ValuesIn(test::failing_cases()), case_name);

}  // namespace
}  // namespace ruvo

#endif
