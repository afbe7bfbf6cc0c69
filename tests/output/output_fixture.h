// Small meshes dealt by hand into sub-volumes, for the output writer tests.
// The sub-volume lists are worked out here directly (each sub-volume's nodes
// are the sorted distinct nodes of its elements), not by the collection code.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/state.h"
#include "test_util.h"

namespace ruvo::test {

struct Mesh {
    int32_t nnodes = 0;
    std::vector<std::vector<int32_t>> elements;  // 1-based node numbers
    std::vector<int8_t> types;                   // one per element
    std::vector<int> subvolume;                  // 0-based sub-volume of each element
};

// Coordinates of node k (0-based): distinct, non-integral, negative y.
inline float coord_of(int32_t k, int axis) {
    return axis == 0 ? static_cast<float>(k) + 0.5f : axis == 1 ? -(static_cast<float>(k) + 0.25f) : 100.0f + k;
}

// Box of sub-volume s.
inline float box_min(int s, int axis) { return static_cast<float>(s) + 0.125f * static_cast<float>(axis + 1); }
inline float box_max(int s, int axis) { return box_min(s, axis) + static_cast<float>(axis + 1); }

// Node list (0-based, ascending) of every sub-volume.
inline std::vector<std::vector<int32_t>> subvolume_node_lists(const Mesh& mesh, int nvolumes) {
    std::vector<std::vector<int32_t>> lists(static_cast<std::size_t>(nvolumes));
    for (std::size_t e = 0; e < mesh.elements.size(); ++e)
        for (int32_t m : mesh.elements[e]) lists[static_cast<std::size_t>(mesh.subvolume[e])].push_back(m - 1);
    for (auto& l : lists) {
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    return lists;
}

// Fills the mesh and sub-volume state for an octree of depth n_layer.
inline void load_mesh(State& st, const Mesh& mesh, int n_layer) {
    st.m_nnodes = mesh.nnodes;
    st.m_coords.clear();
    for (int32_t k = 0; k < mesh.nnodes; ++k)
        for (int a = 0; a < 3; ++a) st.m_coords.push_back(coord_of(k, a));
    st.m_nelements = static_cast<int32_t>(mesh.elements.size());
    st.m_connections.clear();
    for (const auto& el : mesh.elements) st.m_connections.insert(st.m_connections.end(), el.begin(), el.end());
    st.m_connectsize = static_cast<int32_t>(st.m_connections.size());
    st.m_elemtypes = mesh.types;
    st.m_element_type = mesh.types.empty() ? 0 : mesh.types[0];
    st.m_elemcoms = mesh.elements.empty() ? 0 : static_cast<int32_t>(mesh.elements[0].size());

    st.m_nvolumes = 1 << (3 * n_layer);
    st.m_octree_size = (st.m_nvolumes * 8 - 1) / 7;
    st.m_octree.assign(static_cast<std::size_t>(st.m_octree_size), tree_struct{});
    const int first_leaf = st.m_octree_size - st.m_nvolumes;
    for (int s = 0; s < st.m_nvolumes; ++s) {
        tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + s)];
        for (int a = 0; a < 3; ++a) {
            leaf.min[static_cast<std::size_t>(a)] = box_min(s, a);
            leaf.max[static_cast<std::size_t>(a)] = box_max(s, a);
        }
    }

    const auto nv = static_cast<std::size_t>(st.m_nvolumes);
    st.m_elem_subvolume.clear();
    for (int s : mesh.subvolume) st.m_elem_subvolume.push_back(static_cast<uint32_t>(first_leaf + s));
    st.m_elems_per_subvolume.assign(nv, 0);
    st.m_conns_per_subvolume.assign(nv, 0);
    st.m_nodes_per_subvolume.assign(nv, 0);
    st.m_subvolume_elems.clear();
    st.m_subvolume_nodes.clear();
    st.m_subvolume_trans.clear();
    const auto lists = subvolume_node_lists(mesh, st.m_nvolumes);
    for (std::size_t s = 0; s < nv; ++s) {
        for (std::size_t e = 0; e < mesh.elements.size(); ++e) {
            if (static_cast<std::size_t>(mesh.subvolume[e]) != s) continue;
            st.m_subvolume_elems.push_back(static_cast<int32_t>(e));
            ++st.m_elems_per_subvolume[s];
            st.m_conns_per_subvolume[s] += static_cast<int32_t>(mesh.elements[e].size());
        }
        for (std::size_t i = 0; i < lists[s].size(); ++i) {
            st.m_subvolume_nodes.push_back(lists[s][i]);
            st.m_subvolume_trans.push_back(static_cast<int32_t>(i + 1));
        }
        st.m_nodes_per_subvolume[s] = static_cast<int32_t>(lists[s].size());
    }
    st.m_nodes_trans.assign(static_cast<std::size_t>(mesh.nnodes), 0);
}

inline int64_t node_offset_of(const State& st, int s) {
    int64_t off = 0;
    for (int v = 0; v < s; ++v) off += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    return off;
}

inline int64_t elem_offset_of(const State& st, int s) {
    int64_t off = 0;
    for (int v = 0; v < s; ++v) off += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    return off;
}

// Local numbering of sub-volume s in m_nodes_trans, as the driver sets it
// before writing that sub-volume.
inline void number_locally(State& st, int s) {
    const int64_t off = node_offset_of(st, s);
    for (int32_t i = 0; i < st.m_nodes_per_subvolume[static_cast<std::size_t>(s)]; ++i)
        st.m_nodes_trans[static_cast<std::size_t>(st.m_subvolume_nodes[static_cast<std::size_t>(off + i)])] =
            st.m_subvolume_trans[static_cast<std::size_t>(off + i)];
}

// Every 4-byte item of a buffer reversed: what a writer that swaps for a
// big-endian host produces when run on this little-endian one.
inline std::vector<unsigned char> reverse_words(std::vector<unsigned char> b) {
    for (std::size_t i = 0; i + 4 <= b.size(); i += 4)
        std::reverse(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i) + 4);
    return b;
}

template <typename T>
std::vector<unsigned char> raw_bytes(const std::vector<T>& v) {
    std::vector<unsigned char> b(v.size() * sizeof(T));
    if (!b.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

// The coordinate block of a node list, little-endian.
inline std::vector<unsigned char> coord_bytes(const std::vector<int32_t>& nodes) {
    Bytes b;
    for (int32_t k : nodes)
        for (int a = 0; a < 3; ++a) b.f32(coord_of(k, a));
    return b.bytes();
}

}  // namespace ruvo::test
