/*
 * Prepares the element connectivity for the decomposition. Node ids are first translated to
 * 1-based node positions, and these entries can then be range-checked and inverted into a list of
 * elements per node. The check and the inversion read m_connections as positions, so a
 * connectivity that holds ids has to pass through connect_sort before either, and only once, since
 * a second pass would look positions up as ids. A separate step fills the component defaults of
 * structured grids. Each step returns 0, or 255 after a message to the error file.
 */
#include "decompose/nodesearch.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "model/report.h"
#include "model/state.h"
#include "decompose/element_walk.h"
#include "core/parallel.h"

namespace ruvo {

namespace {

// Maps a node id to the 1-based position of the first node carrying it, 0
// when no node does. Ids that span a range of the order of the node count
// use a direct table, others a sorted (id, position) list.
struct IdIndex {
    // Tells which of the two forms build_id_index filled; find reads only that one. Left untouched
    // for zero nodes, it selects the empty sorted list, so every lookup gives 0.
    bool direct = false;
    int64_t min_id = 0;
    std::vector<int32_t> table;                       // direct: position + 1 per id - min_id
    std::vector<std::pair<int32_t, int32_t>> sorted;  // (id, position + 1), by id then position

    int32_t find(int32_t id) const {
        if (direct) {
            // Widened before subtracting, because the id comes from the connectivity and may lie
            // far from min_id: the difference of two 32-bit ids can overflow 32 bits.
            const int64_t k = static_cast<int64_t>(id) - min_id;
            if (k < 0 || k >= static_cast<int64_t>(table.size())) return 0;
            return table[static_cast<std::size_t>(k)];
        }
        // INT32_MIN sorts before every real position, so the search stops at the lowest position
        // carrying the id: with (7, 2) and (7, 5) in the list, find(7) gives 2.
        const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::make_pair(id, INT32_MIN));
        return it != sorted.end() && it->first == id ? it->second : 0;
    }
};

// Expects a fresh index and n no larger than ids.size(); only the first n ids are entered.
void build_id_index(const std::vector<int32_t>& ids, int32_t n, IdIndex& index) {
    if (n == 0) return;
    const auto [lo, hi] = std::minmax_element(ids.begin(), ids.begin() + n);
    const int64_t range = static_cast<int64_t>(*hi) - *lo + 1;
    // Bounds the table to about four slots per node plus a small constant. For n = 1000 the limit
    // is 5024: ids 1 to 1000 span 1000 and use the table, while ids 10, 20, ... 10000 span 9991
    // and go to the sorted list.
    if (range <= 4 * static_cast<int64_t>(n) + 1024) {
        index.direct = true;
        index.min_id = *lo;
        index.table.assign(static_cast<std::size_t>(range), 0);
        for (int32_t j = 0; j < n; ++j) {
            int32_t& slot = index.table[static_cast<std::size_t>(ids[static_cast<std::size_t>(j)] - index.min_id)];
            // A slot already taken is kept, so a repeated id resolves to its first node, as in the
            // sorted form.
            if (slot == 0) slot = j + 1;
        }
        return;
    }
    index.sorted.resize(static_cast<std::size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        index.sorted[static_cast<std::size_t>(j)] = {ids[static_cast<std::size_t>(j)], j + 1};
    std::sort(index.sorted.begin(), index.sorted.end());
}

bool mixed_types(const State& st) { return st.Fparam.mult_element_type != 0; }

}  // namespace

int connect_sort(State& st) {
    // Every process translates the whole connectivity: each one decomposes
    // the whole mesh, so a process's part alone would leave the others'
    // entries unset.
    const int64_t size = std::max<int64_t>(st.m_connectsize, 0);
    const int64_t first = 0;
    const int64_t last = size;
    if (first >= last) return 0;
    if (static_cast<int64_t>(st.m_connections.size()) < size) {
        log_message(st, 0, "connectivity holds %zu of %d entries.\n", st.m_connections.size(), st.m_connectsize);
        return 255;
    }

    std::vector<int32_t> converted;
    IdIndex index;
    try {
        converted.assign(static_cast<std::size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_connections).\n");
        return 255;
    }
    try {
        // m_ids may be longer or shorter than the node count; the clamp keeps the index to ids
        // that exist and belong to a node.
        const int32_t nids = std::clamp<int32_t>(st.m_nnodes, 0, static_cast<int32_t>(st.m_ids.size()));
        build_id_index(st.m_ids, nids, index);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(node id index).\n");
        return 255;
    }

    for (int64_t i = first; i < last; ++i) {
        const int32_t id = st.m_connections[static_cast<std::size_t>(i)];
        const int32_t pos = index.find(id);
        if (pos == 0) {
            log_message(st, 0, "node id %d not found.\n", id);
            return 255;
        }
        converted[static_cast<std::size_t>(i)] = pos;
    }
    // Reached only once every id has been found, which is why a failure leaves the old entries
    // intact. The array now has exactly m_connectsize entries; any beyond that are dropped.
    st.m_connections.swap(converted);
    return 0;
}

namespace {

// The check of a single-type mesh on all threads: true when every element
// lies inside the connectivity and names nodes 1 to m_nnodes, so that the
// walk would find nothing to report.
bool connections_valid_parallel(const State& st) {
    const int64_t per = st.m_elemcoms;
    const int64_t nelem = element_count(st);
    // The product is formed in 64 bits, as elements times nodes per element can exceed 32. A false
    // result logs nothing here.
    if (per < 0 || nelem * per > connectivity_length(st)) return false;
    const int32_t* conn = st.m_connections.data();
    const int32_t nnodes = st.m_nnodes;
    const int64_t n = nelem * per;
    int64_t bad = 0;
#pragma omp parallel for schedule(static) reduction(+ : bad)
    // Counts bad entries instead of stopping at the first, since an OpenMP loop can't be left
    // early.
    for (int64_t i = 0; i < n; ++i) bad += conn[i] < 1 || conn[i] > nnodes ? 1 : 0;
    return bad == 0;
}

}  // namespace

int check_connections(State& st) {
    // The parallel pass can only confirm a valid mesh. On false the serial walk runs again and
    // reports the first fault in element order. Mixed types go straight to the walk, because an
    // element's start depends on the node counts of all elements before it.
    if (!mixed_types(st) && run_parallel() && connections_valid_parallel(st)) return 0;
    return walk_elements(st, mixed_types(st), [&](int32_t e, int64_t start, int32_t count) {
        for (int32_t j = 0; j < count; ++j)
            if (check_node_number(st, st.m_connections[static_cast<std::size_t>(start + j)], e) != 0) return 255;
        return 0;
    });
}

// Works in two walks: count the uses of each node, turn the counts into row starts, then fill the
// rows. Elements (1, 2) and (2, 3) give counts 1, 2, 1, starts 0, 1, 3 and the list 1, 1, 2, 2.
int set_element_in_node(State& st) {
    const int32_t nnodes = std::max<int32_t>(st.m_nnodes, 0);
    const bool by_type = mixed_types(st);
    try {
        st.m_nelem_in_node.assign(static_cast<std::size_t>(nnodes), 0);
        st.m_elem_in_node_addr.assign(static_cast<std::size_t>(nnodes), 0);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_nelem_in_node).\n");
        return 255;
    }

    // Count incidences; an element listing a node twice counts twice.
    int rc = walk_elements(st, by_type, [&](int32_t e, int64_t start, int32_t count) {
        for (int32_t j = 0; j < count; ++j) {
            const int32_t m = st.m_connections[static_cast<std::size_t>(start + j)];
            // Must come before the increment, which uses m as an index. The second walk reads the
            // same entries and relies on this check.
            if (check_node_number(st, m, e) != 0) return 255;
            ++st.m_nelem_in_node[static_cast<std::size_t>(m - 1)];
        }
        return 0;
    });
    if (rc != 0) return rc;

    int64_t total = 0;
    for (int32_t k = 0; k < nnodes; ++k) {
        st.m_elem_in_node_addr[static_cast<std::size_t>(k)] = static_cast<int32_t>(total);
        total += st.m_nelem_in_node[static_cast<std::size_t>(k)];
    }

    std::vector<int32_t> filled;
    try {
        st.m_elem_in_node.assign(static_cast<std::size_t>(total), 0);
        // Entries already written per row, giving the next free place after the row's start; it
        // ends equal to m_nelem_in_node.
        filled.assign(static_cast<std::size_t>(nnodes), 0);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_elem_in_node).\n");
        return 255;
    }
    // Elements are visited in ascending order, so every row ends up sorted.
    return walk_elements(st, by_type, [&](int32_t e, int64_t start, int32_t count) {
        for (int32_t j = 0; j < count; ++j) {
            const std::size_t k = static_cast<std::size_t>(st.m_connections[static_cast<std::size_t>(start + j)] - 1);
            st.m_elem_in_node[static_cast<std::size_t>(st.m_elem_in_node_addr[k] + filled[k])] = e + 1;
            ++filled[k];
        }
        return 0;
    });
}

int set_etc(State& st) {
    const std::size_t ncomp = static_cast<std::size_t>(std::max<int32_t>(st.m_ncomponents, 0));
    const std::size_t nelem = static_cast<std::size_t>(element_count(st));
    try {
        if (st.Fparam.avsucd) {
            // Arrays here and below only grow; entries past the element or component count keep
            // their values.
            if (st.m_elemtypes.size() < nelem) st.m_elemtypes.resize(nelem);
            if (st.m_materials.size() < nelem) st.m_materials.resize(nelem);
            std::fill(st.m_elemtypes.begin(), st.m_elemtypes.begin() + static_cast<std::ptrdiff_t>(nelem), int8_t{7});
            std::fill(st.m_materials.begin(), st.m_materials.begin() + static_cast<std::ptrdiff_t>(nelem), 1);
        }
        if (st.m_veclen.size() < ncomp) st.m_veclen.resize(ncomp);
        if (st.m_nullflag.size() < ncomp) st.m_nullflag.resize(ncomp);
        if (st.m_nulldata.size() < ncomp) st.m_nulldata.resize(ncomp);
        if (st.m_name.size() < ncomp) st.m_name.resize(ncomp);
        if (st.m_unit.size() < ncomp) st.m_unit.resize(ncomp);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(nulldatas).\n");
        return 255;
    }
    static constexpr char kName[] = "VARIABLES       ";
    static constexpr char kUnit[] = "variables       ";
    static_assert(sizeof kName == 17 && sizeof kUnit == 17);
    // A structured grid's values are scalars, one kind per component.
    for (std::size_t c = 0; c < ncomp; ++c) {
        st.m_veclen[c] = 1;
        st.m_nullflag[c] = 0;
        st.m_nulldata[c] = 0.0f;
        // Copies the 16 characters without the terminating zero, so readers of the name and unit
        // can't rely on one within these bytes.
        std::memcpy(st.m_name[c].data(), kName, 16);
        std::memcpy(st.m_unit[c].data(), kUnit, 16);
    }
    return 0;
}

}  // namespace ruvo
