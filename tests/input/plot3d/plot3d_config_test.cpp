// The PLOT3D configuration file: the line pattern, kind words, keys, the
// switches that only move away from their defaults, the limits and the echo.
#include "input/plot3d/plot3d_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "core/log.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo::plot3d {
namespace {

using test::LogCapture;

// One table row: `lines` holds newline-separated configuration text, applied in order to a default
// Config, and `holds` judges the Config left after the last line.
struct LineCase {
    const char* name;
    std::string lines;
    std::function<bool(const Config&)> holds;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name; without it
// a failing parameter would be shown as raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ConfigLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLines, ApplyAsTheLinePatternSplitsThem) {
    LogCapture logs;
    State st;
    Config c = default_config();
    std::string line;
    // The added newline ends the last line, which the loop would otherwise collect but not apply.
    // The "defaults" case therefore hands the parser one empty line.
    for (char ch : GetParam().lines + "\n") {
        if (ch != '\n') {
            line += ch;
            continue;
        }
        // One Config serves all lines of a case, so a later line meets what an earlier one set.
        // "switches_do_not_move_back" needs this: "binary" sets read_mode to 1 and the "ascii"
        // after it leaves it at 1.
        apply_config_line(st, c, line);
        line.clear();
    }
    EXPECT_TRUE(GetParam().holds(c));
    // This covers the ignored input too: an unknown kind word or a count such as "abc" must pass
    // without an error record.
    EXPECT_EQ(logs.err(), "");
}

// The last argument turns the case names into test names, so they must be unique and consist of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Plot3dConfig, ConfigLines,
    ::testing::Values(
        LineCase{"defaults", "",
                 [](const Config& c) {
                     return !c.coordinate.given && c.coordinate.read_mode == 0 && c.coordinate.precision == kFloat64 &&
                            c.coordinate.use_bytecount && c.coordinate.use_blockcount && c.coordinate.num_vars == 3 &&
                            c.solution.num_vars == 5 && c.solution.kind == 1 && c.function.num_vars == 0 &&
                            c.function.kind == 2 && c.field_type == "irregular";
                 }},
        LineCase{"blanks_around_the_equals_sign_are_ignored", "coordinate_file_prefix = grid",
                 [](const Config& c) { return !c.coordinate.given && c.coordinate.file_prefix.empty(); }},
        LineCase{"blank_after_the_equals_sign_is_skipped", "coordinate_file_prefix= grid",
                 [](const Config& c) { return c.coordinate.given && c.coordinate.file_prefix == "grid"; }},
        LineCase{"value_ends_at_the_first_blank", "solution_file_prefix=sol q",
                 [](const Config& c) { return c.solution.file_prefix == "sol"; }},
        LineCase{"comment_line", "#coordinate_file_prefix=grid", [](const Config& c) { return !c.coordinate.given; }},
        LineCase{"plural_kind_word", "coordinates_file_prefix=grid",
                 [](const Config& c) { return c.coordinate.file_prefix == "grid"; }},
        LineCase{"unknown_kind_word", "mesh_file_prefix=grid",
                 [](const Config& c) { return !c.coordinate.given && !c.solution.given && !c.function.given; }},
        LineCase{"suffix_alone_sets_given", "function_file_suffix=fun",
                 [](const Config& c) { return c.function.given && c.function.file_prefix.empty(); }},
        LineCase{"switches_do_not_move_back", "coordinate_read_mode=binary\ncoordinate_read_mode=ascii",
                 [](const Config& c) { return c.coordinate.read_mode == 1; }},
        LineCase{"only_f_selects_four_byte_reals", "coordinate_mode_precision=double\nsolution_mode_precision=Float",
                 [](const Config& c) { return c.coordinate.precision == kFloat64 && c.solution.precision == kFloat32; }},
        LineCase{"off_switches", "function_mode_usebytecount=0\nfunction_mode_useblockcount=0",
                 [](const Config& c) {
                     // The solution switch is checked as well, to show that a line changes its own
                     // kind and leaves another kind alone.
                     return !c.function.use_bytecount && !c.function.use_blockcount && c.solution.use_bytecount;
                 }},
        LineCase{"on_switches", "coordinate_mode_iblanks=1\ncoordinate_mode_endian=Big",
                 [](const Config& c) { return c.coordinate.has_iblanks && c.coordinate.endian == 1; }},
        LineCase{"num_vars_not_a_number", "solution_num_vars=abc", [](const Config& c) { return c.solution.num_vars == 0; }},
        LineCase{"num_vars_leading_digits", "solution_num_vars=7x", [](const Config& c) { return c.solution.num_vars == 7; }},
        LineCase{"field_type_of_any_kind", "function_field_type=uniform",
                 [](const Config& c) { return c.field_type == "uniform"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The failing lengths sit just past the limit where the end of the test pins it: 56 characters
// fail and 55 fit for a prefix, 12 fail and 11 fit for a suffix.
TEST(Plot3dConfigLimits, TextsTooLongForTheirFieldsEndTheRun) {
    const std::string s56(56, 'a');
    const struct {
        // `quoted` is the part the message repeats: the value, or the kind word when that is the
        // long text, as in the second case, whose value is just "v".
        std::string line, quoted;
    } cases[] = {
        {"coordinate_file_prefix=" + s56, s56},
        {"coordinate_" + std::string(56, 'k') + "=v", std::string(56, 'k')},
        {"coordinate_file_suffix=abcdefghijkl", "abcdefghijkl"},
        {"coordinate_field_type=" + std::string(28, 'u'), std::string(28, 'u')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Capture, State and Config are new for each case, so the exact comparison below sees one
        // message and no line depends on an earlier one.
        LogCapture logs;
        State st;
        Config config = default_config();
        EXPECT_THROW(apply_config_line(st, config, c.line), FatalError);
        EXPECT_EQ(logs.err(), " PLOT3D config text too long: " + c.quoted + "\n");
    }
    // The longest texts that fit.
    LogCapture logs;
    State st;
    Config config = default_config();
    apply_config_line(st, config, "coordinate_file_suffix=abcdefghijk");
    apply_config_line(st, config, "coordinate_file_prefix=" + std::string(55, 'p'));
    // The suffix is compared in full; the 55-character prefix passes by raising no exception and
    // writing no error record.
    EXPECT_EQ(config.coordinate.file_suffix, "abcdefghijk");
    EXPECT_EQ(logs.err(), "");
}

TEST(Plot3dConfigFile, IsReadFromTheInputDirectoryAndEchoed) {
    LogCapture logs;
    test::TempDir dir;
    // The first line ends in CR LF, the second in LF; the prefix must still come out as "grid"
    // without the carriage return.
    test::write_text(dir.file("case.cfg"), "coordinate_file_prefix=grid\r\ncoordinate_file_suffix=xyz\n");
    State st;
    st.Fparam.in_dir = dir.path();
    st.Fparam.plot3d_config_file = "case.cfg";
    const Config c = read_plot3d_config(st);
    EXPECT_EQ(c.coordinate.file_prefix, "grid");
    const std::string log = logs.log();
    // Searched as a substring, so text around it may vary, but the blanks before the line ends
    // count. The file sets two names; the numbers echoed are defaults, with precision 3 standing
    // for kFloat64.
    EXPECT_NE(log.find(" ## PLOT3D Coordinate params:\n ##\t grid_file_prefix:grid \n ##\t grid_file_suffix:xyz \n"
                       " ##\t  has_iblanks: 0 \n ##\t  readmode: 0 \n ##\t  precision: 3 \n ##\t  use bytecount: 1 \n"
                       " ##\t  num vars: 3 \n ##\t  read grid: 1 \n ## PLOT3D Solution params:\n"),
              std::string::npos)
        << log;

    // The State is reused with another file name, so in_dir still points to the temporary
    // directory and the message must show the joined path.
    st.Fparam.plot3d_config_file = "missing.cfg";
    EXPECT_THROW(read_plot3d_config(st), FatalError);
    EXPECT_EQ(logs.err(), " can not open PLOT3D config: " + dir.file("missing.cfg") +
                              " .\n  ##!! Error: Cannot open config file.. !!## | Aborting at line 82 in "
                              "filter_io_plot3d\\filter_io_plot3d_config.\n");
}

}  // namespace
}  // namespace ruvo::plot3d
