// The VTK XML export read back with VTK's reader: one grid per non-empty
// sub-volume with all elements and sub-volume nodes, the values of the chosen
// step (the kinds, or one array of a selected component), and the block of
// boxes; and exports that can not be written.
#ifdef RUVO_HAVE_VTK
#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataReader.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "inspect/index_file.h"
#include "inspect/le_read.h"
#include "inspect_fixture.h"

namespace ruvo {
namespace {

// Exports a converted set with --vtk, opens the resulting .vtm with VTK's own reader and walks its
// blocks: block 0 holds one grid per sub-volume, block 1 the boxes. Expected point values are read
// straight from the layout 0 value files, whatever layout was exported, so the layouts are also
// held to the same numbers. The failure tests put an obstacle in the way of the export and compare
// the error text in full. The component test converts its own small sets, because the shared ones
// hold all kinds.
class InspectVtk : public ::testing::TestWithParam<int> {};

TEST_P(InspectVtk, ReadsBackCountsAndValues) {
    test::TempDir tmp;
    const std::string set = test::ConvertedSets::get().dir(GetParam());
    // The argument of --vtk is a base path: it gives export.vtm and a folder export for the
    // pieces. Step 2 is neither the first nor the last, so an export that ignored --step would not
    // match the values read below.
    const auto r = test::inspect({"--vtk", tmp.file("export"), "--step", "2", set + "/mesh.svi"});
    ASSERT_EQ(r.status, 0) << r.err;
    vtkNew<vtkXMLMultiBlockDataReader> reader;
    reader->SetFileName(tmp.file("export.vtm").c_str());
    // The reader loads nothing until Update, so GetOutput has to come after it.
    reader->Update();
    // SafeDownCast gives null for an object of another type, so each cast is asserted before use.
    auto* root = vtkMultiBlockDataSet::SafeDownCast(reader->GetOutput());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetNumberOfBlocks(), 2u);
    auto* mesh = vtkMultiBlockDataSet::SafeDownCast(root->GetBlock(0));
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->GetNumberOfBlocks(), 8u);
    long long cells = 0, points = 0;
    for (unsigned b = 0; b < 8; ++b) {
        auto* g = vtkUnstructuredGrid::SafeDownCast(mesh->GetBlock(b));
        ASSERT_NE(g, nullptr);
        cells += g->GetNumberOfCells();
        points += g->GetNumberOfPoints();
        // Each cell carries the number of its sub-volume, counted from 0 like the blocks. Tuple 0
        // exists because no sub-volume of the example is empty.
        EXPECT_EQ(g->GetCellData()->GetArray("subvolume")->GetTuple1(0), b);
    }
    EXPECT_EQ(cells, 216);
    // The grids do not share points: a node on a border between sub-volumes appears in each of
    // them, which gives 588 points for 343 nodes.
    EXPECT_EQ(points, 588);
    // Kind 0 of the first node of sub-volume 0 at step 2, as layout 0 stores it.
    std::FILE* f = std::fopen((test::ConvertedSets::get().dir(0) + "/mesh_00002_0000001_0000008_value.dat").c_str(), "rb");
    // In the file name 00002 is the step and 0000001 is sub-volume 0, counted from 1.
    ASSERT_NE(f, nullptr);
    float first = 0;
    inspect::LeReader(f).f32(&first, 1);
    std::fclose(f);
    auto* g0 = vtkUnstructuredGrid::SafeDownCast(mesh->GetBlock(0));
    // GetTuple1 returns a double; it is cast back to the stored precision before the comparison.
    EXPECT_FLOAT_EQ(static_cast<float>(g0->GetPointData()->GetArray("kind 0")->GetTuple1(0)), first);
    auto* boxes = vtkUnstructuredGrid::SafeDownCast(root->GetBlock(1));
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->GetNumberOfCells(), 8);
    double bounds[6];
    boxes->GetBounds(bounds);
    // VTK orders bounds as xmin, xmax, ymin, ymax, zmin, zmax, so these two are the extent of the
    // boxes in x.
    EXPECT_EQ(bounds[0], 0.0);
    EXPECT_EQ(bounds[1], 1.0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, InspectVtk, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Layout" + std::to_string(info.param);
                         });

TEST(InspectVtkStep, StepOutsideTheRangeIsRefused) {
    test::TempDir tmp;
    const auto r = test::inspect({"--vtk", tmp.file("e"), "--step", "9",
                                  test::ConvertedSets::get().dir(0) + "/mesh.svi"});
    // A step outside the converted range counts as a usage error, status 2, and the message names
    // the range that would be accepted.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("step 9 is not converted (steps 1 to 3)"), std::string::npos) << r.err;
}

// An export that can not be written ends with status 2 and one line naming
// the file; VTK says nothing, nothing is claimed as written, and a failed
// piece leaves no multi-block file that would name it.
TEST(InspectVtkFailure, UnwritableExportNamesItsFile) {
    struct Case {
        // Shown in the trace of a failure and compared below to pick out one case, so both places
        // must change together.
        const char* label;
        // Base path of the export below the temporary folder.
        const char* target;
        // Sets up the obstacle before the inspector runs.
        void (*prepare)(const test::TempDir&);
        // Builds the expected text from the temporary path, which differs from run to run.
        std::string (*err)(const std::string& tmp);
        bool full_device;
    };
    // Target "e" leads to e.vtm next to a folder e with the pieces e_0.vtu, e_1.vtu and so on. A
    // plain file can therefore block either the parent folder of the .vtm or the folder of the
    // pieces, and each case expects the first path that can not be used.
    const std::vector<Case> cases = {
        {"missing folder", "none/x", [](const test::TempDir&) {},
         [](const std::string& t) { return t + "/none/x.vtm: " + t + "/none is not a folder"; }, false},
        {"file as folder", "plain/x", [](const test::TempDir& d) { test::write_text(d.file("plain"), "x"); },
         [](const std::string& t) { return t + "/plain/x.vtm: " + t + "/plain is not a folder"; }, false},
        {"file as piece folder", "e", [](const test::TempDir& d) { test::write_text(d.file("e"), "x"); },
         [](const std::string& t) { return t + "/e/e_0.vtu: " + t + "/e is not a folder"; }, false},
        {"piece on a full device", "e",
         [](const test::TempDir& d) {
             std::filesystem::create_directory(d.file("e"));
             // /dev/full can be opened, but writing to it fails with "No space left on device", so
             // this error appears only once data is written, not on opening. The link sits at
             // piece 3, so a single bad piece among the eight has to end the export.
             std::filesystem::create_symlink("/dev/full", d.file("e/e_3.vtu"));
         },
         [](const std::string& t) { return t + "/e/e_3.vtu: No space left on device"; }, true},
        {"multi-block file on a full device", "e",
         [](const test::TempDir& d) { std::filesystem::create_symlink("/dev/full", d.file("e.vtm")); },
         [](const std::string& t) { return t + "/e.vtm: No space left on device"; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Where the device is absent or not writable, its cases are skipped and the others still
        // run.
        if (c.full_device && ::access("/dev/full", W_OK) != 0) continue;
        test::TempDir tmp;
        c.prepare(tmp);
        ::testing::internal::CaptureStderr();
        const auto r = test::inspect({"--vtk", tmp.file(c.target), test::ConvertedSets::get().dir(0) + "/mesh.svi"});
        // The inspector writes its errors to the stream it was given, so text on the real stderr
        // would come from elsewhere, such as VTK's own warnings. Fetching the text also ends the
        // capture, which must happen before the next case starts one.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Compared as a whole, so a second message or a further line fails too.
        EXPECT_EQ(r.err, "ruvo_inspect: can not write " + c.err(tmp.path()) + "\n");
        // The exporter must not create the missing parent folder by itself.
        EXPECT_FALSE(test::file_exists(tmp.file("none")));
        // Only this case is asked: in the last one e.vtm exists beforehand as the link to the
        // device.
        if (std::string(c.label) == "piece on a full device") {
            EXPECT_FALSE(test::file_exists(tmp.file("e.vtm")));
        }
    }
}

// Layouts 0 and 1 of a set converted with a selected component hold one
// column per node for a scalar and three for the velocity vector: the export
// has one array `values` with that many components, holding kinds 1 to 3
// (or kind 0) of the same nodes in the set of all kinds.
TEST(InspectVtkComponent, SelectedComponentIsOneArrayValues) {
    struct Case {
        int component;
        int first_kind;
        int width;
    };
    // Component 0 is the scalar in kind 0, component 1 the vector in kinds 1 to 3.
    const std::vector<Case> cases = {{0, 0, 1}, {1, 1, 3}};
    const std::string all = test::ConvertedSets::get().dir(0);
    for (const Case& c : cases) {
        for (int ft = 0; ft <= 1; ++ft) {
            SCOPED_TRACE("component " + std::to_string(c.component) + ", layout " + std::to_string(ft));
            test::TempDir tmp;
            test::LogCapture logs;
            const std::string param = tmp.file("c.param");
            test::write_text(param, "in_dir=" + std::string(RUVO_SOURCE_DIR) +
                                        "/examples/ucd\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + tmp.path() +
                                        "\nout_prefix=mesh\nstart_step=1\nend_step=3\nn_layer=1\nfile_number=3\n"
                                        "file_type=" + std::to_string(ft) + "\ncomponent=" +
                                        std::to_string(c.component) + "\n");
            // Each conversion gets a State of its own, so nothing carries over from the previous
            // component or layout.
            State st;
            std::string prog = "ruvo_filter";
            // The strings behind argv live until the end of the loop body and so outlast the call;
            // the closing null is not counted in the 2.
            char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
            ASSERT_EQ(ruvo_main(st, 2, argv), 0) << logs.err();
            const auto r = test::inspect({"--vtk", tmp.file("view"), "--step", "2", tmp.file("mesh.svi")});
            ASSERT_EQ(r.status, 0) << r.err;

            vtkNew<vtkXMLMultiBlockDataReader> reader;
            reader->SetFileName(tmp.file("view.vtm").c_str());
            reader->Update();
            auto* root = vtkMultiBlockDataSet::SafeDownCast(reader->GetOutput());
            ASSERT_NE(root, nullptr);
            auto* mesh = vtkMultiBlockDataSet::SafeDownCast(root->GetBlock(0));
            ASSERT_NE(mesh, nullptr);
            ASSERT_EQ(mesh->GetNumberOfBlocks(), 8u);
            // Counts the comparisons, so that empty grids can not let the test pass without
            // comparing anything.
            int64_t compared = 0;
            for (unsigned b = 0; b < 8; ++b) {
                auto* g = vtkUnstructuredGrid::SafeDownCast(mesh->GetBlock(b));
                ASSERT_NE(g, nullptr);
                ASSERT_EQ(g->GetPointData()->GetNumberOfArrays(), 1);
                vtkDataArray* values = g->GetPointData()->GetArray("values");
                ASSERT_NE(values, nullptr);
                ASSERT_EQ(values->GetNumberOfComponents(), c.width);
                // The set of all kinds stores sub-volume b's values kind by kind.
                const auto bytes = test::read_bytes(all + "/mesh_00002_000000" + std::to_string(b + 1) +
                                                    "_0000008_value.dat");
                const int64_t n = g->GetNumberOfPoints();
                // 4 bytes times 5 kinds times n nodes. This confirms that the grid has as many
                // points as the sub-volume has nodes, and keeps the offsets below inside the file.
                ASSERT_EQ(static_cast<int64_t>(bytes.size()), 4 * 5 * n);
                for (int64_t i = 0; i < n; ++i)
                    for (int k = 0; k < c.width; ++k) {
                        // The file holds all nodes of one kind, then the next kind, while the VTK
                        // array groups the components by node. With n = 74, component 1, k = 2 and
                        // node 0 the value is number (1 + 2) * 74 = 222, at byte 888.
                        const float want = test::le_f32(bytes, static_cast<std::size_t>(4 * ((c.first_kind + k) * n + i)));
                        ASSERT_EQ(static_cast<float>(values->GetComponent(i, k)), want) << b << " " << i << " " << k;
                        ++compared;
                    }
            }
            // 588 for the scalar and 1764 for the vector.
            EXPECT_EQ(compared, 588 * c.width);
        }
    }
}

}  // namespace
}  // namespace ruvo
#endif
