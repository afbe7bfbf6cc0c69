/*
 * Drives the parameter reader with short texts and checks four results: the returned status, the
 * FilterParam record inside State, the log and error files, and standard error. Fixture tests
 * share one State, temporary directory and log capture per test, while the table-driven tests
 * build fresh ones for each row so that no row sees another's files. Standard error has to be
 * captured before the read and collected after it, because the reader prints there directly. The
 * later tests feed the same texts as lines held in memory, then check the step number format on
 * its own, both as a validity test and as formatted text.
 */
#include "model/param.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::LogCapture;
using test::TempDir;

// Writes a parameter file and reads it into a fresh state.
class ParamFile : public ::testing::Test {
protected:
    // Can be called more than once in a test. The file is overwritten and the record starts again
    // from its defaults, but the log and error files keep growing, so a later look at the log also
    // sees the records of earlier reads.
    int read(const std::string& text) {
        test::write_text(dir.file("param.txt"), text);
        return read_filter_param(st, dir.file("param.txt"));
    }
    // Refers to the live record, not a copy, so a value seen through it changes with the next
    // read.
    const FilterParam& p() const { return st.Fparam; }

    // Declared first, so it is built before the State and destroyed after it. The capture
    // therefore covers the whole life of the State.
    LogCapture cap;
    TempDir dir;
    State st;
};

// One file that uses most kinds of setting, to pin the wording and order of the echo. The notice
// for an ignored key comes first, since it is written while the lines are read. The echo follows,
// then the depth limit, then struct_grid.
TEST_F(ParamFile, EchoListsEverySettingThenLimitAndStructGrid) {
    const int rc = read(
        "# sample run\n"
        "in_dir = /data/in\n"
        "in_prefix = case_\n"
        "in_suffix = .dat\n"
        "out_dir = /data/out\n"
        "out_prefix = res.\n"
        "out_suffix = .bin\n"
        "format = %04d\n"
        "start_step = 1\n"
        "end_step = 3\n"
        "n_layer = 12\n"
        "element_average = 100\n"
        "file_type = 1\n"
        "file_number = 4\n"
        "ucd_inp = run.inp\n"
        "avsucd = 200\n"
        "mpi_div = 5\n"
        "multi_element_type = 1\n"
        "temp_delete = 0\n"
        "blocksize = 4096\n"
        "geom_file = g.dat\n");
    EXPECT_EQ(rc, 0);
    // The echo shows values as stored, not as typed: "res." has lost its final dot, ".bin" its
    // leading dot, and avsucd 200 has become 200 - 256 = -56 in its signed byte. mpi_div stays at
    // its default 2 although the file says 5. n_layer is still the given 12, because the limit is
    // applied after the echo.
    EXPECT_EQ(cap.log(),
              " paramter (mpi_div) is ignored.\n"
              " NEW:param->input_format     : 0\n"
              " param->in_dir     : /data/in\n"
              " param->in_prefix  : case_\n"
              " param->in_suffix  : .dat\n"
              " param->out_dir    : /data/out\n"
              " param->out_prefix : res\n"
              " param->out_suffix : bin\n"
              " param->tmp_dir    : /data/out\n"
              " param->format     : %04d\n"
              " param->start_step : 1\n"
              " param->end_step   : 3\n"
              " param->n_layer    : 12\n"
              " param->elem_ave   : 100\n"
              " param->file_type  : 1\n"
              " param->out_num    : 4\n"
              " param->field_file : \n"
              " param->ucd_inp    : run.inp\n"
              " param->geom_file  : g.dat\n"
              " param->avsucd     : -56\n"
              " param->mpi_div          : 2\n"
              " param->mpi_volume_div   : -1\n"
              " param->mpi_step_div     : -1\n"
              " param->mult_element_type: 1\n"
              " param->temp_delete      : 0\n"
              " param->blocksize        : 4096\n"
              " The value of specified n_layer exceeded the limit value.\n"
              " param->struct_grid      : 1\n");
    // Exceeding the depth limit is a notice and no error: the status stays 0 and no error file is
    // made.
    EXPECT_FALSE(test::file_exists(cap.err_path()));
    EXPECT_EQ(p().n_layer, 8);
    EXPECT_EQ(p().n_layer_given, 1);
    // Both ends of the step range count: 3 - 1 + 1 = 3.
    EXPECT_EQ(p().nstep, 3);
    // Follows from the geom_file key; no key sets struct_grid directly here.
    EXPECT_EQ(p().struct_grid, 1);
    // There is no line for tmp_dir in the text; it takes the value of out_dir.
    EXPECT_EQ(p().tmp_dir, "/data/out");
}

TEST_F(ParamFile, EmptyFileGivesDefaults) {
    // Values planted before the read show that the reader resets the whole record and does not
    // merely fill in the keys it meets.
    st.Fparam.in_prefix = "left over";
    st.Fparam.component = 7;
    EXPECT_EQ(read("# only a comment\n\n"), 0);
    const FilterParam& f = p();
    EXPECT_EQ(f.in_dir, ".");
    EXPECT_EQ(f.out_dir, ".");
    EXPECT_EQ(f.tmp_dir, ".");
    EXPECT_EQ(f.format, "%05d");
    EXPECT_EQ(f.in_prefix, "");
    EXPECT_EQ(f.component, -1);
    EXPECT_EQ(f.temp_delete, 1);
    EXPECT_EQ(f.blocksize, 1024000);
    EXPECT_EQ(f.mpi_volume_div, -1);
    EXPECT_EQ(f.mpi_step_div, -1);
    EXPECT_EQ(f.mpi_div, 2);
    EXPECT_EQ(f.input_format, 0);
    EXPECT_EQ(f.n_layer_given, 0);
    EXPECT_EQ(f.struct_grid, 0);
    // With no step keys both ends are 0, and the range 0 to 0 holds one step.
    EXPECT_EQ(f.nstep, 1);
}

// One parameter line and the text field it must set.
struct TextCase {
    const char* line;
    // A pointer to member lets a row look at a different field from the one its key sets. That is
    // how rows show that a key text inside a value leaves the other field at its default.
    std::string FilterParam::*field;
    const char* expected;
};

TEST(ParamKeys, TextValuesFollowExactKeysAndBlankRules) {
    // Some rules the rows fix: spaces are removed throughout a value but an inner tab stays, so "
    // a b\tc " becomes "ab\tc". A carriage return ends the value. One dot only is taken off the
    // end of out_prefix or the start of out_suffix, so "res.." leaves "res.". An empty in_prefix
    // clears an earlier one, whereas an empty in_dir leaves the earlier directory in place.
    const std::vector<TextCase> cases = {
        {"in_prefix = a b\tc \n", &FilterParam::in_prefix, "ab\tc"},
        {"in_prefix=abc\r\n", &FilterParam::in_prefix, "abc"},
        {"in_prefix=abc\rdef\n", &FilterParam::in_prefix, "abc"},
        {"in_prefix=a=b\n", &FilterParam::in_prefix, "a=b"},
        {"in_prefix=abc", &FilterParam::in_prefix, "abc"},  // no final newline
        {"in_prefix=x\nin_prefix=\n", &FilterParam::in_prefix, ""},
        {"in_prefix=first\nin_prefix=second\n", &FilterParam::in_prefix, "second"},
        {"vtk_in_prefix=v_\n", &FilterParam::in_prefix, "v_"},
        {"vtk_in_suffix=.vtk\n", &FilterParam::in_suffix, ".vtk"},
        {"out_prefix=res.\n", &FilterParam::out_prefix, "res"},
        {"out_prefix=res..\n", &FilterParam::out_prefix, "res."},
        {"out_prefix=.\n", &FilterParam::out_prefix, ""},
        {"out_prefix=a.b\n", &FilterParam::out_prefix, "a.b"},
        {"out_suffix=.dat\n", &FilterParam::out_suffix, "dat"},
        {"out_suffix=..dat\n", &FilterParam::out_suffix, ".dat"},
        {"out_suffix=dat.\n", &FilterParam::out_suffix, "dat."},
        {"out_suffix = . dat\n", &FilterParam::out_suffix, "dat"},  // blanks go before the dot test
        {"in_dir=\n", &FilterParam::in_dir, "."},
        {"in_dir=   \n", &FilterParam::in_dir, "."},
        {"in_dir=/a/b\nin_dir=\n", &FilterParam::in_dir, "/a/b"},
        {"out_dir=\n", &FilterParam::out_dir, "."},
        {"out_dir=/o\n", &FilterParam::tmp_dir, "/o"},
        {"ucd_inp=run.inp\n", &FilterParam::ucd_inp, "run.inp"},
        {"plot3d_config_file=p3d.conf\n", &FilterParam::plot3d_config_file, "p3d.conf"},
        {"stl_bin_file=b.stl\n", &FilterParam::geom_file, "b.stl"},
        {"stl_ascii_file=a.stl\n", &FilterParam::geom_file, "a.stl"},
        // Only the text before "=" names the key; key texts in a value are plain text.
        {"ucd_inp=in_dir/x.inp\n", &FilterParam::in_dir, "."},
        {"ucd_inp=in_dir/x.inp\n", &FilterParam::ucd_inp, "in_dir/x.inp"},
        {"out_dir=/tmp/out_prefix_here\n", &FilterParam::out_prefix, ""},
        {"out_dir=/tmp/out_prefix_here\n", &FilterParam::out_dir, "/tmp/out_prefix_here"},
        {"in_dir=/data/format_runs\n", &FilterParam::in_dir, "/data/format_runs"},
        {"in_dir=/data/format_runs\n", &FilterParam::format, "%05d"},
        {"geom_file=format.dat\n", &FilterParam::geom_file, "format.dat"},
        {"geom_file=format.dat\n", &FilterParam::format, "%05d"},
        {"vtk_file=in_prefix.vtk\n", &FilterParam::field_file, "in_prefix.vtk"},
        {"vtk_file=in_prefix.vtk\n", &FilterParam::in_prefix, ""},
        // Blanks and tabs anywhere in the key are dropped.
        {" \tin_prefix \t= x\n", &FilterParam::in_prefix, "x"},
        {"in _pre\tfix=x\n", &FilterParam::in_prefix, "x"},
        {"\tout_suffix\t=.v\n", &FilterParam::out_suffix, "v"},
        // Not settings: comments, and lines without "=".
        {"#in_prefix=x\n", &FilterParam::in_prefix, ""},
        {"in_prefix abc\n", &FilterParam::in_prefix, ""},
        {"\r\n", &FilterParam::in_prefix, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture and directory for each row, so the check for an absent error file cannot
        // be upset by an earlier row.
        LogCapture cap;
        TempDir dir;
        test::write_text(dir.file("p"), c.line);
        State st;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_filter_param(st, dir.file("p")), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // known keys are not reported
        EXPECT_EQ(st.Fparam.*(c.field), c.expected);
        EXPECT_FALSE(test::file_exists(cap.err_path()));
    }
}

// One parameter line and the numeric field it must set.
struct IntCase {
    const char* line;
    // Only the 32-bit fields fit this type; the one-byte fields need the separate ByteCase.
    int32_t FilterParam::*field;
    int32_t expected;
};

// The same kind of row for the one-byte fields, whose stored value can differ from the number in
// the text.
struct ByteCase {
    const char* line;
    int8_t FilterParam::*field;
    // Wider than the field, so that the comparison and a failure message deal in plain numbers and
    // not in characters.
    int expected;
};

TEST(ParamKeys, NumbersAreDecimalIntegersAfterBlanksAreRemoved) {
    // Rows with a start_step above 0 also give an end_step, because end_step defaults to 0 and a
    // start beyond the end makes the read fail. The extreme values use the same number for both
    // ends, which keeps the step count at 1. The row from 3 to 7 gives 7 - 3 + 1 = 5 steps.
    // Leading zeros do not mean octal: -000042 is -42.
    const std::vector<IntCase> cases = {
        {"layer_number = 3\n", &FilterParam::n_layer, 3},
        {"n_layer= 3\n", &FilterParam::n_layer, 3},
        {"n_layer=\t5\n", &FilterParam::n_layer, 5},  // leading tab is white space too
        {"n_layer=\t5\t\n", &FilterParam::n_layer, 5},
        {"  n_layer\t= 3\n", &FilterParam::n_layer, 3},
        {"\tstart _step =4\nend_step=9\n", &FilterParam::start_step, 4},
        // A key text inside a value sets nothing.
        {"out_dir=/x/n_layer_runs\n", &FilterParam::n_layer, 0},
        {"in_prefix=start_step_7\n", &FilterParam::start_step, 0},
        {"element_average=100\n", &FilterParam::elem_ave, 100},
        {"ave_element=7\n", &FilterParam::elem_ave, 7},
        {"file_number=4\n", &FilterParam::out_num, 4},
        {"output_number=6\n", &FilterParam::out_num, 6},
        {"component=2\n", &FilterParam::component, 2},
        {"start_step= -7\nend_step=0\n", &FilterParam::start_step, -7},
        {"end_step=+12\n", &FilterParam::end_step, 12},
        {"blocksize=1 000\n", &FilterParam::blocksize, 1000},  // blanks are dropped first
        {"start_step=-2147483648\nend_step=-2147483648\n", &FilterParam::start_step, INT32_MIN},
        {"start_step=2147483647\nend_step=2147483647\n", &FilterParam::end_step, INT32_MAX},
        {"component=-000042\n", &FilterParam::component, -42},
        {"start_step=3\nend_step=7\n", &FilterParam::nstep, 5},
        {"start_step=4\nend_step=4\n", &FilterParam::nstep, 1},
        // The input format follows from the key that names the input.
        {"stl_ascii_file=s.stl\n", &FilterParam::input_format, 2},
        {"stl_bin_file=b.stl\n", &FilterParam::input_format, 3},
        {"plot3d_config_file=p.conf\n", &FilterParam::input_format, 4},
        {"vtk_file=v.vtk\n", &FilterParam::input_format, 5},
        {"vtk_in_prefix=v_\n", &FilterParam::input_format, 5},
        {"vtk_in_suffix=.vtk\n", &FilterParam::input_format, 5},
        {"in_prefix=vtk_file\n", &FilterParam::input_format, 0},
        // The ignored keys keep their defaults; with MPI a positive step
        // share and a space division of 1 are taken.
        {"mpi_volume_div=9\n", &FilterParam::mpi_volume_div, -1},
        {"mpi_volume_div=0\n", &FilterParam::mpi_volume_div, -1},
        {"mpi_volume_div=1\n", &FilterParam::mpi_volume_div, mpi_build() ? 1 : -1},
        {"mpi_step_div=9\n", &FilterParam::mpi_step_div, mpi_build() ? 9 : -1},
        {"mpi_step_div=0\n", &FilterParam::mpi_step_div, -1},
    };
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture cap;
        TempDir dir;
        test::write_text(dir.file("p"), c.line);
        State st;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_filter_param(st, dir.file("p")), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The field is chosen by the row, so a derived value such as nstep or input_format is
        // checked in the same way as one set by its own key.
        EXPECT_EQ(st.Fparam.*(c.field), c.expected);
    }

    // Numbers too large for a signed byte wrap modulo 256: 511 keeps the low byte 255, which reads
    // as -1, -129 becomes -129 + 256 = 127, and 256 becomes 0. file_type is an exception, since it
    // is checked against the layouts first: 257 is refused and does not turn into 1. The
    // struct_grid rows show that field_file and geom_file switch it on, while the STL and VTK keys
    // do not.
    const std::vector<ByteCase> bytes = {
        {"output_type=2\n", &FilterParam::file_type, 2},
        {"nodesearch=200\n", &FilterParam::nodesearch, -56},
        {"headfoot=511\n", &FilterParam::headfoot, -1},
        {"avsucd=-129\n", &FilterParam::avsucd, 127},
        {"file_type=1\n", &FilterParam::file_type, 1},
        {"multi_element_type=1\n", &FilterParam::mult_element_type, 1},
        {"temp_delete=256\n", &FilterParam::temp_delete, 0},
        {"mpi_div=9\n", &FilterParam::mpi_div, 2},
        {"n_layer=2\n", &FilterParam::n_layer_given, 1},
        {"field_file=f.fld\n", &FilterParam::struct_grid, 1},
        {"geom_file=g.dat\n", &FilterParam::struct_grid, 1},
        {"stl_ascii_file=s.stl\n", &FilterParam::struct_grid, 0},
        {"vtk_file=v.vtk\n", &FilterParam::struct_grid, 0},
        {"out_dir=/x/n_layer_runs\n", &FilterParam::n_layer_given, 0},
        {"ucd_inp=geom_file.inp\n", &FilterParam::struct_grid, 0},
        {"in_dir=/data/file_type_2\n", &FilterParam::file_type, 0},
    };
    for (const ByteCase& c : bytes) {
        SCOPED_TRACE(c.line);
        LogCapture cap;
        TempDir dir;
        test::write_text(dir.file("p"), c.line);
        State st;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_filter_param(st, dir.file("p")), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The cast turns the stored byte into a number before it is compared and printed.
        EXPECT_EQ(int(st.Fparam.*(c.field)), c.expected);
    }
}

// stl_ascii_file selects format 2 and the later vtk_file replaces it with 5. The in_prefix line
// after them names no format and must not set it back to 0. Texts set by the earlier key stay in
// the record.
TEST_F(ParamFile, InputFormatComesFromTheLastFormatKey) {
    EXPECT_EQ(read("stl_ascii_file=a.stl\nvtk_file=v.vtk\nin_prefix=p\n"), 0);
    EXPECT_EQ(p().input_format, 5);
    EXPECT_EQ(p().geom_file, "a.stl");
    EXPECT_EQ(p().field_file, "v.vtk");
    EXPECT_EQ(p().in_prefix, "p");
    // Both geom_file and field_file hold text here, yet struct_grid is 0: it depends on which key
    // supplied the text, not on the field being filled.
    EXPECT_EQ(p().struct_grid, 0);
}

// A key has to match as a whole. This one begins with one known key and ends with another, so a
// search for key texts within it would wrongly set a prefix or select format 3.
TEST_F(ParamFile, KeyJoiningTwoKeyTextsIsNeitherKey) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("in_prefix_stl_bin_file=b.stl\n"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ruvo_filter: unknown key \"in_prefix_stl_bin_file\" ignored.\n");
    EXPECT_EQ(p().input_format, 0);
    EXPECT_EQ(p().geom_file, "");
    EXPECT_EQ(p().in_prefix, "");
}

TEST_F(ParamFile, IgnoredMpiKeysAreReportedInTheLog) {
    EXPECT_EQ(read("mpi_volume_div=4\nmpi_step_div=3\nmpi_div=1\n"), 0);
    const std::string log = cap.log();
    // The expected text depends on the build: with MPI a positive step share is used and reported
    // as such, without MPI it is ignored. The same choice has to be made for the echoed value
    // further down.
    const std::string step_div = mpi_build()
                                     ? " parameter (mpi_step_div) is used: the processes take 3 steps in turn.\n"
                                     : " paramter (mpi_step_div) is ignored.\n";
    // rfind with position 0 can match only at the start of the log, so this is a "starts with"
    // test. It fixes that the notices come in file order and ahead of the echo.
    EXPECT_EQ(log.rfind(" paramter (mpi_volume_div) is ignored.\n" + step_div +
                            " paramter (mpi_div) is ignored.\n"
                            " NEW:param->input_format     : 0\n",
                        0),
              0u);
    // The file asks for 1, so finding 2 shows that the ignored value did not reach the record.
    EXPECT_NE(log.find(" param->mpi_div          : 2\n"), std::string::npos);
    EXPECT_NE(log.find(mpi_build() ? " param->mpi_step_div     : 3\n" : " param->mpi_step_div     : -1\n"),
              std::string::npos);
}

TEST_F(ParamFile, SpaceDivisionIsTakenWithMpi) {
    // The value 1 is the one that an MPI build takes; other values, such as 4 or 9, are ignored
    // there too and leave -1.
    EXPECT_EQ(read("mpi_volume_div=1\n"), 0);
    const std::string log = cap.log();
    EXPECT_NE(log.find(mpi_build() ? " parameter (mpi_volume_div) is used: the processes write the sub-volumes of "
                                     "their share of the space.\n"
                                   : " paramter (mpi_volume_div) is ignored.\n"),
              std::string::npos);
    EXPECT_NE(log.find(mpi_build() ? " param->mpi_volume_div   : 1\n" : " param->mpi_volume_div   : -1\n"),
              std::string::npos);
}

TEST_F(ParamFile, ValuesHoldingKeyTextsSetOnlyTheirOwnKey) {
    // Each value below holds the text of another key that used to capture the line.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("geom_file=/data/format/g.fld\n"
                   "in_dir=/data/format_runs\n"
                   "out_dir=/x/n_layer_runs\n"
                   "ucd_inp=stl_bin_file.inp\n"
                   "in_suffix=.mpi_div\n"),
              0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(p().geom_file, "/data/format/g.fld");
    // Comes from the geom_file key on the first line, not from any text inside the values.
    EXPECT_EQ(p().struct_grid, 1);
    EXPECT_EQ(p().format, "%05d");
    EXPECT_EQ(p().in_dir, "/data/format_runs");
    EXPECT_EQ(p().out_dir, "/x/n_layer_runs");
    // Needed beside the value of n_layer, whose default of 0 could not be told from a given 0.
    EXPECT_EQ(p().n_layer_given, 0);
    EXPECT_EQ(p().ucd_inp, "stl_bin_file.inp");
    EXPECT_EQ(p().input_format, 0);
    EXPECT_EQ(p().in_suffix, ".mpi_div");
    // The suffix ".mpi_div" must not raise the notice that the real mpi_div key would.
    EXPECT_EQ(cap.log().find("is ignored"), std::string::npos);
    EXPECT_FALSE(test::file_exists(cap.err_path()));
}

// What one read of a parameter file left behind.
struct ParamRun {
    int rc;
    std::string stderr_text;
    std::string log;
    // Whether an error file existed at the end of the read; its text is not kept.
    bool err_file;
    // A copy of the record, since the State it came from ends with the function that fills it.
    FilterParam p;
};

// Runs one read in surroundings of its own and hands back everything by value, so that two runs
// can be compared side by side. The results in the return statement are built before the capture
// and the directory are destroyed, so the log and the error file can still be looked up there.
ParamRun read_param_text(const std::string& text) {
    LogCapture cap;
    TempDir dir;
    test::write_text(dir.file("p"), text);
    State st;
    ::testing::internal::CaptureStderr();
    const int rc = read_filter_param(st, dir.file("p"));
    std::string err = ::testing::internal::GetCapturedStderr();
    return {rc, std::move(err), cap.log(), test::file_exists(cap.err_path()), st.Fparam};
}

TEST(ParamUnknownKeys, AreReportedInFileOrderAndOtherwiseIgnored) {
    const std::string known = "in_prefix=p\nn_layer=1\n";
    // Mixes the two known settings with lines that must have no effect. The comment and the line
    // without "=" are passed over silently, and the others are reported.
    const ParamRun with = read_param_text(
        "n_layr=2\n"
        "in_prefix=p\n"
        "stl_asci_file=a.stl\n"
        "# n_layr=5 in a comment\n"
        "my_in_dir=x\n"
        "no equals sign here\n"
        "n_layer=1\n"
        "  n_ layr\t=2\n"  // reported with its blanks and tabs removed
        "N_LAYER=3\n"        // keys are case sensitive
        "n_layr=a=b\n"       // the key ends at the first "="
        "=5\n"               // an empty key is unknown too
        " #in_prefix=x\n"    // '#' past the first column is part of the key
        "geom_file_x=g\n");
    // The reference run has only the known lines; equal logs then prove that the extra lines added
    // nothing to the echo.
    const ParamRun without = read_param_text(known);
    // Each occurrence is reported, so "n_layr" appears three times, and none of the reports is
    // merged or sorted.
    EXPECT_EQ(with.stderr_text,
              "ruvo_filter: unknown key \"n_layr\" ignored.\n"
              "ruvo_filter: unknown key \"stl_asci_file\" ignored.\n"
              "ruvo_filter: unknown key \"my_in_dir\" ignored.\n"
              "ruvo_filter: unknown key \"n_layr\" ignored.\n"
              "ruvo_filter: unknown key \"N_LAYER\" ignored.\n"
              "ruvo_filter: unknown key \"n_layr\" ignored.\n"
              "ruvo_filter: unknown key \"\" ignored.\n"
              "ruvo_filter: unknown key \"#in_prefix\" ignored.\n"
              "ruvo_filter: unknown key \"geom_file_x\" ignored.\n");
    EXPECT_EQ(without.stderr_text, "");
    EXPECT_EQ(with.rc, 0);
    // The unknown lines leave no trace in the record, the log or the error file.
    EXPECT_EQ(with.log, without.log);
    // Unknown keys are told on standard error only.
    EXPECT_FALSE(with.err_file);
    EXPECT_EQ(with.p.in_prefix, "p");
    EXPECT_EQ(with.p.n_layer, 1);
    EXPECT_EQ(with.p.in_dir, ".");
    EXPECT_EQ(with.p.geom_file, "");
    EXPECT_EQ(with.p.input_format, 0);
    EXPECT_EQ(with.p.struct_grid, 0);
}

TEST(ParamUnknownKeys, EachPieceOfALongLineIsJudgedOnItsOwn) {
    // "in_prefix=" and 501 characters fill the first piece; the rest is a line of its own.
    const std::string a(501, 'a');
    const ParamRun r = read_param_text("in_prefix=" + a + "bogus key=1\n" + "in_suffix=" + a + "n_layer=4\n");
    // The second half of the first line is reported under its own key, with the blank removed. The
    // second half of the other line is a known key and takes effect, so n_layer becomes 4.
    EXPECT_EQ(r.stderr_text, "ruvo_filter: unknown key \"boguskey\" ignored.\n");
    EXPECT_EQ(r.p.in_prefix, a);
    EXPECT_EQ(r.p.n_layer, 4);
}

TEST(ParamUnknownKeys, FailingFileStillReportsItsUnknownKeys) {
    // "step_end" is unknown, so its 1 is dropped and the range is judged as 5 to 4, which fails.
    const ParamRun r = read_param_text("start_step=5\nstep_end=1\nend_step=4\n");
    EXPECT_EQ(r.rc, 255);
    EXPECT_EQ(r.stderr_text, "ruvo_filter: unknown key \"step_end\" ignored.\n");
    // The error file is due to the step range, not to the unknown key.
    EXPECT_TRUE(r.err_file);
}

TEST_F(ParamFile, NLayerAtOrBelowLimitIsKept) {
    // The limit itself is allowed: 8 is kept without a notice. 0 is the lowest value accepted, as
    // negative depths are refused.
    for (const char* text : {"n_layer=8\n", "n_layer=0\n"}) {
        SCOPED_TRACE(text);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read(text), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // The log holds both reads by the second pass, so this covers the earlier one as well.
        EXPECT_EQ(cap.log().find("exceeded"), std::string::npos);
    }
}

// The depth limit is said where the user sees it too: a depth-8 run of a
// small mesh writes millions of mostly empty sub-volumes.
TEST_F(ParamFile, NLayerAboveLimitIsClampedAndSaidOnStandardError) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(read("n_layer=9\n"), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ruvo_filter: The value of specified n_layer exceeded the limit value.\n");
    EXPECT_EQ(p().n_layer, 8);
    // The echo keeps the number the user gave, so the log shows both the 9 and the notice that it
    // was too large.
    EXPECT_NE(cap.log().find(" param->n_layer    : 9\n"), std::string::npos);
}

// Values that are no 32-bit decimal integer, and numbers outside what the
// run can use, are refused: every such line is reported in file order, in
// the error file and on standard error, and nothing runs.
// Names of blocks and arrays keep their inner blanks ("X Velocity"); the
// blanks around each name and empty names are dropped.
TEST_F(ParamFile, VtkSelectionsAreNameListsAndCellsALinearSwitch) {
    // The list " X Velocity ,p,,\tU \r" is split at the commas and each name trimmed of spaces,
    // tabs and the carriage return, which leaves "X Velocity", "p" and "U". This differs from
    // other text values, where inner spaces are removed. The read is asserted because the lists
    // mean nothing if it failed.
    ASSERT_EQ(read("vtk_file=a.dat\nvtk_arrays= X Velocity ,p,,\tU \r\nvtk_blocks=internalMesh\n"
                   "vtk_cells = linear\n"),
              0);
    EXPECT_EQ(p().vtk_arrays, (std::vector<std::string>{"X Velocity", "p", "U"}));
    EXPECT_EQ(p().vtk_blocks, (std::vector<std::string>{"internalMesh"}));
    EXPECT_EQ(p().vtk_cells_linear, 1);
    // A second read into the same State: the arrays and the switch of the first must not survive
    // an empty list and the word "refuse".
    ASSERT_EQ(read("vtk_file=a.vtu\nvtk_cells=refuse\nvtk_arrays=\n"), 0);
    EXPECT_EQ(p().vtk_cells_linear, 0);
    EXPECT_TRUE(p().vtk_arrays.empty());
}

// Each row must end with status 255 and with exactly the listed records, in both places and in the
// same order.
TEST(ParamKeys, UnusableValuesAreRefusedAllOfThem) {
    struct Case {
        const char* text;
        const char* records;  // each record as the error file holds it, without the leading blank
    };
    // Records quote the value after spaces are removed but with tabs kept, so "\t3 # depth" is
    // shown as "\t3#depth"; a '#' after a value starts no comment. Range messages use the key as
    // written, such as layer_number, but output_type is reported as file_type. In the last row
    // file_type=3 stands before n_layer=q and is still reported after it, because ranges are
    // judged once all lines have been read.
    const std::vector<Case> cases = {
        {"n_layer=abc\n", "invalid value \"abc\" for n_layer.\n"},
        {"file_type=x\n", "invalid value \"x\" for file_type.\n"},
        {"n_layer=3x\n", "invalid value \"3x\" for n_layer.\n"},
        {"end_step=4294967297\n", "invalid value \"4294967297\" for end_step.\n"},
        {"start_step=2147483648\n", "invalid value \"2147483648\" for start_step.\n"},
        {"component=\n", "invalid value \"\" for component.\n"},
        {"blocksize=0x10\n", "invalid value \"0x10\" for blocksize.\n"},
        {"temp_delete=yes\n", "invalid value \"yes\" for temp_delete.\n"},
        {"mpi_div=two\n", "invalid value \"two\" for mpi_div.\n"},
        {"ave_element=1e3\n", "invalid value \"1e3\" for ave_element.\n"},
        {"n_layer=\t3 # depth\n", "invalid value \"\t3#depth\" for n_layer.\n"},
        {"n_layer=--1\n", "invalid value \"--1\" for n_layer.\n"},
        {"file_type=257\n", "file_type 257 is not a layout (0, 1 or 2).\n"},
        {"output_type=-1\n", "file_type -1 is not a layout (0, 1 or 2).\n"},
        {"n_layer=-1\n", "n_layer -1 is out of range.\n"},
        {"layer_number=-3\n", "layer_number -3 is out of range.\n"},
        {"element_average=-5\n", "element_average -5 is out of range.\n"},
        {"ave_element=-1\n", "ave_element -1 is out of range.\n"},
        {"vtk_cells=Linear\n", "invalid value \"Linear\" for vtk_cells (linear or refuse).\n"},
        // Every invalid line in file order, then the ranges.
        {"end_step=2x\nfile_type=3\nn_layer=q\nn_layer=-2\n",
         "invalid value \"2x\" for end_step.\ninvalid value \"q\" for n_layer.\n"
         "file_type 3 is not a layout (0, 1 or 2).\nn_layer -2 is out of range.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture logs;
        TempDir dir;
        test::write_text(dir.file("p"), c.text);
        State st;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(read_filter_param(st, dir.file("p")), 255);
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string expected_err, expected_stderr;
        // Builds both expected texts from one list: a record has a leading blank in the error file
        // and the program name in front on standard error.
        for (std::string_view rest = c.records; !rest.empty();) {
            // Each record has to end with a newline. Without one, find returns npos, adding 1
            // gives 0, and the loop would never move on.
            const std::size_t end = rest.find('\n') + 1;
            expected_err.append(" ").append(rest.substr(0, end));
            expected_stderr.append("ruvo_filter: ").append(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        EXPECT_EQ(logs.err(), expected_err);
        EXPECT_EQ(err, expected_stderr);
    }
}

TEST_F(ParamFile, StepRangeFailureComesAfterTheFullEcho) {
    // 5 to 4 is an empty range, whereas equal ends are accepted as a single step.
    EXPECT_EQ(read("start_step=5\nend_step=4\n"), 255);
    EXPECT_EQ(cap.err(), " The laege and small relation is wrong.\n");
    const std::string log = cap.log();
    EXPECT_NE(log.find(" param->start_step : 5\n param->end_step   : 4\n"), std::string::npos);
    const std::string tail = " param->blocksize        : 1024000\n param->struct_grid      : 0\n";
    // Guards the subtraction below, which would wrap around for a log shorter than the tail.
    ASSERT_GE(log.size(), tail.size());
    // The log has to end with the struct_grid line, so the failure is written to the error file
    // and leaves nothing after the echo.
    EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(ParamFile, StepRangeFailureIsReportedAloneBeforeFormat) {
    // Both the format and the range are unusable here. The range is checked first and ends the
    // read, so the format is not mentioned.
    EXPECT_EQ(read("format=%s\nstart_step=2\nend_step=1\n"), 255);
    EXPECT_EQ(cap.err(), " The laege and small relation is wrong.\n");
}

TEST_F(ParamFile, BadFormatIsRefusedAfterTheEcho) {
    // The step range is valid, which leaves the format as the one reason for the failure.
    EXPECT_EQ(read("format = %s%n\nstart_step=1\nend_step=2\n"), 255);
    EXPECT_EQ(cap.err(), " invalid format : %s%n\n");
    EXPECT_NE(cap.log().find(" param->format     : %s%n\n"), std::string::npos);
    EXPECT_NE(cap.log().find(" param->struct_grid      : 0\n"), std::string::npos);
}

TEST_F(ParamFile, FormatBlanksAreRemovedBeforeValidation) {
    // Since spaces go first, the "% d" form that the validity test accepts would arrive from a
    // file as "%d".
    EXPECT_EQ(read("format = step %03d\n"), 0);
    EXPECT_EQ(p().format, "step%03d");
}

TEST_F(ParamFile, LongLinesAreReadIn511CharacterPieces) {
    // 10 + 501 = 511 characters: the rest of the line is a piece of its own.
    const std::string a(501, 'a');
    // Longer than two pieces: "in_suffix=" and 1200 characters make 1210, split into 511, 511 and
    // 188. Only the first piece has an "=", so 501 of the characters are kept.
    const std::string b(1200, 'b');
    const std::string c(501, 'c');
    // The key lengths decide where each line breaks. "ucd_inp=" has 8 characters, so 503 more fill
    // a piece and "#start_step=9" begins the next one as a comment. "field_file=" has 11, so 500
    // more fill it exactly and the newline is left as an empty piece.
    EXPECT_EQ(read("in_prefix=" + a + "out_prefix=xyz\n" +  // second piece is a setting
                   "in_suffix=" + b + "\n" +                // pieces without "=" are ignored
                   "ucd_inp=" + std::string(503, 'u') + "#start_step=9\n" +  // a piece starting with '#'
                   "field_file=" + c.substr(0, 500) + "\n" + "\n" +          // 511 + newline piece
                   "out_suffix=" + c + "\n"),
              0);
    EXPECT_EQ(p().in_prefix, a);
    EXPECT_EQ(p().out_prefix, "xyz");
    EXPECT_EQ(p().in_suffix, std::string(501, 'b'));
    EXPECT_EQ(p().ucd_inp, std::string(503, 'u'));
    // Still the default: the piece starting with '#' was skipped, although in the file it is in
    // the middle of a line.
    EXPECT_EQ(p().start_step, 0);
    EXPECT_EQ(p().field_file, c.substr(0, 500));
    // 11 + 501 = 512 characters, one too many, so the last 'c' falls into a piece without "=" and
    // is lost.
    EXPECT_EQ(p().out_suffix, c.substr(0, 500));
    // Long texts reach the log whole.
    EXPECT_NE(cap.log().find(" param->in_prefix  : " + a + "\n"), std::string::npos);
}

TEST_F(ParamFile, UnopenablePathsPrintOnStandardErrorOnly) {
    // A directory and a missing file must both be refused with the same message.
    const std::vector<std::string> paths = {dir.path(), dir.file("missing.txt")};
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Set again for each path, so the empty prefix checked below shows that the record is
        // reset even when nothing can be read.
        st.Fparam.in_prefix = "old";
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const int rc = read_filter_param(st, path);
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(rc, 255);
        EXPECT_EQ(err, "can not open " + path + " .\n");
        EXPECT_EQ(out, "");
        EXPECT_EQ(p().in_prefix, "");
        EXPECT_EQ(p().format, "%05d");
        // The failure comes before any echo, so neither the log nor the error file is created.
        EXPECT_FALSE(test::file_exists(cap.log_path()));
        EXPECT_FALSE(test::file_exists(cap.err_path()));
    }
}

// Lines held in memory read as the same lines in a file: the same record,
// log and error records, and the same status.
class ParamLines : public ParamFile, public ::testing::WithParamInterface<const char*> {};

// Reads each text twice, first through the file and then as lines, and compares the two. It also
// runs for texts that are refused, where the records must agree as well.
TEST_P(ParamLines, ReadAsTheSameFile) {
    const std::string text = GetParam();
    const int from_file = read(text);
    // Copied before the second read so that the comparison does not depend on the State staying
    // untouched.
    const FilterParam file_param = st.Fparam;
    const std::string file_log = cap.log(), file_err = cap.err();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // For a last line without a newline end is npos, and substr then takes the rest of the
        // text. A text that does end in a newline gives no extra empty line.
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    // A separate State, so that a value missed by the second read cannot be hidden by what the
    // first one left.
    State other;
    const int from_lines = read_filter_lines(other, lines);
    EXPECT_EQ(from_lines, from_file);
    // Both reads write to the same capture, so equal output shows as the first text twice over.
    EXPECT_EQ(cap.log(), file_log + file_log);
    EXPECT_EQ(cap.err(), file_err + file_err);
    const FilterParam& q = other.Fparam;
    EXPECT_EQ(q.out_dir, file_param.out_dir);
    EXPECT_EQ(q.tmp_dir, file_param.tmp_dir);
    EXPECT_EQ(q.out_prefix, file_param.out_prefix);
    EXPECT_EQ(q.in_prefix, file_param.in_prefix);
    EXPECT_EQ(q.input_format, file_param.input_format);
    EXPECT_EQ(q.n_layer, file_param.n_layer);
    EXPECT_EQ(q.n_layer_given, file_param.n_layer_given);
    EXPECT_EQ(q.elem_ave, file_param.elem_ave);
    EXPECT_EQ(q.file_type, file_param.file_type);
    EXPECT_EQ(q.out_num, file_param.out_num);
    EXPECT_EQ(q.component, file_param.component);
    EXPECT_EQ(q.start_step, file_param.start_step);
    EXPECT_EQ(q.end_step, file_param.end_step);
    EXPECT_EQ(q.nstep, file_param.nstep);
    EXPECT_EQ(q.vtk_arrays, file_param.vtk_arrays);
}

// The texts cover a normal VTK run, a depth above the limit with a comment and a blank line, two
// bad values at once, and a reversed step range.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParamLines,
    ::testing::Values("vtk_in_prefix=step_\nvtk_in_suffix=vtu\nout_dir=/tmp\nout_prefix=mesh.\nn_layer=2\n"
                      "file_type=1\nfile_number=3\ncomponent=1\nstart_step=1\nend_step=4\n",
                      "# comment\n\nout_dir=/tmp\nelement_average=50\nvtk_arrays= a b , c\nn_layer=12\n",
                      "out_dir=/tmp\nfile_type=5\nn_layer=x\n", "out_dir=/tmp\nstart_step=3\nend_step=1\n"));

// The format is text from the user that is applied to one int, so anything that would read a
// different type, a second argument or none at all has to be refused.
TEST(StepFormat, OnlyOneIntegerConversionIsAccepted) {
    // Flags may repeat, "%%" may stand anywhere as a literal percent sign, and width and precision
    // may each go up to 4096.
    const std::vector<std::string> accepted = {
        "%05d", "%d", "%i", "%o", "%u", "%x", "%X", "step%03d", "%%%d%%", "a%%b%dc", "%.3d",
        "%.d", "% d", "%-+ #012.3d", "%10x", "%#o", "%--5d", "%4096d", "%.4096d",
    };
    // "%%d" is a literal percent sign followed by a letter and so converts nothing. "%*d" would
    // take its width from another argument, and "%ld" expects a long. 4097 is just past the limit,
    // and the twenty-digit width checks that a number too big for 64 bits is not accepted by
    // wrapping.
    const std::vector<std::string> rejected = {
        "", "abc", "%", "%%", "%%d", "%s", "%d%d", "%d%x", "%ld", "%hd", "%lld", "%zd", "%jd",
        "%*d", "%.*d", "%5", "%n", "%f", "%c", "%p", "%d%", "%5%", "%1$d", "%'d", "%5.3.2d",
        "%4097d", "%.4097d", "%99999999999999999999d",
    };
    for (const std::string& f : accepted) EXPECT_TRUE(is_valid_step_format(f)) << f;
    for (const std::string& f : rejected) EXPECT_FALSE(is_valid_step_format(f)) << f;
}

TEST(StepFormat, FormatsOneStepNumber) {
    struct Case {
        const char* fmt;
        int step;
        // A std::string and not a literal, because the 300-character result is put together at run
        // time.
        std::string expected;
    };
    // A width is a minimum that counts the sign: -7 in five places is "-0007", and 123456 is not
    // cut. "%u" shows -1 as 2^32 - 1 = 4294967295. The "%300d" row makes sure that long results
    // come back whole.
    const std::vector<Case> cases = {
        {"%05d", 7, "00007"},     {"%05d", -7, "-0007"},       {"%05d", 123456, "123456"},
        {"%x", 255, "ff"},        {"%X", 255, "FF"},           {"%#x", 255, "0xff"},
        {"%o", 8, "10"},          {"%+d", 3, "+3"},            {"%%%d%%", 5, "%5%"},
        {"%-4d|", 5, "5   |"},    {"%.3d", 5, "005"},          {"%u", -1, "4294967295"},
        {"s%03i.", 42, "s042."},  {"%300d", 1, std::string(299, ' ') + "1"},
        {"%s", 1, ""},  // refused formats give no text
    };
    for (const Case& c : cases) EXPECT_EQ(format_step(c.fmt, c.step), c.expected) << c.fmt;
}

}  // namespace
}  // namespace ruvo
