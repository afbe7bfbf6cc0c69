// Meshes that mix element types converted group by group: the split into one
// UCD binary data set per type and step, the groups converted from them under
// numbered prefixes, and the split files removed or kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/ucd_binary/ucdbin_fixture.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;
using test::le_f32;
using test::le_i32;

// A tetrahedron (element 1) and a hexahedron (element 2) sharing node 2; a
// node scalar p = 10 * node + step and an element scalar d = element + 100 * step.
test::UcdFileDef tet_and_hex(int step, const std::vector<unsigned char>& types = {4, 7}) {
    test::UcdFileDef s;
    s.coords = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1},
                {1, 1, 1}, {0, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 0, 1}};
    s.elem_types = types;
    if (types.size() == 2) {
        s.connections = {2, 9, 10, 11, 1, 2, 3, 4, 5, 6, 7, 8};
    } else {
        s.connections = {1, 2, 3, 4, 5, 6, 7, 8};
    }
    s.step_no = step;
    s.node.components = {{"p", "Pa", 1, 0, 0.0f}};
    for (int n = 1; n <= 11; ++n) s.node.rows.push_back({static_cast<float>(10 * n + step)});
    s.elem.components = {{"d", "kg", 1, 0, 0.0f}};
    for (std::size_t e = 1; e <= types.size(); ++e) s.elem.rows.push_back({static_cast<float>(e + 100 * step)});
    return s;
}

class ElementSplit : public ::testing::Test {
protected:
    // Writes steps 1..3 and converts them with the extra settings.
    int convert(const std::string& extra, const std::vector<unsigned char>& types = {4, 7},
                const std::vector<int32_t>& node_ids = {}) {
        for (int step = 1; step <= 3; ++step) {
            test::UcdFileDef s = tet_and_hex(step, types);
            s.node_ids = node_ids;
            if (!node_ids.empty()) {
                for (int32_t& c : s.connections) c = node_ids[static_cast<std::size_t>(c - 1)];
            }
            test::write_ucdbin(in.file("mesh_0000" + std::to_string(step) + ".inp"), s);
        }
        test::write_text(in.file("run.param"), "in_dir=" + in.path() + "\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" +
                                                   out.path() + "\nout_prefix=mix\nstart_step=1\nend_step=3\n" +
                                                   "n_layer=0\nmulti_element_type=1\n" + extra);
        State st;
        std::string prog = "ruvo_filter", arg = in.file("run.param");
        char* argv[] = {prog.data(), arg.data(), nullptr};
        return ruvo_main(st, 2, argv);
    }
    std::vector<std::string> split_files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out.path())) {
            const std::string n = e.path().filename().string();
            if (n.size() > 4 && n.substr(n.size() - 4) == ".inp") names.push_back(n);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::LogCapture logs;
    test::TempDir in, out;
};

TEST_F(ElementSplit, TwoTypesGiveTwoGroupsWithTheirOwnNodeNumbers) {
    ASSERT_EQ(convert("temp_delete=0\n"), 0) << logs.err();
    EXPECT_EQ(split_files(), (std::vector<std::string>{"04-mix00001.inp", "04-mix00002.inp", "04-mix00003.inp",
                                                        "07-mix00001.inp", "07-mix00002.inp", "07-mix00003.inp"}));
    const auto tet = test::read_bytes(out.file("04-mix.svi"));
    const auto hex = test::read_bytes(out.file("07-mix.svi"));
    ASSERT_GE(tet.size(), 60u);
    ASSERT_GE(hex.size(), 60u);
    EXPECT_EQ(le_i32(tet, 0), 4);  // the nodes the tetrahedron uses
    EXPECT_EQ(le_i32(tet, 4), 1);
    EXPECT_EQ(le_i32(tet, 8), 4);
    EXPECT_EQ(le_i32(hex, 0), 8);
    EXPECT_EQ(le_i32(hex, 8), 7);

    // Step 2 of the tetrahedron group: nodes 2, 9, 10, 11 in ascending global
    // order, p then d planes; node 2 is shared, so its d is the average of
    // both elements (201 and 202), taken before the split.
    const auto v = test::read_bytes(out.file("04-mix_00002_0000001_0000001_value.dat"));
    ASSERT_EQ(v.size(), 8u * 4u);
    const float want[8] = {22, 92, 102, 112, 201.5f, 201, 201, 201};
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(le_f32(v, 4 * i), want[i]) << i;
    // Node 2 is the hexahedron group's second node.
    const auto h = test::read_bytes(out.file("07-mix_00002_0000001_0000001_value.dat"));
    ASSERT_EQ(h.size(), 16u * 4u);
    EXPECT_EQ(le_f32(h, 4), 22.0f);
    EXPECT_EQ(le_f32(h, 4 * 9), 201.5f);
    EXPECT_EQ(le_f32(h, 4 * 8), 202.0f);
    // The group's connectivity names its own node numbers.
    const auto c = test::read_bytes(out.file("04-mix_0000001_0000001_connect.dat"));
    ASSERT_EQ(c.size(), 16u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(le_i32(c, 4 * static_cast<std::size_t>(k)), k);
    const std::string kvsml = test::read_text(out.file("07-mix_00003_0000001_0000001.kvsml"));
    EXPECT_NE(kvsml.find("cell_type=\"hexahedra\""), std::string::npos);
}

TEST_F(ElementSplit, SplitFilesAreRemovedAfterTheirStep) {
    ASSERT_EQ(convert(""), 0) << logs.err();
    EXPECT_TRUE(split_files().empty());
    EXPECT_TRUE(test::file_exists(out.file("04-mix.svi")));
    EXPECT_TRUE(test::file_exists(out.file("07-mix_00003_0000001_0000001_value.dat")));
}

TEST_F(ElementSplit, SingleTypeMeshIsOneGroup) {
    ASSERT_EQ(convert("temp_delete=0\n", {7}), 0) << logs.err();
    EXPECT_EQ(split_files(), (std::vector<std::string>{"07-mix00001.inp", "07-mix00002.inp", "07-mix00003.inp"}));
    EXPECT_TRUE(test::file_exists(out.file("07-mix.svi")));
    EXPECT_FALSE(test::file_exists(out.file("04-mix.svi")));
}

// Node ids that are not positions are translated before the split: the
// groups come out as with ids 1..n.
TEST_F(ElementSplit, NodeIdsAreTranslatedBeforeTheSplit) {
    ASSERT_EQ(convert("temp_delete=0\n"), 0) << logs.err();
    const auto plain = test::read_bytes(out.file("04-mix_00002_0000001_0000001_value.dat"));
    for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
    std::vector<int32_t> ids;
    for (int n = 1; n <= 11; ++n) ids.push_back(1000 - 7 * n);
    ASSERT_EQ(convert("temp_delete=0\n", {4, 7}, ids), 0) << logs.err();
    EXPECT_EQ(test::read_bytes(out.file("04-mix_00002_0000001_0000001_value.dat")), plain);
    EXPECT_EQ(test::read_bytes(out.file("04-mix00001.inp")).size(), test::read_bytes(out.file("04-mix00002.inp")).size());
}

// Every file in out_dir, sorted.
std::vector<std::string> files_in(const test::TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A step file that is missing or cut short stops the run at the split:
// no group is converted, and a run that does not keep its split files
// leaves none behind.
TEST_F(ElementSplit, FailedSplitStopsBeforeAnyGroup) {
    struct Case {
        const char* name;
        bool truncate;  // step 2 cut short, else missing
        const char* extra;
        std::vector<std::string> left;
    };
    const std::vector<Case> cases = {
        {"missing_removed", false, "", {}},
        {"missing_kept", false, "temp_delete=0\n", {"04-mix00001.inp", "07-mix00001.inp"}},
        {"truncated_removed", true, "", {}},
        {"truncated_kept", true, "temp_delete=0\n", {"04-mix00001.inp", "07-mix00001.inp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
        fs::remove(logs.err_path());
        test::write_ucdbin(in.file("mesh_00001.inp"), tet_and_hex(1));
        test::write_ucdbin(in.file("mesh_00002.inp"), tet_and_hex(2));
        if (c.truncate) fs::resize_file(in.file("mesh_00002.inp"), fs::file_size(in.file("mesh_00002.inp")) - 9);
        else fs::remove(in.file("mesh_00002.inp"));
        test::write_text(in.file("run.param"), "in_dir=" + in.path() + "\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" +
                                                   out.path() + "\nout_prefix=mix\nstart_step=1\nend_step=2\n" +
                                                   "multi_element_type=1\n" + c.extra);
        State st;
        std::string prog = "ruvo_filter", arg = in.file("run.param");
        char* argv[] = {prog.data(), arg.data(), nullptr};
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ruvo_main(st, 2, argv), 1);
        ::testing::internal::GetCapturedStderr();
        const std::string read_error = c.truncate ? " step file " + in.file("mesh_00002.inp") +
                                                        " does not match the geometry file.\n"
                                                  : " can not open " + in.file("mesh_00002.inp") + ".\n";
        EXPECT_EQ(logs.err(), read_error + " read_ucdbin_data error.\n");
        EXPECT_EQ(files_in(out), c.left);
    }
}

// Split files an earlier run kept are never read in place of a step that
// fails to split: the run fails, the earlier outputs stay as they were, and
// no index file names them.
TEST_F(ElementSplit, StaleSplitFilesOfAnEarlierRunAreNotRead) {
    ASSERT_EQ(convert("temp_delete=0\n"), 0) << logs.err();
    std::vector<std::string> before = files_in(out);
    const auto value = test::read_bytes(out.file("04-mix_00002_0000001_0000001_value.dat"));
    const auto stale = test::read_bytes(out.file("04-mix00002.inp"));
    fs::remove(logs.err_path());

    // New values for step 1 and a step 2 cut short.
    for (int step = 1; step <= 2; ++step) {
        test::UcdFileDef s = tet_and_hex(step);
        for (auto& row : s.node.rows) row[0] += 1000.0f;
        test::write_ucdbin(in.file("mesh_0000" + std::to_string(step) + ".inp"), s);
    }
    fs::resize_file(in.file("mesh_00002.inp"), fs::file_size(in.file("mesh_00002.inp")) - 9);
    test::write_text(in.file("run.param"), "in_dir=" + in.path() + "\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" +
                                               out.path() + "\nout_prefix=mix\nstart_step=1\nend_step=2\n" +
                                               "n_layer=0\nmulti_element_type=1\ntemp_delete=0\n");
    State st;
    std::string prog = "ruvo_filter", arg = in.file("run.param");
    char* argv[] = {prog.data(), arg.data(), nullptr};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ruvo_main(st, 2, argv), 1);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(logs.err(),
              " step file " + in.file("mesh_00002.inp") + " does not match the geometry file.\n read_ucdbin_data error.\n");

    // The same files but the index files; step 1 split anew, step 2 the
    // earlier run's, and no value file rewritten.
    before.erase(std::remove_if(before.begin(), before.end(),
                                [](const std::string& n) { return n.size() > 4 && n.substr(n.size() - 4) == ".svi"; }),
                 before.end());
    EXPECT_EQ(files_in(out), before);
    EXPECT_EQ(test::read_bytes(out.file("04-mix_00002_0000001_0000001_value.dat")), value);
    EXPECT_EQ(test::read_bytes(out.file("04-mix00002.inp")), stale);
    EXPECT_NE(test::read_bytes(out.file("04-mix00001.inp")).size(), 0u);
}

// A full disk while a split file or a value file is written: the file and
// the reason are named, the partial file is removed, and no index file is
// published. The named file is a link to /dev/full, which takes no byte.
TEST_F(ElementSplit, FullDiskNamesTheFileAndLeavesNoPartialFile) {
    struct Case {
        const char* name;
        const char* full;  // the output file that is a link to /dev/full
        const char* after;  // the records after the write's own
    };
    const std::vector<Case> cases = {
        {"split_file", "07-mix00002.inp.part", " write_ucdbin error.\n"},
        {"value_file", "04-mix_00002_0000001_0000001_value.dat", " write_kvsml_value error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(out.path())) fs::remove(e.path());
        fs::remove(logs.err_path());
        fs::create_symlink("/dev/full", out.file(c.full));
        EXPECT_EQ(convert("temp_delete=0\n"), 1);
        EXPECT_EQ(logs.err(), " can not write " + out.file(c.full) + " (No space left on device).\n" + c.after);
        EXPECT_FALSE(fs::exists(fs::symlink_status(out.file(c.full))));
        EXPECT_FALSE(test::file_exists(out.file("04-mix.svi")));
        EXPECT_FALSE(test::file_exists(out.file("04-mix.svi.part")));
        EXPECT_FALSE(test::file_exists(out.file("07-mix.svi")));
        EXPECT_FALSE(test::file_exists(out.file("07-mix.svi.part")));
    }
}

// The same mesh as a UCD ASCII multi-step file (cycle "data_geom").
std::string tet_and_hex_ascii() {
    const test::UcdFileDef g = tet_and_hex(1);
    std::string t = "3\ndata_geom\n";
    for (int step = 1; step <= 3; ++step) {
        t += "step" + std::to_string(step) + "\n11 2\n";
        for (std::size_t n = 0; n < g.coords.size(); ++n)
            t += std::to_string(n + 1) + " " + std::to_string(static_cast<int>(g.coords[n][0])) + " " +
                 std::to_string(static_cast<int>(g.coords[n][1])) + " " +
                 std::to_string(static_cast<int>(g.coords[n][2])) + "\n";
        t += "1 1 tet 2 9 10 11\n2 1 hex 1 2 3 4 5 6 7 8\n";
        t += "1 1\n1 1\np,Pa\n";
        for (int n = 1; n <= 11; ++n) t += std::to_string(n) + " " + std::to_string(10 * n + step) + "\n";
        t += "1 1\nd,kg\n";
        for (int e = 1; e <= 2; ++e) t += std::to_string(e) + " " + std::to_string(e + 100 * step) + "\n";
    }
    return t;
}

// A UCD ASCII data set goes through the same split: every file the groups
// write is the one the binary form of the data set gives.
TEST_F(ElementSplit, AsciiInputSplitsLikeBinaryInput) {
    ASSERT_EQ(convert(""), 0) << logs.err();
    test::TempDir ascii_out;
    test::write_text(in.file("run.inp"), tet_and_hex_ascii());
    test::write_text(in.file("ascii.param"), "in_dir=" + in.path() + "\nucd_inp=run.inp\nout_dir=" + ascii_out.path() +
                                                 "\nout_prefix=mix\nstart_step=1\nend_step=3\nn_layer=0\n" +
                                                 "multi_element_type=1\n");
    State st;
    std::string prog = "ruvo_filter", arg = in.file("ascii.param");
    char* argv[] = {prog.data(), arg.data(), nullptr};
    ASSERT_EQ(ruvo_main(st, 2, argv), 0) << logs.err();
    std::size_t compared = 0;
    for (const auto& e : fs::directory_iterator(out.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(test::read_bytes(ascii_out.file(name)), test::read_bytes(e.path().string())) << name;
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<std::size_t>(std::distance(fs::directory_iterator(ascii_out.path()), {})));
    EXPECT_GT(compared, 6u);
}

}  // namespace
}  // namespace ruvo
