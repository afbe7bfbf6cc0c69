/*
 * Tests whether the counts, arrays and tables of a State agree with each other and describes the
 * first contradiction in words; an empty string means none was found. check_mesh runs four checks
 * in a fixed order, from plain counts to nodes, elements and components. The later ones use the
 * counts as array lengths, so the test for negative values has to come first. The State is only
 * read.
 */
#include "model/check_mesh.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ruvo {

namespace {

std::string num(int64_t v) { return std::to_string(v); }

// Gives messages such as "m_ids holds 5 entries, m_nnodes is 6". expected is the text of the rule,
// n its value.
template <typename T>
std::string size_mismatch(const char* array, const std::vector<T>& v, const char* expected, int64_t n) {
    return std::string(array) + " holds " + num(static_cast<int64_t>(v.size())) + " entries, " + expected + " is " +
           num(n);
}

// Empty or exactly n entries.
template <typename T>
bool absent_or(const std::vector<T>& v, int64_t n) {
    return v.empty() || static_cast<int64_t>(v.size()) == n;
}

// NaN is the one value that differs from itself. Compiler options that assume finite maths would
// break this test.
bool is_nan(float v) { return v != v; }

// The values are widened to int64_t so that one table can hold them all. The first negative one in
// table order is reported.
std::string check_counts(const State& st) {
    const struct {
        const char* name;
        int64_t value;
    } counts[] = {{"m_nnodes", st.m_nnodes},
                  {"m_nelements", st.m_nelements},
                  {"m_connectsize", st.m_connectsize},
                  {"m_nnodecomponents", st.m_nnodecomponents},
                  {"m_nelemcomponents", st.m_nelemcomponents},
                  {"m_ncomponents", st.m_ncomponents},
                  {"m_nnodekinds", st.m_nnodekinds},
                  {"m_nelemkinds", st.m_nelemkinds},
                  {"m_nkinds", st.m_nkinds}};
    for (const auto& c : counts)
        if (c.value < 0) return std::string(c.name) + " is negative (" + num(c.value) + ")";
    return {};
}

std::string check_nodes(const State& st) {
    // A 64-bit copy, so that 3 * nn below does not overflow.
    const int64_t nn = st.m_nnodes;
    if (static_cast<int64_t>(st.m_coords.size()) != 3 * nn) return size_mismatch("m_coords", st.m_coords, "3 * m_nnodes", 3 * nn);
    if (!absent_or(st.m_ids, nn)) return size_mismatch("m_ids", st.m_ids, "m_nnodes", nn);
    if (nn == 0) return {};
    // The box: NaN bounds (a NaN first coordinate) are left as they are;
    // otherwise it holds every coordinate that is not NaN.
    for (std::size_t a = 0; a < 3; ++a) {
        const float lo = st.m_min[a], hi = st.m_max[a];
        // Each axis is judged by itself, so NaN bounds on one leave the other two to be tested.
        if (is_nan(lo) || is_nan(hi)) continue;
        if (lo > hi) return "m_min[" + num(static_cast<int64_t>(a)) + "] is above m_max";
        // Visits coordinate a of each node. Index 7 belongs to a = 1 and is reported as node 7 / 3
        // + 1 = 3, counted from 1.
        for (std::size_t i = a; i < st.m_coords.size(); i += 3) {
            const float c = st.m_coords[i];
            if (!is_nan(c) && (c < lo || c > hi))
                return "coordinate " + num(static_cast<int64_t>(a)) + " of node " + num(static_cast<int64_t>(i / 3 + 1)) +
                       " lies outside m_min..m_max";
        }
    }
    return {};
}

// Tests array lengths first, then the connectivity length against the element types, then the
// entries themselves. The loops further down rely on the lengths tested before them.
std::string check_elements(const State& st) {
    const int64_t ne = st.m_nelements;
    if (!absent_or(st.m_elemtypes, ne)) return size_mismatch("m_elemtypes", st.m_elemtypes, "m_nelements", ne);
    if (!absent_or(st.m_materials, ne)) return size_mismatch("m_materials", st.m_materials, "m_nelements", ne);
    if (!absent_or(st.m_elementids, ne)) return size_mismatch("m_elementids", st.m_elementids, "m_nelements", ne);
    if (static_cast<int64_t>(st.m_connections.size()) != st.m_connectsize)
        return size_mismatch("m_connections", st.m_connections, "m_connectsize", st.m_connectsize);

    // Connectivity length: the node counts of the element types, or
    // m_elemcoms per element when the mesh has one type and no type list.
    const bool mixed = st.Fparam.mult_element_type != 0;
    if (st.m_elemtypes.empty()) {
        if (mixed && ne > 0) return "mixed element types without m_elemtypes";
        // 10 elements with m_elemcoms 8 call for an m_connectsize of 80. The product is formed in
        // 64 bits.
        if (int64_t{st.m_elemcoms} * ne != st.m_connectsize)
            return "m_connectsize is " + num(st.m_connectsize) + ", m_nelements * m_elemcoms is " +
                   num(int64_t{st.m_elemcoms} * ne);
    } else {
        int64_t total = 0;
        // Own tally per type, as long as m_elemtype_count so that the two can be compared entry by
        // entry.
        std::vector<int64_t> per_type(st.m_elemtype_count.size(), 0);
        for (std::size_t e = 0; e < st.m_elemtypes.size(); ++e) {
            const int32_t type = st.m_elemtypes[e];
            // A type that yields no nodes stops the check, as it could not be given a share of the
            // connectivity.
            const int32_t nodes = st.m_elem_nodes.count(type);
            if (nodes <= 0)
                return "element " + num(static_cast<int64_t>(e + 1)) + " has type " + num(type) +
                       ", which has no nodes in the element table";
            if (!mixed && type != st.m_element_type)
                return "element " + num(static_cast<int64_t>(e + 1)) + " has type " + num(type) +
                       " in a mesh of the single type " + num(st.m_element_type);
            total += nodes;
            // The cast turns a negative type into a very large number, so this one comparison
            // keeps the index in range at both ends.
            if (static_cast<std::size_t>(type) < per_type.size()) ++per_type[static_cast<std::size_t>(type)];
        }
        // Two elements of 4 nodes and one of 8 call for 16 entries.
        if (total != st.m_connectsize)
            return "m_connectsize is " + num(st.m_connectsize) + ", the element types call for " + num(total);
        for (std::size_t t = 0; t < per_type.size(); ++t)
            if (per_type[t] != st.m_elemtype_count[t])
                return "m_elemtype_count[" + num(static_cast<int64_t>(t)) + "] is " + num(st.m_elemtype_count[t]) +
                       ", the mesh has " + num(per_type[t]) + " elements of that type";
        // Applies to mixed meshes too: m_elemcoms has to fit m_element_type whenever there are
        // elements.
        if (ne > 0 && st.m_elemcoms != st.m_elem_nodes.count(st.m_element_type))
            return "m_elemcoms is " + num(st.m_elemcoms) + ", element type " + num(st.m_element_type) + " has " +
                   num(st.m_elem_nodes.count(st.m_element_type)) + " nodes";
    }

    // With node ids equal to their positions every entry names a node.
    if (st.Fparam.nodesearch == 0) {
        for (std::size_t i = 0; i < st.m_connections.size(); ++i) {
            // Node numbers count from 1: with 8 nodes, 1 to 8 pass while 0 and 9 fail. The entry's
            // own index in the message counts from 0.
            const int32_t c = st.m_connections[i];
            if (c < 1 || c > st.m_nnodes)
                return "connectivity entry " + num(static_cast<int64_t>(i)) + " is " + num(c) + ", outside 1.." +
                       num(st.m_nnodes);
        }
    }
    return {};
}

std::string check_components(const State& st) {
    // Added in 64 bits, so two large counts cannot wrap to a sum that happens to match.
    if (int64_t{st.m_ncomponents} != int64_t{st.m_nnodecomponents} + st.m_nelemcomponents)
        return "m_ncomponents is " + num(st.m_ncomponents) + ", not m_nnodecomponents + m_nelemcomponents";
    const int64_t nc = st.m_ncomponents, nk = st.m_nkinds;
    if (static_cast<int64_t>(st.m_veclen.size()) != nc) return size_mismatch("m_veclen", st.m_veclen, "m_ncomponents", nc);
    if (static_cast<int64_t>(st.m_name.size()) != nc) return size_mismatch("m_name", st.m_name, "m_ncomponents", nc);
    if (static_cast<int64_t>(st.m_unit.size()) != nc) return size_mismatch("m_unit", st.m_unit, "m_ncomponents", nc);
    // A mesh without variables may still declare a kind of its own (the STL
    // mesh has one, with no null settings); the kinds are the components'
    // only when there are components.
    if (nc == 0) return {};
    if (int64_t{st.m_nkinds} != int64_t{st.m_nnodekinds} + st.m_nelemkinds)
        return "m_nkinds is " + num(st.m_nkinds) + ", not m_nnodekinds + m_nelemkinds";
    // The null settings are held per kind, not per component, hence nk here and nc above.
    if (static_cast<int64_t>(st.m_nullflag.size()) != nk)
        return size_mismatch("m_nullflag", st.m_nullflag, "m_nkinds", nk);
    if (static_cast<int64_t>(st.m_nulldata.size()) != nk)
        return size_mismatch("m_nulldata", st.m_nulldata, "m_nkinds", nk);
    // m_veclen gives the number of kinds of each component, node components first. With lengths 1,
    // 3, 1 and two node components, node_kinds is 4 and kinds is 5.
    int64_t node_kinds = 0, kinds = 0;
    for (std::size_t c = 0; c < st.m_veclen.size(); ++c) {
        const int32_t v = st.m_veclen[c];
        if (v < 0) return "m_veclen[" + num(static_cast<int64_t>(c)) + "] is negative (" + num(v) + ")";
        kinds += v;
        if (static_cast<int64_t>(c) < st.m_nnodecomponents) node_kinds += v;
    }
    if (node_kinds != st.m_nnodekinds)
        return "m_nnodekinds is " + num(st.m_nnodekinds) + ", the node components' m_veclen sum to " + num(node_kinds);
    if (kinds != st.m_nkinds)
        return "m_nkinds is " + num(st.m_nkinds) + ", m_veclen sums to " + num(kinds);
    return {};
}

}  // namespace

// Later checks are not run once one has failed, so a mesh with several faults shows them one at a
// time.
std::string check_mesh(const State& st) {
    for (auto check : {check_counts, check_nodes, check_elements, check_components})
        if (std::string broken = check(st); !broken.empty()) return broken;
    return {};
}

}  // namespace ruvo
