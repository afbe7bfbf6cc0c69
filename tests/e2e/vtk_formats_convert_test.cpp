// Whole conversions of the formats that VTK readers of their own read, on
// small files the tests write (with VTK's writers or as text): each against
// the legacy file of the data set it stands for (byte-identical output
// files), composite files by their blocks, files with time steps by step, and
// the messages of the failures a user meets.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>

#include <vtkCellData.h>
#include <vtkCompositeDataSet.h>
#include <vtkDataSetWriter.h>
#include <vtkExodusIIWriter.h>
#include <vtkIntArray.h>
#include <vtkFloatArray.h>
#include <vtkInformation.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkMultiPieceDataSet.h>
#include <vtkNew.h>
#include <vtkOpenFOAMReader.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLMultiBlockDataWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;

// ---- data sets ----

// A row of n hexahedra along x from x0, with point array "temperature", cell
// array "stress" and, when `extra`, a cell array only this block has.
vtkSmartPointer<vtkUnstructuredGrid> hex_row(int n, double x0, double value, bool extra) {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i <= n; ++i) pts->InsertNextPoint(x0 + i, j, k);
    g->SetPoints(pts);
    const vtkIdType row = n + 1;
    for (vtkIdType i = 0; i < n; ++i) {
        const vtkIdType c[8] = {i, i + 1, row + i + 1, row + i, 2 * row + i, 2 * row + i + 1, 3 * row + i + 1,
                                3 * row + i};
        g->InsertNextCell(12, 8, c);
    }
    vtkNew<vtkFloatArray> t;
    t->SetName("temperature");
    for (vtkIdType p = 0; p < g->GetNumberOfPoints(); ++p) t->InsertNextValue(static_cast<float>(value + 0.25 * p));
    g->GetPointData()->AddArray(t);
    vtkNew<vtkFloatArray> s;
    s->SetName("stress");
    vtkNew<vtkFloatArray> e;
    e->SetName("only_here");
    for (vtkIdType c = 0; c < n; ++c) {
        s->InsertNextValue(static_cast<float>(value - 0.5 * c));
        e->InsertNextValue(1.0f);
    }
    g->GetCellData()->AddArray(s);
    if (extra) g->GetCellData()->AddArray(e);
    return g;
}

// The blocks one after the other in one grid (points once per block), with
// the arrays they all have.
vtkSmartPointer<vtkUnstructuredGrid> concatenated(const std::vector<vtkUnstructuredGrid*>& blocks) {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    vtkNew<vtkFloatArray> t, s;
    t->SetName("temperature");
    s->SetName("stress");
    for (vtkUnstructuredGrid* b : blocks) {
        const vtkIdType first = pts->GetNumberOfPoints();
        for (vtkIdType p = 0; p < b->GetNumberOfPoints(); ++p) {
            pts->InsertNextPoint(b->GetPoint(p));
            t->InsertNextValue(static_cast<float>(b->GetPointData()->GetArray("temperature")->GetTuple1(p)));
        }
        for (vtkIdType c = 0; c < b->GetNumberOfCells(); ++c) {
            vtkNew<vtkIdList> ids;
            b->GetCellPoints(c, ids);
            for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) ids->SetId(k, ids->GetId(k) + first);
            g->InsertNextCell(b->GetCellType(c), ids);
            s->InsertNextValue(static_cast<float>(b->GetCellData()->GetArray("stress")->GetTuple1(c)));
        }
    }
    g->SetPoints(pts);
    g->GetPointData()->AddArray(t);
    g->GetCellData()->AddArray(s);
    return g;
}

// Two quads at z = 0: a boundary surface of a hex row.
vtkSmartPointer<vtkUnstructuredGrid> wall() {
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) pts->InsertNextPoint(i, j, 0);
    g->SetPoints(pts);
    const vtkIdType a[4] = {0, 1, 4, 3}, b[4] = {1, 2, 5, 4};
    g->InsertNextCell(9, 4, a);
    g->InsertNextCell(9, 4, b);
    vtkNew<vtkFloatArray> t;
    t->SetName("temperature");
    for (int p = 0; p < 6; ++p) t->InsertNextValue(7.0f);
    g->GetPointData()->AddArray(t);
    return g;
}

void write_legacy(vtkDataSet* ds, const std::string& path) {
    vtkNew<vtkDataSetWriter> w;
    w->SetInputData(ds);
    w->SetFileName(path.c_str());
    w->SetFileTypeToBinary();
    ASSERT_EQ(w->Write(), 1) << path;
}

void write_vtu(vtkUnstructuredGrid* g, const std::string& path) {
    vtkNew<vtkXMLUnstructuredGridWriter> w;
    w->SetInputData(g);
    w->SetFileName(path.c_str());
    ASSERT_EQ(w->Write(), 1) << path;
}

void write_vtm(vtkMultiBlockDataSet* mb, const std::string& path) {
    vtkNew<vtkXMLMultiBlockDataWriter> w;
    w->SetInputData(mb);
    w->SetFileName(path.c_str());
    ASSERT_EQ(w->Write(), 1) << path;
}

void add_block(vtkMultiBlockDataSet* mb, vtkDataObject* block, const char* name) {
    const unsigned i = mb->GetNumberOfBlocks();
    mb->SetBlock(i, block);
    mb->GetMetaData(i)->Set(vtkCompositeDataSet::NAME(), name);
}

// ---- an OpenFOAM case as text: two hexahedra, time folders 0 and 1 ----

std::string foam_header(const char* cls, const char* object) {
    return std::string("FoamFile\n{\n    version 2.0;\n    format ascii;\n    class ") + cls + ";\n    object " +
           object + ";\n}\n";
}

void write_foam_case(const std::string& root) {
    fs::create_directories(root + "/system");
    fs::create_directories(root + "/constant/polyMesh");
    test::write_text(root + "/system/controlDict",
                     foam_header("dictionary", "controlDict") +
                         "application icoFoam;\nstartFrom startTime;\nstartTime 0;\nstopAt endTime;\nendTime 1;\n"
                         "deltaT 1;\nwriteControl timeStep;\nwriteInterval 1;\n");
    std::string points = foam_header("vectorField", "points") + "12\n(\n";
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                points += "(" + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k) + ")\n";
    test::write_text(root + "/constant/polyMesh/points", points + ")\n");
    // The face between the cells first, then the ten boundary faces; every
    // face's points turn around its normal, which leaves its owner.
    test::write_text(root + "/constant/polyMesh/faces",
                     foam_header("faceList", "faces") +
                         "11\n(\n4(1 4 10 7)\n4(0 6 9 3)\n4(2 5 11 8)\n4(0 1 7 6)\n4(1 2 8 7)\n4(3 9 10 4)\n"
                         "4(4 10 11 5)\n4(0 3 4 1)\n4(1 4 5 2)\n4(6 7 10 9)\n4(7 8 11 10)\n)\n");
    test::write_text(root + "/constant/polyMesh/owner",
                     foam_header("labelList", "owner") + "11\n(\n0 0 1 0 1 0 1 0 1 0 1\n)\n");
    test::write_text(root + "/constant/polyMesh/neighbour",
                     foam_header("labelList", "neighbour") + "1\n(\n1\n)\n");
    test::write_text(root + "/constant/polyMesh/boundary",
                     foam_header("polyBoundaryMesh", "boundary") +
                         "1\n(\nwalls\n{\n    type wall;\n    nFaces 10;\n    startFace 1;\n}\n)\n");
    const std::map<std::string, std::pair<std::string, std::string>> steps = {
        {"0", {"2(1.5 2.5)", "2((1 0 0) (0 1 0))"}},
        {"1", {"2(-4 8)", "2((0 0 3) (2 2 2))"}},
    };
    for (const auto& [time, values] : steps) {
        fs::create_directories(root + "/" + time);
        test::write_text(root + "/" + time + "/p",
                         foam_header("volScalarField", "p") +
                             "dimensions [0 2 -2 0 0 0 0];\ninternalField nonuniform List<scalar> " + values.first +
                             ";\nboundaryField\n{\n    walls\n    {\n        type zeroGradient;\n    }\n}\n");
        test::write_text(root + "/" + time + "/U",
                         foam_header("volVectorField", "U") +
                             "dimensions [0 1 -1 0 0 0 0];\ninternalField nonuniform List<vector> " + values.second +
                             ";\nboundaryField\n{\n    walls\n    {\n        type zeroGradient;\n    }\n}\n");
    }
    test::write_text(root + "/case.foam", "");
}

// ---- running ----

class VtkFormatConversion : public ::testing::Test {
protected:
    void SetUp() override {
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        // The writers below would otherwise start worker threads before the
        // converter forks its trial reads.
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
    }
    int convert(const std::string& name, const std::string& input_lines, int start = 0, int end = 0) {
        const std::string out = out_dir(name);
        fs::create_directories(out);
        const std::string param = dir.file(name + ".param");
        test::write_text(param, input_lines + "in_dir=" + dir.path() + "\nout_dir=" + out + "\nout_prefix=run\n" +
                                    "start_step=" + std::to_string(start) + "\nend_step=" + std::to_string(end) +
                                    "\nn_layer=1\n");
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string out_dir(const std::string& name) const { return dir.path() + "/out_" + name; }

    void expect_same_outputs(const std::string& a, const std::string& b) {
        std::map<std::string, std::string> fa, fb;
        for (const auto& e : fs::directory_iterator(out_dir(a)))
            fa[e.path().filename().string()] = test::read_text(e.path().string());
        for (const auto& e : fs::directory_iterator(out_dir(b)))
            fb[e.path().filename().string()] = test::read_text(e.path().string());
        ASSERT_FALSE(fa.empty()) << a << " wrote nothing";
        std::vector<std::string> na, nb;
        for (const auto& [n, _] : fa) na.push_back(n);
        for (const auto& [n, _] : fb) nb.push_back(n);
        ASSERT_EQ(na, nb);
        for (const auto& [n, bytes] : fa) EXPECT_TRUE(bytes == fb[n]) << n << " differs between " << a << " and " << b;
    }
    void expect_clean(int rc) {
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    }
    // The run's log lines that contain `what`.
    std::vector<std::string> log_lines(const std::string& what) const {
        std::vector<std::string> lines;
        const std::string log = logs.log();
        for (std::size_t at = 0, nl; at < log.size(); at = nl + 1) {
            nl = log.find('\n', at);
            if (nl == std::string::npos) nl = log.size();
            const std::string line = log.substr(at, nl - at);
            if (line.find(what) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }
    // The .vtm of blocks solid (2 hexahedra), fluid (3 hexahedra, with a cell
    // array solid lacks) and wall (2 quads).
    void write_three_blocks() {
        vtkNew<vtkMultiBlockDataSet> mb;
        add_block(mb, solid, "solid");
        add_block(mb, fluid, "fluid");
        add_block(mb, wall(), "wall");
        write_vtm(mb, dir.file("model.vtm"));
    }

    test::LogCapture logs;
    test::TempDir dir;
    vtkSmartPointer<vtkUnstructuredGrid> solid = hex_row(2, 0.0, 10.0, false);
    vtkSmartPointer<vtkUnstructuredGrid> fluid = hex_row(3, 5.0, 20.0, true);
};

// ---- composite files ----

// All volume blocks in block order, as one grid; the surface block is left
// out, and so is the array only one block has.
TEST_F(VtkFormatConversion, MultiBlockFileConvertsItsVolumeBlocksAsOneGrid) {
    write_three_blocks();
    write_legacy(concatenated({solid, fluid}), dir.file("both.vtk"));
    expect_clean(convert("blocks", "vtk_file=model.vtm\n"));
    EXPECT_EQ(log_lines("blocks found"), std::vector<std::string>{" blocks found: solid, fluid, wall"});
    EXPECT_EQ(log_lines("blocks taken"), std::vector<std::string>{" blocks taken: solid, fluid"});
    EXPECT_EQ(log_lines("left out"),
              std::vector<std::string>{" arrays not in every block taken, left out: cell only_here"});
    expect_clean(convert("legacy", "vtk_file=both.vtk\n"));
    expect_same_outputs("blocks", "legacy");
}

// vtk_blocks takes the blocks it names, in block order whatever the list's
// order, surfaces too when named.
TEST_F(VtkFormatConversion, BlockListTakesTheNamedBlocks) {
    write_three_blocks();
    write_legacy(fluid, dir.file("fluid.vtk"));
    expect_clean(convert("fluid", "vtk_file=model.vtm\nvtk_blocks=fluid\n"));
    expect_clean(convert("legacy", "vtk_file=fluid.vtk\n"));
    expect_same_outputs("fluid", "legacy");

    write_legacy(concatenated({solid, fluid}), dir.file("both.vtk"));
    expect_clean(convert("reversed", "vtk_file=model.vtm\nvtk_blocks=fluid,solid\n"));
    expect_clean(convert("both", "vtk_file=both.vtk\n"));
    expect_same_outputs("reversed", "both");

    expect_clean(convert("wall", "vtk_file=model.vtm\nvtk_blocks=wall\n"));
    EXPECT_TRUE(test::file_exists(out_dir("wall") + "/03-run.svi"));
}

// The pieces of a block are the block: its name takes them all. A block
// without a name is called by its place among the unnamed ones.
TEST_F(VtkFormatConversion, PiecesBelongToTheirBlockAndUnnamedBlocksAreNumbered) {
    vtkNew<vtkMultiPieceDataSet> pieces;
    pieces->SetPiece(0, solid);
    pieces->SetPiece(1, nullptr);
    pieces->SetPiece(2, fluid);
    vtkNew<vtkMultiBlockDataSet> mb;
    add_block(mb, pieces, "body");
    mb->SetBlock(1, hex_row(1, 9.0, 30.0, false));
    mb->SetBlock(2, hex_row(2, 12.0, 40.0, false));
    write_vtm(mb, dir.file("pieces.vtm"));
    expect_clean(convert("pieces", "vtk_file=pieces.vtm\nvtk_blocks=body\n"));
    EXPECT_EQ(log_lines("blocks found"), std::vector<std::string>{" blocks found: body, block 1, block 2"});
    write_legacy(concatenated({solid, fluid}), dir.file("both.vtk"));
    expect_clean(convert("legacy", "vtk_file=both.vtk\n"));
    expect_same_outputs("pieces", "legacy");

    write_legacy(hex_row(2, 12.0, 40.0, false), dir.file("second.vtk"));
    expect_clean(convert("second", "vtk_file=pieces.vtm\nvtk_blocks=block 2\n"));
    expect_clean(convert("second_legacy", "vtk_file=second.vtk\n"));
    expect_same_outputs("second", "second_legacy");
}

// A composite of one structured block gives that block: a structured grid
// converts as one.
TEST_F(VtkFormatConversion, SingleStructuredBlockStaysStructured) {
    auto g = vtkSmartPointer<vtkStructuredGrid>::New();
    g->SetDimensions(3, 2, 2);
    vtkNew<vtkPoints> pts;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i) pts->InsertNextPoint(i + 0.5 * j, j, k * 2.0);
    g->SetPoints(pts);
    vtkNew<vtkFloatArray> t;
    t->SetName("temperature");
    for (int p = 0; p < 12; ++p) t->InsertNextValue(0.5f * p);
    g->GetPointData()->AddArray(t);
    vtkNew<vtkMultiBlockDataSet> mb;
    add_block(mb, g, "grid");
    write_vtm(mb, dir.file("one.vtm"));
    write_legacy(g, dir.file("one.vtk"));
    expect_clean(convert("vtm", "vtk_file=one.vtm\n"));
    expect_clean(convert("legacy", "vtk_file=one.vtk\n"));
    expect_same_outputs("vtm", "legacy");
}

// ---- single data set formats against legacy files ----

TEST_F(VtkFormatConversion, PlyFileConvertsLikeItsSurface) {
    auto p = vtkSmartPointer<vtkPolyData>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) pts->InsertNextPoint(i, j, 0.25 * i * j);
    p->SetPoints(pts);
    vtkNew<vtkCellArray> tris;
    for (vtkIdType j = 0; j < 2; ++j)
        for (vtkIdType i = 0; i < 2; ++i) {
            const vtkIdType a = 3 * j + i;
            const vtkIdType t1[3] = {a, a + 1, a + 4}, t2[3] = {a, a + 4, a + 3};
            tris->InsertNextCell(3, t1);
            tris->InsertNextCell(3, t2);
        }
    p->SetPolys(tris);
    vtkNew<vtkPLYWriter> w;
    w->SetInputData(p);
    w->SetFileName(dir.file("s.ply").c_str());
    w->SetFileTypeToBinary();
    ASSERT_EQ(w->Write(), 1);
    write_legacy(p, dir.file("s.vtk"));
    expect_clean(convert("ply", "vtk_file=s.ply\n"));
    expect_clean(convert("legacy", "vtk_file=s.vtk\n"));
    expect_same_outputs("ply", "legacy");
}

struct TextCase {
    const char* name;
    const char* file;
    const char* text;
    const char* legacy;  // the same data set as a legacy file
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

const TextCase kTextCases[] = {
    {"obj_triangles", "s.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0.5\nf 1 2 3\nf 1 3 4\n",
     "# vtk DataFile Version 3.0\nx\nASCII\nDATASET POLYDATA\nPOINTS 4 float\n0 0 0 1 0 0 1 1 0 0 1 0.5\n"
     "POLYGONS 2 8\n3 0 1 2\n3 0 2 3\nCELL_DATA 2\nSCALARS GroupIds float 1\nLOOKUP_TABLE default\n0 0\n"},
    {"tecplot_fe_brick", "s.dat",
     "TITLE = \"t\"\nVARIABLES = \"X\", \"Y\", \"Z\", \"T\"\nZONE N=8, E=1, F=FEPOINT, ET=BRICK\n"
     "0 0 0 1\n1 0 0 2\n1 1 0 3\n0 1 0 4\n0 0 1 5\n1 0 1 6\n1 1 1 7\n0 1 1 8\n1 2 3 4 5 6 7 8\n",
     "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 8 float\n"
     "0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1\nCELLS 1 9\n8 0 1 2 3 4 5 6 7\nCELL_TYPES 1\n12\n"
     "POINT_DATA 8\nSCALARS T float 1\nLOOKUP_TABLE default\n1 2 3 4 5 6 7 8\n"},
    {"avs_ucd_ascii", "s.inp",
     "# a tetrahedron and a triangle\n5 2 1 1 0\n1 0 0 0\n2 1 0 0\n3 0 1 0\n4 0 0 1\n5 1 1 0\n"
     "1 3 tet 1 2 3 4\n2 3 tri 2 5 3\n1 1\nheat, K\n1 0.5\n2 1.5\n3 2.5\n4 3.5\n5 4.5\n1 1\nload, N\n1 -1\n2 -2\n",
     "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 5 float\n"
     "0 0 0 1 0 0 0 1 0 0 0 1 1 1 0\nCELLS 2 9\n4 0 1 2 3\n3 1 4 2\nCELL_TYPES 2\n10\n5\n"
     "POINT_DATA 5\nSCALARS heat float 1\nLOOKUP_TABLE default\n0.5 1.5 2.5 3.5 4.5\n"
     "CELL_DATA 2\nSCALARS Material_Id int 1\nLOOKUP_TABLE default\n3 3\n"
     "SCALARS load float 1\nLOOKUP_TABLE default\n-1 -2\n"},
};

class VtkTextFormat : public VtkFormatConversion, public ::testing::WithParamInterface<TextCase> {};

TEST_P(VtkTextFormat, ConvertsLikeTheLegacyFileOfTheSameDataSet) {
    const TextCase& c = GetParam();
    test::write_text(dir.file(c.file), c.text);
    test::write_text(dir.file("same.vtk"), c.legacy);
    expect_clean(convert("format", std::string("vtk_file=") + c.file + "\n"));
    expect_clean(convert("legacy", "vtk_file=same.vtk\n"));
    expect_same_outputs("format", "legacy");
}

INSTANTIATE_TEST_SUITE_P(Formats, VtkTextFormat, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// Two element blocks written by VTK's Exodus writer (as one time step):
// both blocks, in order, with their nodal and element variables and none of
// the reader's id arrays, like the legacy file of the two, for any step.
TEST_F(VtkFormatConversion, ExodusFileConvertsItsElementBlocks) {
    vtkNew<vtkMultiBlockDataSet> mb;
    int id = 1;
    for (vtkUnstructuredGrid* g : {solid.Get(), fluid.Get()}) {
        g->GetCellData()->RemoveArray("only_here");
        vtkNew<vtkIntArray> ids;
        ids->SetName("ObjectId");
        for (vtkIdType c = 0; c < g->GetNumberOfCells(); ++c) ids->InsertNextValue(id);
        auto copy = vtkSmartPointer<vtkUnstructuredGrid>::New();
        copy->DeepCopy(g);
        copy->GetCellData()->AddArray(ids);
        add_block(mb, copy, id == 1 ? "solid" : "fluid");
        ++id;
    }
    vtkNew<vtkExodusIIWriter> w;
    w->SetInputData(mb);
    w->SetFileName(dir.file("two.e").c_str());
    w->WriteAllTimeStepsOff();
    ASSERT_EQ(w->Write(), 1);
    write_legacy(concatenated({solid, fluid}), dir.file("two.vtk"));
    expect_clean(convert("exodus", "vtk_file=two.e\n", 0, 1));
    expect_clean(convert("legacy", "vtk_file=two.vtk\n", 0, 1));
    expect_same_outputs("exodus", "legacy");
}

// ---- time steps ----

// Per-step files of a table format, named by prefix and suffix: the suffix
// picks the reader, every file is its step.
TEST_F(VtkFormatConversion, PerStepFilesOfAFormatConvertLikePerStepLegacyFiles) {
    for (int s = 0; s <= 2; ++s) {
        const std::string n = std::to_string(s);
        test::write_text(dir.file("flow_00000" + n + ".dat"),
                         "VARIABLES = \"X\", \"Y\", \"Z\", \"T\"\nZONE N=4, E=1, F=FEPOINT, ET=TETRAHEDRON\n"
                         "0 0 0 " + n + "\n1 0 0 1\n0 1 0 2\n0 0 1 -" + n + "\n1 2 3 4\n");
        test::write_text(dir.file("flow_00000" + n + ".vtk"),
                         "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n"
                         "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\nPOINT_DATA 4\n"
                         "SCALARS T float 1\nLOOKUP_TABLE default\n" + n + " 1 2 -" + n + "\n");
    }
    expect_clean(convert("tecplot", "vtk_in_prefix=flow_\nvtk_in_suffix=dat\n", 1, 2));
    expect_clean(convert("legacy", "vtk_in_prefix=flow_\nvtk_in_suffix=vtk\n", 1, 2));
    expect_same_outputs("tecplot", "legacy");
}

// Steps 1 and 2 of the case are its time folders 0 and 1, the same as the
// internal mesh VTK's own reader gives at those times written per step as
// XML files, which keep the order of the arrays (the
// per-step series takes its geometry from step 0, the case from step 1).
// The controlDict form names the same case.
TEST_F(VtkFormatConversion, OpenFoamCaseConvertsItsTimeStepsInOrder) {
    write_foam_case(dir.file("cavity"));
    vtkNew<vtkOpenFOAMReader> r;
    r->SetFileName(dir.file("cavity/case.foam").c_str());
    r->SetCreateCellToPoint(0);
    r->SetDecomposePolyhedra(1);
    r->UpdateInformation();
    const double times[] = {0.0, 1.0};
    for (int s = 0; s < 2; ++s) {
        r->UpdateTimeStep(times[s]);
        auto* mb = vtkMultiBlockDataSet::SafeDownCast(r->GetOutputDataObject(0));
        ASSERT_NE(mb, nullptr);
        auto* mesh = vtkUnstructuredGrid::SafeDownCast(mb->GetBlock(0));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetNumberOfCells(), 2);
        write_vtu(mesh, dir.file("flow_00000" + std::to_string(s + 1) + ".vtu"));
        if (s == 0) write_vtu(mesh, dir.file("flow_000000.vtu"));
    }
    expect_clean(convert("foam", "vtk_file=cavity/case.foam\n", 1, 2));
    EXPECT_EQ(log_lines("time steps"), std::vector<std::string>{" time steps: 2, times 0 to 1."});
    EXPECT_EQ(log_lines("DecomposePolyhedra").size(), 1u);
    expect_clean(convert("xml", "vtk_in_prefix=flow_\nvtk_in_suffix=vtu\n", 1, 2));
    expect_same_outputs("foam", "xml");
    expect_clean(convert("dict", "vtk_file=cavity/system/controlDict\n", 1, 2));
    expect_same_outputs("foam", "dict");
}

// A case whose mesh moves (time folder 1 has points of its own): the output
// keeps the first step's geometry and says once that step 2's differs, as
// for per-step files.
TEST_F(VtkFormatConversion, MovingMeshOfAFileWithTimeStepsIsNoticed) {
    write_foam_case(dir.file("cavity"));
    fs::create_directories(dir.file("cavity/1/polyMesh"));
    std::string points = foam_header("vectorField", "points") + "12\n(\n";
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 3; ++i)
                points += "(" + std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(k) +
                          (k == 1 ? ".5" : "") + ")\n";
    test::write_text(dir.file("cavity/1/polyMesh/points"), points + ")\n");
    expect_clean(convert("foam", "vtk_file=cavity/case.foam\n", 1, 2));
    EXPECT_EQ(log_lines("differ from those of step").size(), 1u) << logs.log();
    EXPECT_EQ(log_lines("the coordinates of step 2 differ from those of step 1 (largest difference 0.5)").size(), 1u)
        << logs.log();
}

// Steps whose arrays are other arrays, or the same in another order, than
// those of the step that named the value kinds are refused: filled by
// position they would put one array's values under another's name.
TEST_F(VtkFormatConversion, StepsWithOtherArraysAreRefused) {
    auto grid = [](const std::string& a, const std::string& b) {
        return "# vtk DataFile Version 3.0\nx\nASCII\nDATASET UNSTRUCTURED_GRID\nPOINTS 4 float\n"
               "0 0 0 1 0 0 0 1 0 0 0 1\nCELLS 1 5\n4 0 1 2 3\nCELL_TYPES 1\n10\nPOINT_DATA 4\n"
               "SCALARS " + a + " float 1\nLOOKUP_TABLE default\n1 1 1 1\nSCALARS " + b +
               " float 1\nLOOKUP_TABLE default\n100 100 100 100\n";
    };
    test::write_text(dir.file("a.vtk"), grid("p", "T"));
    test::write_text(dir.file("b.vtk"), grid("T", "p"));
    test::write_text(dir.file("c.vtk"), grid("p", "k"));
    for (const char* second : {"b.vtk", "c.vtk"}) {
        SCOPED_TRACE(second);
        test::write_text(dir.file("s.pvd"), std::string("<VTKFile type=\"Collection\"><Collection>"
                                                        "<DataSet timestep=\"0\" file=\"a.vtk\"/>"
                                                        "<DataSet timestep=\"1\" file=\"") +
                                                second + "\"/></Collection></VTKFile>\n");
        EXPECT_EQ(convert(std::string("pvd_") + second, "vtk_file=s.pvd\n", 1, 2), 1);
        EXPECT_EQ(logs.err().rfind(" the cells or the arrays of " + dir.file(second) + " differ from those of step 1.\n", 0),
                  0u)
            << logs.err();
        std::filesystem::remove(logs.err_path());
    }
    // Named by vtk_arrays, every step's arrays are taken by name.
    expect_clean(convert("named", "vtk_file=s.pvd\nvtk_arrays=p\n", 1, 2));
}

// A file without time steps is the same data for every step asked for.
TEST_F(VtkFormatConversion, StaticFileServesEveryStep) {
    write_three_blocks();
    write_legacy(concatenated({solid, fluid}), dir.file("both.vtk"));
    expect_clean(convert("blocks", "vtk_file=model.vtm\n", 3, 4));
    expect_clean(convert("legacy", "vtk_file=both.vtk\n", 3, 4));
    expect_same_outputs("blocks", "legacy");
}

// ---- failures ----

struct FailureCase {
    const char* name;
    const char* file;     // what vtk_file names
    const char* content;  // written as that file; nullptr: the OpenFOAM case, or the three-block .vtm
    int start, end;
    const char* extra;  // more parameter lines
    const char* error;  // "@" stands for the directory, a trailing "*" for any text
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"collection_of_a_file_with_time_steps", "steps.pvd",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"0\" file=\"cavity/case.foam\"/></Collection>"
     "</VTKFile>\n",
     1, 1, "",
     " @/cavity/case.foam holds 2 time steps; a file of a collection or of one step holds one.\n"},
    {"missing_file", "gone.e", "", 0, 0, "", " can not open @/gone.e (No such file or directory).\n"},
    {"missing_legacy_file", "gone.vtk", "", 0, 0, "", " can not open @/gone.vtk (No such file or directory).\n"},
    {"fluent_hdf5_case", "run.cas.h5", "\x89HDF\r\n", 0, 0, "",
     " @/run.cas.h5 is a Fluent HDF5 case, which this build cannot read.\n"},
    {"exodus_file_that_is_not", "bad.e", "not a netCDF file\n", 0, 0, "",
     " can not read @/bad.e (vtkExodusIIReader: *"},
    {"obj_without_faces", "points.obj", "v 0 0 0\nv 1 0 0\n", 0, 0, "",
     " @/points.obj holds no cells that can be converted.\n"},
    {"step_after_the_last_time", "cavity/case.foam", nullptr, 1, 3, "",
     " step 3 is not in @/cavity/case.foam (2 time steps).\n"},
    {"step_before_the_first_time", "cavity/case.foam", nullptr, 0, 1, "",
     " step 0 is not in @/cavity/case.foam (2 time steps).\n"},
    {"unknown_block", "model.vtm", nullptr, 0, 0, "vtk_blocks=solid,gas\n",
     " block gas is not in @/model.vtm (it has: solid, fluid, wall).\n"},
};

class VtkFormatFailure : public VtkFormatConversion, public ::testing::WithParamInterface<FailureCase> {};

// The run stops with its message before any output file is written.
TEST_P(VtkFormatFailure, EndsWithItsMessage) {
    const FailureCase& c = GetParam();
    if (c.content == nullptr || std::string(c.file) == "steps.pvd") {
        write_foam_case(dir.file("cavity"));
        write_three_blocks();
    }
    if (c.content != nullptr && *c.content != '\0') {
        test::write_text(dir.file(c.file), c.content);
    }
    EXPECT_EQ(convert("run", std::string("vtk_file=") + c.file + "\n" + c.extra, c.start, c.end), 1);
    std::string expected = c.error;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, dir.path());
    const std::string err = logs.err();
    if (!expected.empty() && expected.back() == '*') {
        expected.pop_back();
        EXPECT_EQ(err.substr(0, expected.size()), expected) << err;
    } else {
        EXPECT_EQ(err, expected);
    }
    EXPECT_TRUE(fs::is_empty(out_dir("run")));
}

INSTANTIATE_TEST_SUITE_P(Inputs, VtkFormatFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace ruvo

#endif
