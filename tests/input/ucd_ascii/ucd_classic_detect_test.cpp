// Which files the first bytes make classic UCD ASCII files.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input/ucd_ascii/ucd_ascii.h"
#include "test_util.h"

namespace ruvo {
namespace {

struct DetectCase {
    const char* what;
    // Held as std::string because the binary cases contain zero bytes. They pass an explicit
    // length, since a conversion from a plain literal would stop at the first zero and cut the
    // 15-byte framed header down to one byte.
    std::string bytes;
    bool classic;
};
// GoogleTest finds this by argument-dependent lookup and prints the label in place of a raw dump
// of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.what; }

class ClassicDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(ClassicDetection, FirstMeaningfulLineDecides) {
    const DetectCase& c = GetParam();
    test::TempDir dir;
    test::write_text(dir.file("f.inp"), c.bytes);
    EXPECT_EQ(classic_ucd_file(dir.file("f.inp")), c.classic);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassicDetection,
    ::testing::Values(
        DetectCase{"five counts", "13 12 1 2 0\n1 0 0 0\n", true},
        DetectCase{"after comment and empty lines", "# AVS UCD\n\n#\n  576   375 1 0 0 \n", true},
        DetectCase{"carriage return line end", "4 1 0 0 0\r\n", true},
        DetectCase{"without a line feed", "4 1 0 0 0", true},
        DetectCase{"comment longer than a buffer", "#" + std::string(10000, 'c') + "\n4 1 0 0 0\n", true},
        DetectCase{"four counts", "5 2 1 1\n", false},
        DetectCase{"six counts", "5 2 1 1 0 0\n", false},
        DetectCase{"a real among them", "5 2 1 1 0.0\n", false},
        DetectCase{"tab between counts", "5\t2 1 1 0\n", false},
        DetectCase{"multi-step step count", "3\ndata\nstep1\n", false},
        DetectCase{"blank line before the counts is meaningful", " \n5 2 1 1 0\n", false},
        DetectCase{"unframed UCD binary", std::string("AVS UCD\0\0\x80\x3f", 11), false},
        DetectCase{"framed UCD binary", std::string("\x07\0\0\0AVS UCD\x07\0\0\0", 15), false},
        DetectCase{"AVS binary layout", std::string("\x07\x0d\0\0\0\x0c\0\0\0", 9), false},
        DetectCase{"comments only", "# a\n# b\n", false}, DetectCase{"empty file", "", false}),
    [](const auto& info) {
        std::string n;
        // GoogleTest accepts only letters, digits and underscores here, so "five counts" becomes
        // five_counts. Labels must stay distinct after this replacement. The cast is needed
        // because isalnum is undefined for negative char values.
        for (const char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// A file that can not be opened gives a plain false, so callers need no existence check before
// asking.
TEST(ClassicDetection, MissingFileIsNotClassic) { EXPECT_FALSE(classic_ucd_file("/nonexistent/dir/f.inp")); }

}  // namespace
}  // namespace ruvo
