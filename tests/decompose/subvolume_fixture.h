// Small meshes and an independent octree reference for the decomposition tests.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "model/state.h"
#include "decompose/collect.h"
#include "decompose/distribution.h"
#include "decompose/octree.h"

namespace ruvo::test {

using Box = std::array<float, 3>;

// Which half of the parent box child k covers on x, y, z (1 = upper),
// written out from the child order of the decomposition.
inline constexpr int kChildHalves[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                           {0, 1, 1}, {1, 1, 1}, {1, 0, 1}, {0, 0, 1}};

inline int64_t pow8(int n) { return int64_t{1} << (3 * n); }

// Index of the first node of level L: (8^L - 1) / 7.
inline int64_t level_start(int level) { return (pow8(level) - 1) / 7; }

// Leaf holding point p, found by halving the box level by level with the
// single-precision mid-plane rule, numbered from the child digits.
inline int32_t reference_leaf(Box lo, Box hi, int n_layer, const Box& p) {
    int64_t digits = 0;
    for (int level = 0; level < n_layer; ++level) {
        int half[3];
        for (int a = 0; a < 3; ++a) {
            const float mid = (lo[a] + hi[a]) / 2.0f;
            half[a] = p[a] > mid ? 1 : 0;
            if (half[a])
                lo[a] = mid;
            else
                hi[a] = mid;
        }
        int k = 0;
        while (kChildHalves[k][0] != half[0] || kChildHalves[k][1] != half[1] || kChildHalves[k][2] != half[2]) ++k;
        digits = digits * 8 + k;
    }
    return static_cast<int32_t>(level_start(n_layer) + digits);
}

// Single-type mesh: coordinates x, y, z per node, connectivity of 1-based numbers.
inline void set_mesh(State& st, const std::vector<float>& coords, const std::vector<int32_t>& conn, int32_t elemcoms,
                     int8_t type = 4) {
    st.m_nnodes = static_cast<int32_t>(coords.size() / 3);
    st.m_coords = coords;
    st.m_connections = conn;
    st.m_connectsize = static_cast<int32_t>(conn.size());
    st.m_elemcoms = elemcoms;
    st.m_element_type = type;
    st.m_nelements = elemcoms > 0 ? static_cast<int32_t>(conn.size()) / elemcoms : 0;
    st.m_elemtypes.assign(static_cast<std::size_t>(st.m_nelements), type);
    st.Fparam.mult_element_type = 0;
}

// Mixed-type mesh (UCD type codes).
inline void set_mixed_mesh(State& st, const std::vector<float>& coords, const std::vector<int32_t>& conn,
                           const std::vector<int8_t>& types) {
    st.m_nnodes = static_cast<int32_t>(coords.size() / 3);
    st.m_coords = coords;
    st.m_connections = conn;
    st.m_connectsize = static_cast<int32_t>(conn.size());
    st.m_nelements = static_cast<int32_t>(types.size());
    st.m_elemtypes = types;
    st.m_element_type = types.empty() ? 0 : types[0];
    st.m_elemcoms = types.empty() ? 0 : kUcdElemNodes[static_cast<std::size_t>(types[0])];
    st.m_elem_nodes = kUcdElemNodes;
    st.Fparam.mult_element_type = 1;
}

// The octree and the sub-volume count as the driver sets them up.
inline int build_tree(State& st, int n_layer, const Box& lo, const Box& hi) {
    st.Fparam.n_layer = n_layer;
    st.m_nvolumes = 1 << (3 * n_layer);
    return create_tree_struct(st, n_layer, lo, hi, st.m_octree_size, st.m_octree);
}

inline int first_leaf(const State& st) { return st.m_octree_size - st.m_nvolumes; }

// The driver's collection loop over all sub-volumes, with its set-up.
inline int collect_all(State& st) {
    const std::size_t nv = static_cast<std::size_t>(st.m_nvolumes);
    st.m_nodes_per_subvolume.assign(nv, 0);
    st.m_conns_per_subvolume.assign(nv, 0);
    st.prov_len = st.m_nnodes;
    st.m_subvolume_nodes.assign(static_cast<std::size_t>(st.prov_len), 0);
    st.m_subvolume_trans.assign(static_cast<std::size_t>(st.prov_len), 0);
    int64_t total_elems = 0;
    for (int32_t c : st.m_elems_per_subvolume) total_elems += c;
    st.prov_len_e = total_elems;
    if (!st.Fparam.mult_element_type) st.m_subvolume_elems.assign(static_cast<std::size_t>(total_elems), 0);
    st.m_nodes_trans.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    st.m_nodeflag.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    int64_t rank_nodes = 0, rank_elems = 0;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        int32_t elems = 0, nodes = 0, conns = 0;
        const int rc =
            count_in_subvolume(st, first_leaf(st) + v, elems, nodes, conns, st.prov_len, rank_nodes, rank_elems);
        if (rc != 0) return rc;
        st.m_elems_per_subvolume[static_cast<std::size_t>(v)] = elems;
        st.m_nodes_per_subvolume[static_cast<std::size_t>(v)] = nodes;
        st.m_conns_per_subvolume[static_cast<std::size_t>(v)] = conns;
        rank_elems += elems;
        rank_nodes += nodes;
    }
    return 0;
}

// Node list (0-based) of sub-volume v after collect_all.
inline std::vector<int32_t> subvolume_nodes(const State& st, int32_t v) {
    int64_t off = 0;
    for (int32_t u = 0; u < v; ++u) off += st.m_nodes_per_subvolume[static_cast<std::size_t>(u)];
    const auto first = st.m_subvolume_nodes.begin() + off;
    return std::vector<int32_t>(first, first + st.m_nodes_per_subvolume[static_cast<std::size_t>(v)]);
}

}  // namespace ruvo::test
