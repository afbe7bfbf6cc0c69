// Grid, solution and function files: record lengths and block offsets of
// every encoding, the values a block yields, and the failures found while
// the data set is loaded.
#include "input/plot3d/plot3d_dataset.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/log.h"
#include "model/state.h"
#include "plot3d_fixture.h"
#include "test_util.h"

namespace ruvo::plot3d {
namespace {

using test::BlockData;
using test::Encoding;
using test::LogCapture;
using test::RecordFile;

// Shared ground for the tests below: a temporary directory as the input directory, a captured log,
// one state and one data set. A test writes its files into the directory, calls configure, then
// passes st_ and the returned data set to the readers. The readers report through the log and by
// throwing FatalError, so tests look at logs_ as well as at the data.
class DatasetTest : public ::testing::Test {
protected:
    // Runs before each test body. The host's byte order goes into the state first because the
    // tests read files of both byte orders.
    void SetUp() override {
        st_.m_big_endian = check_endian();
        st_.Fparam.in_dir = dir_.path();
    }
    // The configuration lines applied to a fresh data set of steps first..last.
    Dataset& configure(const std::string& lines, int32_t first = 0, int32_t last = 0) {
        // The step range matters for file names as well as for the step count: with first equal to
        // last a step file carries no number, otherwise it does.
        st_.Fparam.start_step = first;
        st_.Fparam.end_step = last;
        // The member is replaced and a reference to it returned, so a second call also changes
        // what a reference from an earlier call sees. A test that needs two data sets at once must
        // copy the first.
        ds_ = Dataset{};
        ds_.config = default_config();
        std::string line;
        // The added line feed ends a last line that has none. Text that already ends in one yields
        // an extra empty line, which apply_config_line gets too.
        for (char c : lines + "\n") {
            if (c != '\n') {
                line += c;
                continue;
            }
            // The lines go over the defaults set just above, so a case names just the settings it
            // changes.
            apply_config_line(st_, ds_.config, line);
            line.clear();
        }
        // Both ends count: steps 1 to 2 give 2, and 0 to 0 gives 1.
        ds_.nsteps = last - first + 1;
        return ds_;
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

    LogCapture logs_;
    test::TempDir dir_;
    State st_;
    Dataset ds_;
};

// Blocks of 8 and 3 points. The sizes differ so that an offset or length taken from the wrong
// block shows up.
const std::vector<BlockData> kTwoBlocks = {test::grid_block(2, 2, 2), test::grid_block(3, 1, 1, 10)};

// Fixes the layout the fixture writes, since the other tests trust it as input. As doubles, 8
// points of 3 coordinates take 8 * 3 * 8 = 192 bytes and 3 points take 72.
TEST_F(DatasetTest, MultiBlockGridRecordsHaveTheirLengths) {
    const RecordFile f = test::grid_file(Encoding{}, kTwoBlocks);
    // Records of 4, 24, 192 and 72 bytes, each with two markers.
    EXPECT_EQ(f.size(), (4 + 8) + (24 + 8) + (192 + 8) + (72 + 8));
    // The count record fills bytes 0 to 11, so the leading marker of the dimensions stands at 12
    // and holds 2 blocks * 3 ints * 4 bytes = 24. That record is 32 bytes with its markers, which
    // puts the next marker at 44.
    EXPECT_EQ(test::le_i32(f.bytes(), 12), 24);
    EXPECT_EQ(test::le_i32(f.bytes(), 44), 192);
    EXPECT_EQ(test::le_i32(f.bytes(), 44 + 200), 72);
}

// One way of writing a grid file. Without block_count the file holds a single block and does not
// say so, so the configuration has to. With iblanks the file carries extra integers per point,
// which the configuration must announce as well.
struct GridCase {
    const char* name;
    Encoding encoding;
    bool block_count;
    bool iblanks;
};

// GoogleTest finds this by its name and prints the case with it; otherwise it would show the bytes
// of the struct.
void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

// The suite is parameterized, so both TEST_P bodies below run once for each of the seven encodings
// listed further down.
class GridEncodings : public DatasetTest, public ::testing::WithParamInterface<GridCase> {};

// Writes known blocks in one encoding, reads them back and compares point by point. The expected
// values do not depend on the encoding, so a wrong byte swap, real size or marker skip shows as a
// wrong coordinate.
TEST_P(GridEncodings, EveryEncodingYieldsTheSameBlocksAndBounds) {
    const GridCase& c = GetParam();
    // A file without a count can describe just one block, so those cases use a single block of 3 *
    // 2 * 2 = 12 points.
    const std::vector<BlockData> blocks =
        c.block_count ? kTwoBlocks : std::vector<BlockData>{test::grid_block(3, 2, 2, -1)};
    test::grid_file(c.encoding, blocks, c.block_count, c.iblanks).save(file("g.xyz"));
    Dataset& ds = configure(test::config_lines("coordinate", "g", "xyz", c.encoding, c.block_count) +
                            (c.iblanks ? "coordinate_mode_iblanks=1\n" : ""));
    read_grid(st_, ds);
    grid_bounds(st_, ds);
    ASSERT_EQ(ds.nblocks, static_cast<int32_t>(blocks.size()));
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const GridBlock& g = ds.grid_blocks[b];
        EXPECT_EQ(g.N, blocks[b].points());
        // The fixture keeps one array per axis, while grid_to_coords writes x y z of each point
        // together: axis a of point p lands at 3 * p + a.
        std::vector<float> coords(static_cast<std::size_t>(3 * g.N));
        grid_to_coords(ds, static_cast<int32_t>(b), coords.data());
        for (int64_t p = 0; p < g.N; ++p)
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(coords[static_cast<std::size_t>(3 * p + a)],
                          static_cast<float>(blocks[b].arrays[static_cast<std::size_t>(a)][static_cast<std::size_t>(p)]));
    }
    // The expected bounds belong to the two-block grid, so the single-block cases skip them. They
    // span both blocks, not just the last one read.
    if (c.block_count) {
        EXPECT_EQ(ds.min, (std::array<float, 3>{0, 0, 0}));
        EXPECT_EQ(ds.max, (std::array<float, 3>{12, 2, 3}));
        EXPECT_NE(logs_.log().find(" ## All blocks  =>[ max_x:+12.00000   max_y:+2.00000   max_z:+3.00000] \t \n"),
                  std::string::npos);
    }
    EXPECT_EQ(logs_.err(), "");
}

// Processes dividing the space index the grid and read ranges of its
// blocks: every range gives the whole read's coordinates bit for bit.
TEST_P(GridEncodings, RangesOfAnIndexedGridAreTheWholeReadsCoordinates) {
    const GridCase& c = GetParam();
    const std::vector<BlockData> blocks =
        c.block_count ? kTwoBlocks : std::vector<BlockData>{test::grid_block(3, 2, 2, -1)};
    test::grid_file(c.encoding, blocks, c.block_count, c.iblanks).save(file("g.xyz"));
    const std::string lines = test::config_lines("coordinate", "g", "xyz", c.encoding, c.block_count) +
                              (c.iblanks ? "coordinate_mode_iblanks=1\n" : "");
    // A copy, not a reference: the next configure call resets the same member, and the whole read
    // has to outlive it.
    Dataset whole = configure(lines);
    read_grid(st_, whole);
    Dataset& indexed = configure(lines);
    // Indexing finds the blocks and their sizes but leaves the coordinates in the file, so
    // read_grid_range must go back to the file for them.
    index_grid(st_, indexed);
    ASSERT_EQ(indexed.nblocks, whole.nblocks);
    for (int32_t b = 0; b < whole.nblocks; ++b) {
        const int64_t n = whole.grid_blocks[static_cast<std::size_t>(b)].N;
        EXPECT_EQ(indexed.grid_blocks[static_cast<std::size_t>(b)].coordinates.count(), 0) << "no coordinates kept";
        // The target starts at -1 rather than 0, so coordinates a range fails to fill do not pass
        // for zeros.
        std::vector<float> expected(static_cast<std::size_t>(3 * n)), got(expected.size(), -1.0f);
        grid_to_coords(whole, b, expected.data());
        // Three ranges, the middle one empty when the block has one point.
        const int64_t cut1 = n / 3, cut2 = n - n / 3;
        // For 8 points the cuts are 2 and 6, giving ranges of 2, 4 and 2 points; 3 points give one
        // each. A range is passed as first point and count, and its output begins at the pointer
        // given, hence the shift of 3 * first floats.
        for (const auto& [first, end] : {std::pair<int64_t, int64_t>{0, cut1}, {cut1, cut2}, {cut2, n}})
            read_grid_range(st_, indexed, b, first, end - first, got.data() + 3 * first);
        EXPECT_EQ(got, expected) << "block " << b;
    }
    EXPECT_EQ(logs_.err(), "");
}

// The three flags of an encoding are markers, big-endian order and doubles, as the case names
// show. GoogleTest builds the test names from those case names, so they must be unique and hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Plot3dGrid, GridEncodings,
    ::testing::Values(GridCase{"markers_doubles_little", {true, false, true}, true, false},
                      GridCase{"markers_floats_big", {true, true, false}, true, false},
                      GridCase{"plain_doubles_big", {false, true, true}, true, false},
                      GridCase{"plain_floats_little", {false, false, false}, true, false},
                      GridCase{"iblanks", {true, false, true}, true, true},
                      GridCase{"single_block_without_count", {true, false, false}, false, false},
                      GridCase{"single_block_without_count_or_markers", {false, true, false}, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A grid file cut within its last block: the index fails as the whole read
// fails, with the same records.
TEST_F(DatasetTest, IndexOfACutGridFailsAsTheWholeRead) {
    // The file is 316 bytes long. Cutting 20 removes the closing marker and the last two doubles,
    // so the counts, dimensions and first block are still whole and the failure comes in the last
    // block.
    RecordFile f = test::grid_file(Encoding{}, kTwoBlocks);
    std::vector<unsigned char> bytes = f.bytes();
    bytes.resize(bytes.size() - 20);
    test::write_bytes(file("g.xyz"), bytes);
    const std::string lines = test::config_lines("coordinate", "g", "xyz", Encoding{});
    EXPECT_THROW(read_grid(st_, configure(lines)), FatalError);
    // Kept before the second attempt, because the error file grows and is not cleared between the
    // two.
    const std::string whole = logs_.err();
    EXPECT_NE(whole.find("Failed to read coordinates"), std::string::npos) << whole;
    EXPECT_THROW(index_grid(st_, configure(lines)), FatalError);
    // The index must add exactly the same text again, so the file then holds it twice.
    EXPECT_EQ(logs_.err(), whole + whole);
}

TEST_F(DatasetTest, AsciiGridReadsAsText) {
    // Two blocks of 2 and 1 points. Numbers are separated by blanks or line feeds alike: the first
    // block has its six on one line, the second one on each line.
    test::write_text(file("g.xyz"), "2\n2 1 1\n1 1 1\n0 1  0 0  0 0\n5\n6\n7\n");
    // No read mode is given, so this also pins text as the default for grids.
    Dataset& ds = configure("coordinate_file_prefix=g\ncoordinate_file_suffix=xyz\n");
    read_grid(st_, ds);
    grid_bounds(st_, ds);
    ASSERT_EQ(ds.nblocks, 2);
    EXPECT_EQ(ds.max, (std::array<float, 3>{5, 6, 7}));
    EXPECT_EQ(logs_.err(), "");
}

// A broken input and the exact records it must leave. The files are made by a function because the
// directory does not exist until the test runs.
struct FailureCase {
    const char* name;
    std::function<void(const std::string& dir)> files;  // writes the files
    std::string config;
    std::string err;  // the whole error file; <dir> stands for the directory
};

// Prints the case by its name, since the struct holds a function that has no readable form.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// One run per failure case, each with a new directory and log.
class LoadFailures : public DatasetTest, public ::testing::WithParamInterface<FailureCase> {};

// Puts the real directory in place of each mark; 5 is the length of the mark. The search starts
// over after each replacement, so dir itself must not contain the mark or the loop would not end.
std::string with_dir(std::string s, const std::string& dir) {
    for (std::size_t at; (at = s.find("<dir>")) != std::string::npos;) s.replace(at, 5, dir);
    return s;
}

// Loads like the driver: grid, bounds, then the indexes of what is given.
TEST_P(LoadFailures, EndTheRunWithTheirRecords) {
    // The whole load sits in one EXPECT_THROW because the cases fail at different calls. The first
    // failure skips the remaining calls.
    const FailureCase& c = GetParam();
    c.files(dir_.path());
    // Two steps, 1 and 2, so step files are looked up as q000001.q and q000002.q, or f000001.f and
    // f000002.f.
    Dataset& ds = configure(c.config, 1, 2);
    EXPECT_THROW(
        {
            read_grid(st_, ds);
            grid_bounds(st_, ds);
            if (ds.config.solution.given) index_solutions(st_, ds);
            if (ds.config.function.given) index_functions(st_, ds);
        },
        FatalError);
    // Compared as a whole, so an additional record or a changed blank fails the case too.
    EXPECT_EQ(logs_.err(), with_dir(c.err, dir_.path()));
}

// Little-endian doubles with record markers. It has to stand before kGridLines, which uses it:
// constants in one file are initialized in the order they are written.
const Encoding kDefault{};
const std::string kGridLines = test::config_lines("coordinate", "g", "xyz", kDefault);

// Also serves alone for the cases that fail on the configuration. These have no solution or
// function file at all, and the expected text shows that the setting is refused before such a file
// is opened.
void two_block_grid(const std::string& dir) { test::grid_file(kDefault, kTwoBlocks).save(dir + "/g.xyz"); }

// Values with the dimensions of the given grid and n variables per block, so a case has to spoil
// just the one thing it is about.
std::vector<BlockData> values_of(const std::vector<BlockData>& grid, int32_t n) {
    std::vector<BlockData> out;
    for (const BlockData& g : grid) out.push_back(test::value_block(g, n, 1));
    return out;
}

// The offsets in the messages can be traced. Without markers the first int, 2, is taken for a
// record length: the record should end at 4 + 2 = 6, but reading a 4-byte count ends at 8. With
// unannounced iblanks the first coordinate record starts its data at 48; 192 bytes of doubles end
// at 240, while the marker also counts 8 ints of 4 bytes and gives 272.
INSTANTIATE_TEST_SUITE_P(
    Plot3dLoad, LoadFailures,
    ::testing::Values(
        FailureCase{"missing_grid", [](const std::string&) {}, kGridLines,
                    " ##filter_io_reader cannot open data file <dir>/g.xyz \n"
                    "  ##!! Error: Failed to open grid file. !!## | Aborting at line 231 in "
                    "filter_io_plot3d\\filter_io_plot3d_dataSetG.\n"},
        FailureCase{"markers_assumed_but_absent",
                    [](const std::string& dir) { test::grid_file({false, false, true}, kTwoBlocks).save(dir + "/g.xyz"); },
                    kGridLines,
                    " ##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at 8, but expected:6)\n"
                    "  ##!! Error: Incorrect FBLOCK size, verify _mode_usebytecount settings. !!## | Aborting at "
                    "line 310 in filter_io_plot3d\\filter_io_file_reader.\n"},
        FailureCase{"floats_read_as_doubles",
                    [](const std::string& dir) { test::grid_file({true, false, false}, kTwoBlocks).save(dir + "/g.xyz"); },
                    kGridLines,
                    // x and y take 128 of the 96 bytes; z finds 16 before the end.
                    " ##ERROR: filter_io_readBuffer - Expected 8 objects of size 8, but was only able to read 2 \n"
                    "  ##!! Error: Failed to read coordinates. !!## | Aborting at line 100 in "
                    "filter_io_plot3d\\filter_io_plot3d_coordinateBlock.\n"},
        FailureCase{"iblanks_not_configured",
                    [](const std::string& dir) { test::grid_file(kDefault, kTwoBlocks, true, true).save(dir + "/g.xyz"); },
                    kGridLines,
                    " ##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at 240, but expected:272)\n"
                    "  ##!! Error: Incorrect FBLOCK size, verify _mode_usebytecount settings. !!## | Aborting at "
                    "line 310 in filter_io_plot3d\\filter_io_file_reader.\n"},
        FailureCase{"block_count_below_one",
                    [](const std::string& dir) { RecordFile(kDefault).record_ints({0}).save(dir + "/g.xyz"); }, kGridLines,
                    " invalid block count 0 in <dir>/g.xyz.\n"},
        FailureCase{"block_count_beyond_the_file",
                    [](const std::string& dir) {
                        // Two thousand million blocks need 6000000000 ints, more than 32 bits can
                        // count, so the wanted number must be held in 64 bits. The file has 3 ints
                        // left.
                        RecordFile({false, false, true}).record_ints({2000000000}).record_ints({2, 2, 2}).save(dir + "/g.xyz");
                    },
                    "coordinate_file_prefix=g\ncoordinate_file_suffix=xyz\ncoordinate_read_mode=binary\n"
                    "coordinate_mode_usebytecount=0\n",
                    " ##ERROR: filter_io_readBuffer - Expected 6000000000 objects of size 4, but was only able to "
                    "read 3 \n  ##!! Error: Failed to read block dimensions. !!## | Aborting at line 135 in "
                    "filter_io_plot3d\\filter_io_plot3d_dataSetG.\n"},
        FailureCase{"zero_points",
                    [](const std::string& dir) { RecordFile(kDefault).record_ints({1}).record_ints({2, 0, 2}).save(dir + "/g.xyz"); },
                    kGridLines, " invalid dimensions 2 x 0 x 2 of block 1 in <dir>/g.xyz.\n"},
        FailureCase{"more_points_than_an_int",
                    [](const std::string& dir) {
                        // 2048 * 1024 * 1024 is 2^31, one more than an int32_t can hold. The valid
                        // first block shows that the message counts blocks from one.
                        RecordFile(kDefault).record_ints({2}).record_ints({1, 1, 1, 2048, 1024, 1024}).save(dir + "/g.xyz");
                    },
                    kGridLines, " invalid dimensions 2048 x 1024 x 1024 of block 2 in <dir>/g.xyz.\n"},
        FailureCase{"point_count_beyond_64_bits",
                    [](const std::string& dir) {
                        // The product is about 2^93, so multiplying first and checking afterwards
                        // would overflow even 64 bits; the limit has to be applied along the way.
                        RecordFile(kDefault).record_ints({1}).record_ints({INT32_MAX, INT32_MAX, INT32_MAX}).save(dir + "/g.xyz");
                    },
                    kGridLines, " invalid dimensions 2147483647 x 2147483647 x 2147483647 of block 1 in <dir>/g.xyz.\n"},
        FailureCase{"coordinates_cut_short",
                    [](const std::string& dir) {
                        // The record gets 2 of its 24 reals, so already the first axis, which
                        // wants 8 doubles, comes up short.
                        RecordFile(kDefault).record_ints({1}).record_ints({2, 2, 2}).begin().reals({1, 2}).save(dir + "/g.xyz");
                    },
                    kGridLines,
                    " ##ERROR: filter_io_readBuffer - Expected 8 objects of size 8, but was only able to read 2 \n"
                    "  ##!! Error: Failed to read coordinates. !!## | Aborting at line 100 in "
                    "filter_io_plot3d\\filter_io_plot3d_coordinateBlock.\n"},
        FailureCase{"missing_solution_step",
                    [](const std::string& dir) {
                        two_block_grid(dir);
                        // Step 1 is complete and step 2 is absent, so the failure must name the
                        // second file.
                        test::solution_file(kDefault, values_of(kTwoBlocks, 5)).save(dir + "/q000001.q");
                    },
                    kGridLines + test::config_lines("solution", "q", "q", kDefault),
                    " ##filter_io_reader cannot open data file <dir>/q000002.q \n"
                    "  ##!! Error: Failed to open solution step file. !!## | Aborting at line 26 in "
                    "filter_io_plot3d\\filter_io_plot3d_dataSetS.\n"},
        FailureCase{"solution_block_count_mismatch",
                    [](const std::string& dir) {
                        two_block_grid(dir);
                        // The wrong count is in step 2 alone; a check of just the first step would
                        // let it through.
                        std::vector<BlockData> three = values_of(kTwoBlocks, 5);
                        three.push_back(three[1]);
                        test::solution_file(kDefault, values_of(kTwoBlocks, 5)).save(dir + "/q000001.q");
                        test::solution_file(kDefault, three).save(dir + "/q000002.q");
                    },
                    kGridLines + test::config_lines("solution", "q", "q", kDefault),
                    " ERROR: Number of blocks not matching: 2 != 3 \n"},
        FailureCase{"solution_dimensions_differ",
                    [](const std::string& dir) {
                        two_block_grid(dir);
                        // 1 x 3 x 1 has as many points as the grid's 3 x 1 x 1, so comparing point
                        // counts would not notice. The three dimensions must match one by one.
                        auto v = values_of({kTwoBlocks[0], test::grid_block(1, 3, 1)}, 5);
                        test::solution_file(kDefault, v).save(dir + "/q000001.q");
                        test::solution_file(kDefault, v).save(dir + "/q000002.q");
                    },
                    kGridLines + test::config_lines("solution", "q", "q", kDefault),
                    " solution block 2 of <dir>/q000001.q has 1 x 3 x 1 points, the grid block 3 x 1 x 1.\n"},
        FailureCase{"solution_num_vars", two_block_grid,
                    kGridLines + test::config_lines("solution", "q", "q", kDefault) + "solution_num_vars=4\n",
                    " unsupported solution num_vars : 4\n"},
        FailureCase{"ascii_solution", two_block_grid, kGridLines + "solution_file_prefix=q\nsolution_file_suffix=q\n",
                    " ASCII solution files are not supported.\n"},
        FailureCase{"ascii_function", two_block_grid, kGridLines + "function_file_prefix=f\nfunction_file_suffix=f\n",
                    " ASCII function files are not supported.\n"},
        FailureCase{"solution_dimensions_cut_short",
                    [](const std::string& dir) {
                        two_block_grid(dir);
                        // The solution is configured without a block count, so the reader takes it
                        // from the grid: 2 blocks need 6 ints, and 4 are there.
                        RecordFile(kDefault).begin().ints({2, 2, 2, 3}).save(dir + "/q000001.q");
                    },
                    kGridLines + test::config_lines("solution", "q", "q", kDefault, false),
                    " ##ERROR: filter_io_readBuffer - Expected 6 objects of size 4, but was only able to read 4 \n"
                    " can not read the block dimensions of <dir>/q000001.q.\n"},
        FailureCase{"function_variables_beyond_sixteen",
                    [](const std::string& dir) {
                        // Seventeen is the first count over the limit of sixteen. Both steps are
                        // written, so a missing file cannot be the cause.
                        two_block_grid(dir);
                        test::function_file(kDefault, values_of(kTwoBlocks, 17)).save(dir + "/f000001.f");
                        test::function_file(kDefault, values_of(kTwoBlocks, 17)).save(dir + "/f000002.f");
                    },
                    kGridLines + test::config_lines("function", "f", "f", kDefault),
                    " function block 1 of <dir>/f000001.f has 17 variables (0 to 16 supported).\n"},
        FailureCase{"function_variables_differ",
                    [](const std::string& dir) {
                        two_block_grid(dir);
                        auto v = values_of(kTwoBlocks, 2);
                        // Leaves block 2 with one variable against two in block 1. The dimensions
                        // still fit the grid, so just the variable count can be refused.
                        v[1].arrays.pop_back();
                        test::function_file(kDefault, v).save(dir + "/f000001.f");
                        test::function_file(kDefault, v).save(dir + "/f000002.f");
                    },
                    kGridLines + test::config_lines("function", "f", "f", kDefault),
                    " function block 2 of <dir>/f000001.f has 1 variables, block 1 has 2.\n"},
        FailureCase{"missing_function_step_without_counts",
                    [](const std::string& dir) { two_block_grid(dir); },
                    kGridLines + test::config_lines("function", "f", "f", kDefault, false),
                    " ##filter_io_reader cannot open data file <dir>/f000001.f \n"
                    "  ##!! Error: Failed to open function step data file. !!## | Aborting at line 110 in "
                    "filter_io_plot3d\\filter_io_plot3d_dataSetF.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An encoding of a solution or function file and the byte offset at which each of the two blocks
// must begin.
struct OffsetCase {
    const char* name;
    Encoding encoding;
    bool block_count;
    int32_t function_vars;  // 0: a solution file
    std::vector<int64_t> offsets;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << c.name; }

// One run per layout; solution and function files share the same test body.
class StepOffsets : public DatasetTest, public ::testing::WithParamInterface<OffsetCase> {};

// Blocks of 8 and 3 points; the offsets are where the blocks' records begin.
TEST_P(StepOffsets, LocateEveryBlockAndItsValues) {
    const OffsetCase& c = GetParam();
    const bool function = c.function_vars > 0;
    // The grid keeps the default encoding whatever the step file uses, so the two encodings must
    // be handled apart.
    test::grid_file(kDefault, kTwoBlocks).save(file("g.xyz"));
    std::vector<BlockData> values;
    // Values are 100 * variable + point, plus 1000 for the second block, so a value tells where it
    // came from.
    for (std::size_t b = 0; b < 2; ++b)
        values.push_back(test::value_block(kTwoBlocks[b], function ? c.function_vars + 2 * static_cast<int32_t>(b) : 5,
                                           1000.0 * static_cast<double>(b)));
    if (function) {
        // 2 and 4 variables are not one output data set; keep both blocks at 2.
        values[1].arrays.resize(static_cast<std::size_t>(c.function_vars));
        // The name has no number because configure is called with a single step, 0 to 0.
        test::function_file(c.encoding, values, c.block_count).save(file("v.f"));
    } else {
        test::solution_file(c.encoding, values, c.block_count).save(file("v.f"));
    }
    const std::string kind = function ? "function" : "solution";
    Dataset& ds = configure(kGridLines + test::config_lines(kind, "v", "f", c.encoding, c.block_count));
    // The grid comes first because the index checks the step file's blocks against the grid's.
    read_grid(st_, ds);
    if (function)
        index_functions(st_, ds);
    else
        index_solutions(st_, ds);
    EXPECT_EQ(function ? ds.function_offsets : ds.solution_offsets, c.offsets);

    // Block 1 into node-major values with the other kind's slots around it.
    const int32_t n = function ? c.function_vars : 5;
    // In a node's values the 5 solution variables come before the function variables. A function
    // read therefore leaves 5 slots ahead of its own, and a solution read leaves 2 behind.
    const int32_t lead = function ? 5 : 0, trail = function ? 0 : 2;
    const int32_t stride = lead + n + trail;
    st_.m_nkinds = stride;
    // Both start at -1, below the values read, so the minimum of 1000 expected later cannot come
    // from merely lowering the starting value.
    st_.m_value_min.assign(static_cast<std::size_t>(stride), -1.0f);
    st_.m_value_max.assign(static_cast<std::size_t>(stride), -1.0f);
    // Room for the 3 points of block 1. No value read is -7, so a slot still holding it was not
    // touched.
    std::vector<float> target(static_cast<std::size_t>(3 * stride), -7.0f);
    if (function)
        read_function_block(st_, ds, target.data(), 0, 1, lead);
    else
        read_solution_block(st_, ds, target.data(), 0, 1, trail);
    for (int32_t p = 0; p < 3; ++p)
        for (int32_t slot = 0; slot < stride; ++slot) {
            const int32_t j = slot - lead;
            // Variable 1 of point 2 must be 1102; slots outside j from 0 to n - 1 must keep their
            // filler.
            const float want = j >= 0 && j < n ? static_cast<float>(1000 + 100 * j + p) : -7.0f;
            EXPECT_EQ(target[static_cast<std::size_t>(p * stride + slot)], want) << p << " " << slot;
        }
    // The smallest value of the first variable is at point 0. The largest of the last is at point
    // 2: 1402 for a solution, 1102 for two function variables.
    EXPECT_EQ(st_.m_value_min[static_cast<std::size_t>(lead)], 1000.0f);
    EXPECT_EQ(st_.m_value_max[static_cast<std::size_t>(lead + n - 1)], 1000.0f + 100.0f * (n - 1) + 2);
    EXPECT_EQ(logs_.err(), "");
}

// Worked for floats with markers: count 12 bytes, dimensions 32, so block 0 starts at 44. Its 4
// header reals take 16 + 8 and its 5 * 8 values 160 + 8, so block 1 starts at 44 + 24 + 168 = 236.
// Function files have a fourth int per block and no header: 12 + 40 = 52, then 2 * 8 doubles with
// markers, 136, give 188.
INSTANTIATE_TEST_SUITE_P(
    Plot3dSteps, StepOffsets,
    ::testing::Values(OffsetCase{"solution_floats_markers", {true, false, false}, true, 0, {44, 236}},
                      OffsetCase{"solution_floats_plain", {false, false, false}, true, 0, {28, 204}},
                      OffsetCase{"solution_doubles_big_endian", {true, true, true}, true, 0, {44, 44 + 8 * 44 + 16}},
                      OffsetCase{"solution_without_count_plain", {false, true, false}, false, 0, {24, 200}},
                      // Without the count record (4 bytes and its two markers)
                      // the blocks start 12 bytes earlier.
                      OffsetCase{"solution_without_count_markers", {true, false, false}, false, 0, {32, 224}},
                      OffsetCase{"function_doubles_markers", {true, false, true}, true, 2, {52, 188}},
                      OffsetCase{"function_floats_plain_big", {false, true, false}, true, 2, {36, 100}}),
    [](const auto& info) { return std::string(info.param.name); });

// The step argument counts from the start step: with steps 1 to 3, argument 2 names file 3. The
// single step 0 to 0 has no number.
TEST_F(DatasetTest, StepFilesAreNumberedWithSixDigitsOrNotAtAll) {
    Params p;
    p.file_prefix = "sol";
    p.file_suffix = "q";
    // Just a text here; the function joins the path and the directory need not exist.
    st_.Fparam.in_dir = "d";
    st_.Fparam.start_step = 0;
    st_.Fparam.end_step = 0;
    EXPECT_EQ(step_path(st_, p, 0), "d/sol.q");
    st_.Fparam.start_step = 1;
    st_.Fparam.end_step = 3;
    EXPECT_EQ(step_path(st_, p, 0), "d/sol000001.q");
    EXPECT_EQ(step_path(st_, p, 2), "d/sol000003.q");
}

}  // namespace
}  // namespace ruvo::plot3d
