/*
 * Checks how select_layout maps a file_type to a layout record with a name, an index code and two
 * writer pointers, with 3 and -1 both falling back to index_only.
 */
#include "output/registry.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvo {
namespace {

// The layout of every file_type, and the layout word the index file gets.
TEST(OutputRegistry, FileTypeSelectsItsLayout) {
    struct Case {
        int8_t file_type;
        const char* name;
        int32_t index_code;
        bool writes_files;
    };
    // The index_only rows share code 2 with combined, so the index word alone can't tell them
    // apart; the null writers do.
    for (const Case& c : {Case{0, "per_subvolume", 0, true}, Case{1, "containers", 1, true},
                          Case{2, "combined", 2, true}, Case{3, "index_only", 2, false},
                          Case{-1, "index_only", 2, false}}) {
        SCOPED_TRACE(static_cast<int>(c.file_type));
        const OutputLayout& l = select_layout(c.file_type);
        EXPECT_EQ(std::string(l.name), c.name);
        EXPECT_EQ(l.index_code, c.index_code);
        EXPECT_EQ(l.write_geometry != nullptr, c.writes_files);
        EXPECT_EQ(l.write_step != nullptr, c.writes_files);
    }
}

}  // namespace
}  // namespace ruvo
