#include "app/shared_mesh.h"

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "app/agreement.h"
#include "app/handout.h"
#include "app/phases.h"
#include "app/share_parts.h"
#include "app/space_share.h"
#include "core/alloc.h"
#include "core/parallel.h"
#include "core/processes.h"
#include "decompose/distribution.h"
#include "input/reader.h"
#include "model/mesh_share.h"
#include "model/node_set.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

// What the processes keep of the shares between the geometry and the steps.
struct ShareRoutes {
    MeshShare share;
    // Where every process's node range starts, and the end of the last.
    std::vector<int64_t> node_starts;
    // The process whose node range holds node m (0-based).
    int home(int64_t m) const {
        const auto it = std::upper_bound(node_starts.begin() + 1, node_starts.end() - 1, m);
        return static_cast<int>(it - (node_starts.begin() + 1));
    }
    // Where the nodes of every element of the share start in its
    // connections (one entry more than the elements).
    std::vector<int64_t> conn_start;
    // Per process, the nodes of this process's node range it holds (offsets
    // in the range, ascending): the rows of values it receives every step.
    std::vector<std::vector<int32_t>> node_requests;
    // Element values: per process, the elements of this process's element
    // range (offsets, ascending) that have a node in that process's node
    // range; and for every node of this process's range the slots of its
    // elements among the values received (ascending element order, an
    // element listing the node twice counted twice).
    std::vector<std::vector<int32_t>> elem_sends;
    std::vector<int64_t> incidence_start;
    std::vector<int64_t> incidence_slot;
    bool averages_routed = false;
    // A group of a data set converted group by group: for every node of this
    // process's range of the file, its row among the group's nodes of the
    // range, -1 for a node no element of the group uses.
    std::vector<int32_t> group_rows;
    StepShare step;
    // A data set handed out: the first process's whole read of the step.
    std::vector<float> whole_values;
    // Buffers of the steps, released once their contents moved on.
    std::vector<ExchangeBytes> out, in;
    std::vector<float> rows;
};

namespace {

using namespace parts;

// Sums equal-length arrays over the processes: each sums a slice, then the
// sums are shared.
void sum_across(State& st, std::vector<int64_t>& v) {
    ProcessGroup& group = process_group(st);
    const int size = group.size();
    if (size == 1) return;
    const auto n = static_cast<int64_t>(v.size());
    Parts out(static_cast<std::size_t>(size));
    for (int q = 0; q < size; ++q) {
        const ShareRange r = share_range(n, q, size);
        put(out[static_cast<std::size_t>(q)], v.data() + r.first, static_cast<std::size_t>(r.count()));
    }
    Parts in = exchange(st, out);
    const ShareRange mine = share_range(n, group.rank(), size);
    std::vector<int64_t> sum(static_cast<std::size_t>(mine.count()), 0);
    for (const Bytes& part : in)
        for (std::size_t i = 0; i < sum.size() && i < item_count<int64_t>(part); ++i) sum[i] += item<int64_t>(part, i);
    Bytes shared;
    put(shared, sum.data(), sum.size());
    in = gather_all(st, shared);
    for (int r = 0; r < size; ++r) {
        const ShareRange range = share_range(n, r, size);
        const Bytes& part = in[static_cast<std::size_t>(r)];
        for (int64_t i = 0; i < range.count() && static_cast<std::size_t>(i) < item_count<int64_t>(part); ++i)
            v[static_cast<std::size_t>(range.first + i)] = item<int64_t>(part, static_cast<std::size_t>(i));
    }
}

// The kinds the exchange takes as element values to average onto the
// nodes, and the node kinds before them.
int64_t averaged_kinds(const State& st, const MeshShare& share) {
    return int64_t{st.m_nelemkinds} + share.averaged_kinds;
}
int64_t node_value_kinds(const State& st, const MeshShare& share) {
    return int64_t{st.m_nkinds} - averaged_kinds(st, share);
}

}  // namespace

void note_memory(State& st, const char* stage) {
    const char* report = std::getenv("RUVO_REPORT_MEMORY");
    if (report == nullptr || std::strcmp(report, "1") != 0) return;
    static const auto start = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        log_message(st, 1, "peak resident memory %s: %ld kB (%.3f s after the first note)\n", stage,
                    static_cast<long>(usage.ru_maxrss), seconds);
}

namespace {

// The sub-volume (0-based) of the first node of every element of the
// share, asked of the processes that read those nodes.
std::vector<int32_t> element_subvolumes(State& st, const ShareRoutes& routes) {
    const MeshShare& share = routes.share;
    const int size = process_group(st).size();
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    const int64_t own_nodes = share.nodes.count();
    std::vector<int32_t> node_subvolume = entries<int32_t>(static_cast<std::size_t>(own_nodes));
    const float* c = share.coords.data();
    // A grid decomposed in index space places its points at their indices.
    const GridShare& grid = share.grid;
    const int64_t nx = std::max<int64_t>(grid.nx, 1), nxy = nx * std::max<int64_t>(grid.ny, 1);
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < own_nodes; ++i) {
        const int64_t g = share.nodes.first + i;
        node_subvolume[static_cast<std::size_t>(i)] =
            (grid.index_space ? locate_leaf(st.m_octree, st.Fparam.n_layer, static_cast<float>(g % nx),
                                            static_cast<float>(g % nxy / nx), static_cast<float>(g / nxy))
                              : locate_leaf(st.m_octree, st.Fparam.n_layer, c[3 * i], c[3 * i + 1], c[3 * i + 2])) -
            first_leaf;
    }

    // Each element's first node, the process that read it, and the element's
    // place among that process's asks (element order); then the asks, all
    // on all threads but the places.
    const int64_t elems = share.elems.count();
    const auto ue = [](int64_t e) { return static_cast<std::size_t>(e); };
    std::vector<int32_t> first = entries<int32_t>(ue(elems));
    std::vector<int32_t> home = entries<int32_t>(ue(elems));
#pragma omp parallel for schedule(static)
    for (int64_t e = 0; e < elems; ++e) {
        // A grid's cells have their lowest point first.
        first[ue(e)] = grid.active ? static_cast<int32_t>(grid.origin(share.elems.first + e))
                                   : share.connections[ue(routes.conn_start[ue(e)])] - 1;
        home[ue(e)] = routes.home(first[ue(e)]);
    }
    std::vector<int32_t> place = entries<int32_t>(ue(elems));
    std::vector<int64_t> asked_of(static_cast<std::size_t>(size), 0);
    for (int64_t e = 0; e < elems; ++e)
        place[ue(e)] = static_cast<int32_t>(asked_of[static_cast<std::size_t>(home[ue(e)])]++);
    Parts asks(static_cast<std::size_t>(size));
    std::vector<int32_t*> ask(static_cast<std::size_t>(size));
    for (std::size_t q = 0; q < ask.size(); ++q)
        ask[q] = sized_part<int32_t>(asks, q, static_cast<std::size_t>(asked_of[q]));
#pragma omp parallel for schedule(static)
    for (int64_t e = 0; e < elems; ++e) ask[static_cast<std::size_t>(home[ue(e)])][place[ue(e)]] = first[ue(e)];
    std::vector<int32_t>().swap(first);
    Parts asked = exchange(st, asks);
    Parts().swap(asks);
    Parts answers(asked.size());
    for (std::size_t r = 0; r < asked.size(); ++r) {
        const auto n = static_cast<int64_t>(item_count<int32_t>(asked[r]));
        const auto* nodes = reinterpret_cast<const int32_t*>(asked[r].data());
        int32_t* leaves = sized_part<int32_t>(answers, r, static_cast<std::size_t>(n));
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; ++i) leaves[i] = node_subvolume[ue(nodes[i] - share.nodes.first)];
    }
    Parts().swap(asked);
    const Parts answered = exchange(st, answers);
    std::vector<int32_t> subvolume = entries<int32_t>(ue(elems));
#pragma omp parallel for schedule(static)
    for (int64_t e = 0; e < elems; ++e)
        subvolume[ue(e)] =
            item<int32_t>(answered[static_cast<std::size_t>(home[ue(e)])], static_cast<std::size_t>(place[ue(e)]));
    return subvolume;
}

// The process whose range holds sub-volume s.
int owner_of(const std::vector<SubvolumeRange>& ranges, int32_t s) {
    const auto it = std::upper_bound(ranges.begin(), ranges.end(), s,
                                     [](int32_t v, const SubvolumeRange& r) { return v < r.end; });
    return static_cast<int>(it - ranges.begin());
}

// The routes of the element values: each element of the share to every
// process that read one of its nodes, and the incidences of this process's
// nodes in the order of a whole read's element lists.
void build_average_routes(State& st, ShareRoutes& routes) {
    const MeshShare& share = routes.share;
    const int size = process_group(st).size();
    routes.elem_sends.assign(static_cast<std::size_t>(size), {});
    Parts out(static_cast<std::size_t>(size));
    std::vector<int64_t> last(static_cast<std::size_t>(size), -1);
    for (int64_t e = 0; e < share.elems.count(); ++e) {
        const int64_t at = routes.conn_start[static_cast<std::size_t>(e)];
        const auto count = static_cast<int32_t>(routes.conn_start[static_cast<std::size_t>(e) + 1] - at);
        const int32_t* nodes = share.connections.data() + at;
        for (int32_t j = 0; j < count; ++j) {
            const auto q = static_cast<std::size_t>(routes.home(nodes[j] - 1));
            if (last[q] == e) continue;
            last[q] = e;
            routes.elem_sends[q].push_back(static_cast<int32_t>(e));
            // The node count, then the nodes.
            put(out[q], &count, 1);
            put(out[q], nodes, static_cast<std::size_t>(count));
        }
    }
    const Parts in = exchange(st, out);
    const int64_t first = share.nodes.first;
    const int64_t own = share.nodes.count();
    std::vector<int64_t> start = entries<int64_t>(static_cast<std::size_t>(own) + 1, 0);
    auto for_each_incidence = [&](auto&& visit) {
        int64_t slot = 0;
        for (const Bytes& part : in) {
            const std::size_t n = item_count<int32_t>(part);
            for (std::size_t k = 0; k < n; ++slot) {
                const auto count = static_cast<std::size_t>(item<int32_t>(part, k));
                for (std::size_t j = k + 1; j <= k + count && j < n; ++j) {
                    const int64_t m = int64_t{item<int32_t>(part, j)} - 1 - first;
                    if (m >= 0 && m < own) visit(m, slot);
                }
                k += count + 1;
            }
        }
    };
    for_each_incidence([&](int64_t m, int64_t) { ++start[static_cast<std::size_t>(m) + 1]; });
    for (int64_t i = 0; i < own; ++i) start[static_cast<std::size_t>(i) + 1] += start[static_cast<std::size_t>(i)];
    routes.incidence_slot.assign(static_cast<std::size_t>(start.back()), 0);
    std::vector<int64_t> fill(start.begin(), start.end() - 1);
    for_each_incidence([&](int64_t m, int64_t slot) {
        routes.incidence_slot[static_cast<std::size_t>(fill[static_cast<std::size_t>(m)]++)] = slot;
    });
    routes.incidence_start.swap(start);
}

// Node numbers of the mesh (1-based) into local ones.
void renumber(const NodeSet& nodes, int32_t* conn, int64_t n) {
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < n; ++i) conn[i] = static_cast<int32_t>(nodes.local(conn[i] - 1) + 1);
}

// The received elements into the mesh state, their nodes' coordinates asked
// of the processes that read them, and the node numbers made local.
void install_nodes(State& st, ShareRoutes& routes, const NodeSet& nodes, std::size_t total);

// The cells of a grid received (their indices, ascending over the parts)
// into the mesh state as a grid's cells are: each by its lowest grid point
// (m_cell_origin, a node number of the whole grid). The nodes held are their
// corners, whose local numbers the set of them gives; a grid's cells have no
// materials, ids or connectivity of their own.
void install_grid_cells(State& st, ShareRoutes& routes, Parts& elements) {
    const GridShare& grid = routes.share.grid;
    std::size_t total = 0;
    for (const Bytes& p : elements) total += item_count<int32_t>(p);
    const auto per = static_cast<std::size_t>(st.m_elemcoms);
    if (total > INT32_MAX) {
        log_message(st, 0,
                    "the share of the mesh of process %d holds %zu cells, more than one process can hold "
                    "(%d): convert with more processes.\n",
                    st.mype, total, INT32_MAX);
        process_group(st).abort(1);
    }
    std::vector<int32_t>().swap(st.m_materials);
    std::vector<int32_t>().swap(st.m_elementids);
    std::vector<int8_t>().swap(st.m_elemtypes);
    std::vector<int32_t>().swap(st.m_connections);
    if (!obtain(st, st.m_cell_origin, total, "connections")) throw std::bad_alloc();
    std::size_t e = 0;
    for (Bytes& p : elements) {
        const auto* cells = reinterpret_cast<const int32_t*>(p.data());
        const auto n = static_cast<int64_t>(item_count<int32_t>(p));
#pragma omp parallel for schedule(static)
        for (int64_t j = 0; j < n; ++j)
            st.m_cell_origin[e + static_cast<std::size_t>(j)] = static_cast<int32_t>(grid.origin(cells[j]) + 1);
        e += static_cast<std::size_t>(n);
        Bytes().swap(p);
    }
    const std::array<int64_t, 8> corner = grid.corners();
    const int32_t* origin = st.m_cell_origin.data();
    const auto nodes = std::make_shared<const NodeSet>(
        total > 0 ? int64_t{origin[0]} - 1 : 0, total > 0 ? int64_t{origin[total - 1]} - 1 + corner[per - 1] : -1,
        static_cast<int64_t>(total), [&](int64_t c, auto mark) {
            for (std::size_t v = 0; v < per; ++v) mark(int64_t{origin[c]} - 1 + corner[v]);
        });
    install_nodes(st, routes, *nodes, total);
    st.m_space.grid_nodes = nodes;
    st.m_connectsize = static_cast<int32_t>(std::min<std::size_t>(total * per, INT32_MAX));
}

void install_local_mesh(State& st, ShareRoutes& routes, Parts& elements) {
    if (routes.share.grid.active) {
        install_grid_cells(st, routes, elements);
        return;
    }
    // Records of a type and the type's nodes. A part whose records all have
    // the first one's length (one element type) is counted at once, its
    // records checked on all threads; the others record by record.
    std::size_t total = 0, conns = 0;
    std::vector<std::size_t> part_records(elements.size(), 0), uniform(elements.size(), 0);
    for (std::size_t p = 0; p < elements.size(); ++p) {
        const auto* items = reinterpret_cast<const int32_t*>(elements[p].data());
        const std::size_t n = item_count<int32_t>(elements[p]);
        if (n == 0) continue;
        const auto length = static_cast<std::size_t>(1 + std::max(st.m_elem_nodes.count(items[0]), 0));
        if (n % length == 0) {
            const auto records = static_cast<int64_t>(n / length);
            const int32_t type = items[0];
            int64_t others = 0;
#pragma omp parallel for schedule(static) reduction(+ : others)
            for (int64_t j = 0; j < records; ++j) others += items[static_cast<std::size_t>(j) * length] != type ? 1 : 0;
            if (others == 0) {
                uniform[p] = length;
                part_records[p] = n / length;
                conns += n - part_records[p];
                total += part_records[p];
                continue;
            }
        }
        for (std::size_t k = 0; k + 1 <= n; ++part_records[p]) {
            const auto count = static_cast<std::size_t>(std::max(st.m_elem_nodes.count(items[k]), 0));
            conns += count;
            k += 1 + count;
        }
        total += part_records[p];
    }
    // The own mesh is counted in 32 bits, as a whole mesh is.
    if (total > INT32_MAX || conns > INT32_MAX) {
        log_message(st, 0, "the share of the mesh of process %d holds %zu elements of %zu node numbers, more than "
                           "one process can hold (%d): convert with more processes.\n",
                    st.mype, total, conns, INT32_MAX);
        process_group(st).abort(1);
    }
    std::vector<int32_t>().swap(st.m_materials);
    std::vector<int32_t>().swap(st.m_elementids);
    if (!obtain(st, st.m_elemtypes, total, "elemtypes") || !obtain(st, st.m_connections, conns, "connections"))
        throw std::bad_alloc();
    // Part by part: where each record starts (and its nodes go), then the
    // records on all threads. Record j of a part starts at record_at[j];
    // the items before it are the j types and the nodes of the records
    // before, so its nodes go to c + record_at[j] - j of the connectivity.
    std::size_t e = 0, c = 0;
    std::vector<std::size_t> record_at;
    for (std::size_t p = 0; p < elements.size(); ++p) {
        Bytes& part = elements[p];
        const auto* items = reinterpret_cast<const int32_t*>(part.data());
        const std::size_t records = part_records[p];
        const std::size_t length = uniform[p];
        if (length > 0) {
            // Records of one length: the nodes follow each other, a type
            // before each element's.
            const auto n = static_cast<int64_t>(records);
            const std::size_t per = length - 1;
#pragma omp parallel for schedule(static)
            for (int64_t j = 0; j < n; ++j) {
                const auto uj = static_cast<std::size_t>(j);
                const int32_t* r = items + uj * length;
                st.m_elemtypes[e + uj] = static_cast<int8_t>(r[0]);
                std::memcpy(st.m_connections.data() + c + uj * per, r + 1, per * sizeof(int32_t));
            }
            e += records;
            c += records * per;
            Bytes().swap(part);
            continue;
        }
        record_at.resize(records);
        std::size_t k = 0;
        for (std::size_t j = 0; j < records; ++j) {
            record_at[j] = k;
            k += 1 + static_cast<std::size_t>(std::max(st.m_elem_nodes.count(items[k]), 0));
        }
        const auto n = static_cast<int64_t>(records);
#pragma omp parallel for schedule(static)
        for (int64_t j = 0; j < n; ++j) {
            const auto uj = static_cast<std::size_t>(j);
            const int32_t* r = items + record_at[uj];
            st.m_elemtypes[e + uj] = static_cast<int8_t>(r[0]);
            const std::size_t from = c + record_at[uj] - uj;
            const std::size_t end = uj + 1 < records ? c + record_at[uj + 1] - (uj + 1) : c + k - records;
            std::memcpy(st.m_connections.data() + from, r + 1, (end - from) * sizeof(int32_t));
        }
        e += records;
        c += k - records;
        Bytes().swap(part);
    }
    install_nodes(st, routes, NodeSet(st.m_connections), total);
}

// The nodes of the own elements (`nodes`): their coordinates asked of the
// processes that read them, and the node numbers of the connectivity made
// local; `total` elements.
void install_nodes(State& st, ShareRoutes& routes, const NodeSet& nodes, std::size_t total) {
    const int size = process_group(st).size();
    if (nodes.count() > INT32_MAX) {
        log_message(st, 0, "the share of the mesh of process %d holds %lld nodes, more than one process can hold (%d): "
                           "convert with more processes.\n",
                    st.mype, static_cast<long long>(nodes.count()), INT32_MAX);
        process_group(st).abort(1);
    }
    // The ascending node list falls into one run per process that read the
    // nodes; each answers with the coordinates, received straight into place.
    std::vector<int32_t> list = nodes.list();
    Parts asks(static_cast<std::size_t>(size));
    for (std::size_t q = 0; q < asks.size(); ++q) {
        const auto from = std::lower_bound(list.begin(), list.end(), routes.node_starts[q]);
        const auto to = std::lower_bound(from, list.end(), routes.node_starts[q + 1]);
        put(asks[q], list.data() + (from - list.begin()), static_cast<std::size_t>(to - from));
    }
    Parts asked = exchange(st, asks);
    const MeshShare& share = routes.share;
    routes.node_requests.assign(asked.size(), {});
    Parts answers(asked.size());
    for (std::size_t r = 0; r < asked.size(); ++r) {
        const auto n = static_cast<int64_t>(item_count<int32_t>(asked[r]));
        std::vector<int32_t>& rows = routes.node_requests[r];
        rows.resize(static_cast<std::size_t>(n));
        float* coords = sized_part<float>(answers, r, 3 * static_cast<std::size_t>(n));
        const auto* ids = reinterpret_cast<const int32_t*>(asked[r].data());
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; ++i) {
            const auto row = static_cast<int32_t>(ids[i] - share.nodes.first);
            rows[static_cast<std::size_t>(i)] = row;
            std::memcpy(coords + 3 * i, share.coords.data() + 3 * static_cast<std::size_t>(row), 12);
        }
    }
    Parts().swap(asked);
    st.m_coords.resize(static_cast<std::size_t>(3 * nodes.count()));
    process_group(st).exchange_into(answers, reinterpret_cast<unsigned char*>(st.m_coords.data()),
                                    st.m_coords.size() * sizeof(float));
    Parts().swap(answers);
    const auto count = static_cast<int64_t>(list.size());
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < count; ++i) list[static_cast<std::size_t>(i)] += 1;
    st.m_ids.swap(list);

    renumber(nodes, st.m_connections.data(), static_cast<int64_t>(st.m_connections.size()));

    st.m_nnodes = static_cast<int32_t>(nodes.count());
    st.m_nelements = static_cast<int32_t>(total);
    st.m_connectsize = static_cast<int32_t>(st.m_connections.size());
}

// Element values to the processes of their nodes, then each node's mean
// as a whole read takes it, summed in double in element order: with
// `plain`, over every element of the node and 0 without one (as for VTK
// input); otherwise values equal to a flagged null are left out and a node
// without values gets the null value.
template <typename T>
void average_cells(State& st, ShareRoutes& routes, const std::vector<T>& elem_values, std::vector<float>& rows,
                   int64_t own, bool plain) {
    ProcessGroup& group = process_group(st);
    const auto size = static_cast<std::size_t>(group.size());
    const int64_t nkinds = st.m_nkinds;
    const int64_t node_kinds = node_value_kinds(st, routes.share);
    const int64_t elem_kinds = averaged_kinds(st, routes.share);
    const auto uz = [](int64_t v) { return static_cast<std::size_t>(v); };
    Parts& out = routes.out;
    Parts& in = routes.in;
    out.resize(size);
    for (std::size_t q = 0; q < size; ++q) {
        const std::vector<int32_t>& sends = routes.elem_sends[q];
        T* to = sized_part<T>(out, q, sends.size() * uz(elem_kinds));
        const auto n = static_cast<int64_t>(sends.size());
#pragma omp parallel for schedule(static)
        for (int64_t j = 0; j < n; ++j)
            std::memcpy(to + j * elem_kinds, elem_values.data() + int64_t{sends[uz(j)]} * elem_kinds,
                        uz(elem_kinds) * sizeof(T));
    }
    group.exchange(out, in);
    Parts().swap(out);
    std::vector<T> slots;
    std::size_t total = 0;
    for (const Bytes& part : in) total += item_count<T>(part);
    slots.reserve(total);
    for (Bytes& part : in) {
        slots.insert(slots.end(), reinterpret_cast<const T*>(part.data()),
                     reinterpret_cast<const T*>(part.data()) + item_count<T>(part));
        Bytes().swap(part);
    }
    std::vector<char> skip_null(uz(elem_kinds));
    std::vector<float> null_value(uz(elem_kinds));
    for (int64_t k = 0; k < elem_kinds; ++k) {
        skip_null[uz(k)] = !plain && st.m_nullflag[uz(node_kinds + k)] != 0;
        null_value[uz(k)] = plain ? 0.0f : st.m_nulldata[uz(node_kinds + k)];
    }
#pragma omp parallel
    {
        std::vector<double> sum(uz(elem_kinds));
        std::vector<int64_t> count(uz(elem_kinds));
#pragma omp for schedule(static)
        for (int64_t i = 0; i < own; ++i) {
            std::fill(sum.begin(), sum.end(), 0.0);
            std::fill(count.begin(), count.end(), 0);
            for (int64_t j = routes.incidence_start[uz(i)]; j < routes.incidence_start[uz(i) + 1]; ++j) {
                const T* row = slots.data() + routes.incidence_slot[uz(j)] * elem_kinds;
                for (int64_t k = 0; k < elem_kinds; ++k) {
                    const T v = row[k];
                    if (skip_null[uz(k)] && v == null_value[uz(k)]) continue;
                    sum[uz(k)] += static_cast<double>(v);
                    ++count[uz(k)];
                }
            }
            for (int64_t k = 0; k < elem_kinds; ++k) {
                const int64_t c = count[uz(k)];
                rows[uz(i * nkinds + node_kinds + k)] =
                    c > 0 ? static_cast<float>(sum[uz(k)] / static_cast<double>(c)) : null_value[uz(k)];
            }
        }
    }
}

// The group of elements of type `type` out of the shares of the whole
// file, as a group of its own: its elements in file order, numbered from 1,
// and the nodes they use in file order, numbered from 1, each process
// keeping those of its ranges. Element values are carried onto the nodes
// over every element of the file, as the file's nodes carry them.
void take_group(State& st, ShareRoutes& routes, int32_t type) {
    MeshShare& share = routes.share;
    const auto size = static_cast<std::size_t>(process_group(st).size());
    const int64_t own_nodes = share.nodes.count();
    const int64_t own_elems = share.elems.count();
    if (averaged_kinds(st, share) > 0) {
        build_average_routes(st, routes);
        routes.averages_routed = true;
    }
    auto in_group = [&](int64_t e) { return share.types[static_cast<std::size_t>(e)] == type; };
    auto nodes_of = [&](int64_t e, auto&& visit) {
        for (int64_t o = routes.conn_start[static_cast<std::size_t>(e)]; o < routes.conn_start[static_cast<std::size_t>(e) + 1]; ++o)
            visit(share.connections[static_cast<std::size_t>(o)] - 1);
    };

    // The group's nodes, marked by the processes that read them.
    Parts asks(size);
    for (int64_t e = 0; e < own_elems; ++e)
        if (in_group(e))
            nodes_of(e, [&](int32_t m) { put(asks[static_cast<std::size_t>(routes.home(m))], &m, 1); });
    Parts asked = exchange(st, asks);
    routes.group_rows.assign(static_cast<std::size_t>(own_nodes), -1);
    for (const Bytes& part : asked)
        for (std::size_t k = 0; k < item_count<int32_t>(part); ++k)
            routes.group_rows[static_cast<std::size_t>(item<int32_t>(part, k) - share.nodes.first)] = 0;
    int64_t group_nodes = 0;
    for (int32_t& row : routes.group_rows)
        if (row == 0) row = static_cast<int32_t>(group_nodes++);
    int64_t group_elems = 0;
    for (int64_t e = 0; e < own_elems; ++e) group_elems += in_group(e) ? 1 : 0;

    // Where every process's group nodes and elements start.
    const std::array<int64_t, 2> counts = {group_nodes, group_elems};
    Bytes bytes;
    put(bytes, counts.data(), counts.size());
    const Parts all = gather_all(st, bytes);
    std::vector<int64_t> node_starts(size + 1, 0);
    int64_t elem_first = 0;
    for (std::size_t r = 0; r < size; ++r) {
        node_starts[r + 1] = node_starts[r] + item<int64_t>(all[r], 0);
        if (static_cast<int>(r) < process_group(st).rank()) elem_first += item<int64_t>(all[r], 1);
    }
    int64_t total_elems = 0;
    for (const Bytes& p : all) total_elems += item<int64_t>(p, 1);

    // The group numbers of the group elements' nodes, from their processes.
    for (std::size_t r = 0; r < asked.size(); ++r) {
        Bytes& part = asked[r];
        for (std::size_t k = 0; k < item_count<int32_t>(part); ++k) {
            const int32_t m = item<int32_t>(part, k);
            const auto number = static_cast<int32_t>(
                node_starts[static_cast<std::size_t>(process_group(st).rank())] +
                routes.group_rows[static_cast<std::size_t>(m - share.nodes.first)] + 1);
            std::memcpy(part.data() + k * sizeof(int32_t), &number, sizeof number);
        }
    }
    const Parts numbers = exchange(st, asked);
    std::vector<std::size_t> next(size, 0);
    MeshShare group;
    group.nodes = {node_starts[static_cast<std::size_t>(process_group(st).rank())],
                   node_starts[static_cast<std::size_t>(process_group(st).rank()) + 1]};
    group.elems = {elem_first, elem_first + group_elems};
    group.coords.reserve(static_cast<std::size_t>(3 * group_nodes));
    for (int64_t i = 0; i < own_nodes; ++i)
        if (routes.group_rows[static_cast<std::size_t>(i)] >= 0)
            group.coords.insert(group.coords.end(), share.coords.begin() + 3 * i, share.coords.begin() + 3 * i + 3);
    std::vector<int64_t> conn_start(1, 0);
    for (int64_t e = 0; e < own_elems; ++e) {
        if (!in_group(e)) continue;
        group.types.push_back(static_cast<int8_t>(type));
        group.materials.push_back(share.materials[static_cast<std::size_t>(e)]);
        group.elem_ids.push_back(static_cast<int32_t>(elem_first + static_cast<int64_t>(group.elem_ids.size()) + 1));
        nodes_of(e, [&](int32_t m) {
            const auto q = static_cast<std::size_t>(routes.home(m));
            group.connections.push_back(item<int32_t>(numbers[q], next[q]++));
        });
        conn_start.push_back(static_cast<int64_t>(group.connections.size()));
    }
    group.mesh_connections = static_cast<int64_t>(group.connections.size());
    share = std::move(group);
    routes.conn_start.swap(conn_start);
    routes.node_starts.swap(node_starts);

    st.m_nnodes = static_cast<int32_t>(routes.node_starts.back());
    st.m_nelements = static_cast<int32_t>(total_elems);
    st.m_space.nnodes = st.m_nnodes;
    st.m_space.nelements = st.m_nelements;
    st.m_element_type = static_cast<int8_t>(type);
    st.m_space.first_type = static_cast<int8_t>(type);
    st.m_elemcoms = st.m_elem_nodes.count(type);
    st.m_connectsize = static_cast<int32_t>(std::min<int64_t>(int64_t{st.m_nelements} * st.m_elemcoms, INT32_MAX));
    st.Fparam.mult_element_type = 0;
}

}  // namespace

void fold_bounds(State& st, const MeshShare& share, int64_t nodes) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::array<float, 10> mine = {kInf, kInf, kInf, -kInf, -kInf, -kInf, 0.0f, 0.0f, 0.0f, 0.0f};
    const float* c = share.coords.data();
    for (int64_t i = 0; i < share.nodes.count(); ++i) {
        if (share.nodes.first + i == 0) {
            mine[6] = c[0];
            mine[7] = c[1];
            mine[8] = c[2];
            mine[9] = 1.0f;
            continue;
        }
        for (int a = 0; a < 3; ++a) {
            const float v = c[3 * i + a];
            if (v < mine[static_cast<std::size_t>(a)]) mine[static_cast<std::size_t>(a)] = v;
            if (v > mine[static_cast<std::size_t>(a) + 3]) mine[static_cast<std::size_t>(a) + 3] = v;
        }
    }
    Bytes bytes;
    put(bytes, mine.data(), mine.size());
    const Parts parts = gather_all(st, bytes);
    st.m_min = {0.0f, 0.0f, 0.0f};
    st.m_max = {0.0f, 0.0f, 0.0f};
    if (nodes <= 0) return;
    for (const Bytes& p : parts)
        if (item<float>(p, 9) != 0.0f)
            for (std::size_t a = 0; a < 3; ++a) st.m_min[a] = st.m_max[a] = item<float>(p, 6 + a);
    for (const Bytes& p : parts) {
        for (std::size_t a = 0; a < 3; ++a) {
            const float lo = item<float>(p, a), hi = item<float>(p, a + 3);
            if (lo < st.m_min[a]) st.m_min[a] = lo;
            if (hi > st.m_max[a]) st.m_max[a] = hi;
        }
    }
}

bool reads_in_shares(const State& st, const ConversionRun& run) {
    // A data set the first process hands out: every group, read whole there.
    if (st.m_handed_out) return space_division(st) && run.reader != nullptr && !run.split_files;
    if (!space_division(st) || run.reader == nullptr || run.reader->read_geometry_share == nullptr ||
        run.reader->read_step_share == nullptr || run.split_files)
        return false;
    if (run.share_group >= 0) return true;
    if (st.m_multi_element == 0) return run.group == 0;
    // A reader that groups its data set itself: shares of a data set of one
    // group only.
    return run.reader->count_groups != nullptr &&
           std::count_if(st.m_elemtype_count.begin(), st.m_elemtype_count.end(), [](int32_t n) { return n > 0; }) == 1;
}

int count_groups_in_shares(State& st, ConversionRun& run) {
    MeshShare share;
    st.m_elemtype_count = {};
    if (!all_processes(st, [&] { return run.reader->read_geometry_share(st, share); })) return 255;
    const bool usable = share.node_ids_are_positions && share.connections_in_range &&
                        (share.elem_ids_are_positions || st.m_nelemcomponents == 0) && share.unusable == nullptr;
    if (process_group(st).agree(usable ? 0 : 1).outcome != 0) {
        log_message(st, 1, "the groups of the mesh are not read in shares: it is split first.\n");
        return 1;
    }
    log_message(st, 1, "the groups of the mesh are read in shares from %s, not split first.\n",
                st.m_filename.c_str());
    return 0;
}

namespace {

// The owner of a node id in the distributed index of the ids: the id modulo
// the process count, rounded down, so that the ids of an owner differ by
// multiples of the count whatever their signs.
std::size_t id_owner(int32_t id, std::size_t size) {
    const auto n = static_cast<int64_t>(size);
    return static_cast<std::size_t>((int64_t{id} % n + n) % n);
}

// The ids a process owns, each with the first (least) position of a node
// that carries it: a table over the span of the ids when they are about as
// dense as the nodes (as a mesh numbers them), else a sorted list.
class OwnedIds {
public:
    OwnedIds(const Parts& pairs, std::size_t size) : size_(static_cast<int64_t>(size)) {
        std::size_t count = 0;
        int32_t lo = INT32_MAX, hi = INT32_MIN;
        for (const Bytes& p : pairs)
            for (std::size_t k = 0; k + 1 < item_count<int32_t>(p); k += 2) {
                const int32_t id = item<int32_t>(p, k);
                lo = std::min(lo, id);
                hi = std::max(hi, id);
                ++count;
            }
        if (count == 0) return;
        const int64_t slots = (int64_t{hi} - lo) / size_ + 1;
        if (slots <= 2 * static_cast<int64_t>(count) + 1024) {
            lo_ = lo;
            table_.assign(static_cast<std::size_t>(slots), 0);
            for (const Bytes& p : pairs)
                for (std::size_t k = 0; k + 1 < item_count<int32_t>(p); k += 2) {
                    int32_t& at = table_[slot(item<int32_t>(p, k))];
                    const int32_t pos = item<int32_t>(p, k + 1);
                    if (at == 0 || pos < at) at = pos;
                }
            direct_ = true;
            return;
        }
        sorted_.reserve(count);
        for (const Bytes& p : pairs)
            for (std::size_t k = 0; k + 1 < item_count<int32_t>(p); k += 2)
                sorted_.emplace_back(item<int32_t>(p, k), item<int32_t>(p, k + 1));
        std::sort(sorted_.begin(), sorted_.end());
    }
    // The position of id, 0 when no node carries it.
    int32_t find(int32_t id) const {
        if (direct_) {
            const int64_t d = int64_t{id} - lo_;
            if (d < 0 || d % size_ != 0 || d / size_ >= static_cast<int64_t>(table_.size())) return 0;
            return table_[static_cast<std::size_t>(d / size_)];
        }
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(id, INT32_MIN));
        return it != sorted_.end() && it->first == id ? it->second : 0;
    }

private:
    std::size_t slot(int32_t id) const { return static_cast<std::size_t>((int64_t{id} - lo_) / size_); }
    int64_t size_;
    bool direct_ = false;
    int64_t lo_ = 0;
    std::vector<int32_t> table_;
    std::vector<std::pair<int32_t, int32_t>> sorted_;
};

// The distinct ids of a connectivity in increasing order, and for every
// entry the number of its id among them: a table over the ids' span when it
// is no longer than the connectivity, else a sort of a copy.
class AskedIds {
public:
    explicit AskedIds(const std::vector<int32_t>& conn) {
        const auto n = static_cast<int64_t>(conn.size());
        if (n == 0) return;
        int32_t lo = INT32_MAX, hi = INT32_MIN;
#pragma omp parallel for schedule(static) reduction(min : lo) reduction(max : hi)
        for (int64_t i = 0; i < n; ++i) {
            lo = std::min(lo, conn[static_cast<std::size_t>(i)]);
            hi = std::max(hi, conn[static_cast<std::size_t>(i)]);
        }
        const int64_t span = int64_t{hi} - lo + 1;
        if (span <= n + 1024) {
            lo_ = lo;
            number_.assign(static_cast<std::size_t>(span), 0);
#pragma omp parallel for schedule(static)
            for (int64_t i = 0; i < n; ++i)
                std::atomic_ref<int32_t>(number_[static_cast<std::size_t>(int64_t{conn[static_cast<std::size_t>(i)]} - lo)])
                    .store(1, std::memory_order_relaxed);
            for (int64_t d = 0; d < span; ++d)
                if (number_[static_cast<std::size_t>(d)] != 0) {
                    number_[static_cast<std::size_t>(d)] = static_cast<int32_t>(ids.size());
                    ids.push_back(static_cast<int32_t>(lo + d));
                }
            direct_ = true;
            return;
        }
        ids.assign(conn.begin(), conn.end());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    // The number of an id of the connectivity among ids.
    std::size_t number(int32_t id) const {
        if (direct_) return static_cast<std::size_t>(number_[static_cast<std::size_t>(int64_t{id} - lo_)]);
        return static_cast<std::size_t>(std::lower_bound(ids.begin(), ids.end(), id) - ids.begin());
    }
    std::vector<int32_t> ids;

private:
    bool direct_ = false;
    int64_t lo_ = 0;
    std::vector<int32_t> number_;
};

// Node numbers that are ids (a share whose reader kept its nodes' ids):
// every element node becomes the position of the first node that carries
// its id, as a whole read translates them. Each process gives the owner of
// every id of its nodes (id modulo the process count) the id's position,
// then asks the owners of the ids of its element nodes. An id that no node
// carries ends the run as a whole read ends it: the process whose elements
// name the first such id (in the mesh's order) reports it.
int translate_node_ids(State& st, MeshShare& share) {
    ProcessGroup& group = process_group(st);
    const auto size = static_cast<std::size_t>(group.size());
    int64_t missing_at = -1;
    int32_t missing_id = 0;
    const int rc = collectively(st, "node ids", [&] {
        const int64_t n = share.nodes.count();
        const auto id_of = [&](int64_t i) {
            const auto at = static_cast<std::size_t>(i);
            return at < share.node_ids.size() ? share.node_ids[at] : static_cast<int32_t>(share.nodes.first + i + 1);
        };
        std::vector<std::size_t> count(size, 0), filled(size, 0);
        for (int64_t i = 0; i < n; ++i) ++count[id_owner(id_of(i), size)];
        Parts out(size);
        for (std::size_t q = 0; q < size; ++q) sized_part<int32_t>(out, q, 2 * count[q]);
        for (int64_t i = 0; i < n; ++i) {
            const int32_t id = id_of(i);
            const std::size_t q = id_owner(id, size);
            auto* to = reinterpret_cast<int32_t*>(out[q].data()) + 2 * filled[q]++;
            const int32_t pair[2] = {id, static_cast<int32_t>(share.nodes.first + i + 1)};
            std::memcpy(to, pair, sizeof pair);
        }
        std::vector<int32_t>().swap(share.node_ids);
        Parts in = exchange(st, out);
        const OwnedIds owned(in, size);
        Parts().swap(in);

        // The distinct ids of the element nodes, asked of their owners in
        // increasing order, answered in the same order.
        const AskedIds asked(share.connections);
        Parts questions(size);
        for (const int32_t id : asked.ids) put(questions[id_owner(id, size)], &id, 1);
        Parts received = exchange(st, questions);
        Parts answers(size);
        for (std::size_t q = 0; q < size; ++q) {
            const std::size_t k_end = item_count<int32_t>(received[q]);
            int32_t* to = sized_part<int32_t>(answers, q, k_end);
            for (std::size_t k = 0; k < k_end; ++k) to[k] = owned.find(item<int32_t>(received[q], k));
        }
        Parts().swap(received);
        const Parts replies = exchange(st, answers);
        std::vector<int32_t> position(asked.ids.size());
        std::fill(filled.begin(), filled.end(), 0);
        for (std::size_t j = 0; j < asked.ids.size(); ++j) {
            const std::size_t q = id_owner(asked.ids[j], size);
            position[j] = filled[q] < item_count<int32_t>(replies[q]) ? item<int32_t>(replies[q], filled[q]++) : 0;
        }
        int32_t* conn = share.connections.data();
        const auto entries = static_cast<int64_t>(share.connections.size());
        if (std::find(position.begin(), position.end(), 0) != position.end()) {
            int64_t first = entries;
#pragma omp parallel for schedule(static) reduction(min : first)
            for (int64_t i = 0; i < entries; ++i)
                if (position[asked.number(conn[i])] == 0 && i < first) first = i;
            missing_at = first;
            missing_id = conn[first];
            return;
        }
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < entries; ++i) conn[i] = position[asked.number(conn[i])];
    });
    if (rc != 0) return 255;
    const Agreement missing = group.agree(missing_at >= 0 ? 1 : 0);
    if (missing.outcome == 0) {
        share.node_ids_are_positions = true;
        share.connections_in_range = true;
        return 0;
    }
    const bool reports = group.rank() == missing.rank;
    all_processes(st, [&] {
        if (!reports) return 0;
        log_message(st, 0, "node id %d not found.\n", missing_id);
        log_message(st, 0, "connect_osrt error.\n");
        return 255;
    });
    return 255;
}

}  // namespace

int read_geometry_in_shares(State& st, ConversionRun& run) {
    auto routes = std::make_shared<ShareRoutes>();
    const std::array<int32_t, 16> census = st.m_elemtype_count;
    bool handed_out = st.m_handed_out;
    if (handed_out) {
        if (hand_out_geometry(st, *run.reader, run.group, routes->share) != 0) return 255;
    } else if (!all_processes(st, [&] { return run.reader->read_geometry_share(st, routes->share); })) {
        return 255;
    }
    // The groups of a data set converted group by group were counted before.
    if (run.share_group >= 0) st.m_elemtype_count = census;
    // Node ids other than positions, which the reader kept on every process
    // where they differ: translated here, as a whole read translates them.
    if (!handed_out && run.share_group < 0) {
        const MeshShare& read = routes->share;
        const bool kept = read.node_ids.size() == static_cast<std::size_t>(read.nodes.count());
        const int ids = read.node_ids_are_positions ? 0 : kept ? 1 : 2;
        if (process_group(st).agree(ids).outcome == 1 && translate_node_ids(st, routes->share) != 0) return 255;
    }
    const MeshShare& share = routes->share;
    const char* why = share.unusable;
    if (why == nullptr && !share.node_ids_are_positions)
        why = "node ids other than their positions";
    else if (why == nullptr && !share.connections_in_range)
        why = "node numbers out of range";
    else if (why == nullptr && !share.elem_ids_are_positions && st.m_nelemcomponents > 0)
        why = "element values with element ids other than their positions";
    const Agreement agreed = process_group(st).agree(why != nullptr ? 1 : 0);
    if (agreed.outcome != 0) {
        // A reader that can hand out its unstructured data set: the first
        // process reads it whole and hands it out instead.
        const bool hand_out = !handed_out && run.share_group < 0 && may_hand_out(st, *run.reader);
        const char* then = hand_out ? "the first process reads all of it and hands it out" : "every process reads all of it";
        if (why != nullptr)
            log_message(st, 1, "the mesh is not read in shares (%s): %s.\n", why, then);
        else
            log_message(st, 1, "the mesh is not read in shares (process %d says why): %s.\n", agreed.rank, then);
        st.m_elemtype_count = census;
        if (!hand_out) return 0;
        routes->share = MeshShare{};
        st.m_handed_out = handed_out = true;
        if (hand_out_geometry(st, *run.reader, run.group, routes->share) != 0) return 255;
    }
    // The shares must cover the nodes and the elements in rank order, each
    // process's range following the one before.
    const std::array<int64_t, 4> mine = {share.nodes.first, share.nodes.end, share.elems.first, share.elems.end};
    Bytes bytes;
    put(bytes, mine.data(), mine.size());
    const Parts ranges = gather_all(st, bytes);
    routes->node_starts.assign(ranges.size() + 1, 0);
    bool tiled = true;
    int64_t node_at = 0, elem_at = 0;
    for (std::size_t r = 0; r < ranges.size(); ++r) {
        const int64_t nf = item<int64_t>(ranges[r], 0), ne = item<int64_t>(ranges[r], 1);
        const int64_t ef = item<int64_t>(ranges[r], 2), ee = item<int64_t>(ranges[r], 3);
        tiled = tiled && nf == node_at && ne >= nf && ef == elem_at && ee >= ef;
        routes->node_starts[r] = nf;
        node_at = ne;
        elem_at = ee;
    }
    routes->node_starts.back() = node_at;
    if (!tiled || node_at != st.m_nnodes || elem_at != st.m_nelements) {
        log_message(st, 0, "the shares of the mesh do not cover it in order.\n");
        return 255;
    }
    st.m_space = {};
    st.m_space.active = true;
    st.m_space.nnodes = st.m_space.file_nodes = st.m_nnodes;
    st.m_space.nelements = st.m_space.file_elements = st.m_nelements;
    st.m_space.file_connections = share.mesh_connections;
    // Readers of shares of one element type may leave the first type to it.
    st.m_space.first_type = share.first_type != 0 ? share.first_type : st.m_element_type;
    st.m_space.grid = share.grid;
    st.Fparam.nodesearch = 0;
    routes->conn_start.assign(share.types.size() + 1, 0);
    for (std::size_t e = 0; e < share.types.size(); ++e)
        routes->conn_start[e + 1] = routes->conn_start[e] + st.m_elem_nodes.count(share.types[e]);
    const auto span = [](const ShareRange& r, const char* what) {
        return r.count() > 0 ? string_printf("%s %lld to %lld", what, static_cast<long long>(r.first + 1),
                                             static_cast<long long>(r.end))
                             : string_printf("no %s", what);
    };
    log_message(st, 1, "the mesh is %s: %s and %s of it here.\n",
                handed_out && !share.points_by_range ? "handed out in shares by the first process" : "read in shares",
                span(share.nodes, "nodes").c_str(), span(share.elems, "elements").c_str());
    if (run.share_group >= 0 &&
        collectively(st, "group", [&] { take_group(st, *routes, run.share_group); }) != 0)
        return 255;
    // The box of a mesh handed out is the whole read's, which the first
    // process gave with the mesh's state.
    if (!handed_out) fold_bounds(st, share, st.m_space.nnodes);
    run.routes = routes;
    note_memory(st, "after reading the share");
    return 0;
}

void route_elements(State& st, ConversionRun& run) {
    ShareRoutes& routes = *run.routes;
    collectively(st, "routes", [&] {
        const int size = process_group(st).size();
        if (averaged_kinds(st, routes.share) > 0 && !routes.averages_routed) build_average_routes(st, routes);
        const std::vector<int32_t> subvolume = element_subvolumes(st, routes);
        note_memory(st, "after the element sub-volumes");

        // The blocks of a data set after the first keep the first's ranges.
        std::vector<int32_t>& kept = st.m_block_acc.space_ranges;
        const bool later_block =
            st.m_nblocks > 1 && st.m_block > 0 && kept.size() == 2 * static_cast<std::size_t>(size);
        std::vector<SubvolumeRange> ranges;
        if (later_block) {
            for (std::size_t q = 0; q < static_cast<std::size_t>(size); ++q)
                ranges.push_back({kept[2 * q], kept[2 * q + 1]});
        } else {
            std::vector<int64_t> counts(static_cast<std::size_t>(st.m_nvolumes), 0);
            for (const int32_t s : subvolume) ++counts[static_cast<std::size_t>(s)];
            sum_across(st, counts);
            std::vector<int32_t> counts32(counts.size());
            for (std::size_t s = 0; s < counts.size(); ++s)
                counts32[s] = static_cast<int32_t>(std::min<int64_t>(counts[s], INT32_MAX));
            ranges = subvolume_ranges(counts32, size);
            kept.clear();
            if (st.m_nblocks > 1)
                for (const SubvolumeRange& r : ranges) kept.insert(kept.end(), {r.first, r.end});
        }

        // Every element to its owner: its type and nodes (a grid's cells:
        // the index alone). Materials and ids stay with the shares, as the
        // output does not use them. The records' places in their parts
        // first, then the records, on all threads.
        MeshShare& share = routes.share;
        const bool grid = share.grid.active;
        const int64_t elems = share.elems.count();
        std::vector<int32_t> owner = entries<int32_t>(static_cast<std::size_t>(elems));
#pragma omp parallel for schedule(static)
        for (int64_t e = 0; e < elems; ++e)
            owner[static_cast<std::size_t>(e)] = owner_of(ranges, subvolume[static_cast<std::size_t>(e)]);
        std::vector<int64_t> place = entries<int64_t>(static_cast<std::size_t>(elems));
        std::vector<int64_t> filled(static_cast<std::size_t>(size), 0);
        for (int64_t e = 0; e < elems; ++e) {
            const auto ue = static_cast<std::size_t>(e);
            int64_t& at = filled[static_cast<std::size_t>(owner[ue])];
            place[ue] = at;
            at += grid ? 1 : 1 + (routes.conn_start[ue + 1] - routes.conn_start[ue]);
        }
        Parts out(static_cast<std::size_t>(size));
        std::vector<int32_t*> base(static_cast<std::size_t>(size));
        for (std::size_t q = 0; q < out.size(); ++q)
            base[q] = sized_part<int32_t>(out, q, static_cast<std::size_t>(filled[q]));
#pragma omp parallel for schedule(static)
        for (int64_t e = 0; e < elems; ++e) {
            const auto ue = static_cast<std::size_t>(e);
            int32_t* r = base[static_cast<std::size_t>(owner[ue])] + place[ue];
            if (grid) {
                r[0] = static_cast<int32_t>(share.elems.first + e);
                continue;
            }
            r[0] = share.types[ue];
            const int64_t from = routes.conn_start[ue];
            std::memcpy(r + 1, share.connections.data() + from,
                        static_cast<std::size_t>(routes.conn_start[ue + 1] - from) * sizeof(int32_t));
        }
        std::vector<int32_t>().swap(owner);
        std::vector<int64_t>().swap(place);
        std::vector<int32_t>().swap(share.materials);
        std::vector<int32_t>().swap(share.elem_ids);
        std::vector<int32_t>().swap(share.connections);
        std::vector<int8_t>().swap(share.types);
        std::vector<int64_t>().swap(routes.conn_start);
        Parts elements = exchange(st, out);
        note_memory(st, "after the element exchange");
        install_local_mesh(st, routes, elements);
        std::vector<float>().swap(share.coords);
        note_memory(st, "after the own mesh");
    });
}

void fit_grid_boxes_in_shares(State& st) {
    collectively(st, "m_value_min&max", [&] {
        // This process's sub-volumes with nodes: the sub-volume and the box
        // of its nodes, from (+max, -max) as a whole run fits it.
        constexpr float kFloatMax = 3.4028235e38f;
        Bytes mine;
        int64_t node_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            if (nodes <= 0) continue;
            std::array<float, 6> box = {kFloatMax, kFloatMax, kFloatMax, -kFloatMax, -kFloatMax, -kFloatMax};
            for (int32_t i = 0; i < nodes; ++i) {
                const auto g =
                    static_cast<std::size_t>(st.m_subvolume_nodes[static_cast<std::size_t>(node_offset + i)]);
                for (std::size_t a = 0; a < 3; ++a) {
                    const float c = st.m_coords[3 * g + a];
                    if (c < box[a]) box[a] = c;
                    if (c > box[3 + a]) box[3 + a] = c;
                }
            }
            // The sub-volume's number travels in the bits of a float.
            const auto at = std::bit_cast<float>(v);
            put(mine, &at, 1);
            put(mine, box.data(), box.size());
            node_offset += nodes;
        }
        const Parts parts = gather_all(st, mine);
        // A sub-volume without points gets the empty box.
        const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + v)];
            leaf.min = {kFloatMax, kFloatMax, kFloatMax};
            leaf.max = {-kFloatMax, -kFloatMax, -kFloatMax};
        }
        for (const Bytes& p : parts)
            for (std::size_t k = 0; k + 7 <= item_count<float>(p); k += 7) {
                const auto v = std::bit_cast<int32_t>(item<float>(p, k));
                if (v < 0 || v >= st.m_nvolumes) continue;
                tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + v)];
                for (std::size_t a = 0; a < 3; ++a) {
                    leaf.min[a] = item<float>(p, k + 1 + a);
                    leaf.max[a] = item<float>(p, k + 4 + a);
                }
            }
    });
}

void share_subvolume_counts(State& st) {
    collectively(st, "m_nodes_per_subvolume", [&] {
        const auto n = static_cast<std::size_t>(st.m_nvolumes);
        std::vector<int64_t> all(3 * n, 0);
        for (std::size_t v = 0; v < n; ++v) {
            all[v] = st.m_nodes_per_subvolume[v];
            all[n + v] = st.m_elems_per_subvolume[v];
            all[2 * n + v] = st.m_conns_per_subvolume[v];
        }
        // The own sub-volumes are those that hold this process's elements.
        int32_t own_first = st.m_nvolumes;
        for (std::size_t v = 0; v < n; ++v)
            if (st.m_elems_per_subvolume[v] > 0) {
                own_first = static_cast<int32_t>(v);
                break;
            }
        sum_across(st, all);
        note_memory(st, "after the collection");
        st.m_space.node_list_base = 0;
        st.m_space.elem_list_base = 0;
        for (std::size_t v = 0; v < n; ++v) {
            st.m_nodes_per_subvolume[v] = static_cast<int32_t>(all[v]);
            st.m_elems_per_subvolume[v] = static_cast<int32_t>(all[n + v]);
            st.m_conns_per_subvolume[v] = static_cast<int32_t>(all[2 * n + v]);
            if (static_cast<int32_t>(v) < own_first) {
                st.m_space.node_list_base += all[v];
                st.m_space.elem_list_base += all[n + v];
            }
        }
    });
}

namespace {

// A step's share emptied for the next read, its node values keeping their
// memory: the steps read the same ranges, and memory given back to the
// system would be mapped and cleared again at every step.
void empty_step(StepShare& step) {
    std::vector<float> kept;
    kept.swap(step.node_values);
    kept.clear();
    step = StepShare{};
    step.node_values.swap(kept);
}

}  // namespace

int read_step_in_shares(State& st, ConversionRun& run, int32_t step) {
    empty_step(run.routes->step);
    const MeshShare& share = run.routes->share;
    if (share.steps_by_range)
        return run.reader->read_step_range(st, step, st.m_space.nnodes, share.nodes, run.routes->step);
    if (st.m_handed_out) return read_step_to_hand_out(st, *run.reader, step, run.group, run.routes->whole_values);
    return run.reader->read_step_share(st, step, run.routes->step);
}

void exchange_step_values(State& st, ConversionRun& run, int32_t step) {
    ShareRoutes& routes = *run.routes;
    collectively(st, "values", [&] {
        ProcessGroup& group = process_group(st);
        const auto size = static_cast<std::size_t>(group.size());
        if (st.m_handed_out && !routes.share.steps_by_range)
            hand_out_step(st, routes.share, step, routes.whole_values, routes.step);
        const int64_t nkinds = st.m_nkinds;
        const int64_t node_kinds = node_value_kinds(st, routes.share);
        const int64_t elem_kinds = averaged_kinds(st, routes.share);
        // The rows of the nodes of this process's range of the file; those
        // of a group's nodes, when the file is converted group by group.
        const int64_t read = routes.group_rows.empty() ? routes.share.nodes.count()
                                                       : static_cast<int64_t>(routes.group_rows.size());
        const int64_t own = routes.share.nodes.count();
        const auto uz = [](int64_t v) { return static_cast<std::size_t>(v); };
        std::vector<float>& rows = routes.rows;
        rows.resize(uz(read * nkinds));
        const float* node_values = routes.step.node_values.data();
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < read; ++i)
            for (int64_t k = 0; k < node_kinds; ++k) rows[uz(i * nkinds + k)] = node_values[uz(i * node_kinds + k)];

        if (elem_kinds > 0 && routes.share.plain_cell_average)
            average_cells<double>(st, routes, routes.step.elem_values_wide, rows, read, true);
        else if (elem_kinds > 0)
            average_cells<float>(st, routes, routes.step.elem_values, rows, read, false);
        if (!routes.group_rows.empty()) {
            for (int64_t i = 0; i < read; ++i) {
                const int32_t row = routes.group_rows[uz(i)];
                if (row >= 0 && row != i)
                    std::memmove(rows.data() + int64_t{row} * nkinds, rows.data() + i * nkinds,
                                 uz(nkinds) * sizeof(float));
            }
            rows.resize(uz(own * nkinds));
        }
        // The reader's ranges of its share, folded over the processes.
        std::vector<double> given_lo, given_hi;
        if (routes.share.reader_ranges) {
            std::vector<double> mine(uz(2 * nkinds));
            for (int64_t k = 0; k < nkinds; ++k) {
                const bool has = routes.step.range_lo.size() == uz(nkinds) && routes.step.range_hi.size() == uz(nkinds);
                mine[uz(k)] = has ? routes.step.range_lo[uz(k)] : std::numeric_limits<double>::infinity();
                mine[uz(nkinds + k)] = has ? routes.step.range_hi[uz(k)] : -std::numeric_limits<double>::infinity();
            }
            Bytes bytes;
            put(bytes, mine.data(), mine.size());
            given_lo.assign(uz(nkinds), std::numeric_limits<double>::infinity());
            given_hi.assign(uz(nkinds), -std::numeric_limits<double>::infinity());
            const Parts given = gather_all(st, bytes);
            // A step handed out has the whole read's ranges, taken as they
            // are (not a number too).
            const std::size_t folded = st.m_handed_out ? 1 : given.size();
            for (std::size_t r = 0; r < folded; ++r) {
                const Bytes& p = given[r];
                for (int64_t k = 0; k < nkinds && uz(2 * nkinds) <= item_count<double>(p); ++k) {
                    given_lo[uz(k)] = st.m_handed_out ? item<double>(p, uz(k))
                                                      : std::min(given_lo[uz(k)], item<double>(p, uz(k)));
                    given_hi[uz(k)] = st.m_handed_out ? item<double>(p, uz(nkinds + k))
                                                      : std::max(given_hi[uz(k)], item<double>(p, uz(nkinds + k)));
                }
            }
        }
        empty_step(routes.step);

        // The step's value ranges: consecutive pieces of this process's
        // nodes from -inf / +inf, folded in node order from node 0's values
        // over all processes, as a whole read folds its pieces.
        constexpr float kRangeStart = 3.4028235e38f;
        constexpr float kInf = std::numeric_limits<float>::infinity();
        const int64_t pieces = run_parallel() && own >= 65536 ? std::min<int64_t>(own / 16384, 256) : 1;
        std::vector<float> piece_lo(uz(pieces * nkinds), kInf), piece_hi(uz(pieces * nkinds), -kInf);
        const int32_t* flag = st.m_nullflag.data();
        const float* null_data = st.m_nulldata.data();
#pragma omp parallel for schedule(static) if (pieces > 1)
        for (int64_t p = 0; p < pieces; ++p) {
            float* lo = piece_lo.data() + p * nkinds;
            float* hi = piece_hi.data() + p * nkinds;
            const int64_t end = own * (p + 1) / pieces;
            for (int64_t i = own * p / pieces; i < end; ++i) {
                const float* row = rows.data() + i * nkinds;
                for (int64_t k = 0; k < nkinds; ++k) {
                    const float v = row[k];
                    if (flag[k] != 0 && v == null_data[k]) continue;
                    if (v > hi[k]) hi[k] = v;
                    if (v < lo[k]) lo[k] = v;
                }
            }
        }
        std::vector<float> mine(uz(3 * nkinds + 1), 0.0f);
        float* node0 = mine.data();
        float* lo = mine.data() + nkinds;
        float* hi = mine.data() + 2 * nkinds;
        std::fill(lo, lo + nkinds, kInf);
        std::fill(hi, hi + nkinds, -kInf);
        for (int64_t p = 0; p < pieces; ++p)
            for (int64_t k = 0; k < nkinds; ++k) {
                if (piece_hi[uz(p * nkinds + k)] > hi[k]) hi[k] = piece_hi[uz(p * nkinds + k)];
                if (piece_lo[uz(p * nkinds + k)] < lo[k]) lo[k] = piece_lo[uz(p * nkinds + k)];
            }
        if (own > 0 && routes.share.nodes.first == 0) {
            std::copy(rows.data(), rows.data() + nkinds, node0);
            mine[uz(3 * nkinds)] = 1.0f;
        }
        Bytes bytes;
        put(bytes, mine.data(), mine.size());
        const Parts parts = gather_all(st, bytes);
        const int64_t at = (int64_t{step} - st.Fparam.start_step) * nkinds;
        if (nkinds > 0 && at >= 0 && st.m_value_min.size() >= uz(at + nkinds) &&
            st.m_value_max.size() >= uz(at + nkinds) && st.mt_nullflag.size() >= uz(at + nkinds) &&
            st.mt_nulldata.size() >= uz(at + nkinds)) {
            std::vector<float> range_lo(uz(nkinds), kRangeStart), range_hi(uz(nkinds), -kRangeStart);
            for (const Bytes& p : parts)
                if (item<float>(p, uz(3 * nkinds)) != 0.0f)
                    for (int64_t k = 0; k < nkinds; ++k)
                        if (flag[k] == 0) range_lo[uz(k)] = range_hi[uz(k)] = item<float>(p, uz(k));
            for (const Bytes& p : parts)
                for (int64_t k = 0; k < nkinds; ++k) {
                    const float h = item<float>(p, uz(2 * nkinds + k));
                    const float l = item<float>(p, uz(nkinds + k));
                    if (h > range_hi[uz(k)]) range_hi[uz(k)] = h;
                    if (l < range_lo[uz(k)]) range_lo[uz(k)] = l;
                }
            if (!given_lo.empty())
                for (int64_t k = 0; k < nkinds; ++k) {
                    range_lo[uz(k)] = static_cast<float>(given_lo[uz(k)]);
                    range_hi[uz(k)] = static_cast<float>(given_hi[uz(k)]);
                }
            for (int64_t k = 0; k < nkinds; ++k) {
                st.m_value_min[uz(at + k)] = range_lo[uz(k)];
                st.m_value_max[uz(at + k)] = range_hi[uz(k)];
                st.mt_nullflag[uz(at + k)] = flag[k];
                st.mt_nulldata[uz(at + k)] = null_data[k];
            }
        }

        // The rows of every process's nodes to it.
        Parts& out = routes.out;
        out.resize(size);
        for (std::size_t q = 0; q < size; ++q) {
            const std::vector<int32_t>& requests = routes.node_requests[q];
            float* to = sized_part<float>(out, q, requests.size() * uz(nkinds));
            const auto n = static_cast<int64_t>(requests.size());
#pragma omp parallel for schedule(static)
            for (int64_t j = 0; j < n; ++j)
                std::memcpy(to + j * nkinds, rows.data() + int64_t{requests[uz(j)]} * nkinds,
                            uz(nkinds) * sizeof(float));
        }
        // The rows and the parts keep their memory for the next step; the
        // parts are received straight into the values of the own nodes.
        rows.clear();
        group.exchange_into(out, reinterpret_cast<unsigned char*>(st.m_values.data()),
                            st.m_values.size() * sizeof(float));
        for (Bytes& part : out) part.clear();
    });
}

}  // namespace ruvo
