#include "decompose/collect.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/parallel.h"
#include "model/report.h"
#include "model/state.h"
#include "decompose/element_walk.h"

namespace ruvo {

namespace {

// Calls take(g) for every set flag g in [begin, end), in ascending order,
// and clears it; runs of eight clear flags are passed over at once.
template <typename Take>
void take_set_flags(int8_t* flags, int64_t begin, int64_t end, Take take) {
    int64_t g = begin;
    while (g < end) {
        if (end - g >= 8) {
            uint64_t word;
            std::memcpy(&word, flags + g, 8);
            if (word == 0) {
                g += 8;
                continue;
            }
        }
        if (flags[g] != 0) {
            flags[g] = 0;
            take(g);
        }
        ++g;
    }
}

// Marking gathers the sub-volume's distinct nodes (0-based) into the first
// entries of m_nodes_trans, which is free during the collection: the writers
// fill it per sub-volume afterwards. m_nodeflag keeps them distinct.
struct Marks {
    State& st;
    int32_t count = 0;

    void mark(int32_t m) {
        const std::size_t k = static_cast<std::size_t>(m - 1);
        if (st.m_nodeflag[k] == 0) {
            st.m_nodeflag[k] = 1;
            st.m_nodes_trans[static_cast<std::size_t>(count++)] = m - 1;
        }
    }
    void clear() {
        for (int32_t j = 0; j < count; ++j)
            st.m_nodeflag[static_cast<std::size_t>(st.m_nodes_trans[static_cast<std::size_t>(j)])] = 0;
        count = 0;
    }
};

// Scratch arrays of the collection, one entry per node.
void prepare_scratch(State& st) {
    const std::size_t n = static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0));
    if (st.m_nodeflag.size() != n) st.m_nodeflag.assign(n, 0);
    if (st.m_nodes_trans.size() < n) st.m_nodes_trans.resize(n);
}

// Sorts k distinct non-negative node indices ascending in place; scratch has
// room for k entries. Large lists go through a radix sort of 11-bit digits
// (linear in k), small ones through std::sort.
void sort_node_indices(int32_t* keys, int32_t* scratch, int32_t k) {
    if (k < 1024) {
        std::sort(keys, keys + k);
        return;
    }
    constexpr int kBits = 11;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    uint32_t top = 0;
    for (int32_t i = 0; i < k; ++i) top |= static_cast<uint32_t>(keys[i]);
    int32_t* from = keys;
    int32_t* to = scratch;
    for (int shift = 0; shift < 32 && (top >> shift) != 0; shift += kBits) {
        std::array<int32_t, kMask + 2> start{};
        for (int32_t i = 0; i < k; ++i) ++start[((static_cast<uint32_t>(from[i]) >> shift) & kMask) + 1];
        for (std::size_t d = 1; d < start.size(); ++d) start[d] += start[d - 1];
        for (int32_t i = 0; i < k; ++i) to[start[(static_cast<uint32_t>(from[i]) >> shift) & kMask]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::memcpy(keys, from, static_cast<std::size_t>(k) * sizeof(int32_t));
}

// Grows the node lists if needed, then writes the marked nodes in ascending
// global order with local numbers 1, 2, ... at node_offset and clears the
// marks. When the k gathered nodes lie in a range of at most 32 k, or when the
// caller accepts one pass over the node range (`scan_range`), the flags of
// that range are scanned (eight at a time where clear); otherwise the
// gathered nodes are sorted (a radix sort, linear in k). Both give the same
// order.
int finish_collection(State& st, Marks& marks, int64_t& capacity, int64_t node_offset, bool scan_range) {
    const int32_t k = marks.count;
    const int64_t need = node_offset + k;
    if (capacity < need || static_cast<int64_t>(st.m_subvolume_nodes.size()) < need ||
        static_cast<int64_t>(st.m_subvolume_trans.size()) < need) {
        if (realloc_work(st, need) != 0) {
            marks.clear();
            log_message(st, 0, "realloc_work error.\n");
            return 255;
        }
        capacity = need;
    }
    if (k == 0) return 0;

    int32_t* gathered = st.m_nodes_trans.data();
    const auto [lo, hi] = std::minmax_element(gathered, gathered + k);
    const int32_t first = *lo;
    const int32_t last = *hi;
    int32_t* nodes = st.m_subvolume_nodes.data() + node_offset;
    int32_t* trans = st.m_subvolume_trans.data() + node_offset;
    int8_t* flags = st.m_nodeflag.data();
    if (scan_range || static_cast<int64_t>(last) - first + 1 <= 32 * static_cast<int64_t>(k)) {
        int32_t j = 0;
        take_set_flags(flags, first, static_cast<int64_t>(last) + 1, [&](int64_t g) {
            nodes[j] = static_cast<int32_t>(g);
            trans[j] = j + 1;
            ++j;
        });
    } else {
        // The local numbers' slots serve as the scratch of the sort.
        sort_node_indices(gathered, trans, k);
        for (int32_t j = 0; j < k; ++j) {
            const int32_t g = gathered[j];
            flags[g] = 0;
            nodes[j] = g;
            trans[j] = j + 1;
        }
    }
    marks.count = 0;
    return 0;
}

int check_offset(State& st, int64_t offset) {
    if (offset < 0) {
        log_message(st, 0, "invalid list offset %lld.\n", static_cast<long long>(offset));
        return 255;
    }
    return 0;
}

int narrow_count(State& st, int64_t conns, int32_t& out) {
    if (conns > INT32_MAX) {
        log_message(st, 0, "connection count %lld exceeds the int32 range.\n", static_cast<long long>(conns));
        return 255;
    }
    out = static_cast<int32_t>(conns);
    return 0;
}

// Ends the count of one node set after its elements were marked (rc is the
// marking's status): the connection count, then the node list written at
// node_offset. On failure the marks are cleared and both counts stay 0.
int complete_counts(State& st, Marks& marks, int rc, int64_t conns, int64_t& capacity, int64_t node_offset,
                    bool scan_range, int32_t& nodes_out, int32_t& conns_out) {
    if (rc == 0) rc = narrow_count(st, conns, conns_out);
    if (rc != 0) {
        marks.clear();
        conns_out = 0;
        return rc;
    }
    const int32_t nodes = marks.count;
    if (finish_collection(st, marks, capacity, node_offset, scan_range) != 0) {
        conns_out = 0;
        return 255;
    }
    nodes_out = nodes;
    return 0;
}

// Connectivity start of every element of a mixed-type mesh, as the
// distribution left it; rebuilt when missing or of another mesh size.
int ensure_element_starts(State& st) {
    const std::size_t want = static_cast<std::size_t>(element_count(st)) + 1;
    if (st.m_elem_conn_start.size() == want) return 0;
    std::vector<int64_t> starts(want, 0);
    const int rc = walk_elements(st, true, [&](int32_t e, int64_t start, int32_t count) {
        starts[static_cast<std::size_t>(e)] = start;
        starts[static_cast<std::size_t>(e) + 1] = start + count;
        return 0;
    });
    if (rc == 0) st.m_elem_conn_start.swap(starts);
    return rc;
}

// Marks the nodes of element e, whose connectivity is [start, start + count).
int mark_element(State& st, Marks& marks, int32_t e, int64_t start, int32_t count) {
    for (int32_t j = 0; j < count; ++j) {
        const int32_t m = st.m_connections[static_cast<std::size_t>(start + j)];
        if (check_node_number(st, m, e) != 0) return 255;
        marks.mark(m);
    }
    return 0;
}

// The three element models of the collection. Each marks the nodes of the
// listed elements of sub-volume s, records the element indices from
// elem_offset in m_subvolume_elems, and adds their connection count to
// conns.

// Mixed element types: the node counts come from the element types. The
// list holds exactly the elements whose leaf is this one, in ascending
// order. m_subvolume_elems receives it when the driver has sized it (the
// geometry writer then visits only these elements); it is not grown here.
int mark_mixed_elements(State& st, Marks& marks, const std::vector<int32_t>& list, int64_t elem_offset,
                        int64_t& conns) {
    int rc = ensure_element_starts(st);
    const auto nlisted = static_cast<int64_t>(list.size());
    int32_t* listed = static_cast<int64_t>(st.m_subvolume_elems.size()) >= elem_offset + nlisted
                          ? st.m_subvolume_elems.data() + elem_offset
                          : nullptr;
    for (std::size_t i = 0; rc == 0 && i < list.size(); ++i) {
        const std::size_t e = static_cast<std::size_t>(list[i]);
        if (listed) listed[i] = list[i];
        const int64_t start = st.m_elem_conn_start[e];
        const int32_t count = static_cast<int32_t>(st.m_elem_conn_start[e + 1] - start);
        conns += count;
        rc = mark_element(st, marks, list[i], start, count);
    }
    return rc;
}

// Cells of a structured grid: the 4 (2-D) or 8 (3-D) corners from each
// cell's lowest grid point. The cells of a grid handed out in shares name
// points of the whole grid, which the held nodes' set numbers locally.
int mark_structured_cells(State& st, Marks& marks, int32_t s, const std::vector<int32_t>& list, int32_t* elems,
                          int64_t& conns) {
    const NodeSet* held = st.m_space.active ? st.m_space.grid_nodes.get() : nullptr;
    const int64_t points = held != nullptr ? st.m_space.nnodes : st.m_nnodes;
    const int64_t nx = st.Fparam.dim1;
    const int64_t nxy = nx * st.Fparam.dim2;
    const bool two_d = st.Fparam.ndim == 2;
    const int64_t corner[8] = {0, 1, nx + 1, nx, nxy, nxy + 1, nxy + nx + 1, nxy + nx};
    const int q = two_d ? 4 : 8;
    const auto nlisted = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < nlisted; ++i) {
        const int32_t c = list[static_cast<std::size_t>(i)];
        elems[i] = c;
        if (static_cast<std::size_t>(c) >= st.m_cell_origin.size()) {
            log_message(st, 0, "invalid element index %d in sub-volume %d.\n", c, s);
            return 255;
        }
        const int64_t g = st.m_cell_origin[static_cast<std::size_t>(c)];
        for (int v = 0; v < q; ++v) {
            const int64_t m = g + corner[v];
            if (m < 1 || m > points) {
                log_message(st, 0, "grid point %lld out of range in cell %d.\n", static_cast<long long>(m), c + 1);
                return 255;
            }
            marks.mark(static_cast<int32_t>(held != nullptr ? held->local(m - 1) + 1 : m));
        }
    }
    conns += static_cast<int64_t>(nlisted) * q;
    return 0;
}

// A single element type: m_elemcoms connectivity entries per element.
int mark_single_type_elements(State& st, Marks& marks, const std::vector<int32_t>& list, int32_t* elems,
                              int64_t& conns) {
    const int64_t length = connectivity_length(st);
    const int32_t per = st.m_elemcoms;
    const auto nlisted = static_cast<int32_t>(list.size());
    for (int32_t i = 0; i < nlisted; ++i) {
        const int32_t e = list[static_cast<std::size_t>(i)];
        elems[i] = e;
        const int64_t start = static_cast<int64_t>(e) * per;
        if (per < 0 || start + per > length) {
            log_message(st, 0, "connectivity too short for element %d.\n", e + 1);
            return 255;
        }
        if (mark_element(st, marks, e, start, per) != 0) return 255;
    }
    conns += static_cast<int64_t>(nlisted) * std::max<int32_t>(per, 0);
    return 0;
}

int collect_subvolume(State& st, int32_t leaf, int32_t& elems_out, int32_t& nodes_out, int32_t& conns_out,
                      int64_t& capacity, int64_t node_offset, int64_t elem_offset) {
    const int32_t s = leaf - (st.m_octree_size - st.m_nvolumes);
    if (st.m_nvolumes < 1 || s < 0 || s >= st.m_nvolumes) {
        log_message(st, 0, "invalid sub-volume leaf %d.\n", leaf);
        return 255;
    }
    if (st.m_subvolume_elemlist.size() != static_cast<std::size_t>(st.m_nvolumes)) {
        log_message(st, 0, "element lists of the sub-volumes missing.\n");
        return 255;
    }
    if (check_offset(st, node_offset) != 0 || check_offset(st, elem_offset) != 0) return 255;
    prepare_scratch(st);

    const std::vector<int32_t>& list = st.m_subvolume_elemlist[static_cast<std::size_t>(s)];
    const int32_t nelem_list = static_cast<int32_t>(list.size());
    const int32_t nelem = element_count(st);
    for (int32_t e : list) {
        if (e < 0 || e >= nelem) {
            log_message(st, 0, "invalid element index %d in sub-volume %d.\n", e, s);
            return 255;
        }
    }

    Marks marks{st};
    int64_t conns = 0;
    int rc = 0;
    if (st.Fparam.mult_element_type) {
        rc = mark_mixed_elements(st, marks, list, elem_offset, conns);
    } else {
        const int64_t need_elems = elem_offset + nelem_list;
        if (static_cast<int64_t>(st.m_subvolume_elems.size()) < need_elems)
            st.m_subvolume_elems.resize(static_cast<std::size_t>(need_elems));
        int32_t* elems = st.m_subvolume_elems.data() + elem_offset;
        rc = st.Fparam.struct_grid ? mark_structured_cells(st, marks, s, list, elems, conns)
                                   : mark_single_type_elements(st, marks, list, elems, conns);
    }
    if (complete_counts(st, marks, rc, conns, capacity, node_offset, false, nodes_out, conns_out) != 0) return 255;
    elems_out = nelem_list;
    return 0;
}

// Per-thread scratch of the parallel collection: the node references of one
// sub-volume, the second half of their radix sort, and flags over the node
// range they span. The flags are all clear between sub-volumes.
struct DistinctScratch {
    std::vector<int32_t> refs;
    std::vector<int32_t> sorted;
    std::vector<int8_t> flags;
};

// The distinct nodes (0-based, ascending) of the single-type elements in
// `list` into `out` (which receives exactly their count), without the shared
// scratch arrays. false when an element or a node number is out of range: the
// serial collection then reports it.
bool distinct_nodes(const State& st, const std::vector<int32_t>& list, DistinctScratch& sc,
                    std::vector<int32_t>& out) {
    const int64_t length = connectivity_length(st);
    const int32_t per = st.m_elemcoms;
    const int32_t nelem = element_count(st);
    const int32_t nnodes = st.m_nnodes;
    if (per < 0) return false;
    sc.refs.resize(list.size() * static_cast<std::size_t>(per));
    int32_t* r = sc.refs.data();
    int32_t lo = INT32_MAX, hi = -1;
    for (int32_t e : list) {
        const int64_t start = static_cast<int64_t>(e) * per;
        if (e < 0 || e >= nelem || start + per > length) return false;
        const int32_t* c = st.m_connections.data() + start;
        for (int32_t j = 0; j < per; ++j) {
            const int32_t m = c[j];
            if (m < 1 || m > nnodes) return false;
            *r++ = m - 1;
            lo = std::min(lo, m - 1);
            hi = std::max(hi, m - 1);
        }
    }
    out.clear();
    const std::size_t nrefs = sc.refs.size();
    if (nrefs == 0) return true;
    const int64_t range = static_cast<int64_t>(hi) - lo + 1;
    if (range <= 32 * static_cast<int64_t>(nrefs)) {
        // Flags of the range, scanned eight at a time where clear.
        if (sc.flags.size() < static_cast<std::size_t>(range)) sc.flags.resize(static_cast<std::size_t>(range), 0);
        int8_t* flags = sc.flags.data();
        std::size_t distinct = 0;
        for (std::size_t i = 0; i < nrefs; ++i) {
            int8_t& f = flags[sc.refs[i] - lo];
            distinct += f == 0 ? 1 : 0;
            f = 1;
        }
        out.resize(distinct);
        std::size_t j = 0;
        take_set_flags(flags, 0, range, [&](int64_t g) { out[j++] = static_cast<int32_t>(g + lo); });
        return true;
    }
    sc.sorted.resize(nrefs);
    sort_node_indices(sc.refs.data(), sc.sorted.data(), static_cast<int32_t>(nrefs));
    const auto end = std::unique(sc.refs.begin(), sc.refs.end());
    out.assign(sc.refs.begin(), end);
    return true;
}

// The collection of a single-type mesh on all threads: the node counts of
// every sub-volume first, then, at the offsets their sums give, the node
// lists, their local numbers 1, 2, ... and the element lists; the same
// arrays the serial collection leaves. false, with nothing reported, when
// the mesh has a fault the serial collection reports or the node lists
// cannot grow; the caller then runs the serial collection from the start.
// The first half: the node count of every sub-volume into `counts`, nothing
// else touched. false when the mesh has a fault or is not of one type.
bool count_parallel(const State& st, std::vector<int32_t>& counts) {
    if (st.Fparam.mult_element_type || st.Fparam.struct_grid || st.m_nvolumes < 2 ||
        st.m_subvolume_elemlist.size() != static_cast<std::size_t>(st.m_nvolumes))
        return false;
    const int32_t nvolumes = st.m_nvolumes;
    const int64_t per = std::max<int32_t>(st.m_elemcoms, 0);
    counts.assign(static_cast<std::size_t>(nvolumes), 0);
    int32_t faults = 0;
#pragma omp parallel reduction(+ : faults)
    {
        DistinctScratch sc;
        std::vector<int32_t> nodes;
#pragma omp for schedule(dynamic, 1)
        for (int32_t v = 0; v < nvolumes; ++v) {
            const auto& list = st.m_subvolume_elemlist[static_cast<std::size_t>(v)];
            try {
                if (static_cast<int64_t>(list.size()) * per > INT32_MAX || !distinct_nodes(st, list, sc, nodes))
                    ++faults;
                else
                    counts[static_cast<std::size_t>(v)] = static_cast<int32_t>(nodes.size());
            } catch (const std::exception&) {
                ++faults;
            }
        }
    }
    return faults == 0;
}

// The second half, from the counts of count_parallel.
bool collect_parallel(State& st, const std::vector<int32_t>& counts, int64_t& rank_nodes, int64_t& rank_elems) {
    const int32_t nvolumes = st.m_nvolumes;
    const int64_t per = std::max<int32_t>(st.m_elemcoms, 0);
    int32_t faults = 0;
    std::vector<int64_t> node_offsets(static_cast<std::size_t>(nvolumes)), elem_offsets(node_offsets.size());
    int64_t nodes_total = 0, elems_total = 0;
    for (std::size_t v = 0; v < node_offsets.size(); ++v) {
        node_offsets[v] = nodes_total;
        elem_offsets[v] = elems_total;
        nodes_total += counts[v];
        elems_total += static_cast<int64_t>(st.m_subvolume_elemlist[v].size());
    }
    try {
        if (static_cast<int64_t>(st.m_subvolume_elems.size()) < elems_total)
            st.m_subvolume_elems.resize(static_cast<std::size_t>(elems_total));
    } catch (const std::exception&) {
        return false;
    }
    if (st.prov_len < nodes_total || static_cast<int64_t>(st.m_subvolume_nodes.size()) < nodes_total ||
        static_cast<int64_t>(st.m_subvolume_trans.size()) < nodes_total) {
        RecordBuffer dropped;
        CaptureRecords capture(dropped);
        if (realloc_work(st, nodes_total) != 0) return false;
        st.prov_len = nodes_total;
    }

#pragma omp parallel reduction(+ : faults)
    {
        DistinctScratch sc;
        std::vector<int32_t> nodes;
#pragma omp for schedule(dynamic, 1)
        for (int32_t v = 0; v < nvolumes; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            const auto& list = st.m_subvolume_elemlist[vi];
            try {
                if (!distinct_nodes(st, list, sc, nodes) || static_cast<int32_t>(nodes.size()) != counts[vi]) {
                    ++faults;
                    continue;
                }
            } catch (const std::exception&) {
                ++faults;
                continue;
            }
            int32_t* out_nodes = st.m_subvolume_nodes.data() + node_offsets[vi];
            int32_t* out_trans = st.m_subvolume_trans.data() + node_offsets[vi];
            for (std::size_t j = 0; j < nodes.size(); ++j) {
                out_nodes[j] = nodes[j];
                out_trans[j] = static_cast<int32_t>(j + 1);
            }
            std::copy(list.begin(), list.end(), st.m_subvolume_elems.begin() + elem_offsets[vi]);
        }
    }
    if (faults != 0) return false;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        const auto elems = static_cast<int32_t>(st.m_subvolume_elemlist[v].size());
        st.m_elems_per_subvolume[v] = elems;
        st.m_nodes_per_subvolume[v] = counts[v];
        st.m_conns_per_subvolume[v] = static_cast<int32_t>(elems * per);
    }
    rank_nodes = nodes_total;
    rank_elems = elems_total;
    return true;
}

}  // namespace

// Growth keeps the vectors' geometric reserve, so a collection that grows the
// lists for many sub-volumes in a row stays linear; a cut (the driver's final
// trim) also returns the memory.
int realloc_work(State& st, int64_t count) {
    const std::size_t old_nodes = st.m_subvolume_nodes.size();
    try {
        if (count < 0) throw std::length_error("negative size");
        st.m_subvolume_nodes.resize(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        log_message(st, 0, "can not allocate memory(m_subvolume_nodes).\n");
        return 255;
    }
    try {
        st.m_subvolume_trans.resize(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        // Only growing can fail; undo the first growth so both lists keep
        // their previous size and contents.
        st.m_subvolume_nodes.resize(old_nodes);
        log_message(st, 0, "can not allocate memory(m_subvolume_trans).\n");
        return 255;
    }
    if (static_cast<std::size_t>(count) < old_nodes) {
        st.m_subvolume_nodes.shrink_to_fit();
        st.m_subvolume_trans.shrink_to_fit();
    }
    return 0;
}

int count_in_subvolume(State& st, int32_t leaf, int32_t& elems_out, int32_t& nodes_out, int32_t& conns_out,
                       int64_t& capacity, int64_t node_offset, int64_t elem_offset) {
    elems_out = 0;
    nodes_out = 0;
    conns_out = 0;
    try {
        return collect_subvolume(st, leaf, elems_out, nodes_out, conns_out, capacity, node_offset, elem_offset);
    } catch (const std::bad_alloc&) {
        elems_out = nodes_out = conns_out = 0;
        log_message(st, 0, "can not allocate memory(m_subvolume_elems).\n");
        return 255;
    }
}

int count_in_elements(State& st, int32_t type, int32_t& elems_out, int32_t& nodes_out, int32_t& conns_out,
                      int64_t& capacity, int64_t node_offset) {
    elems_out = 0;
    nodes_out = 0;
    conns_out = 0;
    if (check_offset(st, node_offset) != 0) return 255;
    try {
        prepare_scratch(st);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_nodeflag).\n");
        return 255;
    }
    Marks marks{st};
    int32_t elems = 0;
    int64_t conns = 0;
    int rc = walk_elements(st, true, [&](int32_t e, int64_t start, int32_t count) {
        if (st.m_elemtypes[static_cast<std::size_t>(e)] != type) return 0;
        ++elems;
        conns += count;
        return mark_element(st, marks, e, start, count);
    });
    // Called once per type code: one pass over the node range is affordable.
    if (complete_counts(st, marks, rc, conns, capacity, node_offset, true, nodes_out, conns_out) != 0) return 255;
    elems_out = elems;
    const int32_t nodes = nodes_out;
    log_message(st, 1, "||<> elem_id      .: %5d\n", type);
    log_message(st, 1, "||<> node_num     .: %5d\n", nodes);
    log_message(st, 1, "||<> nodes    / all nodes    : %9d / %9d\n", nodes, st.m_nnodes);
    log_message(st, 1, "||<> elements / all elements : %9d / %9d\n", elems, st.m_nelements);
    log_message(st, 1, "||<> subconnnum              : %9d      \n", conns_out);
    return 0;
}

int set_node_in_subvolume(State& st, int32_t count, int64_t node_offset) {
    if (count <= 0) return 0;
    node_offset -= st.m_space.node_list_base;
    const int64_t end = node_offset + count;
    if (node_offset < 0 || end > static_cast<int64_t>(st.m_subvolume_nodes.size()) ||
        end > static_cast<int64_t>(st.m_subvolume_trans.size())) {
        log_message(st, 0, "node list range %lld to %lld outside the lists.\n", static_cast<long long>(node_offset),
                    static_cast<long long>(end - 1));
        return 255;
    }
    try {
        const std::size_t n = static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0));
        if (st.m_nodes_trans.size() < n) st.m_nodes_trans.resize(n);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_nodes_trans).\n");
        return 255;
    }
    for (int64_t i = node_offset; i < end; ++i) {
        const int32_t g = st.m_subvolume_nodes[static_cast<std::size_t>(i)];
        if (g < 0 || static_cast<std::size_t>(g) >= st.m_nodes_trans.size()) {
            log_message(st, 0, "node index %d out of range in the node lists.\n", g);
            return 255;
        }
        st.m_nodes_trans[static_cast<std::size_t>(g)] = st.m_subvolume_trans[static_cast<std::size_t>(i)];
    }
    return 0;
}

int collect_subvolumes(State& st, int64_t& rank_nodes, int64_t& rank_elems) {
    int64_t elem_total = 0;
    for (int32_t c : st.m_elems_per_subvolume) elem_total += c;

    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    const auto nvolumes = static_cast<std::size_t>(st.m_nvolumes);
    if (!obtain(st, st.m_conns_per_subvolume, nvolumes, "m_nodes_per_subvolume") ||
        !obtain(st, st.m_nodes_per_subvolume, nvolumes, "m_nodes_per_subvolume"))
        return 255;
    st.prov_len = st.m_nnodes;
    // With the counts known first, the node lists are sized once for their
    // total when it exceeds the node count, instead of growing (and copying)
    // during the collection; when that memory cannot be had they are sized
    // as the serial collection sizes them, which reports any failure.
    std::vector<int32_t> counts;
    const bool counted = run_parallel() && count_parallel(st, counts);
    int64_t counted_nodes = 0;
    for (int32_t c : counts) counted_nodes += c;
    const bool sized = counted && static_cast<std::size_t>(counted_nodes) > nnodes &&
                       assign_entries(st.m_subvolume_nodes, static_cast<std::size_t>(counted_nodes), 0) &&
                       assign_entries(st.m_subvolume_trans, static_cast<std::size_t>(counted_nodes), 0);
    if (!sized && (!obtain(st, st.m_subvolume_nodes, nnodes, "m_subvolume_trans") ||
                   !obtain(st, st.m_subvolume_trans, nnodes, "m_subvolume_trans")))
        return 255;
    st.prov_len_e = elem_total;
    // Mixed-type meshes keep the element lists too: the geometry output then
    // visits each sub-volume's own elements instead of all elements.
    if (!obtain(st, st.m_subvolume_elems, static_cast<std::size_t>(elem_total), "m_subvolume_elems")) return 255;
    if (!obtain(st, st.m_nodes_trans, nnodes, "m_nodes_trans & m_nodeflag") ||
        !obtain(st, st.m_nodeflag, nnodes, "m_nodes_trans & m_nodeflag"))
        return 255;

    log_message(st, 1, "|||| set sub-volume informations start.\n");
    rank_nodes = 0;
    rank_elems = 0;
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    const bool collected = counted && collect_parallel(st, counts, rank_nodes, rank_elems);
    for (int32_t v = 0; v < st.m_nvolumes && !collected; ++v) {
        int32_t elems = 0, nodes = 0, conns = 0;
        if (count_in_subvolume(st, first_leaf + v, elems, nodes, conns, st.prov_len, rank_nodes,
                               rank_elems) != 0)
            {
            log_message(st, 0, "count_in_subvolume error.\n");
            return 255;
        }
        const auto vi = static_cast<std::size_t>(v);
        st.m_elems_per_subvolume[vi] = elems;
        st.m_nodes_per_subvolume[vi] = nodes;
        st.m_conns_per_subvolume[vi] = conns;
        rank_elems += elems;
        rank_nodes += nodes;
    }
    log_message(st, 1, "     rank_nodes  : %lld, rank_elems  : %lld\n", static_cast<long long>(rank_nodes),
                static_cast<long long>(rank_elems));
    log_message(st, 1, "|||| set sub-volume informations end.\n");
    std::vector<int8_t>().swap(st.m_nodeflag);
    std::vector<std::vector<int32_t>>().swap(st.m_subvolume_elemlist);

    // The node arrays were sized for every node once; cut them to the total.
    if (rank_nodes > 0 && rank_nodes < st.prov_len) {
        if (realloc_work(st, rank_nodes) != 0) {
            log_message(st, 0, "realloc_work error.\n");
            return 255;
        }
        st.prov_len = rank_nodes;
    }
    return 0;
}

}  // namespace ruvo
