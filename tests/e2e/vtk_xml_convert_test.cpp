// Whole conversions of VTK XML files and .pvd and .series collections written
// by the tests with VTK's own writers: every XML kind and encoding against the
// binary legacy file of the same data set (byte-identical output files), a
// .pvtu of three pieces against its merged .vtu, a .pvd series against the
// same steps as per-step legacy files, a .series file against the .pvd of the
// same files, and the failures a user meets.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataSetWriter.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkRectilinearGrid.h>
#include <vtkSmartPointer.h>
#include <vtkStructuredGrid.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLDataSetWriter.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "input/registry.h"
#include "input/vtk/vtk_input.h"
#include "input/vtk/vtk_memory.h"
#include "model/param.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

namespace fs = std::filesystem;

// ---- data sets ----

// Values on a quarter grid, so that every encoding, ASCII included, carries
// them exactly.
double q(int i) { return 0.25 * i; }

// A point array of c components (float) and a cell array of c6 components
// (double), filled from the index so that every tuple differs.
void add_arrays(vtkDataSet* ds, int point_components, int cell_components) {
    // The loops below run over the point and cell counts of ds, so the points and cells (or the
    // dimensions) must be set before this call; otherwise the arrays come out short or empty.
    vtkNew<vtkFloatArray> s;
    s->SetName("temperature");
    s->SetNumberOfComponents(1);
    vtkNew<vtkFloatArray> v;
    v->SetName("velocity");
    v->SetNumberOfComponents(point_components);
    for (vtkIdType p = 0; p < ds->GetNumberOfPoints(); ++p) {
        // The values repeat every 17 points and run from -1.25 to 2.75: point 0 gives (0 - 5) *
        // 0.25 = -1.25, and point 6 gives 18 % 17 = 1, so (1 - 5) * 0.25 = -1.
        s->InsertNextValue(static_cast<float>(q(static_cast<int>(p * 3 % 17) - 5)));
        // Values are appended flat, so the components of one point must follow each other before
        // the next point begins; the component count set above cuts the run into tuples.
        for (int k = 0; k < point_components; ++k) v->InsertNextValue(static_cast<float>(q(static_cast<int>(p + k))));
    }
    ds->GetPointData()->AddArray(s);
    ds->GetPointData()->AddArray(v);
    vtkNew<vtkDoubleArray> stress;
    stress->SetName("stress");
    stress->SetNumberOfComponents(cell_components);
    vtkNew<vtkIntArray> material;
    material->SetName("material");
    for (vtkIdType c = 0; c < ds->GetNumberOfCells(); ++c) {
        // Wraps at 23, which keeps the values within 0 to 5.5. Cell 3, component 2 gives (21 + 2)
        // % 23 = 0.
        for (int k = 0; k < cell_components; ++k) stress->InsertNextValue(q(static_cast<int>(c * 7 + k) % 23));
        material->InsertNextValue(static_cast<int>(c % 3));
    }
    ds->GetCellData()->AddArray(stress);
    ds->GetCellData()->AddArray(material);
}

// Points go in with x running fastest, then y, then z, so point (i, j, k) has the id i + nx * (j +
// ny * k). The grid builders work out their cell corners from this order, and the structured grid
// relies on it too. Coordinates are x = i + shift, y = 0.5 * j plus 0.25 for odd i, and z = 0.75 *
// k; the zigzag in y keeps the cells from being plain boxes.
vtkSmartPointer<vtkPoints> lattice(int nx, int ny, int nz, double shift) {
    auto pts = vtkSmartPointer<vtkPoints>::New();
    pts->SetDataTypeToFloat();
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) pts->InsertNextPoint(q(4 * i) + shift, q(2 * j + i % 2), q(3 * k));
    return pts;
}

// Hexahedra, wedges, tetrahedra, a pyramid, quadrilaterals and triangles over
// one lattice of 2 x 2 point columns.
vtkSmartPointer<vtkUnstructuredGrid> mixed_grid() {
    // Nine columns of four points leave eight boxes between them, numbered 0 to 7 by their lower
    // i. The loops below fill them, and the cells use just these 36 points.
    const int nx = 9;
    auto g = vtkSmartPointer<vtkUnstructuredGrid>::New();
    g->SetPoints(lattice(nx, 2, 2, 0.0));
    // The inverse of the order in lattice() for ny = 2; changing the lattice's y count means
    // changing the factor 2 here.
    auto id = [&](int i, int j, int k) -> vtkIdType { return i + nx * (j + 2 * k); };
    // The eight corners of box i in VTK's hexahedron order: around the lower face, then around the
    // upper face in the same sense. Box 0 gives 0, 1, 10, 9, 18, 19, 28, 27.
    auto corners = [&](int i) {
        return std::vector<vtkIdType>{id(i, 0, 0),     id(i + 1, 0, 0), id(i + 1, 1, 0), id(i, 1, 0),
                                      id(i, 0, 1),     id(i + 1, 0, 1), id(i + 1, 1, 1), id(i, 1, 1)};
    };
    auto add = [&](int type, std::vector<vtkIdType> p) {
        g->InsertNextCell(type, static_cast<vtkIdType>(p.size()), p.data());
    };
    for (int i = 0; i < 3; ++i) add(VTK_HEXAHEDRON, corners(i));
    for (int i = 3; i < 5; ++i) {
        const auto c = corners(i);
        // The two wedges cut the box along the diagonal from c[0] to c[2] and share the face c[0],
        // c[2], c[6], c[4].
        add(VTK_WEDGE, {c[0], c[1], c[2], c[4], c[5], c[6]});
        add(VTK_WEDGE, {c[0], c[2], c[3], c[4], c[6], c[7]});
    }
    for (int i = 5; i < 7; ++i) {
        const auto c = corners(i);
        add(VTK_TETRA, {c[0], c[1], c[3], c[4]});
        add(VTK_TETRA, {c[1], c[2], c[3], c[6]});
    }
    // This hexahedron comes after the wedges and tetrahedra, so the hexahedra are not one unbroken
    // run of cell ids: they are cells 0 to 2 and 11. Grouping by type has to pick cells and their
    // values from separate places.
    add(VTK_HEXAHEDRON, corners(7));
    const auto c = corners(7);
    // The pyramid, quadrilateral and triangle reuse the corners of box 7, which the hexahedron
    // already fills, so they add cell types without adding points. The grid ends with 15 cells.
    add(VTK_PYRAMID, {c[0], c[1], c[2], c[3], c[4]});
    add(VTK_QUAD, {c[4], c[5], c[6], c[7]});
    add(VTK_TRIANGLE, {c[0], c[1], c[5]});
    // Runs last because the cell arrays get one tuple for each cell inserted so far.
    add_arrays(g, 3, 6);
    return g;
}

vtkSmartPointer<vtkPolyData> surface() {
    auto p = vtkSmartPointer<vtkPolyData>::New();
    p->SetPoints(lattice(5, 3, 1, 2.0));
    vtkNew<vtkCellArray> polys;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            // Corners of the square at column i, row j, in rows of five points. For i = 1, j = 0
            // they are 1, 2, 7, 6.
            const vtkIdType a = i + 5 * j, b = a + 1, c = a + 6, d = a + 5;
            // A checkerboard: even squares stay quadrilaterals and odd ones are cut along a-c,
            // which gives 4 quadrilaterals and 8 triangles with the two types interleaved in cell
            // order.
            if ((i + j) % 2 == 0) {
                const vtkIdType quad[4] = {a, b, c, d};
                polys->InsertNextCell(4, quad);
            } else {
                const vtkIdType t1[3] = {a, b, c}, t2[3] = {a, c, d};
                polys->InsertNextCell(3, t1);
                polys->InsertNextCell(3, t2);
            }
        }
    p->SetPolys(polys);
    add_arrays(p, 3, 1);
    return p;
}

vtkSmartPointer<vtkStructuredGrid> curved_grid() {
    auto g = vtkSmartPointer<vtkStructuredGrid>::New();
    // The dimensions must multiply to the number of lattice points, here 4 * 3 * 3 = 36, and stand
    // in the same order as the lattice arguments. They give 3 * 2 * 2 = 12 cells.
    g->SetDimensions(4, 3, 3);
    g->SetPoints(lattice(4, 3, 3, -1.0));
    add_arrays(g, 3, 6);
    return g;
}

vtkSmartPointer<vtkRectilinearGrid> rectilinear_grid() {
    auto g = vtkSmartPointer<vtkRectilinearGrid>::New();
    // Each axis below must hold as many coordinates as its dimension: 5, 3 and 4. That makes 60
    // points and 24 cells. The uneven steps would show up if the axes were read as evenly spaced.
    g->SetDimensions(5, 3, 4);
    auto axis = [](std::vector<double> v) {
        auto a = vtkSmartPointer<vtkFloatArray>::New();
        for (double x : v) a->InsertNextValue(static_cast<float>(x));
        return a;
    };
    g->SetXCoordinates(axis({0, 0.5, 1.5, 3.5, 7.5}));
    g->SetYCoordinates(axis({-1, 0, 0.25}));
    g->SetZCoordinates(axis({10, 11, 13, 17}));
    add_arrays(g, 1, 3);
    return g;
}

vtkSmartPointer<vtkImageData> image(int nz) {
    auto im = vtkSmartPointer<vtkImageData>::New();
    // With nz = 3 the image has 5 * 3 * 2 = 30 volume cells; with nz = 1 it is a flat sheet of 15
    // cells, which tests the two-dimensional path with the same arrays.
    im->SetDimensions(6, 4, nz);
    im->SetOrigin(1.0, -2.0, 0.5);
    im->SetSpacing(0.5, 0.25, 2.0);
    add_arrays(im, 3, 1);
    return im;
}

// ---- writing ----

struct Encoding {
    const char* name;
    int mode;  // vtkXMLWriter::Ascii, Binary or Appended
    // Takes effect in Appended mode alone, where it chooses base64 or raw bytes for the appended
    // section.
    bool encode_appended;
    int compressor;  // vtkXMLWriter::NONE, ZLIB, LZ4
    // Width of the integers that give the block sizes ahead of binary data; ASCII data has no such
    // header.
    int header;      // vtkXMLWriter::UInt32 or UInt64
};

// The encoding for tests that are not about encodings: it is the default of write_xml and also one
// entry of kEncodings.
const Encoding kBase64 = {"base64", vtkXMLWriter::Binary, true, vtkXMLWriter::NONE, vtkXMLWriter::UInt32};

// The writer is chosen from the type of ds and not from the path, so the caller must give the
// matching extension. ASSERT_EQ needs a function that returns void, and on failure it leaves this
// helper but not the test that called it.
void write_xml(vtkDataSet* ds, const std::string& path, const Encoding& e = kBase64) {
    vtkNew<vtkXMLDataSetWriter> w;
    w->SetInputData(ds);
    w->SetFileName(path.c_str());
    w->SetDataMode(e.mode);
    w->SetEncodeAppendedData(e.encode_appended);
    w->SetCompressorType(e.compressor);
    w->SetHeaderType(e.header);
    ASSERT_EQ(w->Write(), 1) << path;
}

void write_legacy(vtkDataSet* ds, const std::string& path) {
    vtkNew<vtkDataSetWriter> w;
    w->SetInputData(ds);
    w->SetFileName(path.c_str());
    // Binary keeps the values bit for bit, so the reference run does not depend on how many digits
    // a text file prints.
    w->SetFileTypeToBinary();
    ASSERT_EQ(w->Write(), 1) << path;
}

// ---- running ----

class VtkXmlConversion : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping returns from SetUp, and the test body does not run. The check is needed at run
        // time because the tests being built with VTK does not by itself say that the program was.
        if (!vtk_input_available()) GTEST_SKIP() << "built without VTK";
        // The writers below would otherwise start worker threads before the
        // converter forks its trial reads.
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
    }
    // Runs the program with the input lines into out/<name>; the status.
    int convert(const std::string& name, const std::string& input_lines, int start = 0, int end = 0) {
        const std::string out = out_dir(name);
        // Made before the run so that a failing run still leaves a folder that can be checked for
        // being empty. The parameter file lies outside it and does not count as output.
        fs::create_directories(out);
        const std::string param = dir.file(name + ".param");
        // input_lines is joined directly to the next key, so it must end with a newline. The
        // output prefix is the same for each run, so the file names of two runs can be compared.
        test::write_text(param, input_lines + "in_dir=" + dir.path() + "\nout_dir=" + out + "\nout_prefix=run\n" +
                                    "start_step=" + std::to_string(start) + "\nend_step=" + std::to_string(end) +
                                    "\nn_layer=1\n");
        // A new State for each call, so the second run of a test inherits nothing from the first.
        State st;
        std::string prog = "ruvo_filter";
        char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
        ::testing::internal::CaptureStderr();
        // Standard error is captured to keep the test output quiet and its text is dropped. The
        // capture must be ended after the run, since gtest allows one stderr capture at a time and
        // a test may convert twice.
        const int rc = ruvo_main(st, 2, argv);
        ::testing::internal::GetCapturedStderr();
        return rc;
    }
    std::string out_dir(const std::string& name) const { return dir.path() + "/out_" + name; }

    // Every output file of the two runs, name by name and byte by byte.
    void expect_same_outputs(const std::string& a, const std::string& b) {
        // Keyed by file name because a directory is listed in no fixed order; the sorted maps make
        // the name lists below comparable.
        std::map<std::string, std::string> fa, fb;
        for (const auto& e : fs::directory_iterator(out_dir(a)))
            fa[e.path().filename().string()] = test::read_text(e.path().string());
        for (const auto& e : fs::directory_iterator(out_dir(b)))
            fb[e.path().filename().string()] = test::read_text(e.path().string());
        // Two runs that both wrote nothing would otherwise count as equal.
        ASSERT_FALSE(fa.empty()) << a << " wrote nothing";
        std::vector<std::string> na, nb;
        for (const auto& [n, _] : fa) na.push_back(n);
        for (const auto& [n, _] : fb) nb.push_back(n);
        // Stops here if the names differ, so the lookup fb[n] below finds an existing entry and
        // does not insert an empty one.
        ASSERT_EQ(na, nb);
        // Compares inside EXPECT_TRUE so that a mismatch reports the file name and not the binary
        // contents of both files.
        for (const auto& [n, bytes] : fa) EXPECT_TRUE(bytes == fb[n]) << n << " differs between " << a << " and " << b;
    }
    // A run that converted: status 0 and no error file.
    void expect_clean(int rc) {
        EXPECT_EQ(rc, 0);
        EXPECT_FALSE(test::file_exists(logs.err_path())) << logs.err();
    }

    test::LogCapture logs;
    test::TempDir dir;
};

// ---- every kind and encoding against the legacy file ----

struct KindCase {
    // Becomes part of the gtest name, so it may hold only letters, digits and underscores, and
    // must differ from the other names in the table.
    const char* name;
    const char* extension;
    vtkSmartPointer<vtkDataSet> (*make)();
};

// make is a plain function pointer, so these lambdas must capture nothing. Each call builds a new
// data set.
const KindCase kKinds[] = {
    {"unstructured", "vtu", [] { return vtkSmartPointer<vtkDataSet>(mixed_grid()); }},
    {"polydata", "vtp", [] { return vtkSmartPointer<vtkDataSet>(surface()); }},
    {"structured", "vts", [] { return vtkSmartPointer<vtkDataSet>(curved_grid()); }},
    {"rectilinear", "vtr", [] { return vtkSmartPointer<vtkDataSet>(rectilinear_grid()); }},
    {"image", "vti", [] { return vtkSmartPointer<vtkDataSet>(image(3)); }},
    {"flat_image", "vti", [] { return vtkSmartPointer<vtkDataSet>(image(1)); }},
};

// Crossed with kKinds this gives 6 * 6 = 36 tests; a new entry in either table is picked up
// without further changes.
const Encoding kEncodings[] = {
    {"ascii", vtkXMLWriter::Ascii, false, vtkXMLWriter::NONE, vtkXMLWriter::UInt32},
    kBase64,
    {"base64_zlib", vtkXMLWriter::Binary, true, vtkXMLWriter::ZLIB, vtkXMLWriter::UInt32},
    {"appended_raw", vtkXMLWriter::Appended, false, vtkXMLWriter::NONE, vtkXMLWriter::UInt32},
    {"appended_raw_lz4_uint64", vtkXMLWriter::Appended, false, vtkXMLWriter::LZ4, vtkXMLWriter::UInt64},
    {"appended_base64_zlib_uint64", vtkXMLWriter::Appended, true, vtkXMLWriter::ZLIB, vtkXMLWriter::UInt64},
};

struct KindEncoding {
    // Points into the tables above, which live as long as the program; a pointer to a temporary
    // would dangle by the time the test runs.
    const KindCase* kind;
    const Encoding* encoding;
};

// gtest finds this by the argument's namespace and uses it in failure messages; without it the two
// pointers would be printed as raw bytes.
void PrintTo(const KindEncoding& c, std::ostream* os) { *os << c.kind->name << " as " << c.encoding->name; }

std::vector<KindEncoding> kind_encodings() {
    std::vector<KindEncoding> v;
    for (const KindCase& k : kKinds)
        for (const Encoding& e : kEncodings) v.push_back({&k, &e});
    return v;
}

class VtkXmlKind : public VtkXmlConversion, public ::testing::WithParamInterface<KindEncoding> {};

TEST_P(VtkXmlKind, ConvertsLikeTheLegacyFileOfTheSameDataSet) {
    const KindEncoding& c = GetParam();
    // One object is written to both files, so a difference in the output can come only from the
    // file format or its reading.
    const auto ds = c.kind->make();
    write_legacy(ds, dir.file("data.vtk"));
    const std::string xml = std::string("data.") + c.kind->extension;
    write_xml(ds, dir.file(xml), *c.encoding);
    expect_clean(convert("legacy", "vtk_file=data.vtk\n"));
    expect_clean(convert("xml", "vtk_file=" + xml + "\n"));
    expect_same_outputs("legacy", "xml");
}

INSTANTIATE_TEST_SUITE_P(EveryKind, VtkXmlKind, ::testing::ValuesIn(kind_encodings()),
                         [](const ::testing::TestParamInfo<KindEncoding>& i) {
                             // Yields names such as polydata_base64_zlib, which must be unique
                             // within the suite.
                             return std::string(i.param.kind->name) + "_" + i.param.encoding->name;
                         });

// ---- parallel files ----

// Cells [first, last) of the grid with the points they use, in order of
// first use, and the point and cell arrays of those points and cells.
vtkSmartPointer<vtkUnstructuredGrid> piece(vtkUnstructuredGrid* g, vtkIdType first, vtkIdType last) {
    auto p = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    // local maps a point id of the grid to its id in the piece; used is the reverse, listing grid
    // ids by piece id.
    std::map<vtkIdType, vtkIdType> local;
    std::vector<vtkIdType> used;
    // CopyAllocate creates arrays of the same names and types in the piece and must come before
    // the first CopyData.
    p->GetPointData()->CopyAllocate(g->GetPointData());
    p->GetCellData()->CopyAllocate(g->GetCellData());
    for (vtkIdType c = first; c < last; ++c) {
        vtkIdType n = 0;
        const vtkIdType* ids = nullptr;
        g->GetCellPoints(c, n, ids);
        std::vector<vtkIdType> mine;
        for (vtkIdType k = 0; k < n; ++k) {
            // emplace leaves an existing entry alone, so a point keeps the id of its first use.
            // For cells 4 to 8 the first wedge has points 3, 13, 12, 21, 31, 30, which become 0 to
            // 5; cell 6 meets 13 again and gets 1.
            auto [it, fresh] = local.emplace(ids[k], static_cast<vtkIdType>(used.size()));
            if (fresh) used.push_back(ids[k]);
            mine.push_back(it->second);
        }
        // The inner call adds the cell and returns its new id, which is where the cell values of c
        // are then copied.
        p->GetCellData()->CopyData(g->GetCellData(), c, p->InsertNextCell(g->GetCellType(c), n, mine.data()));
    }
    // Points are added in the order of used, so their new ids equal those already written into the
    // cells.
    for (vtkIdType id : used) p->GetPointData()->CopyData(g->GetPointData(), id, pts->InsertNextPoint(g->GetPoint(id)));
    p->SetPoints(pts);
    return p;
}

// The pieces one after the other in one grid: what a parallel file holds.
vtkSmartPointer<vtkUnstructuredGrid> merged(const std::vector<vtkSmartPointer<vtkUnstructuredGrid>>& pieces) {
    auto m = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> pts;
    pts->SetDataTypeToFloat();
    // The arrays are modelled on the first piece, so the list must not be empty and the other
    // pieces must carry the same arrays.
    m->GetPointData()->CopyAllocate(pieces[0]->GetPointData());
    m->GetCellData()->CopyAllocate(pieces[0]->GetCellData());
    for (const auto& p : pieces) {
        // Taken before this piece's points are added. The first piece has 20 points, so point 1 of
        // the second becomes 21. Border points are repeated for each piece and not joined.
        const vtkIdType base = pts->GetNumberOfPoints();
        for (vtkIdType i = 0; i < p->GetNumberOfPoints(); ++i)
            m->GetPointData()->CopyData(p->GetPointData(), i, pts->InsertNextPoint(p->GetPoint(i)));
        for (vtkIdType c = 0; c < p->GetNumberOfCells(); ++c) {
            vtkIdType n = 0;
            const vtkIdType* ids = nullptr;
            p->GetCellPoints(c, n, ids);
            // A copy, because ids points to read-only storage of the piece.
            std::vector<vtkIdType> shifted(ids, ids + n);
            for (vtkIdType& id : shifted) id += base;
            m->GetCellData()->CopyData(p->GetCellData(), c, m->InsertNextCell(p->GetCellType(c), n, shifted.data()));
        }
    }
    m->SetPoints(pts);
    return m;
}

std::string xml_type(vtkAbstractArray* a) {
    switch (a->GetDataType()) {
        case VTK_FLOAT:
            return "Float32";
        case VTK_DOUBLE:
            return "Float64";
        // Stands for the int array of add_arrays; an array of another type would need its own
        // case, or it would be declared wrongly.
        default:
            return "Int32";
    }
}

// The .pvtu that names the piece files, with the declarations of the pieces'
// arrays; the pieces stand in a sub-folder as real parallel runs put them.
std::string pvtu_text(vtkUnstructuredGrid* g, const std::vector<std::string>& sources) {
    auto declare = [](vtkFieldData* fd) {
        std::string s;
        for (int i = 0; i < fd->GetNumberOfArrays(); ++i) {
            vtkAbstractArray* a = fd->GetAbstractArray(i);
            // Type, name and component count must agree with the arrays in the piece files. They
            // are taken from the whole grid, whose arrays the pieces copy.
            s += "      <PDataArray type=\"" + xml_type(a) + "\" Name=\"" + a->GetName() +
                 "\" NumberOfComponents=\"" + std::to_string(a->GetNumberOfComponents()) + "\"/>\n";
        }
        return s;
    };
    std::string t = "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\" "
                    "byte_order=\"LittleEndian\">\n  <PUnstructuredGrid GhostLevel=\"0\">\n";
    t += "    <PPointData>\n" + declare(g->GetPointData()) + "    </PPointData>\n";
    t += "    <PCellData>\n" + declare(g->GetCellData()) + "    </PCellData>\n";
    t += "    <PPoints>\n      <PDataArray type=\"Float32\" NumberOfComponents=\"3\"/>\n    </PPoints>\n";
    // The order of the sources sets the order of points and cells in the whole, so it must match
    // the order given to merged().
    for (const std::string& s : sources) t += "    <Piece Source=\"" + s + "\"/>\n";
    return t + "  </PUnstructuredGrid>\n</VTKFile>\n";
}

// Three pieces sharing the points on their borders: one data set of all
// their points and cells, the same as the merged .vtu.
TEST_F(VtkXmlConversion, ParallelFileOfThreePiecesConvertsLikeItsMergedFile) {
    const auto g = mixed_grid();
    const vtkIdType n = g->GetNumberOfCells();
    // Splits the 15 cells into 4, 5 and 6. The first cut falls between the two wedges of box 3,
    // and hexahedra, wedges and tetrahedra each occur in more than one piece.
    const std::vector<vtkSmartPointer<vtkUnstructuredGrid>> pieces = {piece(g, 0, 4), piece(g, 4, 9),
                                                                       piece(g, 9, n)};
    fs::create_directories(dir.file("run"));
    std::vector<std::string> sources;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The same relative path goes into the .pvtu and, below the test folder, to the writer, so
        // the two cannot drift apart.
        sources.push_back("run/p" + std::to_string(i) + ".vtu");
        write_xml(pieces[i], dir.file(sources.back()));
    }
    test::write_text(dir.file("whole.pvtu"), pvtu_text(g, sources));
    // The reference is merged(pieces) and not g, because g holds each border point once and its
    // output would differ in points and numbering.
    write_xml(merged(pieces), dir.file("merged.vtu"));
    expect_clean(convert("merged", "vtk_file=merged.vtu\n"));
    expect_clean(convert("parallel", "vtk_file=whole.pvtu\n"));
    expect_same_outputs("merged", "parallel");
}

// ---- collections ----

// The grid of step s: the mesh of every step, values that move with s.
vtkSmartPointer<vtkUnstructuredGrid> step_grid(int s) {
    auto g = mixed_grid();
    vtkDataArray* t = g->GetPointData()->GetArray("temperature");
    // Step 1 moves the range of -1.25 to 2.75 up to 8.75 to 12.75. The ranges of different steps
    // do not overlap, so a swapped step changes the output.
    for (vtkIdType p = 0; p < t->GetNumberOfTuples(); ++p) t->SetTuple1(p, t->GetTuple1(p) + 10.0 * s);
    vtkDataArray* m = g->GetCellData()->GetArray("stress");
    // Only component 0 changes, to -0.25 * s in each cell; this makes the cell data differ by step
    // as well.
    for (vtkIdType c = 0; c < m->GetNumberOfTuples(); ++c) m->SetComponent(c, 0, -q(s));
    return g;
}

std::string pvd_text(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string t = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VTKFile type=\"Collection\" version=\"0.1\">\n"
                    "  <Collection>\n";
    for (const auto& [time, file] : entries)
        t += "    <DataSet timestep=\"" + time + "\" group=\"\" part=\"0\" file=\"" + file + "\"/>\n";
    return t + "  </Collection>\n</VTKFile>\n";
}

// The collection lists its data sets out of time order, in a sub-folder and
// with exponent time stamps; steps 1 to 3 are its data sets by time, the same
// as legacy files named per step (the legacy series takes its unstructured
// geometry from step 0, the collection from its first step).
TEST_F(VtkXmlConversion, CollectionConvertsItsDataSetsInTimeOrder) {
    fs::create_directories(dir.file("series"));
    for (int s = 1; s <= 3; ++s) {
        write_xml(step_grid(s), dir.file("series/t" + std::to_string(s) + ".vtu"));
        write_legacy(step_grid(s), dir.file("flow_00000" + std::to_string(s) + ".vtk"));
    }
    // Holds the mesh that the legacy run reads for its geometry; the run starts at step 1, so its
    // values are not a step of the output.
    write_legacy(step_grid(1), dir.file("flow_000000.vtk"));
    // By number the times give t1, t2, t3. Sorted as text they would give t2, t3, t1, and in
    // listed order t3, t1, t2, so either mistake shows in the comparison.
    test::write_text(dir.file("series.pvd"), pvd_text({{"2.0e+00", "series/t3.vtu"},
                                                       {"5.0e-01", "series/t1.vtu"},
                                                       {"1.5", "series/t2.vtu"}}));
    expect_clean(convert("legacy", "vtk_in_prefix=flow_\nvtk_in_suffix=vtk\n", 1, 3));
    expect_clean(convert("pvd", "vtk_file=series.pvd\n", 1, 3));
    expect_same_outputs("legacy", "pvd");
}

// Data sets handed over in memory (the form the Python module uses) convert
// as the same data sets written as per-step .vtu files; a step that can not
// be made is reported under its name and nothing of the set is published.
TEST_F(VtkXmlConversion, DataSetsInMemoryConvertAsTheirFiles) {
    for (int s = 0; s <= 2; ++s) write_xml(step_grid(s), dir.file("flow_00000" + std::to_string(s) + ".vtu"));
    expect_clean(convert("files", "vtk_in_prefix=flow_\nvtk_in_suffix=vtu\n", 1, 2));
    auto in_memory = [&](const std::string& name, int failing_step) {
        fs::create_directories(out_dir(name));
        State st;
        const std::vector<std::string> lines = {"out_dir=" + out_dir(name), "out_prefix=run", "start_step=1",
                                                "end_step=2", "n_layer=1"};
        EXPECT_EQ(read_filter_lines(st, lines), 0);
        st.Fparam.input_format = kVtkMemoryFormat;
        auto steps = std::make_shared<VtkMemorySteps>();
        steps->count = 3;
        steps->make = [failing_step](int32_t s, std::string& error) -> vtkSmartPointer<vtkDataSet> {
            if (s == failing_step) {
                error = "gone";
                return nullptr;
            }
            return step_grid(s);
        };
        st.m_memory_input = steps;
        ::testing::internal::CaptureStderr();
        const int rc = convert_record(st, "mesh", nullptr);
        ::testing::internal::GetCapturedStderr();
        vtk_forget_memory_input();
        return rc;
    };
    expect_clean(in_memory("memory", -1));
    expect_same_outputs("files", "memory");
    EXPECT_EQ(in_memory("failing", 2), 1);
    EXPECT_NE(logs.err().find("can not read mesh step 2 (gone)."), std::string::npos) << logs.err();
    for (const auto& e : fs::directory_iterator(out_dir("failing")))
        EXPECT_NE(e.path().extension(), ".svi") << e.path();
}

std::string series_text(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string t = "{\n  \"file-series-version\" : \"1.0\",\n  \"files\" : [";
    for (std::size_t i = 0; i < entries.size(); ++i)
        t += std::string(i ? "," : "") + "\n    { \"name\" : \"" + entries[i].second + "\", \"time\" : " +
             entries[i].first + " }";
    return t + "\n  ]\n}\n";
}

// Data sets of step s for the series: the mesh of every step, values that
// move with s.
vtkSmartPointer<vtkDataSet> series_step(bool poly, int s) {
    if (!poly) return step_grid(s);
    auto p = surface();
    vtkDataArray* t = p->GetPointData()->GetArray("temperature");
    for (vtkIdType i = 0; i < t->GetNumberOfTuples(); ++i) t->SetTuple1(i, t->GetTuple1(i) - 4.0 * s);
    return p;
}

// A .series file in a folder of its own lists the data sets out of time
// order, relative to that folder and one by its absolute path; it converts
// like the .pvd collection of the same files.
TEST_F(VtkXmlConversion, SeriesConvertsLikeTheCollectionOfTheSameFiles) {
    for (const bool poly : {false, true}) {
        SCOPED_TRACE(poly ? "vtp" : "vtu");
        const std::string ext = poly ? ".vtp" : ".vtu";
        const std::string tag = poly ? "poly" : "grid";
        fs::create_directories(dir.file(tag + "/data"));
        fs::create_directories(dir.file(tag + "/meta"));
        for (int s = 1; s <= 3; ++s)
            write_xml(series_step(poly, s), dir.file(tag + "/data/t" + std::to_string(s) + ext));
        test::write_text(dir.file(tag + "/c.pvd"),
                         pvd_text({{"3", "data/t3" + ext}, {"-1.5", "data/t1" + ext}, {"0.25", "data/t2" + ext}}));
        test::write_text(dir.file(tag + "/meta/run" + ext + ".series"),
                         series_text({{"3e0", "../data/t3" + ext},
                                      {"-1.5", dir.file(tag + "/data/t1" + ext)},
                                      {"0.25", "../data/t2" + ext}}));
        expect_clean(convert(tag + "_pvd", "vtk_file=" + tag + "/c.pvd\n", 1, 3));
        expect_clean(convert(tag + "_series", "vtk_file=" + tag + "/meta/run" + ext + ".series\n", 1, 3));
        expect_same_outputs(tag + "_pvd", tag + "_series");
    }
}

// A structured series of per-step XML files named by prefix and suffix
// converts like the same steps as legacy files.
TEST_F(VtkXmlConversion, PerStepXmlFilesConvertLikePerStepLegacyFiles) {
    for (int s = 1; s <= 2; ++s) {
        auto g = curved_grid();
        // Point 0 gets 100 in step 1 and 200 in step 2, far above the other temperatures (at most
        // 2.75), so each step has its own maximum.
        g->GetPointData()->GetArray("temperature")->SetTuple1(0, 100.0 * s);
        write_xml(g, dir.file("flow_00000" + std::to_string(s) + ".vts"));
        write_legacy(g, dir.file("flow_00000" + std::to_string(s) + ".vtk"));
    }
    expect_clean(convert("legacy", "vtk_in_prefix=flow_\nvtk_in_suffix=vtk\n", 1, 2));
    expect_clean(convert("xml", "vtk_in_prefix=flow_\nvtk_in_suffix=vts\n", 1, 2));
    expect_same_outputs("legacy", "xml");
}

// ---- failures ----

struct FailureCase {
    const char* name;
    const char* file;     // what vtk_file names
    const char* content;  // written as that file; nullptr: a valid .vtu series is written instead
    int start, end;
    const char* error;  // the error file; "@" stands for the directory, a trailing "*" for any text
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

const FailureCase kFailures[] = {
    {"step_before_the_collection", "s.pvd", nullptr, 0, 2, " step 0 is not in @/s.pvd (2 data sets).\n"},
    {"step_after_the_collection", "s.pvd", nullptr, 1, 3, " step 3 is not in @/s.pvd (2 data sets).\n"},
    {"collection_that_is_not_xml", "s.pvd", "not xml at all\n", 1, 1, " can not read @/s.pvd (*"},
    {"collection_of_another_type", "s.pvd",
     "<VTKFile type=\"UnstructuredGrid\"><Collection/></VTKFile>\n", 1, 1,
     " can not read @/s.pvd (not a VTK collection file).\n"},
    {"entry_without_timestep", "s.pvd",
     "<VTKFile type=\"Collection\"><Collection><DataSet file=\"a.vtu\"/></Collection></VTKFile>\n", 1, 1,
     " data set 1 of @/s.pvd has no file or no numeric timestep.\n"},
    {"entry_with_text_timestep", "s.pvd",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"1 s\" file=\"a.vtu\"/></Collection>"
     "</VTKFile>\n",
     1, 1, " data set 1 of @/s.pvd has no file or no numeric timestep.\n"},
    {"several_parts_per_step", "s.pvd",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"0\" part=\"0\" file=\"a.vtu\"/>"
     "<DataSet timestep=\"0\" part=\"1\" file=\"b.vtu\"/></Collection></VTKFile>\n",
     1, 1, " @/s.pvd holds several parts per time step, which is not converted.\n"},
    {"collection_entry_missing", "s.pvd",
     "<VTKFile type=\"Collection\"><Collection><DataSet timestep=\"0\" file=\"gone.vtu\"/></Collection>"
     "</VTKFile>\n",
     1, 1, " can not open @/gone.vtu (No such file or directory).\n"},
    {"step_after_the_series", "s.series", nullptr, 2, 3, " step 3 is not in @/s.series (2 data sets).\n"},
    {"series_that_is_not_json", "s.series", "<VTKFile type=\"Collection\"/>\n", 1, 1,
     " can not read @/s.series (expected a JSON object but found '<' at line 1, column 1).\n"},
    {"series_without_files", "s.series", "{\"file-series-version\": \"1.0\"}", 1, 1,
     " can not read @/s.series (no \"files\" list).\n"},
    {"series_entry_with_text_time", "s.series",
     "{\"file-series-version\": \"1.0\", \"files\": [{\"name\": \"a.vtu\", \"time\": 0},\n"
     "  {\"name\": \"b.vtu\", \"time\": \"1\"}]}",
     1, 1, " data set 2 of @/s.series has no file or no numeric time.\n"},
    {"series_entry_missing", "s.series",
     "{\"file-series-version\": \"1.0\", \"files\": [{\"name\": \"gone.vtu\", \"time\": 0}]}", 1, 1,
     " can not open @/gone.vtu (No such file or directory).\n"},
    {"text_named_vtu", "bad.vtu", "# vtk DataFile Version 3.0\n", 0, 0, " Dataset type of ( @/bad.vtu) is unknown \n"},
    {"multiblock_named_vtu", "blocks.vtu",
     "<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\"><vtkMultiBlockDataSet/></VTKFile>\n", 0, 0,
     " Dataset type of ( @/blocks.vtu) is unknown \n"},
    {"truncated_unstructured_grid", "cut.vtu",
     "<VTKFile type=\"UnstructuredGrid\" version=\"0.1\"><UnstructuredGrid><Piece NumberOfPoints=\"4\" "
     "NumberOfCells=\"1\"><Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">0 0 0 1"
     "</DataArray></Points>",
     0, 0, " can not read @/cut.vtu (*"},
    {"parallel_file_without_its_piece", "p.pvtu",
     "<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\"><PUnstructuredGrid GhostLevel=\"0\"><PPoints>"
     "<PDataArray type=\"Float32\" NumberOfComponents=\"3\"/></PPoints><Piece Source=\"gone.vtu\"/>"
     "</PUnstructuredGrid></VTKFile>\n",
     0, 0, " can not read @/p.pvtu (*"},
};

class VtkXmlFailure : public VtkXmlConversion, public ::testing::WithParamInterface<FailureCase> {};

// The run stops with its record before any output file is written.
TEST_P(VtkXmlFailure, EndsWithItsMessage) {
    const FailureCase& c = GetParam();
    if (c.content != nullptr) {
        test::write_text(dir.file(c.file), c.content);
    } else {
        write_xml(step_grid(1), dir.file("a.vtu"));
        write_xml(step_grid(2), dir.file("b.vtu"));
        const bool series = std::string(c.file).ends_with(".series");
        test::write_text(dir.file(c.file), series ? series_text({{"1", "b.vtu"}, {"0", "a.vtu"}})
                                                  : pvd_text({{"0", "a.vtu"}, {"1", "b.vtu"}}));
    }
    EXPECT_EQ(convert("run", std::string("vtk_file=") + c.file + "\n", c.start, c.end), 1);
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

INSTANTIATE_TEST_SUITE_P(Inputs, VtkXmlFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

// Triangle strips of an XML polygon file end the run with the cell type
// message of the legacy path when their group is reached.
TEST_F(VtkXmlConversion, TriangleStripOfAnXmlFileEndsWithTheCellTypeMessage) {
    auto p = surface();
    vtkNew<vtkCellArray> strips;
    const vtkIdType strip[4] = {0, 1, 5, 6};
    strips->InsertNextCell(4, strip);
    p->SetStrips(strips);
    p->GetCellData()->Initialize();
    write_xml(p, dir.file("s.vtp"));
    EXPECT_EQ(convert("run", "vtk_file=s.vtp\n"), 1);
    EXPECT_EQ(logs.err(),
              " This version of RUVO filter can not convert VTK cell type 6 to UCD element type\n"
              " set vtk_cells=linear to convert them.\n"
              "  ##!! Error: UCD TYPE NOT FOUND. !!## | Aborting at line 85 in filter_io_vtk\\filter_io_vtk.\n");
}

}  // namespace
}  // namespace ruvo

#endif
