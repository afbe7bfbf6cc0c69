// The block mesh of the benchmark data sets, shared by the generators of its
// UCD (gen_ucd) and VTK (gen_vtk) files: an n x n x n cell grid of the unit
// cube with slightly jittered interior nodes, as hexahedra, six tetrahedra
// per cell, or both alternating, and its node and element values per step.
#pragma once

#include <cmath>
#include <cstdint>

namespace bench {

struct Mesh {
    int n = 0;
    bool tet = false;
    // Node and element ids of the binary files start at 1 + id_offset; with
    // id_offset_from, only the node ids from that node on are offset; with
    // id_stride, node p has id p * id_stride + 1 (plus the offset).
    int id_offset = 0;
    int64_t id_offset_from = 0;
    int64_t id_stride = 1;
    int64_t node_id(int64_t p) const { return p * id_stride + 1 + (p >= id_offset_from ? id_offset : 0); }
    bool mixed = false;
    int64_t nodes() const { return int64_t(n + 1) * (n + 1) * (n + 1); }
    int64_t cells() const { return int64_t(n) * n * n; }
    // Cells split into tetrahedra.
    bool tet_cell(int i, int j, int k) const { return tet || (mixed && (i + j + k) % 2 == 1); }
    int64_t tet_cells() const {
        if (tet) return cells();
        if (!mixed) return 0;
        int64_t c = 0;
        for (int k = 0; k < n; ++k)
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) c += tet_cell(i, j, k) ? 1 : 0;
        return c;
    }
    int64_t elements() const { return cells() + 5 * tet_cells(); }
    int64_t connect_size() const { return 8 * (cells() - tet_cells()) + 24 * tet_cells(); }
    int64_t node_index(int i, int j, int k) const { return i + int64_t(n + 1) * (j + int64_t(n + 1) * k); }
};

// Deterministic jitter in [-0.25, 0.25] of a cell width.
inline float jitter(int64_t node, int axis, int n) {
    uint64_t h = static_cast<uint64_t>(node) * 0x9e3779b97f4a7c15ull + static_cast<uint64_t>(axis) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
    h *= 0x94d049bb133111ebull;
    h ^= h >> 29;
    const double u = static_cast<double>(h >> 11) / 9007199254740992.0;
    return static_cast<float>((u - 0.5) * 0.5 / n);
}

inline void node_coords(const Mesh& m, int64_t p, float xyz[3]) {
    const int np = m.n + 1;
    const int i = static_cast<int>(p % np), j = static_cast<int>((p / np) % np), k = static_cast<int>(p / (int64_t(np) * np));
    const int idx[3] = {i, j, k};
    for (int a = 0; a < 3; ++a) {
        xyz[a] = static_cast<float>(idx[a]) / static_cast<float>(m.n);
        const bool interior = i > 0 && i < m.n && j > 0 && j < m.n && k > 0 && k < m.n;
        if (interior) xyz[a] += jitter(p, a, m.n);
    }
}

// The node values of a step: a scalar (pressure) and a 3-vector (velocity).
inline void node_values(const Mesh& m, int64_t p, int step, float v[4]) {
    float xyz[3];
    node_coords(m, p, xyz);
    const float t = 0.25f * static_cast<float>(step);
    v[0] = std::sin(3.0f * xyz[0] + t) * std::cos(2.0f * xyz[1]) + xyz[2];
    v[1] = xyz[1] - 0.5f;
    v[2] = 0.5f - xyz[0];
    v[3] = 0.1f * t;
}

// The element scalar (density) of a step.
inline float element_value(int64_t e, int step) {
    const float t = 0.25f * static_cast<float>(step);
    return 1.0f + 0.001f * static_cast<float>(e % 1000) + t;
}

// The eight corners of cell (i, j, k) in hexahedron order (0-based nodes).
inline void cell_corners(const Mesh& m, int i, int j, int k, int64_t c[8]) {
    c[0] = m.node_index(i, j, k);
    c[1] = m.node_index(i + 1, j, k);
    c[2] = m.node_index(i + 1, j + 1, k);
    c[3] = m.node_index(i, j + 1, k);
    c[4] = m.node_index(i, j, k + 1);
    c[5] = m.node_index(i + 1, j, k + 1);
    c[6] = m.node_index(i + 1, j + 1, k + 1);
    c[7] = m.node_index(i, j + 1, k + 1);
}

// The six tetrahedra of a split cell, around its diagonal 0-6.
constexpr int kCellTets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};

}  // namespace bench
