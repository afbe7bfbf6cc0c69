// Whole PLOT3D conversions: blocks converted one after another into the same
// sub-volumes, with the multi-block index file, KVSML totals and
// concatenated value planes, and the layouts that cannot take several blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/filter_convert.h"
#include "core/log.h"
#include "input/plot3d/plot3d_fixture.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::BlockData;
using test::Encoding;
using test::le_f32;
using test::le_i32;
using test::LogCapture;
using test::read_bytes;
using test::TempDir;

// Three blocks, told apart by their x offsets (0, 10, 20).
const std::vector<BlockData> kGrid = {test::grid_block(3, 3, 2, 0), test::grid_block(2, 4, 3, 10),
                                      test::grid_block(4, 2, 2, 20)};
// Kinds are numbered through both files: 0 to 4 are the solution arrays, 5 and 6 the function
// arrays. write_data_set splits at kSolution, and the checks expect 7 kinds in that order.
constexpr int kSolution = 5, kFunction = 2;

// Value a of point p of block b at step t.
double value_of(int b, int a, int64_t p, int t) { return 1000.0 * b + 100.0 * a + static_cast<double>(p) + 0.5 * t; }

// The block and point index of node i of a sub-volume's coordinates: the
// block from its x offset, the point from its grid index (grid steps 1, 2, 3).
std::pair<int, int64_t> block_point(const std::vector<unsigned char>& coords, int i) {
    const auto at = 12 * static_cast<std::size_t>(i);
    const float x = le_f32(coords, at);
    // Integer division drops the position inside the block: x = 23 gives block 2. This holds while
    // every block is less than 10 wide and the offsets stay at 0, 10 and 20.
    const int b = static_cast<int>(x) / 10;
    const BlockData& g = kGrid[static_cast<std::size_t>(b)];
    // Inverts the point order in which i runs fastest, then j, then k. For coordinates (11, 4, 3)
    // in block 1, with I = 2 and J = 4: i = 1, j = 4 / 2 = 2, k = 3 / 3 = 1, so p = 1 + 2 * (2 + 4
    // * 1) = 13.
    const int64_t p = static_cast<int64_t>(x - 10 * b) +
                      g.I * (static_cast<int64_t>(le_f32(coords, at + 4) / 2) +
                             g.J * static_cast<int64_t>(le_f32(coords, at + 8) / 3));
    return {b, p};
}

// Runs whole conversions: a test writes its input into in_, starts ruvo_main on a parameter file
// there, and reads back out_ and the captured logs. Since value_of and the grid steps fix every
// number, expected output is computed from the coordinates found, without knowing how nodes were
// distributed over the sub-volumes.
class Plot3dConvert : public ::testing::Test {
protected:
    // Grid, solution and function files of steps first..last; the encoding
    // of each file kind differs, so that each is exercised.
    void write_data_set(const std::vector<BlockData>& grid, int first, int last, bool solution, bool function) {
        // Each encoding goes both to the file writer and to the configuration lines of that kind;
        // the two must agree, or the reader would be told the wrong format.
        const Encoding grid_enc{true, true, false}, sol_enc{false, false, true}, fun_enc{true, false, false};
        test::grid_file(grid_enc, grid).save(in_.file("g.xyz"));
        std::string config = test::config_lines("coordinate", "g", "xyz", grid_enc);
        // Only the kinds that are written get configuration lines, so a test can leave out the
        // solution or the function file without the configuration naming it.
        if (solution) config += test::config_lines("solution", "q", "q", sol_enc);
        if (function) config += test::config_lines("function", "f", "fun", fun_enc);
        test::write_text(in_.file("case.cfg"), config);
        for (int t = first; t <= last; ++t) {
            std::vector<BlockData> q, f;
            // Both lists are filled for every block even when a kind is not wanted; the flags
            // decide only at the saves below.
            for (std::size_t b = 0; b < grid.size(); ++b) {
                q.push_back({grid[b].I, grid[b].J, grid[b].K, {}});
                f.push_back({grid[b].I, grid[b].J, grid[b].K, {}});
                for (int a = 0; a < kSolution + kFunction; ++a) {
                    std::vector<double> v;
                    // p counts points with i fastest, the same order block_point recovers from the
                    // coordinates. Changing one without the other breaks every value check.
                    for (int64_t p = 0; p < grid[b].points(); ++p) v.push_back(value_of(static_cast<int>(b), a, p, t));
                    (a < kSolution ? q.back() : f.back()).arrays.push_back(v);
                }
            }
            // Steps 0 to 0 give the unnumbered names q.q and f.fun; steps 1 to 2 give q000001.q,
            // q000002.q and so on.
            const std::string number = first + last <= 0 ? "" : string_printf("%06d", t);
            if (solution) test::solution_file(sol_enc, q).save(in_.file("q" + number + ".q"));
            if (function) test::function_file(fun_enc, f).save(in_.file("f" + number + ".fun"));
        }
    }

    // Rewrites run.param and starts from a fresh State, so one test can run several conversions on
    // the same input. The parameters in extra come last, each ending in its own newline. Output
    // and logs are not cleared between runs. Returns the exit status of ruvo_main.
    int run(int first, int last, const std::string& extra = "") {
        test::write_text(in_.file("run.param"), "in_dir=" + in_.path() + "\nout_dir=" + out_.path() +
                                                    "\nout_prefix=case\nplot3d_config_file=case.cfg\nstart_step=" +
                                                    std::to_string(first) + "\nend_step=" + std::to_string(last) +
                                                    "\nn_layer=1\n" + extra);
        State st;
        // argv needs writable characters, so both strings are named locals that outlive the call.
        std::string prog = "ruvo_filter", arg = in_.file("run.param");
        char* argv[] = {prog.data(), arg.data(), nullptr};
        return ruvo_main(st, 2, argv);
    }

    // A negative c selects the two-number formats (coordinates and connectivity). Step 0 is no
    // conflict, because a step is passed as a.
    std::string out(const std::string& fmt, int a, int b, int c = -1) const {
        return out_.path() + "/" + (c < 0 ? string_printf(fmt.c_str(), a, b) : string_printf(fmt.c_str(), a, b, c));
    }

    LogCapture logs_;
    // Input and output folders are separate, so tests can demand an empty output folder or an
    // exact file list.
    TempDir in_, out_;
};

// Follows three blocks through the index file, coordinates, connectivity, values and KVSML of each
// sub-volume. Totals must cover all blocks, not the last one written.
TEST_F(Plot3dConvert, BlocksGrowTheSameSubvolumesAndTheIndexSumsThem) {
    write_data_set(kGrid, 1, 2, true, true);
    ASSERT_EQ(run(1, 2), 0);
    EXPECT_EQ(logs_.err(), "");
    const std::string log = logs_.log();
    for (const char* trace : {"write_svi_multi ONE TIME FREE\n", "write_svi_value_multi ONE TIME FREE\n",
                              "write_kvsml_xmls_multi ONE TIME FREE\n", "Write_svi_value "})
        EXPECT_NE(log.find(trace), std::string::npos) << trace;

    const auto svi = read_bytes(out_.file("case.svi"));
    constexpr int N = 8, K = kSolution + kFunction, S = 2;
    // A 60-byte header, then per sub-volume two 4-byte counts and a 24-byte box, then a smallest
    // and largest float per step and kind: 60 + 32 * 8 + 8 * 2 * 7 = 428 bytes.
    ASSERT_EQ(svi.size(), 60u + 32u * N + 8u * S * K);
    int64_t points = 0, cells = 0;
    // The sums are 18 + 24 + 16 = 58 points and 4 + 6 + 3 = 13 cells.
    for (const BlockData& g : kGrid) {
        points += g.points();
        cells += int64_t{g.I - 1} * (g.J - 1) * (g.K - 1);
    }
    EXPECT_EQ(le_i32(svi, 0), points);
    EXPECT_EQ(le_i32(svi, 4), cells);
    EXPECT_EQ(le_i32(svi, 8), 7);
    EXPECT_EQ(le_i32(svi, 20), K);
    EXPECT_EQ(le_i32(svi, 32), N);
    // The box of all blocks: x 0..23, y 0..6, z 0..6.
    const std::array<float, 6> box = {0, 0, 0, 23, 6, 6};
    // No single block has this box: x ends in the third block at 20 + 3, while y and z end in the
    // second at 3 * 2 and 2 * 3.
    for (std::size_t a = 0; a < 6; ++a) EXPECT_EQ(le_f32(svi, 36 + 4 * a), box[a]) << a;

    int64_t cell_sum = 0;
    for (int s = 0; s < N; ++s) {
        // All node counts come first, then all cell counts: for sub-volume 0 they are at bytes 60
        // and 92.
        const int nodes = le_i32(svi, 60 + 4 * static_cast<std::size_t>(s));
        const int elems = le_i32(svi, 60 + 4 * static_cast<std::size_t>(N + s));
        cell_sum += elems;
        const auto coords = read_bytes(out("case_%07d_%07d_coord.dat", s + 1, N));
        const auto connect = read_bytes(out("case_%07d_%07d_connect.dat", s + 1, N));
        // The size checks stop the test on a mismatch, which keeps the reads below inside the
        // buffers. A cell takes 32 bytes, eight 4-byte node indices.
        ASSERT_EQ(coords.size(), 12u * static_cast<std::size_t>(nodes));
        ASSERT_EQ(connect.size(), 32u * static_cast<std::size_t>(elems));
        // The sub-volume box is the union of its points over all blocks.
        std::array<float, 6> fitted = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
        for (int i = 0; i < nodes; ++i)
            for (std::size_t a = 0; a < 3; ++a) {
                const float c = le_f32(coords, 12 * static_cast<std::size_t>(i) + 4 * a);
                fitted[a] = std::min(fitted[a], c);
                fitted[3 + a] = std::max(fitted[3 + a], c);
            }
        // A sub-volume without nodes is skipped, since its fitted box still holds the starting
        // values of 1e30 and -1e30.
        for (std::size_t a = 0; a < 6 && nodes > 0; ++a)
            EXPECT_EQ(le_f32(svi, 60 + 8 * N + 24 * static_cast<std::size_t>(s) + 4 * a), fitted[a]) << s << " " << a;
        // Every cell joins corners of one block, one grid step apart on
        // each axis: corner 6 is corner 0 moved by (1, 2, 3).
        for (int e = 0; e < elems; ++e) {
            const int c0 = le_i32(connect, 32 * static_cast<std::size_t>(e));
            const int c6 = le_i32(connect, 32 * static_cast<std::size_t>(e) + 24);
            // Indices count from 0 within this sub-volume's own nodes. They are checked before
            // being used as offsets into the coordinates.
            ASSERT_TRUE(c0 >= 0 && c0 < nodes && c6 >= 0 && c6 < nodes);
            const float d[3] = {le_f32(coords, 12 * static_cast<std::size_t>(c6)) - le_f32(coords, 12 * static_cast<std::size_t>(c0)),
                                le_f32(coords, 12 * static_cast<std::size_t>(c6) + 4) - le_f32(coords, 12 * static_cast<std::size_t>(c0) + 4),
                                le_f32(coords, 12 * static_cast<std::size_t>(c6) + 8) - le_f32(coords, 12 * static_cast<std::size_t>(c0) + 8)};
            EXPECT_EQ(d[0], 1.0f);
            EXPECT_EQ(d[1], 2.0f);
            EXPECT_EQ(d[2], 3.0f);
        }
        for (int t = 1; t <= S; ++t) {
            // Planar values of all blocks: the value of a node follows from
            // its coordinates (block by x offset, point by grid index).
            const auto values = read_bytes(out("case_%05d_%07d_%07d_value.dat", t, s + 1, N));
            ASSERT_EQ(values.size(), 4u * K * static_cast<std::size_t>(nodes));
            for (int i = 0; i < nodes; ++i) {
                const auto [b, p] = block_point(coords, i);
                // Planar order puts all nodes of kind 0 first, then all of kind 1: with 10 nodes,
                // kind 2 of node 3 is float 2 * 10 + 3 = 23, at byte 92.
                for (int q = 0; q < K; ++q)
                    ASSERT_EQ(le_f32(values, 4 * (static_cast<std::size_t>(q) * nodes + i)),
                              static_cast<float>(value_of(b, q, p, t)))
                        << "sub-volume " << s << " step " << t << " node " << i << " kind " << q;
            }
            const std::string doc = test::read_text(out("case_%05d_%07d_%07d.kvsml", t, s + 1, N));
            EXPECT_NE(doc.find("<Node nnodes=\"" + std::to_string(nodes) + "\">"), std::string::npos);
            EXPECT_NE(doc.find("<Cell ncells=\"" + std::to_string(elems) + "\">"), std::string::npos);
        }
    }
    // Only cells are summed. Each sub-volume indexes its own nodes, so a corner shared by cells of
    // two sub-volumes is stored in both and node counts may add up to more than 58.
    EXPECT_EQ(cell_sum, cells);
    // Ranges: the smallest and largest value of each kind over all blocks.
    for (int t = 0; t < S; ++t)
        for (int q = 0; q < K; ++q) {
            // Ranges run over the kinds within a step: t = 1, q = 2 is entry 9, at byte 60 + 256 +
            // 72 = 388.
            const std::size_t at = 60 + 32 * N + 8 * static_cast<std::size_t>(t * K + q);
            // Values grow with block and point, so the smallest is in the first block and the
            // largest in the last. Kind 0 of step 1 spans 0.5 to 2015.5, a range that needs both
            // blocks.
            EXPECT_EQ(le_f32(svi, at), static_cast<float>(value_of(0, q, 0, t + 1)));
            EXPECT_EQ(le_f32(svi, at + 4), static_cast<float>(value_of(2, q, kGrid[2].points() - 1, t + 1)));
        }
}

TEST_F(Plot3dConvert, LayoutsThatWouldOverwriteBlocksAreRefusedBeforeAnyOutput) {
    write_data_set(kGrid, 0, 0, true, false);
    for (int layout : {1, 2}) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(run(0, 0, "file_type=" + std::to_string(layout) + "\n"), 1);
        EXPECT_EQ(logs_.err(), " file_type " + std::to_string(layout) + " does not support 3 blocks.\n");
        EXPECT_TRUE(fs::is_empty(out_.path()));
        // The error log outlives a run; without removing it, the second layout would also see the
        // first one's message.
        fs::remove(logs_.err_path());
    }
}

TEST_F(Plot3dConvert, OneBlockConvertsInEveryLayoutWithUnnumberedStepFiles) {
    // The middle block alone has 24 points. The three layouts write into the same output folder,
    // each replacing case.svi, and the final loop looks at what all of them left.
    write_data_set({kGrid[1]}, 0, 0, true, true);
    for (int layout : {0, 1, 2}) {
        SCOPED_TRACE(layout);
        EXPECT_EQ(run(0, 0, "file_type=" + std::to_string(layout) + "\n"), 0);
        EXPECT_EQ(logs_.err(), "");
        const auto svi = read_bytes(out_.file("case.svi"));
        // One step of 7 kinds: 60 + 256 + 56 = 372 bytes.
        ASSERT_EQ(svi.size(), 60u + 32u * 8 + 8u * 7);
        EXPECT_EQ(le_i32(svi, 0), kGrid[1].points());
        EXPECT_EQ(le_i32(svi, 12), layout);
    }
    // No column files for a single block.
    for (const auto& e : fs::directory_iterator(out_.path()))
        EXPECT_EQ(e.path().extension().string() == ".tmp", false) << e.path();
}

// A multi-block run in layout 0 leaves exactly the files of the set: the
// per-kind column files it concatenates are removed, and nothing is printed
// on standard output.
TEST_F(Plot3dConvert, MultiBlockRunLeavesOnlyTheFilesOfTheSet) {
    write_data_set(kGrid, 1, 2, true, true);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(run(1, 2), 0);
    const std::string out_text = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out_text.find("Concatenating"), std::string::npos) << out_text;
    EXPECT_EQ(logs_.err(), "");
    std::vector<std::string> expected = {"case.svi"};
    // One index file, 8 * 2 geometry files and 8 * 2 * 2 files per step make 49 names.
    for (int s = 1; s <= 8; ++s) {
        expected.push_back(string_printf("case_%07d_%07d_coord.dat", s, 8));
        expected.push_back(string_printf("case_%07d_%07d_connect.dat", s, 8));
        for (int t = 1; t <= 2; ++t) {
            expected.push_back(string_printf("case_%05d_%07d_%07d.kvsml", t, s, 8));
            expected.push_back(string_printf("case_%05d_%07d_%07d_value.dat", t, s, 8));
        }
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(out_.path())) found.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, so both lists are sorted before comparing.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    // The progress message belongs in the log, while the check above keeps it off standard output.
    EXPECT_NE(logs_.log().find(" Concatenating multi grid components...\n"), std::string::npos);
}

TEST_F(Plot3dConvert, GridAloneHasNoKinds) {
    write_data_set(kGrid, 0, 0, false, false);
    ASSERT_EQ(run(0, 0), 0);
    EXPECT_EQ(logs_.err(), "");
    const auto svi = read_bytes(out_.file("case.svi"));
    // With no kinds the range table vanishes, leaving 60 + 256 = 316 bytes.
    ASSERT_EQ(svi.size(), 60u + 32u * 8);
    EXPECT_EQ(le_i32(svi, 20), 0);
    EXPECT_EQ(read_bytes(out("case_%05d_%07d_%07d_value.dat", 0, 1, 8)).size(), 0u);
}

TEST_F(Plot3dConvert, DepthFromTheCellsOfAllBlocksIsKeptByEveryBlock) {
    // 4 + 6 + 3 = 13 cells: more than 6 at depth 0, 1 per sub-volume at
    // depth 1; each block alone (at most 6 cells) would stay at depth 0.
    write_data_set(kGrid, 0, 0, false, false);
    // Writes its own parameter file because run() sets n_layer=1, which would fix the depth
    // instead of letting element_average choose it.
    test::write_text(in_.file("run.param"), "in_dir=" + in_.path() + "\nout_dir=" + out_.path() +
                                                "\nout_prefix=case\nplot3d_config_file=case.cfg\nelement_average=6\n");
    State st;
    std::string prog = "ruvo_filter", arg = in_.file("run.param");
    char* argv[] = {prog.data(), arg.data(), nullptr};
    ASSERT_EQ(ruvo_main(st, 2, argv), 0);
    EXPECT_EQ(le_i32(read_bytes(out_.file("case.svi")), 32), 8);
}

// Every kind is a scalar component: a selected one is its kind alone, the
// values of all blocks one after another.
TEST_F(Plot3dConvert, SelectedComponentOfSeveralBlocksIsItsKindAlone) {
    write_data_set(kGrid, 0, 0, true, true);
    // The first solution kind and the last function kind, so the selection is tried at both ends
    // and in both files.
    for (int component : {0, kSolution + kFunction - 1}) {
        SCOPED_TRACE(component);
        ASSERT_EQ(run(0, 0, "component=" + std::to_string(component) + "\n"), 0);
        EXPECT_EQ(logs_.err(), "");
        const auto svi = read_bytes(out_.file("case.svi"));
        for (int s = 0; s < 8; ++s) {
            const int nodes = le_i32(svi, 60 + 4 * static_cast<std::size_t>(s));
            const auto coords = read_bytes(out("case_%07d_%07d_coord.dat", s + 1, 8));
            const auto values = read_bytes(out("case_%05d_%07d_%07d_value.dat", 0, s + 1, 8));
            // A single plane of one float per node; the other six kinds must not appear.
            ASSERT_EQ(values.size(), 4u * static_cast<std::size_t>(nodes));
            for (int i = 0; i < nodes; ++i) {
                const auto [b, p] = block_point(coords, i);
                ASSERT_EQ(le_f32(values, 4 * static_cast<std::size_t>(i)),
                          static_cast<float>(value_of(b, component, p, 0)))
                    << "sub-volume " << s << " node " << i;
            }
            // The temporary column file of a further kind must not be left behind either.
            EXPECT_FALSE(fs::exists(out("case_%05d_%07d_%07d_value.001.tmp", 0, s + 1, 8)));
            const std::string doc = test::read_text(out("case_%05d_%07d_%07d.kvsml", 0, s + 1, 8));
            EXPECT_NE(doc.find("<Value veclen=\"1\">"), std::string::npos);
        }
    }
}

// Each block is refused before its first file; the refusal ends the run.
TEST_F(Plot3dConvert, ComponentBeyondTheKindsIsRefusedForEveryBlock) {
    write_data_set(kGrid, 0, 0, true, true);
    // Valid components are 0 to 6, so 7 is the first one out of range.
    EXPECT_EQ(run(0, 0, "component=7\n"), 1);
    const std::string refusal = " component 7 is out of range: the data set has 7 components.\n";
    // One message per block: a refused block does not keep the following ones from being tried,
    // and the status is still 1.
    EXPECT_EQ(logs_.err(), refusal + refusal + refusal);
    EXPECT_TRUE(fs::is_empty(out_.path()));
}

TEST_F(Plot3dConvert, MissingGridFileEndsTheRunWithTheFatalForm) {
    // The configuration names a solution but no coordinate file, and no data files are written at
    // all.
    test::write_text(in_.file("case.cfg"), "solution_file_prefix=q\n");
    EXPECT_EQ(run(0, 0), 1);
    // The whole text is compared, so spacing and the single backslash in the message count too.
    EXPECT_EQ(logs_.err(),
              "  ##!! Error: Cannot work without a coordinate data file. !!## | Aborting at line 112 in "
              "filter_io_plot3d\\filter_io_plot3d.\n");
}

}  // namespace
}  // namespace ruvo
