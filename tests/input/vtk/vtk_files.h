// Small VTK legacy files for the tests, ASCII or binary (VTK's binary legacy
// data are big-endian), written next to the test's parameter file.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace ruvo::test {

// A legacy file assembled section by section: header lines as text, data
// either as text or as big-endian binary items.
class VtkFile {
public:
    VtkFile(const std::string& dataset, bool binary) : binary_(binary) {
        out_ = "# vtk DataFile Version 3.0\ntest data\n" + std::string(binary ? "BINARY\n" : "ASCII\n") +
               "DATASET " + dataset + "\n";
    }
    VtkFile& line(const std::string& text) {
        out_ += text + "\n";
        return *this;
    }
    VtkFile& floats(const std::vector<float>& v) {
        if (!binary_) return text_items(v);
        for (float f : v) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            big_endian(bits);
        }
        out_ += "\n";
        return *this;
    }
    VtkFile& ints(const std::vector<int32_t>& v) {
        if (!binary_) return text_items(v);
        for (int32_t i : v) big_endian(static_cast<uint32_t>(i));
        out_ += "\n";
        return *this;
    }
    VtkFile& doubles(const std::vector<double>& v) {
        if (!binary_) return text_items(v);
        for (double d : v) {
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            big_endian(static_cast<uint32_t>(bits >> 32));
            big_endian(static_cast<uint32_t>(bits));
        }
        out_ += "\n";
        return *this;
    }
    const std::string& text() const { return out_; }
    void write(const std::string& path) const { write_text(path, out_); }

private:
    template <typename T>
    VtkFile& text_items(const std::vector<T>& v) {
        std::ostringstream s;
        s.precision(9);
        for (std::size_t i = 0; i < v.size(); ++i) s << v[i] << (i + 1 == v.size() ? "\n" : " ");
        if (v.empty()) s << "\n";
        out_ += s.str();
        return *this;
    }
    void big_endian(uint32_t u) {
        for (int shift = 24; shift >= 0; shift -= 8) out_ += static_cast<char>((u >> shift) & 0xffu);
    }
    bool binary_;
    std::string out_;
};

// Points of a lattice nx x ny x nz with spacing 1, i fastest.
inline std::vector<float> lattice_points(int nx, int ny, int nz) {
    std::vector<float> p;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                p.push_back(static_cast<float>(i));
                p.push_back(static_cast<float>(j));
                p.push_back(static_cast<float>(k));
            }
    return p;
}

// The unstructured grid of a row of `hexes` hexahedra along x (a 2 x 2
// lattice cross-section), followed by `wedges` wedges that split the next
// cube: points of a (hexes + 1 + wedge cubes) x 2 x 2 lattice. One point
// scalar (the point id) and one cell 3-vector (cell id, 10 x cell id, 1).
inline VtkFile hex_wedge_grid(int hexes, int wedges, bool binary) {
    const int cubes = hexes + (wedges + 1) / 2;
    const int nx = cubes + 1;
    auto id = [nx](int i, int j, int k) { return i + nx * (j + 2 * k); };
    std::vector<int32_t> cells;
    std::vector<int32_t> types;
    for (int c = 0; c < hexes; ++c) {
        cells.insert(cells.end(), {8, id(c, 0, 0), id(c + 1, 0, 0), id(c + 1, 1, 0), id(c, 1, 0), id(c, 0, 1),
                                   id(c + 1, 0, 1), id(c + 1, 1, 1), id(c, 1, 1)});
        types.push_back(12);
    }
    for (int w = 0; w < wedges; ++w) {
        const int c = hexes + w / 2;
        if (w % 2 == 0)
            cells.insert(cells.end(), {6, id(c, 0, 0), id(c + 1, 0, 0), id(c, 1, 0), id(c, 0, 1), id(c + 1, 0, 1),
                                       id(c, 1, 1)});
        else
            cells.insert(cells.end(), {6, id(c + 1, 0, 0), id(c + 1, 1, 0), id(c, 1, 0), id(c + 1, 0, 1),
                                       id(c + 1, 1, 1), id(c, 1, 1)});
        types.push_back(13);
    }
    const int npoints = nx * 4;
    const int ncells = hexes + wedges;
    std::vector<float> scalar, vec;
    for (int p = 0; p < npoints; ++p) scalar.push_back(static_cast<float>(p));
    for (int c = 0; c < ncells; ++c) vec.insert(vec.end(), {static_cast<float>(c), 10.0f * c, 1.0f});
    VtkFile f("UNSTRUCTURED_GRID", binary);
    f.line("POINTS " + std::to_string(npoints) + " float").floats(lattice_points(nx, 2, 2));
    f.line("CELLS " + std::to_string(ncells) + " " + std::to_string(cells.size())).ints(cells);
    f.line("CELL_TYPES " + std::to_string(ncells)).ints(types);
    f.line("POINT_DATA " + std::to_string(npoints)).line("SCALARS id float 1").line("LOOKUP_TABLE default").floats(scalar);
    f.line("CELL_DATA " + std::to_string(ncells)).line("VECTORS v float").floats(vec);
    return f;
}

}  // namespace ruvo::test

namespace ruvo::test {

// One piece of a parallel unstructured grid, written as an ASCII .vtu: its
// points, cells (point lists without counts, one VTK type per cell), a point
// scalar `s` (Float32) and a cell 3-vector `v` (Float64).
struct VtuPiece {
    std::vector<float> points;
    std::vector<int32_t> connectivity;
    std::vector<int32_t> offsets;  // end of every cell's list
    std::vector<int32_t> types;
    std::vector<float> s;
    std::vector<double> v;
    // A second point scalar `t` (Float32), written when not empty.
    std::vector<float> t;
};

template <typename T>
std::string xml_items(const std::vector<T>& v) {
    std::ostringstream s;
    s.precision(17);
    for (std::size_t i = 0; i < v.size(); ++i) s << (i ? " " : "") << v[i];
    return s.str();
}

inline void write_vtu(const std::string& path, const VtuPiece& p) {
    std::string x = "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" version=\"0.1\">\n";
    x += "<UnstructuredGrid>\n";
    x += "<Piece NumberOfPoints=\"" + std::to_string(p.points.size() / 3) + "\" NumberOfCells=\"" +
         std::to_string(p.types.size()) + "\">\n";
    x += "<PointData><DataArray type=\"Float32\" Name=\"s\" format=\"ascii\">" + xml_items(p.s) + "</DataArray>";
    if (!p.t.empty()) x += "<DataArray type=\"Float32\" Name=\"t\" format=\"ascii\">" + xml_items(p.t) + "</DataArray>";
    x += "</PointData>\n";
    x += "<CellData><DataArray type=\"Float64\" Name=\"v\" NumberOfComponents=\"3\" format=\"ascii\">" +
         xml_items(p.v) + "</DataArray></CellData>\n";
    x += "<Points><DataArray type=\"Float32\" NumberOfComponents=\"3\" format=\"ascii\">" + xml_items(p.points) +
         "</DataArray></Points>\n";
    x += "<Cells><DataArray type=\"Int32\" Name=\"connectivity\" format=\"ascii\">" + xml_items(p.connectivity) +
         "</DataArray>\n<DataArray type=\"Int32\" Name=\"offsets\" format=\"ascii\">" + xml_items(p.offsets) +
         "</DataArray>\n<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\">" + xml_items(p.types) +
         "</DataArray></Cells>\n</Piece>\n</UnstructuredGrid>\n</VTKFile>\n";
    write_text(path, x);
}

// The .pvtu that names the piece files (relative to its folder).
inline void write_pvtu(const std::string& path, const std::vector<std::string>& sources) {
    std::string x = "<?xml version=\"1.0\"?>\n<VTKFile type=\"PUnstructuredGrid\" version=\"0.1\">\n"
                    "<PUnstructuredGrid GhostLevel=\"0\">\n"
                    "<PPointData><PDataArray type=\"Float32\" Name=\"s\"/></PPointData>\n"
                    "<PCellData><PDataArray type=\"Float64\" Name=\"v\" NumberOfComponents=\"3\"/></PCellData>\n"
                    "<PPoints><PDataArray type=\"Float32\" NumberOfComponents=\"3\"/></PPoints>\n";
    for (const std::string& s : sources) x += "<Piece Source=\"" + s + "\"/>\n";
    x += "</PUnstructuredGrid>\n</VTKFile>\n";
    write_text(path, x);
}

// The .vtm that names the leaf files (relative to its folder) as its blocks
// in order or, with `nested`, as the blocks of its one block.
inline void write_vtm(const std::string& path, const std::vector<std::string>& sources, bool nested = false) {
    std::string x = "<?xml version=\"1.0\"?>\n<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\">\n"
                    "<vtkMultiBlockDataSet>\n";
    if (nested) x += "<Block index=\"0\" name=\"all\">\n";
    for (std::size_t i = 0; i < sources.size(); ++i)
        x += "<DataSet index=\"" + std::to_string(i) + "\" name=\"slab" + std::to_string(i) + "\" file=\"" +
             sources[i] + "\"/>\n";
    if (nested) x += "</Block>\n";
    x += "</vtkMultiBlockDataSet>\n</VTKFile>\n";
    write_text(path, x);
}

// A lattice of n^3 points cut along z into slabs of the given cell layers,
// each a piece of hexahedra with its own copy of the points it uses: the
// values of `step` (point scalar from the lattice position, cell vector from
// the cell's position, one component at its largest inside the mesh), the
// points of the pieces from `lift_from` on raised by `lift`.
inline std::vector<VtuPiece> hex_slabs(int n, const std::vector<int>& layers, int step, int lift_from = -1,
                                       float lift = 0.0f) {
    std::vector<VtuPiece> out;
    int k0 = 0;
    for (std::size_t piece = 0; piece < layers.size(); ++piece) {
        VtuPiece p;
        const int k1 = k0 + layers[piece];
        for (int k = k0; k <= k1; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) {
                    const bool lifted = lift_from >= 0 && static_cast<int>(piece) >= lift_from;
                    p.points.insert(p.points.end(), {static_cast<float>(i), static_cast<float>(j),
                                                     static_cast<float>(k) + (lifted ? lift : 0.0f)});
                    p.s.push_back(static_cast<float>((i + n * j + n * n * k) % 17) + 0.25f * step);
                }
        for (int k = k0; k < k1; ++k)
            for (int j = 0; j + 1 < n; ++j)
                for (int i = 0; i + 1 < n; ++i) {
                    const int g = i + n * j + n * n * (k - k0);
                    p.connectivity.insert(p.connectivity.end(), {g, g + 1, g + n + 1, g + n, g + n * n, g + n * n + 1,
                                                                 g + n * n + n + 1, g + n * n + n});
                    p.offsets.push_back(static_cast<int32_t>(p.connectivity.size()));
                    p.types.push_back(12);
                    const double c = i + (n - 1) * (j + (n - 1) * k);
                    p.v.insert(p.v.end(), {c / 3.0, 10.0 * c + step, std::sin(c + step)});
                }
        out.push_back(std::move(p));
        k0 = k1;
    }
    return out;
}

}  // namespace ruvo::test
