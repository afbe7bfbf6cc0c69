// A process's share of a mesh read in parts: when the processes divide the
// space and the input can be read by offset, each process reads a
// contiguous range of the nodes and one of the elements (and, per step,
// their values), and the shares are then sent to the processes that own the
// sub-volumes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ruvo {

// The part [first, end) of `total` items that process `rank` of `size`
// reads: about total / size items, in rank order.
struct ShareRange {
    int64_t first = 0;
    int64_t end = 0;
    int64_t count() const { return end - first; }
};

inline ShareRange share_range(int64_t total, int rank, int size) {
    if (size < 1 || total < 0) return {};
    const auto at = [&](int r) {
        return static_cast<int64_t>(static_cast<__int128>(total) * r / size);
    };
    return {at(rank), at(rank + 1)};
}

// The rank whose share_range holds item i (0 <= i < total).
inline int share_owner(int64_t total, int size, int64_t i) {
    if (total <= 0 || size <= 1) return 0;
    int r = static_cast<int>(static_cast<__int128>(i) * size / total);
    while (r + 1 < size && share_range(total, r + 1, size).first <= i) ++r;
    while (r > 0 && share_range(total, r, size).first > i) --r;
    return r;
}

// A structured grid handed out as its cells: hexahedra (quadrilaterals in
// two dimensions) from each cell's lowest grid point, numbered in grid order.
// Its shares carry the points' coordinates alone: the cells are made from
// their numbers where they are needed.
struct GridShare {
    bool active = false;
    // Cells go to the sub-volume of their lowest point at its indices
    // (i, j, k), not at its coordinates: nx and ny points along i and j.
    bool index_space = false;
    int64_t nx = 0, ny = 0;
    // The box the index file receives, which is not the octree's.
    std::array<float, 3> box_min{}, box_max{};

    // The lowest grid point (0-based) of cell c, cells and points both in
    // grid order (i fastest).
    int64_t origin(int64_t c) const {
        const int64_t cx = nx > 1 ? nx - 1 : 1, cy = ny > 1 ? ny - 1 : 1;
        return c % cx + nx * (c / cx % cy) + nx * ny * (c / (cx * cy));
    }
    // The offsets of a cell's corners from its lowest point, in the order of
    // the geometry files: the lower face, then the upper (three dimensions).
    std::array<int64_t, 8> corners() const {
        const int64_t nxy = nx * ny;
        return {0, 1, nx + 1, nx, nxy, nxy + 1, nxy + nx + 1, nxy + nx};
    }
};

// What a reader gives of the geometry: the mesh-wide counts, components and
// element type go to the state as in a whole read; the share holds the
// nodes and elements of the ranges. The processes' ranges follow each other
// in rank order (share_range, or whatever the input's pieces give).
struct MeshShare {
    ShareRange nodes;
    ShareRange elems;
    // 3 coordinates per node of the range.
    std::vector<float> coords;
    // Per element of the range: type code, material, id and the nodes
    // (1-based node numbers of the mesh, as many as the type has, element
    // after element).
    std::vector<int8_t> types;
    std::vector<int32_t> materials;
    std::vector<int32_t> elem_ids;
    std::vector<int32_t> connections;
    // The length of the whole mesh's connectivity, and the type of its first
    // element.
    int64_t mesh_connections = 0;
    int8_t first_type = 0;
    // The share can only be used when every node id of the mesh is its
    // position, every element id too (element values may be listed by id)
    // and every node number names a node: readers clear these when their
    // ranges show otherwise.
    bool node_ids_are_positions = true;
    bool elem_ids_are_positions = true;
    bool connections_in_range = true;
    // Readers that keep them when node_ids_are_positions is cleared: the ids
    // of the range's nodes. The element nodes are then ids, which the
    // processes translate to positions together, as a whole read does.
    std::vector<int32_t> node_ids;
    // How element values are carried onto the nodes: the mean over every
    // element of a node of the wide values (0 for a node without elements),
    // or, by default, of the values that are not a flagged null (the null
    // value for a node without them).
    bool plain_cell_average = false;
    // Readers whose whole read carries element arrays onto the nodes itself
    // and counts them among the node kinds: the last averaged_kinds node
    // kinds come as element values of the step (elem_values_wide, with
    // plain_cell_average) and are averaged onto the nodes in the exchange.
    int32_t averaged_kinds = 0;
    // The step's value ranges are the ranges the reader gives of its share
    // (StepShare::range_lo and range_hi), folded over the processes, rather
    // than those of the nodes' values (a whole read that takes the range of
    // an element array before it is averaged).
    bool reader_ranges = false;
    // Why the share can not be used, when the reader knows before the
    // ranges show it (a data set that is not in pieces...); null otherwise.
    const char* unusable = nullptr;
    GridShare grid;
    // A grid whose points every process read for its node range
    // (InputReader::load_coords_range): only the description and the state
    // come from the first process.
    bool points_by_range = false;
    // A grid handed out whose steps every process reads for its node range
    // (InputReader::read_step_range), instead of the first process reading
    // them whole and handing them out.
    bool steps_by_range = false;
};

// What a reader gives of one step: the node values of the node range
// (m_nnodekinds per node) and the element values of the element range
// (m_nelemkinds per element); null settings and names go to the state.
struct StepShare {
    std::vector<float> node_values;
    std::vector<float> elem_values;
    // The element values in double precision, for plain_cell_average.
    std::vector<double> elem_values_wide;
    // With MeshShare::reader_ranges: per kind the least and the greatest
    // value of the share (+inf and -inf for a share without values).
    std::vector<double> range_lo, range_hi;
};

}  // namespace ruvo
