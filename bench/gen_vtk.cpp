// Writes the block mesh of gen_ucd as one VTK unstructured grid file, with
// VTK's own writers: the same nodes, cells and node values (a scalar
// "pressure" and a 3-vector "velocity", optionally a cell scalar "density")
// of one step, so that a VTK conversion can be set against the UCD binary
// conversion of the same mesh.
//
//   gen_vtk OUT_FILE N [--tet | --mixed] [--step S] [--elem] [--double]
//
// OUT_FILE ending in .vtu: an XML file with raw appended data (no base64, no
// compression); .vtk: a legacy binary file. --double writes the points and
// values as doubles.
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>
#include <vtkUnstructuredGridWriter.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "block_mesh.h"

namespace {

// The size test comes first because the unsigned subtraction would wrap around for a string
// shorter than the tail.
bool ends_with(const std::string& s, const char* tail) {
    const std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

// Returning the common base class lets the callers fill either type through SetComponent, which
// converts to the stored type. The component count is set before the tuple count, since the
// allocation is the product of both.
vtkSmartPointer<vtkDataArray> new_array(bool dbl, const char* name, int components, int64_t tuples) {
    vtkSmartPointer<vtkDataArray> a;
    if (dbl)
        a = vtkSmartPointer<vtkDoubleArray>::New();
    else
        a = vtkSmartPointer<vtkFloatArray>::New();
    a->SetName(name);
    a->SetNumberOfComponents(components);
    a->SetNumberOfTuples(tuples);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT_FILE N [--tet | --mixed] [--step S] [--elem] [--double]\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    bench::Mesh m;
    m.n = std::atoi(argv[2]);
    int step = 1;
    bool elem = false, dbl = false;
    // An option with a value advances a past it; --step as the last argument has no value and ends
    // up as an unknown option. If both --tet and --mixed are given, --tet wins, as tet_cell tests
    // it first.
    for (int a = 3; a < argc; ++a) {
        const std::string opt = argv[a];
        if (opt == "--tet")
            m.tet = true;
        else if (opt == "--mixed")
            m.mixed = true;
        else if (opt == "--elem")
            elem = true;
        else if (opt == "--double")
            dbl = true;
        else if (opt == "--step" && a + 1 < argc)
            step = std::atoi(argv[++a]);
        else {
            std::fprintf(stderr, "unknown option %s\n", opt.c_str());
            return 2;
        }
    }
    const bool xml = ends_with(out, ".vtu");
    if (m.n < 1 || (!xml && !ends_with(out, ".vtk"))) {
        std::fprintf(stderr, "N must be positive and OUT_FILE end in .vtu or .vtk\n");
        return 2;
    }

    // These counts size every array up front, so the loops below must produce exactly as many
    // entries. With N = 2 and --mixed, 4 of the 8 cells are split, giving 27 nodes, 4 + 24 = 28
    // elements and 32 + 96 = 128 connectivity entries.
    const int64_t nn = m.nodes(), ne = m.elements();
    vtkNew<vtkPoints> points;
    // The type has to be chosen before the points are sized, because changing it replaces the
    // underlying array.
    points->SetDataType(dbl ? VTK_DOUBLE : VTK_FLOAT);
    points->SetNumberOfPoints(nn);
    auto pressure = new_array(dbl, "pressure", 1, nn);
    auto velocity = new_array(dbl, "velocity", 3, nn);
    for (int64_t p = 0; p < nn; ++p) {
        // Coordinates and values are computed as floats even with --double, which only widens
        // them, so both precisions hold the same numbers as the UCD files.
        float xyz[3], v[4];
        bench::node_coords(m, p, xyz);
        bench::node_values(m, p, step, v);
        points->SetPoint(p, xyz[0], xyz[1], xyz[2]);
        pressure->SetComponent(p, 0, v[0]);
        for (int c = 0; c < 3; ++c) velocity->SetComponent(p, c, v[1 + c]);
    }

    vtkNew<vtkIdTypeArray> offsets, connectivity;
    vtkNew<vtkUnsignedCharArray> types;
    // One offset more than there are elements: element e occupies the entries from offset e up to
    // offset e + 1, and the last one needs an end as well.
    offsets->SetNumberOfValues(ne + 1);
    connectivity->SetNumberOfValues(m.connect_size());
    types->SetNumberOfValues(ne);
    int64_t e = 0, at = 0;
    // Appends one element at the running positions e and at. Without pick the corners are taken in
    // order; with it, pick holds local corner numbers, so {0, 2, 3, 6} selects corners[0],
    // corners[2], corners[3] and corners[6]. Node ids stay 0-based here, where the UCD files count
    // from 1.
    auto cell = [&](int type, const int64_t* corners, const int* pick, int npts) {
        offsets->SetValue(e, at);
        types->SetValue(e, static_cast<unsigned char>(type));
        for (int k = 0; k < npts; ++k) connectivity->SetValue(at++, corners[pick ? pick[k] : k]);
        ++e;
    };
    // The same nesting as in gen_ucd, i fastest, so that element e is the same element in both
    // data sets. The density depends on that index alone and would otherwise land on other cells.
    for (int k = 0; k < m.n; ++k)
        for (int j = 0; j < m.n; ++j)
            for (int i = 0; i < m.n; ++i) {
                int64_t c[8];
                bench::cell_corners(m, i, j, k, c);
                if (!m.tet_cell(i, j, k))
                    cell(VTK_HEXAHEDRON, c, nullptr, 8);
                else
                    for (const auto& t : bench::kCellTets) cell(VTK_TETRA, c, t, 4);
            }
    // Closes the last element; at now equals connect_size(). A single split cell has the offsets
    // 0, 4, 8, 12, 16, 20 and finally 24.
    offsets->SetValue(e, at);
    vtkNew<vtkCellArray> cells;
    cells->SetData(offsets, connectivity);

    vtkNew<vtkUnstructuredGrid> grid;
    grid->SetPoints(points);
    grid->SetCells(types, cells);
    grid->GetPointData()->AddArray(pressure);
    grid->GetPointData()->AddArray(velocity);
    if (elem) {
        auto density = new_array(dbl, "density", 1, ne);
        for (int64_t c = 0; c < ne; ++c) density->SetComponent(c, 0, bench::element_value(c, step));
        grid->GetCellData()->AddArray(density);
    }

    int ok = 0;
    if (xml) {
        vtkNew<vtkXMLUnstructuredGridWriter> w;
        w->SetFileName(out.c_str());
        w->SetInputData(grid);
        w->SetDataModeToAppended();
        // Without encoding the appended block holds raw bytes instead of base64. The 64-bit
        // headers let an array's byte count exceed 4 GiB. All of these settings must precede
        // Write.
        w->EncodeAppendedDataOff();
        w->SetCompressorTypeToNone();
        w->SetHeaderTypeToUInt64();
        ok = w->Write();
    } else {
        vtkNew<vtkUnstructuredGridWriter> w;
        w->SetFileName(out.c_str());
        w->SetInputData(grid);
        w->SetFileTypeToBinary();
        ok = w->Write();
    }
    // Both writers return 1 on success, so one test serves the two formats.
    if (ok != 1) {
        std::fprintf(stderr, "can not write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
