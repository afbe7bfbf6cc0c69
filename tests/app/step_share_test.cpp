/*
 * Checks how rank_steps divides an inclusive range of steps among processes. Each table row is one
 * parameterized test that asks for the list of every rank in turn.
 */
#include "app/step_share.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace ruvo {
namespace {

struct ShareCase {
    std::string name;
    int32_t first, last;
    int size;
    // With -1 the ranks get consecutive ranges; a positive share deals blocks of that many steps
    // in turn. Steps 1 to 7 in shares of 2 on two ranks give 1,2,5,6 and 3,4,7.
    int32_t share;
    // Needs `size` entries, since the test indexes it by rank.
    std::vector<std::vector<int32_t>> expected;  // per rank
};

void PrintTo(const ShareCase& c, std::ostream* os) { *os << c.name; }

class StepShare : public ::testing::TestWithParam<ShareCase> {};

TEST_P(StepShare, EveryStepGoesToOneProcessInOrder) {
    const ShareCase& c = GetParam();
    for (int rank = 0; rank < c.size; ++rank)
        EXPECT_EQ(rank_steps(c.first, c.last, c.size, rank, c.share), c.expected[static_cast<std::size_t>(rank)])
            << "rank " << rank;
}

const std::vector<ShareCase> kShares = {
    {"one_process_takes_all", 3, 7, 1, -1, {{3, 4, 5, 6, 7}}},
    {"even_ranges", 1, 6, 3, -1, {{1, 2}, {3, 4}, {5, 6}}},
    {"first_ranks_one_more", 1, 5, 3, -1, {{1, 2}, {3, 4}, {5}}},
    {"more_processes_than_steps", 10, 11, 4, -1, {{10}, {11}, {}, {}}},
    {"no_steps", 5, 4, 2, -1, {{}, {}}},
    {"shares_of_two_in_turn", 1, 7, 2, 2, {{1, 2, 5, 6}, {3, 4, 7}}},
    {"shares_of_one_in_turn", 0, 4, 3, 1, {{0, 3}, {1, 4}, {2}}},
    {"share_larger_than_the_steps", 1, 3, 2, 5, {{1, 2, 3}, {}}},
};

// GoogleTest builds test names from these, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StepShare, ::testing::ValuesIn(kShares),
                         [](const ::testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

}  // namespace
}  // namespace ruvo
