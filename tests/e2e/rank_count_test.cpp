// Conversions under mpirun with one, two and three processes: every output
// file must be the bytes of the program run alone, and with one process the
// log, error and standard streams too; several processes keep a log per
// rank. On a failure every process ends, the failing one with the message of
// the run alone and the others saying which process failed.
#if defined(RUVO_WITH_MPI) && defined(RUVO_MPIEXEC)

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/log.h"
#include "e2e/conversion_cases.h"
#include "input/vtk/vtk_files.h"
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

// How many times `part` occurs in `text`.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); !part.empty() && at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// With several processes one failed as the run alone did, and each other
// one says so, once for every conversion that failed: the blocks of a set
// go on after a failing one, and fail alike, each with the first record of
// the run alone again. With `others_may_fail` (every process reads every
// step) others may have failed alike, and the rest name the first that did.
void expect_one_failed(const test::RunResult& r, int processes, const std::string& alone_error,
                       const std::string& what, bool others_may_fail = false) {
    EXPECT_NE(r.status, 0) << what;
    int failed = -1;
    for (int rank = processes - 1; rank >= 0; --rank)
        if (text_of(r, "logs/run.err." + string_printf("%04d", rank)) == alone_error) failed = rank;
    ASSERT_GE(failed, 0) << what << ": no error file holds " << alone_error;
    const std::size_t failures = occurrences(alone_error, alone_error.substr(0, alone_error.find('\n') + 1));
    std::string stopped;
    for (std::size_t i = 0; i < failures; ++i)
        stopped +=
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

// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> lines;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        const std::size_t before = text.rfind('\n', at);
        const std::size_t begin = before == std::string::npos ? 0 : before + 1;
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    }
    return lines;
}

// The cases whose mesh is read in shares when the space is divided (UCD
// binary meshes whose ids are positions and classic UCD ASCII files, as one
// group or group by group, UCD ASCII multi-step files, STL files, VTK grids
// in pieces or in flat lists of blocks, FLD fields and PLOT3D blocks of a
// binary grid), or handed out in shares by the first process (every other
// VTK data set, which VTK reads whole, and PLOT3D grids in text); every other
// case is read whole by every process.
bool handed_out(const std::string& name) {
    static const std::set<std::string> cases = {
        "vtk",           "vtk_moving",          "vtk_blocks_arrays_differ", "vtk_nested_blocks",
        "vtk_large",     "vtk_large_cell_values", "vtk_pieces_linear",      "vtk_blocks_last_step_reversed",
        "vtk_one_hexahedron", "vtk_structured", "plot3d_text_grid", "vtk_pieces_mixed",
        "vtk_pieces_mixed_linear", "vtk_blocks_last_step_reversed_groups"};
    return cases.count(name) != 0;
}

bool read_in_shares(const std::string& name) {
    static const std::set<std::string> shared = {
        "ucd",          "ucd_layout1",        "ucd_layout2",         "ucd_component_vector",
        "ucd_component_layout2", "hex_depth2", "hex_depth2_layout1", "hex_depth2_layout2",
        "hex_depth2_containers", "hex_depth3_component", "tet_depth2_element_values", "five_steps_layout0",
        "five_steps_layout1", "five_steps_layout1_component", "five_steps_layout2", "five_steps_shares_of_two",
        "mixed_types_one_group", "one_hexahedron", "mixed", "mixed_layout2", "mixed_types_generated",
        "five_steps_mixed_types", "vtk_pieces", "vtk_three_pieces_moving", "vtk_pieces_collection", "ucd_ascii",
        "ucd_ascii_generated", "five_steps_ucd_ascii", "ucd_ascii_geometry_every_step", "vtk_blocks",
        "vtk_three_blocks_moving_collection", "vtk_one_block", "ucd_classic_generated",
        "ucd_classic_moving", "ucd_classic_groups", "ucd_classic", "stl_ascii", "stl_bin_layout1", "stl_bin_layout2",
        "stl_facets_after_the_solid", "fld", "fld_layout1", "fld_irregular", "fld_irregular_2d_layout2", "fld_uniform_layout1",
        "fld_irregular_closed_files", "fld_uniform_step_files", "plot3d", "plot3d_depth2_component",
        "plot3d_irregular", "node_ids_not_positions",
        "node_ids_offset_from_node_200", "node_ids_sparse", "node_ids_negative"};
    return shared.count(name) != 0 || handed_out(name);
}

// Why the cases whose reader reads shares fall back to the whole read.
const char* why_not_in_shares(const std::string& name) {
    static const std::map<std::string, const char*> why = {
        {"ids_not_positions", "element values with element ids other than their positions"},
        {"vtk_pieces_linear", "cells made linear"},
        {"vtk_blocks_last_step_reversed", "steps whose files are not in the same blocks"},
        {"vtk_pieces_mixed", "several cell types"},
        {"vtk_pieces_mixed_linear", "several cell types"},
        {"vtk_blocks_last_step_reversed_groups", "steps whose files are not in the same blocks"},
    };
    const auto it = why.find(name);
    return it == why.end() ? nullptr : it->second;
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
            // Every case is divided by space, data sets of several blocks
            // too, each block among the processes as the first.
            const std::string log = text_of(r, "logs/run.log." + string_printf("%04d", rank));
            if (processes > 1) {
                const std::string division =
                    string_printf("division among %d processes: space (mpi_volume_div)", processes);
                EXPECT_NE(log.find(division), std::string::npos) << what << ", rank " << rank;
                const char* reading = read_in_shares(GetParam().name) ? "each process holds its share of the mesh"
                                                                      : "every process reads the whole mesh";
                EXPECT_NE(log.find(reading), std::string::npos) << what << ", rank " << rank;
                // Each of the three blocks keeps the sub-volumes of the
                // first.
                if (GetParam().name.rfind("plot3d", 0) == 0) {
                    const std::vector<std::string> lines = lines_with(log, division);
                    ASSERT_EQ(lines.size(), 3u) << what << ", rank " << rank;
                    EXPECT_EQ(lines[1], lines[0]) << what << ", rank " << rank;
                    EXPECT_EQ(lines[2], lines[0]) << what << ", rank " << rank;
                }
                // The first process says the moved coordinates of the run
                // alone, put together from every process's.
                if (rank == 0) {
                    const std::string moved = "the coordinates of step";
                    EXPECT_EQ(lines_with(log, moved), lines_with(text_of(alone, "logs/run.log.0000"), moved))
                        << what;
                }
                if (handed_out(GetParam().name)) {
                    EXPECT_NE(log.find("the mesh is handed out in shares by the first process"), std::string::npos)
                        << what << ", rank " << rank;
                    // Only the first process opens the data set, unless it
                    // was found not to be read in shares after every
                    // process read the head of its pieces.
                    if (why_not_in_shares(GetParam().name) == nullptr) {
                        const char* opened = GetParam().name.rfind("plot3d", 0) == 0
                                                 ? "plot3d_getBlockValuesForTstep"
                                                 : "param->datasettype";
                        EXPECT_EQ(log.find(opened) != std::string::npos, rank == 0) << what << ", rank " << rank;
                    }
                }
                // Every process reads its range of a field's points (a
                // uniform field's are made).
                const std::string& name = GetParam().name;
                if (name.rfind("fld", 0) == 0 && name.find("uniform") == std::string::npos)
                    EXPECT_NE(log.find("|||| read geom data start (this process's range)."), std::string::npos)
                        << what << ", rank " << rank;
                // And of each PLOT3D block's values, from a binary grid.
                if (name.rfind("plot3d", 0) == 0)
                    EXPECT_EQ(log.find("(this process's range)") != std::string::npos, !handed_out(name))
                        << what << ", rank " << rank;
                if (const char* why = why_not_in_shares(GetParam().name)) {
                    EXPECT_NE(log.find(std::string("the mesh is not read in shares (") + why + ")"), std::string::npos)
                        << what << ", rank " << rank;
                }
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

    // A data set refused as it is loaded is refused by every process that
    // loads it: all of them when the steps are shared out.
    const bool everyone_loads = GetParam().name == "vtk_quadratic_cell" || GetParam().name == "plot3d_short_grid" ||
                                GetParam().name == "vtk_pieces_quadratic_cell" || GetParam().name == "node_id_not_found";
    for (int processes : {2, 3})
        expect_one_failed(with_processes(processes), processes, alone_error, std::to_string(processes) + " processes",
                          everyone_loads);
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

// The peak resident memory (kB) each process logged, in rank order.
std::vector<long> logged_peaks(const std::string& logs, int processes) {
    std::vector<long> peaks;
    const std::string line = "peak resident memory of this process: ";
    for (int rank = 0; rank < processes; ++rank) {
        const std::string log = test::read_text(logs + "/run.log." + string_printf("%04d", rank));
        const std::size_t at = log.rfind(line);
        peaks.push_back(at == std::string::npos ? -1 : std::atol(log.c_str() + at + line.size()));
    }
    return peaks;
}

// Runs the program on `param` (out_dir added) in `root` with
// RUVO_REPORT_MEMORY=1, launched by `launch`; the folder of its logs.
std::string run_reporting_memory(const std::string& root, const std::string& param, const std::string& launch) {
    fs::create_directories(root + "/out");
    fs::create_directories(root + "/logs");
    test::write_text(root + "/run.param", param + "out_dir=out\n");
    const std::string cmd = "cd '" + root +
                            "' && RUVO_REPORT_MEMORY=1 FILTER_LOGFILE=logs/run.log FILTER_ERRFILE=logs/run.err " +
                            launch + " run.param >logs/stdout 2>logs/stderr";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return root + "/logs";
}

// mpirun of four processes of two threads, each reporting its memory.
std::string four_processes_reporting_memory() {
    return std::string("OMP_NUM_THREADS=2 RUVO_REPORT_MEMORY=1 '") + RUVO_MPIEXEC +
           "' --oversubscribe --allow-run-as-root -x RUVO_REPORT_MEMORY -np 4 '" + RUVO_FILTER_BIN + "'";
}

// The peaks (kB) of four processes from rank `from` on stay within 1.5 times
// a quarter of the run alone's (`alone`, kB) plus 100 MiB.
void expect_within_bound(const std::vector<long>& peaks, long alone, int from) {
    const long bound = static_cast<long>(1.5 * static_cast<double>(alone) / 4.0) + 100 * 1024;
    for (int rank = from; rank < 4; ++rank) {
        EXPECT_GT(peaks[static_cast<std::size_t>(rank)], 0) << "rank " << rank;
        EXPECT_LE(peaks[static_cast<std::size_t>(rank)], bound)
            << "rank " << rank << ": " << peaks[static_cast<std::size_t>(rank)] << " kB, the run alone " << alone
            << " kB";
    }
}

// Four processes dividing the space of a mesh of 4 million hexahedra each
// hold their share of it: every one's peak stays within 1.5 times a quarter
// of the run alone's, plus 100 MiB. Every process holding the whole mesh
// would need about the run alone's peak.
TEST(SpaceDivisionMemory, EveryProcessHoldsItsShare) {
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    const std::string param = test::generated(160, "--steps 2")(input) + "n_layer=3\nfile_type=2\n";
    auto run = [&](const std::string& tag, const std::string& keys, const std::string& launch) {
        return run_reporting_memory(dir.file(tag), param + keys, launch);
    };
    const long alone = logged_peaks(run("alone", "", test::filter_launch(2)), 1)[0];
    ASSERT_GT(alone, 0);
    expect_within_bound(logged_peaks(run("np4", kSpaceDivision, four_processes_reporting_memory()), 4), alone, 0);
}

// Four processes of a data set handed out by the first (logs in `logs`):
// the others stay within 1.5 times a quarter of the run alone's peak
// (`alone`, kB) plus 100 MiB; the first, which reads as the run alone does,
// holds beside it a window of a share at a time and the MPI library's own
// memory.
void expect_handed_out_peaks(const std::string& logs, long alone) {
    EXPECT_NE(test::read_text(logs + "/run.log.0001").find("the mesh is handed out in shares by the first process"),
              std::string::npos);
    const std::vector<long> peaks = logged_peaks(logs, 4);
    EXPECT_GT(peaks[0], 0);
    EXPECT_LE(peaks[0], alone + 64 * 1024) << "the first process: " << peaks[0] << " kB, the run alone " << alone
                                           << " kB";
    expect_within_bound(peaks, alone, 1);
}

// A data set VTK reads whole, handed out: the processes other than the
// first never hold more than their share of it, and the first, which reads
// it, about what the run alone holds. A binary legacy file of 1.7 million
// hexahedra (119^3) with a point scalar, two steps.
TEST(SpaceDivisionMemory, HandedOutSharesStayWithTheOthers) {
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    {
        const int n = 120, c = n - 1;
        const std::vector<float> pts = test::lattice_points(n, n, n);
        std::vector<int32_t> cells, types;
        cells.reserve(static_cast<std::size_t>(c) * c * c * 9);
        for (int k = 0; k < c; ++k)
            for (int j = 0; j < c; ++j)
                for (int i = 0; i < c; ++i) {
                    const int g = i + n * j + n * n * k;
                    cells.insert(cells.end(), {8, g, g + 1, g + n + 1, g + n, g + n * n, g + n * n + 1,
                                               g + n * n + n + 1, g + n * n + n});
                }
        types.assign(static_cast<std::size_t>(c) * c * c, 12);
        std::vector<float> v(pts.size() / 3);
        for (std::size_t p = 0; p < v.size(); ++p) v[p] = static_cast<float>(p % 101) * 0.5f;
        test::VtkFile f("UNSTRUCTURED_GRID", true);
        f.line("POINTS " + std::to_string(v.size()) + " float").floats(pts);
        f.line("CELLS " + std::to_string(types.size()) + " " + std::to_string(cells.size())).ints(cells);
        f.line("CELL_TYPES " + std::to_string(types.size())).ints(types);
        f.line("POINT_DATA " + std::to_string(v.size())).line("SCALARS s float 1").line("LOOKUP_TABLE default");
        f.floats(v);
        f.write(input + "/big.vtk");
    }
    const std::string param = "in_dir=" + input + "\nout_prefix=big\nvtk_file=big.vtk\nstart_step=1\nend_step=2\n" +
                              "n_layer=3\nfile_type=2\n";
    auto run = [&](const std::string& tag, const std::string& keys, const std::string& launch) {
        return run_reporting_memory(dir.file(tag), param + keys, launch);
    };
    // Alone, VTK's reader converts in a child process, which logs its peak.
    const std::string alone_logs = run("alone", "", test::filter_launch(2));
    const std::string child_line = "peak resident memory of its largest child process: ";
    const std::string alone_log = test::read_text(alone_logs + "/run.log.0000");
    const std::size_t child_at = alone_log.rfind(child_line);
    ASSERT_NE(child_at, std::string::npos);
    const long alone = std::atol(alone_log.c_str() + child_at + child_line.size());
    ASSERT_GT(alone, logged_peaks(alone_logs, 1)[0]);
    expect_handed_out_peaks(run("np4", kSpaceDivision, four_processes_reporting_memory()), alone);
}

// A structured grid read in shares: an irregular FLD field of 170^3 points
// (4.9 million), decomposed in index space, with a scalar over two steps.
// Every process reads its range of the points and of each step and holds
// only the cells of its sub-volumes, the first too: all stay within the
// bound, where every process reading the grid whole would not.
TEST(SpaceDivisionMemory, FieldReadInSharesStaysWithinTheBound) {
    test::TempDir dir;
    const std::string input = dir.file("input");
    fs::create_directories(input);
    {
        const int n = 170;
        std::vector<float> xyz, values;
        xyz.reserve(3 * static_cast<std::size_t>(n) * n * n);
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                    xyz.insert(xyz.end(), {0.5f * i + 0.01f * j * j, j + 0.005f * i * k, 0.75f * k - 0.01f * i});
        for (int t = 1; t <= 2; ++t)
            for (int p = 0; p < n * n * n; ++p) values.push_back(static_cast<float>((p * 7 + t * 3) % 23) - 4.0f * t);
        test::write_floats(input + "/xyz.bin", xyz);
        test::write_floats(input + "/values.bin", values);
        std::string fld = "ndim=3\ndim1=170\ndim2=170\ndim3=170\nnspace=3\nveclen=1\ndata=float\n"
                          "field=irregular\nnstep=2\n";
        for (int a = 0; a < 3; ++a)
            fld += "coord " + std::to_string(a + 1) + " file=xyz.bin filetype=binary skip=" + std::to_string(4 * a) +
                   " stride=3\n";
        fld += "DO\nvariable 1 file=values.bin filetype=binary close=0\nEOT\nENDDO\n";
        test::write_text(input + "/grid.fld", fld);
    }
    const std::string param = "in_dir=" + input + "\nfield_file=grid.fld\nout_prefix=grid\nstart_step=1\nend_step=2\n" +
                              "n_layer=3\nfile_type=2\n";
    auto run = [&](const std::string& tag, const std::string& keys, const std::string& launch) {
        return run_reporting_memory(dir.file(tag), param + keys, launch);
    };
    const long alone = logged_peaks(run("alone", "", test::filter_launch(2)), 1)[0];
    ASSERT_GT(alone, 0);
    const std::string logs = run("np4", kSpaceDivision, four_processes_reporting_memory());
    EXPECT_NE(test::read_text(logs + "/run.log.0001").find("the mesh is read in shares"), std::string::npos);
    expect_within_bound(logged_peaks(logs, 4), alone, 0);
}

std::string case_name(const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Cases, RankCount, ::testing::ValuesIn(test::converting_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(Cases, FailingRankCount, ::testing::ValuesIn(test::failing_cases()), case_name);

}  // namespace
}  // namespace ruvo

#endif
