/*
 * Runs select_by_name against one list of four names, where a request for "k" then "p" yields the
 * positions 3 and 0, and checks how join_names lists names for a message.
 */
#include "input/vtk/vtk_select.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruvo {
namespace {

TEST(SelectByName, TakesTheGivenOrderOrEverythingAndNamesTheFirstMissing) {
    const std::vector<std::string> have = {"p", "U", "X Velocity", "k"};
    struct Case {
        std::vector<std::string> wanted;
        bool ok;
        std::vector<std::size_t> picked;
        std::string missing;
    };
    const std::vector<Case> cases = {
        {{}, true, {0, 1, 2, 3}, ""},
        {{"k", "p"}, true, {3, 0}, ""},
        {{"U", "U", "p"}, true, {1, 0}, ""},
        {{"X Velocity"}, true, {2}, ""},
        {{"p", "u", "T"}, false, {}, "u"},
    };
    for (const Case& c : cases) {
        // Both outputs start with leftover values, so a match also shows that success clears the
        // missing name and failure empties the picks.
        std::vector<std::size_t> picked = {9};
        std::string missing = "stale";
        EXPECT_EQ(select_by_name(c.wanted, have, picked, missing), c.ok);
        EXPECT_EQ(picked, c.picked);
        EXPECT_EQ(missing, c.missing);
    }
    EXPECT_EQ(join_names(have), "p, U, X Velocity, k");
    EXPECT_EQ(join_names({}), "none");
    EXPECT_EQ(join_names({"", "a", ""}), ", a, ");
}

}  // namespace
}  // namespace ruvo
