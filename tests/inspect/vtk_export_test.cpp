// The VTK XML export read back with VTK's reader: one grid per non-empty
// sub-volume with all elements and sub-volume nodes, the values of the chosen
// step, and the block of boxes.
#ifdef RUVO_HAVE_VTK
#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataReader.h>

#include <string>

#include "inspect/index_file.h"
#include "inspect/le_read.h"
#include "inspect_fixture.h"

namespace ruvo {
namespace {

class InspectVtk : public ::testing::TestWithParam<int> {};

TEST_P(InspectVtk, ReadsBackCountsAndValues) {
    test::TempDir tmp;
    const std::string set = test::ConvertedSets::get().dir(GetParam());
    const auto r = test::inspect({"--vtk", tmp.file("export"), "--step", "2", set + "/mesh.svi"});
    ASSERT_EQ(r.status, 0) << r.err;
    vtkNew<vtkXMLMultiBlockDataReader> reader;
    reader->SetFileName(tmp.file("export.vtm").c_str());
    reader->Update();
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
        EXPECT_EQ(g->GetCellData()->GetArray("subvolume")->GetTuple1(0), b);
    }
    EXPECT_EQ(cells, 216);
    EXPECT_EQ(points, 588);
    // Kind 0 of the first node of sub-volume 0 at step 2, as layout 0 stores it.
    std::FILE* f = std::fopen((test::ConvertedSets::get().dir(0) + "/mesh_00002_0000001_0000008_value.dat").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    float first = 0;
    inspect::LeReader(f).f32(&first, 1);
    std::fclose(f);
    auto* g0 = vtkUnstructuredGrid::SafeDownCast(mesh->GetBlock(0));
    EXPECT_FLOAT_EQ(static_cast<float>(g0->GetPointData()->GetArray("kind 0")->GetTuple1(0)), first);
    auto* boxes = vtkUnstructuredGrid::SafeDownCast(root->GetBlock(1));
    ASSERT_NE(boxes, nullptr);
    EXPECT_EQ(boxes->GetNumberOfCells(), 8);
    double bounds[6];
    boxes->GetBounds(bounds);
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
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("step 9 is not converted (steps 1 to 3)"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace ruvo
#endif
