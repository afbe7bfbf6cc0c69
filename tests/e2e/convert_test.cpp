// Whole conversions of the bundled UCD binary example: which files exist in
// each layout, that the index file accounts for every byte of them, and that
// the three layouts carry the same blocks.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::le_f32;
using test::le_i32;
using test::LogCapture;
using test::read_bytes;
using test::TempDir;

const std::string kExampleDir = std::string(RUVO_SOURCE_DIR) + "/examples/ucd";

// The example mesh: 6 x 6 x 6 hexahedra, kinds pressure, velocity (3) and
// the element scalar density, steps 1 to 3.
constexpr int kNodes = 343;
// Six cells per axis need seven nodes, so 6^3 = 216 elements go with 7^3 = 343 nodes.
constexpr int kElements = 216;
// Components count singly: 1 for pressure, 3 for velocity and 1 for density. The element scalar
// counts like the others, as the value files hold this many floats for each node.
constexpr int kKinds = 5;
constexpr int kSteps = 3;

// Runs the program inside the test process with a State of its own, so no State carries over
// between runs. The strings are local copies because argv needs writable characters. The tests
// expect 0 for success, -1 when the parameters are refused and 1 when the conversion itself fails.
int run_conversion(const std::string& param_path) {
    State st;
    std::string prog = "ruvo_filter";
    std::string arg = param_path;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

// The extra lines come last so that they can replace a default given before them: "end_step=4"
// overrides the 3 here, and the mixed mesh replaces in_prefix the same way.
std::string example_param(const std::string& in_dir, const std::string& out_dir, const std::string& extra) {
    return "in_dir=" + in_dir + "\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + out_dir +
           "\nout_prefix=case\nstart_step=1\nend_step=3\nn_layer=1\n" + extra;
}

// Fields of an index file.
struct Index {
    // Declared in file order: these nine 32-bit words fill the first 36 bytes. The tables that
    // follow start only at byte 60, and the bytes between are not decoded.
    int32_t nnodes, nelements, elemtype, layout, out_num, nkinds, start, end, nvolumes;
    std::vector<int32_t> nodes, elems;
    std::vector<unsigned char> bytes;
};

Index read_index(const std::string& path) {
    Index ix{};
    ix.bytes = read_bytes(path);
    // A file too short for the fixed part gives an index of zeros with no sub-volumes, which the
    // callers' checks on the volume count then report.
    if (ix.bytes.size() < 60) return ix;
    int32_t* words[] = {&ix.nnodes, &ix.nelements, &ix.elemtype, &ix.layout,  &ix.out_num,
                        &ix.nkinds, &ix.start,     &ix.end,      &ix.nvolumes};
    for (std::size_t k = 0; k < 9; ++k) *words[k] = le_i32(ix.bytes, 4 * k);
    // The table is stored by column: all node counts, then all element counts. With 8 sub-volumes
    // the nodes start at byte 60 and the elements at 60 + 32 = 92.
    for (int s = 0; s < ix.nvolumes; ++s) {
        ix.nodes.push_back(le_i32(ix.bytes, 60 + 4 * static_cast<std::size_t>(s)));
        ix.elems.push_back(le_i32(ix.bytes, 60 + 4 * static_cast<std::size_t>(ix.nvolumes + s)));
    }
    return ix;
}

std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to be compared with a
    // sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// The format takes at most two integers. Callers with a single number pass 0 as the second, which
// snprintf ignores when the format has no place for it. Sub-volume numbers in names are 1-based,
// so (1, 8) gives case_0000001_0000008_coord.dat.
std::string sv_name(const char* fmt, int a, int b) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// The arguments follow their order in the name: step, 1-based sub-volume, then the total. Step 2
// of the first of 8 gives case_00002_0000001_0000008_value.dat.
std::string sv_step_name(const char* fmt, int step, int s1, int n) {
    char buf[128];
    std::snprintf(buf, sizeof buf, fmt, step, s1, n);
    return buf;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own log capture and
// an empty output directory.
class ExampleConversion : public ::testing::Test {
protected:
    LogCapture logs;
    TempDir out;

    // Runs the example and returns its index. The existence of an error file counts as a failure
    // even when the exit status is 0.
    Index convert(const std::string& extra) {
        const std::string param = out.file("run.param");
        test::write_text(param, example_param(kExampleDir, out.path(), extra));
        EXPECT_EQ(run_conversion(param), 0);
        EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
        // The parameter file shares the output directory and must go before a test lists or counts
        // what the run produced.
        fs::remove(param);
        return read_index(out.file("case.svi"));
    }
};

// The fixed part and the sub-volume table of every layout.
void expect_index_totals(const Index& ix, int layout_code, int out_num) {
    EXPECT_EQ(ix.nnodes, kNodes);
    EXPECT_EQ(ix.nelements, kElements);
    EXPECT_EQ(ix.elemtype, 7);
    EXPECT_EQ(ix.layout, layout_code);
    EXPECT_EQ(ix.out_num, out_num);
    EXPECT_EQ(ix.nkinds, kKinds);
    EXPECT_EQ(ix.start, 1);
    EXPECT_EQ(ix.end, 3);
    // Fatal, because the loop below indexes the node table up to 8. One layer of the octree splits
    // the cube into 2 x 2 x 2 sub-volumes.
    ASSERT_EQ(ix.nvolumes, 8);
    // 60 bytes of fixed part, 32 bytes per sub-volume and a pair of floats per step and kind: 60 +
    // 256 + 120 = 436.
    EXPECT_EQ(ix.bytes.size(), 60u + 32u * 8u + 8u * kSteps * kKinds);
    // Elements, unlike nodes, are not duplicated: the sub-volume counts add up to exactly the
    // mesh's 216.
    EXPECT_EQ(std::accumulate(ix.elems.begin(), ix.elems.end(), 0), kElements);
    // Shared nodes are duplicated, so the node counts add up to more than the mesh has.
    EXPECT_GT(std::accumulate(ix.nodes.begin(), ix.nodes.end(), 0), kNodes);
    for (int s = 0; s < 8; ++s) EXPECT_GT(ix.nodes[static_cast<std::size_t>(s)], 0) << s;
}

TEST_F(ExampleConversion, LayoutZeroWritesFilesPerSubVolumeAndStep) {
    const Index ix = convert("file_type=0\n");
    expect_index_totals(ix, 0, 0);
    std::vector<std::string> expected = {"case.svi"};
    // Each sub-volume has two geometry files, written once, and two files per step. With the index
    // that makes 1 + 8 x (2 + 3 x 2) = 65 names.
    for (int s = 0; s < 8; ++s) {
        expected.push_back(sv_name("case_%07d_%07d_coord.dat", s + 1, 8));
        expected.push_back(sv_name("case_%07d_%07d_connect.dat", s + 1, 8));
        for (int step = 1; step <= kSteps; ++step) {
            expected.push_back(sv_step_name("case_%05d_%07d_%07d.kvsml", step, s + 1, 8));
            expected.push_back(sv_step_name("case_%05d_%07d_%07d_value.dat", step, s + 1, 8));
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(out.path()), expected);
    for (int s = 0; s < 8; ++s) {
        const auto nodes = static_cast<uintmax_t>(ix.nodes[static_cast<std::size_t>(s)]);
        const auto elems = static_cast<uintmax_t>(ix.elems[static_cast<std::size_t>(s)]);
        // Three 4-byte floats per node.
        EXPECT_EQ(fs::file_size(out.file(sv_name("case_%07d_%07d_coord.dat", s + 1, 8))), 12 * nodes);
        // Eight 4-byte node numbers per hexahedron, with no header before them.
        EXPECT_EQ(fs::file_size(out.file(sv_name("case_%07d_%07d_connect.dat", s + 1, 8))), 4 * 8 * elems);
        // One float per kind and node. Step 2 stands for the others here.
        EXPECT_EQ(fs::file_size(out.file(sv_step_name("case_%05d_%07d_%07d_value.dat", 2, s + 1, 8))),
                  4 * kKinds * nodes);
    }
    const std::string log = logs.log();
    EXPECT_NE(log.find("  total number of grids       :        343\n"), std::string::npos);
    EXPECT_NE(log.find("  total number of elements    :        216\n"), std::string::npos);
    EXPECT_NE(log.find("  total number of sub-volumes :          8\n"), std::string::npos);
    // The rank's node count in the log is the sum over sub-volumes, shared nodes included, so it
    // is larger than the 343 of the grid line.
    const int node_total = std::accumulate(ix.nodes.begin(), ix.nodes.end(), 0);
    EXPECT_NE(log.find("     rank_nodes  : " + std::to_string(node_total) + ", rank_elems  : 216\n"), std::string::npos);
}

TEST_F(ExampleConversion, IndexValueRangesBoundEveryWrittenValue) {
    const Index ix = convert("file_type=0\n");
    ASSERT_EQ(ix.nvolumes, 8);
    // The value ranges come after the fixed part and the whole sub-volume table, at byte 316.
    const std::size_t ranges = 60 + 32 * 8;
    for (int step = 1; step <= kSteps; ++step) {
        for (int q = 0; q < kKinds; ++q) {
            // Kinds run fastest within a step, and each pair is the minimum and then the maximum.
            // Step 2, kind 3 is pair 1 x 5 + 3 = 8, at byte 316 + 64 = 380.
            const std::size_t at = ranges + 8 * static_cast<std::size_t>((step - 1) * kKinds + q);
            const float lo = le_f32(ix.bytes, at), hi = le_f32(ix.bytes, at + 4);
            EXPECT_LE(lo, hi);
            // Starting values far outside the example's data, so the first value read replaces
            // both.
            float seen_lo = 1e30f, seen_hi = -1e30f;
            for (int s = 0; s < 8; ++s) {
                const auto v = read_bytes(out.file(sv_step_name("case_%05d_%07d_%07d_value.dat", step, s + 1, 8)));
                const auto n = static_cast<std::size_t>(ix.nodes[static_cast<std::size_t>(s)]);
                for (std::size_t j = 0; j < n; ++j) {
                    // A value file holds one kind after another, not one node after another: kind
                    // q begins after q x n floats.
                    const float x = le_f32(v, 4 * (static_cast<std::size_t>(q) * n + j));
                    seen_lo = std::min(seen_lo, x);
                    seen_hi = std::max(seen_hi, x);
                }
            }
            // Every node of the cube lies in some sub-volume, so the extremes are met.
            EXPECT_EQ(seen_lo, lo) << "step " << step << " kind " << q;
            // Exact equality is meant: the extremes in the index are the same floats that the
            // value files hold, with no rounding between them.
            EXPECT_EQ(seen_hi, hi) << "step " << step << " kind " << q;
        }
    }
}

TEST_F(ExampleConversion, LayoutOneContainersHoldGeometryThenEveryStep) {
    const Index ix = convert("file_type=1\nfile_number=3\n");
    expect_index_totals(ix, 1, 3);
    // First and last sub-volume of each container, 0-based and inclusive. Eight over three files
    // is two each with two left over, so the sizes are 3, 3 and 2. The file names count from 1.
    const int first[3] = {0, 3, 6}, last[3] = {2, 5, 7};
    for (int f = 0; f < 3; ++f) {
        const auto bytes = read_bytes(out.file(sv_name("case_%07d_%07d.dat", f + 1, 3)));
        ASSERT_GE(bytes.size(), 8u);
        EXPECT_EQ(le_i32(bytes, 0), first[f]);
        EXPECT_EQ(le_i32(bytes, 4), last[f]);
        // The two words of the header come before the data.
        std::size_t expect = 8;
        for (int s = first[f]; s <= last[f]; ++s) {
            const auto n = static_cast<std::size_t>(ix.nodes[static_cast<std::size_t>(s)]);
            // Per sub-volume, 32 bytes for each element's connectivity and 12 for each node's
            // coordinates, stored once.
            expect += 4 * 8 * static_cast<std::size_t>(ix.elems[static_cast<std::size_t>(s)]) + 12 * n;
            // The values of all steps sit in the same container: 3 x 4 x 5 = 60 bytes per node.
            expect += kSteps * 4 * kKinds * n;
        }
        EXPECT_EQ(bytes.size(), expect) << "file " << f + 1;
    }
    // Three containers and the index; geometry and values have no files of their own in this
    // layout.
    EXPECT_EQ(files_in(out.path()).size(), 4u);
}

TEST_F(ExampleConversion, LayoutOneDealsSubVolumesToTheFiles) {
    // Each file gets 8 / out_num sub-volumes, the first 8 % out_num one more;
    // surplus files hold only their header with last = first - 1.
    struct Case {
        int out_num;  // as given; 0 means one file per sub-volume
        std::vector<std::pair<int, int>> ranges;
    };
    // With 10 files for 8 sub-volumes the quotient is 0 and the remainder 8, so the first eight
    // files take one each and the last two get the empty range 8 to 7.
    const Case cases[] = {
        {0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
        {3, {{0, 2}, {3, 5}, {6, 7}}},
        {10, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 7}, {8, 7}}},
    };
    for (const Case& c : cases) {
        // The cases share one directory. Containers of the case before have another total in their
        // names and would stay, upsetting the file count.
        for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
        const Index ix = convert("file_type=1\nfile_number=" + std::to_string(c.out_num) + "\n");
        const int files = static_cast<int>(c.ranges.size());
        // The index records the number of files really written, so a request of 0 reads back as 8.
        EXPECT_EQ(ix.out_num, files) << "out_num " << c.out_num;
        EXPECT_EQ(files_in(out.path()).size(), static_cast<std::size_t>(files) + 1) << "out_num " << c.out_num;
        for (int f = 0; f < files; ++f) {
            const auto bytes = read_bytes(out.file(sv_name("case_%07d_%07d.dat", f + 1, files)));
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(le_i32(bytes, 0), c.ranges[static_cast<std::size_t>(f)].first) << c.out_num << " file " << f;
            EXPECT_EQ(le_i32(bytes, 4), c.ranges[static_cast<std::size_t>(f)].second) << c.out_num << " file " << f;
            if (c.ranges[static_cast<std::size_t>(f)].first > c.ranges[static_cast<std::size_t>(f)].second) {
                EXPECT_EQ(bytes.size(), 8u);
            }
        }
    }
}

TEST_F(ExampleConversion, LayoutTwoConcatenatesTheLayoutZeroBlocks) {
    // The reference run needs a directory of its own, or its files would be counted with those of
    // layout 2 at the end.
    TempDir zero_dir;
    {
        const std::string param = zero_dir.file("run.param");
        test::write_text(param, example_param(kExampleDir, zero_dir.path(), "file_type=0\n"));
        ASSERT_EQ(run_conversion(param), 0);
    }
    const Index ix = convert("file_type=2\n");
    expect_index_totals(ix, 2, 0);
    std::vector<unsigned char> coords, conns;
    std::vector<std::vector<unsigned char>> values(kSteps);
    // The order of this loop is the expected order inside the joined files: sub-volume 1 first,
    // each block following the last without padding.
    for (int s = 0; s < 8; ++s) {
        const auto c = read_bytes(zero_dir.file(sv_name("case_%07d_%07d_coord.dat", s + 1, 8)));
        const auto k = read_bytes(zero_dir.file(sv_name("case_%07d_%07d_connect.dat", s + 1, 8)));
        coords.insert(coords.end(), c.begin(), c.end());
        conns.insert(conns.end(), k.begin(), k.end());
        for (int step = 1; step <= kSteps; ++step) {
            const auto v = read_bytes(zero_dir.file(sv_step_name("case_%05d_%07d_%07d_value.dat", step, s + 1, 8)));
            // Values are gathered per step, since layout 2 writes one value file for each step but
            // a single coordinate and a single connectivity file.
            auto& all = values[static_cast<std::size_t>(step - 1)];
            all.insert(all.end(), v.begin(), v.end());
        }
    }
    EXPECT_EQ(read_bytes(out.file("case_coord.dat")), coords);
    EXPECT_EQ(read_bytes(out.file("case_connect.dat")), conns);
    for (int step = 1; step <= kSteps; ++step)
        EXPECT_EQ(read_bytes(out.file(sv_name("case_%05d_value.dat", step, 0))), values[static_cast<std::size_t>(step - 1)])
            << "step " << step;
    // Local connectivity is 0-based and stays below each sub-volume's node count.
    std::size_t at = 0;
    // The byte position runs on from one sub-volume to the next, while the bound on the node
    // numbers changes with each. Numbers left global would break the bound.
    for (int s = 0; s < 8; ++s) {
        const auto n = ix.nodes[static_cast<std::size_t>(s)];
        for (int e = 0; e < 8 * ix.elems[static_cast<std::size_t>(s)]; ++e, at += 4) {
            const int32_t local = le_i32(conns, at);
            ASSERT_GE(local, 0);
            ASSERT_LT(local, n);
        }
    }
    // The index, the coordinates and the connectivity, and then one value file per step: six in
    // all.
    EXPECT_EQ(files_in(out.path()).size(), 3u + kSteps);
}

// An octree of more sub-volumes than the mesh has elements is converted,
// with one warning on standard error and in the log; up to one sub-volume
// per element says nothing. A mesh of several element types warns once for
// the whole run.
TEST(SparseOctree, WarnsOnceWhenSubVolumesOutnumberElements) {
    const std::string mixed = std::string(RUVO_SOURCE_DIR) + "/examples/mixed";
    struct Case {
        std::string in_dir, extra, warning;
    };
    // A depth of n_layer gives 8^n_layer sub-volumes. For 216 elements, 64 are few enough and 512
    // are too many. In the mixed mesh 64 is below the 192 tetrahedra but above the 32 hexahedra,
    // so only the second group gives cause to warn.
    const std::vector<Case> cases = {
        {kExampleDir, "n_layer=2\n", ""},
        {kExampleDir, "n_layer=3\n", "ruvo_filter: 512 sub-volumes for 216 elements: most will be empty.\n"},
        // 4 x 4 x 4 cells: 192 tetrahedra (32 cells of six), then 32 hexahedra.
        {mixed, "in_prefix=mixed_\nend_step=2\nmulti_element_type=1\nn_layer=2\n",
         "ruvo_filter: 64 sub-volumes for 32 elements: most will be empty.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // A new capture for each case, so a warning logged by one cannot satisfy or upset the
        // search in the next.
        LogCapture logs;
        TempDir out;
        const std::string param = out.file("run.param");
        test::write_text(param, example_param(c.in_dir, out.path(), c.extra));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_conversion(param), 0);
        // The whole of standard error is compared, so an empty expectation also rules out other
        // messages.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning);
        const std::string log = logs.log();
        const std::size_t first = log.find("most will be empty");
        if (c.warning.empty()) {
            EXPECT_EQ(first, std::string::npos);
        } else {
            EXPECT_NE(log.find(" " + c.warning), std::string::npos);
            // Searching again just past the first hit shows that the log has the warning only
            // once.
            EXPECT_EQ(log.find("most will be empty", first + 1), std::string::npos);
        }
    }
}

// A layout number the program does not have is refused before anything is
// read or written (it used to write an index file claiming layout 2).
TEST_F(ExampleConversion, UnknownLayoutsAreRefusedBeforeAnyFile) {
    TempDir in;
    // The parameter file lives outside the output directory, which must still be completely empty
    // after the refusal.
    const std::string param = in.file("run.param");
    // 257 is 256 + 1, so a layout cut to eight bits before the check would pass as 1. The negative
    // number tests the lower bound.
    for (const char* extra : {"file_type=3\n", "file_type=257\n", "file_type=-1\n"}) {
        SCOPED_TRACE(extra);
        test::write_text(param, example_param(kExampleDir, out.path(), extra));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_conversion(param), -1);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ruvo_filter: file_type "), std::string::npos) << err;
        EXPECT_NE(logs.err().find(" is not a layout (0, 1 or 2).\n read_filter_param error.\n"), std::string::npos);
        EXPECT_TRUE(files_in(out.path()).empty());
    }
}

TEST(ConversionFailure, MissingStepKeepsEarlierOutput) {
    LogCapture logs;
    TempDir in, out;
    // Only two steps are supplied while the parameters still ask for three, so the third is the
    // first to fail.
    for (int step = 1; step <= 2; ++step) {
        const std::string name = sv_name("mesh_%05d.inp", step, 0);
        fs::copy_file(kExampleDir + "/" + name, in.file(name));
    }
    const std::string param = in.file("run.param");
    test::write_text(param, example_param(in.path(), out.path(), "file_type=0\n"));
    // The status is 1, not -1: the parameters were accepted and the failure came during the
    // conversion.
    EXPECT_EQ(run_conversion(param), 1);
    EXPECT_EQ(logs.err(), " can not open " + in.file("mesh_00003.inp") + ".\n read_ucdbin_data error.\n");
    // Steps 1 and 2 are complete and stay; the set is not published: no
    // index file, not even its temporary one.
    EXPECT_FALSE(test::file_exists(out.file("case.svi")));
    EXPECT_FALSE(test::file_exists(out.file("case.svi.part")));
    // Step 2 is checked through its value files and step 3 through its kvsml files, for each
    // sub-volume.
    for (int s = 0; s < 8; ++s) {
        EXPECT_TRUE(test::file_exists(out.file(sv_step_name("case_%05d_%07d_%07d_value.dat", 2, s + 1, 8))));
        EXPECT_FALSE(test::file_exists(out.file(sv_step_name("case_%05d_%07d_%07d.kvsml", 3, s + 1, 8))));
    }
}

// The index file publishes a set: a failed run over an earlier set in the
// same folder withdraws the earlier index file (the run has overwritten
// files it names) and leaves none of its own, and a run that then succeeds
// publishes the same bytes as the first.
TEST(ConversionFailure, FailedRunLeavesNoIndexFileAndARerunPublishesIt) {
    LogCapture logs;
    TempDir in, out;
    for (int step = 1; step <= 3; ++step) {
        const std::string name = sv_name("mesh_%05d.inp", step, 0);
        fs::copy_file(kExampleDir + "/" + name, in.file(name));
    }
    const std::string param = in.file("run.param");
    test::write_text(param, example_param(in.path(), out.path(), ""));
    ASSERT_EQ(run_conversion(param), 0);
    // Kept in memory because the next run removes the file.
    const auto published = read_bytes(out.file("case.svi"));

    // The appended end_step replaces the 3 given earlier in the text, and no file for step 4 was
    // copied, so the run fails after rewriting steps 1 to 3.
    test::write_text(param, example_param(in.path(), out.path(), "end_step=4\n"));
    EXPECT_EQ(run_conversion(param), 1);
    EXPECT_FALSE(test::file_exists(out.file("case.svi")));
    EXPECT_FALSE(test::file_exists(out.file("case.svi.part")));
    // The steps written stay.
    EXPECT_TRUE(test::file_exists(out.file(sv_step_name("case_%05d_%07d_%07d_value.dat", 3, 1, 8))));

    fs::remove(logs.err_path());
    test::write_text(param, example_param(in.path(), out.path(), ""));
    EXPECT_EQ(run_conversion(param), 0);
    // Byte equality also requires that nothing specific to a run, such as a time, gets into the
    // index.
    EXPECT_EQ(read_bytes(out.file("case.svi")), published);
    EXPECT_FALSE(test::file_exists(out.file("case.svi.part")));
}

// An output directory that cannot take the files is found right after the
// parameter file, before the data set is read.
TEST(ConversionFailure, UnwritableOutputDirectoryIsRefusedFirst) {
    TempDir out;
    // An ordinary file, used below as if it were the output directory.
    test::write_text(out.file("plain"), "x");
    struct Case {
        std::string dir;
        const char* reason;
    };
    // The reasons are the system's texts for a missing path and for a path that is not a
    // directory. The first case also shows that missing directories are not created.
    const std::vector<Case> cases = {
        {out.file("no/such/dir"), "No such file or directory"},
        {out.file("plain"), "Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        LogCapture logs;
        // The parameter file goes into the usable parent directory, so reading it succeeds and the
        // refusal comes from out_dir alone.
        const std::string param = out.file("run.param");
        test::write_text(param, example_param(kExampleDir, c.dir, "file_type=2\n"));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run_conversion(param), -1);
        // The same record goes to both places: after the program name on standard error, and after
        // a space in the error file, where a second line names the failed stage.
        const std::string record = "can not write to out_dir " + c.dir + " (" + c.reason + ").\n";
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ruvo_filter: " + record);
        EXPECT_EQ(logs.err(), " " + record + " read_filter_param error.\n");
        // The absence of this word from the log serves as the sign that reading the data set had
        // not begun.
        EXPECT_EQ(logs.log().find("endian"), std::string::npos);
    }
}

}  // namespace
}  // namespace ruvo
