#include "app/handout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <list>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "app/agreement.h"
#include "app/phases.h"
#include "app/share_parts.h"
#include "app/shared_mesh.h"
#include "core/parallel.h"
#include "decompose/nodesearch.h"
#include "decompose/octree.h"
#include "input/reader.h"
#include "input/structured_grid.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

using namespace parts;

// Writes the items visit_state names, in its order.
struct Packer {
    Bytes& out;
    template <typename T>
    void operator()(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        put(out, &v, 1);
    }
    template <typename T>
    void list(const std::vector<T>& v) {
        const uint64_t n = v.size();
        put(out, &n, 1);
        put(out, v.data(), v.size());
    }
    void text(const std::string& s) {
        const uint64_t n = s.size();
        put(out, &n, 1);
        put(out, s.data(), s.size());
    }
    void table(ElemNodeTable& t) {
        const std::vector<int32_t> v(t.entries().begin(), t.entries().end());
        list(v);
    }
};

// Element tables received from the first process: they outlive the states
// that point at them.
ElemNodeTable kept_table(const std::vector<int32_t>& entries) {
    static std::list<std::vector<int32_t>> tables;
    for (const std::vector<int32_t>& t : tables)
        if (t == entries) return ElemNodeTable(std::span<const int32_t>(t));
    tables.push_back(entries);
    return ElemNodeTable(std::span<const int32_t>(tables.back()));
}

// Reads them back; the bytes come from the first process of this run.
struct Unpacker {
    const Bytes& in;
    std::size_t at = 0;
    void take(void* to, std::size_t n) {
        if (n > in.size() - at) throw std::runtime_error("a short state from the first process");
        if (n > 0) std::memcpy(to, in.data() + at, n);
        at += n;
    }
    template <typename T>
    void operator()(T& v) {
        take(&v, sizeof(T));
    }
    template <typename T>
    void list(std::vector<T>& v) {
        uint64_t n = 0;
        take(&n, sizeof n);
        if (n > (in.size() - at) / sizeof(T)) throw std::runtime_error("a short state from the first process");
        v.resize(static_cast<std::size_t>(n));
        take(v.data(), v.size() * sizeof(T));
    }
    void text(std::string& s) {
        uint64_t n = 0;
        take(&n, sizeof n);
        if (n > in.size() - at) throw std::runtime_error("a short state from the first process");
        s.resize(static_cast<std::size_t>(n));
        take(s.data(), s.size());
    }
    void table(ElemNodeTable& t) {
        std::vector<int32_t> v;
        list(v);
        t = kept_table(v);
    }
};

// What the load, the census and the reads of the mesh settle in the state,
// besides the arrays of the mesh: the first process's values are taken by
// the others.
template <typename Io>
void visit_state(Io& io, State& st) {
    FilterParam& fp = st.Fparam;
    io(fp.datasettype);
    io(fp.struct_grid);
    io(fp.mult_element_type);
    io(fp.nodesearch);
    io(fp.veclen);
    io(fp.ndim);
    io(fp.dim1);
    io(fp.dim2);
    io(fp.dim3);
    io(fp.nspace);
    io.text(fp.field);
    io(fp.n_layer);
    io(fp.n_layer_given);
    io(st.m_nblocks);
    io(fp.min_ext);
    io(fp.max_ext);
    io(st.m_nnodes);
    io(st.m_nelements);
    io(st.m_connectsize);
    io(st.m_elemcoms);
    io(st.m_element_type);
    io(st.m_elemtype_count);
    io(st.m_multi_element);
    io(st.m_min);
    io(st.m_max);
    io(st.m_nnodecomponents);
    io(st.m_nelemcomponents);
    io(st.m_ncomponents);
    io(st.m_nnodekinds);
    io(st.m_nelemkinds);
    io(st.m_nkinds);
    io.list(st.m_name);
    io.list(st.m_unit);
    io.list(st.m_veclen);
    io.list(st.m_nullflag);
    io.list(st.m_nulldata);
    io(st.m_headfoot);
    io(st.m_desctype);
    io(st.m_datatype);
    io(st.m_title);
    io.text(st.m_filename);
    io.table(st.m_elem_nodes);
}

// The first process's state on every process (after `extra` leading bytes
// that the first gives, returned).
Bytes share_state(State& st, const Bytes& extra = {}) {
    ProcessGroup& group = process_group(st);
    Bytes mine;
    if (group.rank() == 0) {
        mine = extra;
        Packer p{mine};
        visit_state(p, st);
    }
    Parts out(static_cast<std::size_t>(group.size()), mine);
    Parts in = exchange(st, out);
    const Bytes& first = in.at(0);
    Bytes lead(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(std::min(extra.size(), first.size())));
    if (group.rank() != 0) {
        Unpacker u{first, extra.size()};
        visit_state(u, st);
    }
    return lead;
}

// The element table of the reader's load on the first process: each group
// is read with it, whatever the group before made of it.
std::vector<int32_t>& load_table() {
    static std::vector<int32_t> table;
    return table;
}

// The first process's whole read of the group, with the connectivity
// prepared as a whole run prepares it, and an element table that gives the
// group's element code its node count (the shares' elements carry the code).
int read_whole_grid(State& st, const InputReader& reader, GridShare& grid, bool coords);

// A grid whose points every process reads by range: the first reads its
// description and settles its state, not its coordinates.
int read_whole(State& st, const InputReader& reader, int32_t group, GridShare& grid, bool grid_coords) {
    if (!load_table().empty()) st.m_elem_nodes = kept_table(load_table());
    if (reader.read_geometry(st, group) != 0) return 255;
    FilterParam& fp = st.Fparam;
    if (fp.struct_grid != 0 && st.m_nelemkinds == 0) return read_whole_grid(st, reader, grid, grid_coords);
    if (fp.struct_grid != 0 || st.m_nelemkinds != 0) {
        log_message(st, 0, "the data set can not be handed out among the processes.\n");
        return 255;
    }
    if (fp.nodesearch == 1) {
        if (connect_sort(st) != 0) {
            log_message(st, 0, "connect_osrt error.\n");
            return 255;
        }
        fp.nodesearch = 0;
    }
    if (check_connections(st) != 0) {
        log_message(st, 0, "check_connections error.\n");
        return 255;
    }
    if (fp.mult_element_type == 0 && st.m_element_type >= 0) {
        std::vector<int32_t> table(st.m_elem_nodes.entries().begin(), st.m_elem_nodes.entries().end());
        if (static_cast<std::size_t>(st.m_element_type) < table.size()) {
            table[static_cast<std::size_t>(st.m_element_type)] = st.m_elemcoms;
            st.m_elem_nodes = kept_table(table);
        }
    }
    return 0;
}

// A structured grid read whole as a run alone reads it (the coordinates its
// octree sees, then the real ones), with the box the index file receives.
// Its shares are its points' coordinates; its cells are known by their
// numbers, so that the grid's arrays of cells are let go here.
int read_whole_grid(State& st, const InputReader& reader, GridShare& grid, bool coords) {
    FilterParam& fp = st.Fparam;
    if (prepare_structured_grid(st, reader, false, coords) != 0) return 255;
    const bool two_d = fp.ndim == 2;
    const int64_t nx = std::max<int32_t>(fp.dim1, 0), ny = std::max<int32_t>(fp.dim2, 0);
    const int64_t nz = two_d ? 1 : std::max<int32_t>(fp.dim3, 0);
    const int64_t cells = (nx > 1 ? nx - 1 : 0) * (ny > 1 ? ny - 1 : 0) * (two_d ? 1 : (nz > 1 ? nz - 1 : 0));
    if (cells != st.m_nelements) {
        log_message(st, 0, "number of cells %lld does not match number of elements %d.\n",
                    static_cast<long long>(cells), st.m_nelements);
        return 255;
    }
    if (cells > 0 && nx * ny * nz > st.m_nnodes) {
        log_message(st, 0, "grid of %lld points exceeds %d nodes.\n", static_cast<long long>(nx * ny * nz),
                    st.m_nnodes);
        return 255;
    }
    grid = {};
    grid.active = true;
    grid.index_space = !two_d && fp.field.find("irregular") != std::string::npos;
    grid.nx = nx;
    grid.ny = ny;
    if (coords) {
        const std::array<float, 3> tree_min = st.m_min, tree_max = st.m_max;
        if (place_structured_grid(st, reader) != 0) return 255;
        grid.box_min = st.m_min;
        grid.box_max = st.m_max;
        st.m_min = tree_min;
        st.m_max = tree_max;
    }
    std::vector<int32_t>().swap(st.m_cell_origin);
    std::vector<int32_t>().swap(st.m_ids);
    std::vector<int32_t>().swap(st.m_materials);
    std::vector<int8_t>().swap(st.m_elemtypes);
    st.m_elemcoms = two_d ? 4 : 8;
    st.m_connectsize = static_cast<int32_t>(std::min<int64_t>(cells * st.m_elemcoms, INT32_MAX));
    fp.nodesearch = 0;
    std::vector<int32_t> table(st.m_elem_nodes.entries().begin(), st.m_elem_nodes.entries().end());
    if (st.m_element_type >= 0 && static_cast<std::size_t>(st.m_element_type) < table.size()) {
        table[static_cast<std::size_t>(st.m_element_type)] = st.m_elemcoms;
        st.m_elem_nodes = kept_table(table);
    }
    return 0;
}

// The boxes of a grid whose points every process read by range (`share`),
// as a whole read settles them: the octree's into m_min and m_max (the
// index box of a grid divided in index space; otherwise the extents, those
// of the points when all six are 0), and the index file's into the grid's
// box (that of the points in three dimensions, else the extents). The box of
// the points is folded over the processes, so this runs on every process.
void settle_grid_boxes(State& st, const MeshShare& share, GridShare& grid) {
    FilterParam& fp = st.Fparam;
    if (fp.field.find("uniform") != std::string::npos) {
        st.m_min = grid.box_min = fp.min_ext;
        st.m_max = grid.box_max = fp.max_ext;
        return;
    }
    const std::array<float, 3> tree_min = st.m_min, tree_max = st.m_max;
    fold_bounds(st, share, st.m_nnodes);
    grid.box_min = st.m_min;
    grid.box_max = st.m_max;
    if (grid.index_space) {
        st.m_min = tree_min;
        st.m_max = tree_max;
        return;
    }
    if (fp.min_ext == std::array<float, 3>{} && fp.max_ext == std::array<float, 3>{}) {
        fp.min_ext = st.m_min;
        fp.max_ext = st.m_max;
    }
    st.m_min = fp.min_ext;
    st.m_max = fp.max_ext;
    if (fp.ndim == 2) {
        grid.box_min = fp.min_ext;
        grid.box_max = fp.max_ext;
    }
}

// Where the nodes of element e start in m_connections (elem_start for a
// mesh of mixed types, e times the node count otherwise).
int64_t conn_at(const State& st, const std::vector<int64_t>& elem_start, int64_t e) {
    return elem_start.empty() ? e * st.m_elemcoms : elem_start[static_cast<std::size_t>(e)];
}

// What the first process holds of the others' shares beside the whole mesh
// at a time: a window per process, of this budget shared among them (but
// not below the least window).
constexpr std::size_t kWindowBudget = std::size_t{64} << 20;
constexpr std::size_t kLeastWindow = std::size_t{1} << 20;

// Bytes that lie in memory in runs, sent as one part.
struct Run {
    const void* data;
    std::size_t bytes;
};

// The runs of every process q (runs[q], given on the first process; runs[0]
// is not sent) laid end to end go from the first process to q, a window at
// a time to every process at once. Every process takes part in every round
// and appends what it receives to `into`.
void hand_out_runs(State& st, const std::vector<std::vector<Run>>& runs, Bytes& into) {
    ProcessGroup& processes = process_group(st);
    const int size = processes.size();
    const int rank = processes.rank();
    const auto usize = static_cast<std::size_t>(size);
    std::vector<int64_t> total(usize, 0);
    if (rank == 0)
        for (std::size_t q = 1; q < usize && q < runs.size(); ++q)
            for (const Run& r : runs[q]) total[q] += static_cast<int64_t>(r.bytes);
    processes.broadcast(total.data(), usize);
    const std::size_t window = std::max(kLeastWindow, kWindowBudget / std::max<std::size_t>(usize - 1, 1));
    std::size_t rounds = 0;
    for (std::size_t q = 1; q < usize; ++q)
        rounds = std::max(rounds, (static_cast<std::size_t>(total[q]) + window - 1) / window);
    into.clear();
    if (rank != 0) into.reserve(static_cast<std::size_t>(total[static_cast<std::size_t>(rank)]));
    // Where each process's runs stand: the run, the bytes of it sent, and
    // the bytes sent in all.
    struct Cursor {
        std::size_t run = 0, within = 0, sent = 0;
    };
    std::vector<Cursor> at(usize);
    for (std::size_t round = 0; round < rounds; ++round) {
        Parts out(usize);
        if (rank == 0) {
#pragma omp parallel for schedule(dynamic, 1)
            for (int q = 1; q < size; ++q) {
                const auto uq = static_cast<std::size_t>(q);
                Cursor& c = at[uq];
                const std::size_t n = std::min(window, static_cast<std::size_t>(total[uq]) - c.sent);
                Bytes& part = out[uq];
                part.resize(n);
                for (std::size_t filled = 0; filled < n;) {
                    const Run& r = runs[uq][c.run];
                    const std::size_t take = std::min(r.bytes - c.within, n - filled);
                    if (take > 0)
                        std::memcpy(part.data() + filled, static_cast<const unsigned char*>(r.data) + c.within, take);
                    filled += take;
                    c.within += take;
                    if (c.within == r.bytes) {
                        ++c.run;
                        c.within = 0;
                    }
                }
                c.sent += n;
            }
        }
        Parts in = exchange(st, out);
        if (rank != 0) into.insert(into.end(), in.at(0).begin(), in.at(0).end());
    }
}

// Process q's share of the whole mesh read here, as runs: its ranges and
// connectivity length, then coordinates, types, materials, ids and nodes.
std::vector<Run> share_runs(const State& st, const std::vector<int64_t>& elem_start, int q, int size,
                            int64_t* head) {
    const ShareRange nodes = share_range(st.m_nnodes, q, size);
    const ShareRange elems = share_range(st.m_nelements, q, size);
    const int64_t c0 = conn_at(st, elem_start, elems.first), c1 = conn_at(st, elem_start, elems.end);
    head[0] = nodes.first;
    head[1] = nodes.end;
    head[2] = elems.first;
    head[3] = elems.end;
    head[4] = c1 - c0;
    const auto n = static_cast<std::size_t>(nodes.count());
    const auto e = static_cast<std::size_t>(elems.count());
    return {{head, 5 * sizeof(int64_t)},
            {st.m_coords.data() + 3 * nodes.first, 3 * n * sizeof(float)},
            {st.m_elemtypes.data() + elems.first, e},
            {st.m_materials.data() + elems.first, e * sizeof(int32_t)},
            {st.m_elementids.data() + elems.first, e * sizeof(int32_t)},
            {st.m_connections.data() + c0, static_cast<std::size_t>(c1 - c0) * sizeof(int32_t)}};
}

// Process q's share of a grid read here: its ranges and the coordinates of
// its points (its cells are made from their numbers).
std::vector<Run> grid_share_runs(const State& st, int q, int size, int64_t* head) {
    const ShareRange nodes = share_range(st.m_nnodes, q, size);
    const ShareRange elems = share_range(st.m_nelements, q, size);
    head[0] = nodes.first;
    head[1] = nodes.end;
    head[2] = elems.first;
    head[3] = elems.end;
    head[4] = elems.count() * st.m_elemcoms;
    const std::size_t bytes = 3 * static_cast<std::size_t>(nodes.count()) * sizeof(float);
    return {{head, 5 * sizeof(int64_t)}, {bytes > 0 ? st.m_coords.data() + 3 * nodes.first : nullptr, bytes}};
}

// The first n items of a whole array as the share's array: the whole is
// given back as soon as its first items are copied out.
template <typename T>
void keep_first(std::vector<T>& whole, std::size_t n, std::vector<T>& part) {
    part.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(n, whole.size())));
    std::vector<T>().swap(whole);
}

// The first process's own share, the first items of every array of the
// whole mesh, which is released array by array.
void own_share(State& st, const std::vector<int64_t>& elem_start, int size, MeshShare& share) {
    share.nodes = share_range(st.m_nnodes, 0, size);
    share.elems = share_range(st.m_nelements, 0, size);
    const auto e = static_cast<std::size_t>(share.elems.count());
    const auto c = static_cast<std::size_t>(conn_at(st, elem_start, share.elems.end));
    keep_first(st.m_connections, c, share.connections);
    keep_first(st.m_coords, 3 * static_cast<std::size_t>(share.nodes.count()), share.coords);
    keep_first(st.m_elemtypes, e, share.types);
    keep_first(st.m_materials, e, share.materials);
    keep_first(st.m_elementids, e, share.elem_ids);
    std::vector<int32_t>().swap(st.m_ids);
}

// The first process's own share of a grid, with the grid's coordinates
// released.
void own_grid_share(State& st, int size, MeshShare& share) {
    share.nodes = share_range(st.m_nnodes, 0, size);
    share.elems = share_range(st.m_nelements, 0, size);
    keep_first(st.m_coords, 3 * static_cast<std::size_t>(share.nodes.count()), share.coords);
}

// Reads a share as share_runs sends it: the coordinates alone when the
// elements are made here.
void take_share(const Bytes& in, MeshShare& share, bool elements) {
    Unpacker u{in};
    int64_t head[5] = {};
    for (int64_t& h : head) u(h);
    share.nodes = {head[0], head[1]};
    share.elems = {head[2], head[3]};
    const auto n = static_cast<std::size_t>(share.nodes.count());
    const auto e = static_cast<std::size_t>(share.elems.count());
    share.coords.resize(3 * n);
    u.take(share.coords.data(), share.coords.size() * sizeof(float));
    if (!elements) return;
    share.types.resize(e);
    u.take(share.types.data(), e);
    share.materials.resize(e);
    u.take(share.materials.data(), e * sizeof(int32_t));
    share.elem_ids.resize(e);
    u.take(share.elem_ids.data(), e * sizeof(int32_t));
    share.connections.resize(static_cast<std::size_t>(head[4]));
    u.take(share.connections.data(), share.connections.size() * sizeof(int32_t));
}

// Whether every process reads its range of the grid's points (and then of
// each step's values) instead of taking them from the first process.
bool points_by_range(const State& st, const InputReader& reader) {
    return st.Fparam.struct_grid != 0 && reader.load_coords_range != nullptr &&
           (reader.reads_ranges == nullptr || reader.reads_ranges(st));
}

// A grid of blocks read by range: the box of the points of all blocks,
// folded over the processes as a whole read takes it (each block's box
// from its points in order, then the blocks' boxes in block order), given
// to the reader before the first block. Each process keeps its points of
// every block for the block's conversion.
int fold_blocks_box(State& st, const InputReader& reader) {
    ProcessGroup& processes = process_group(st);
    BlockAccumulators& acc = st.m_block_acc;
    const int32_t nblocks = std::max<int32_t>(st.m_nblocks, 1);
    acc.block_points.assign(static_cast<std::size_t>(nblocks), {});
    std::array<float, 3> lo{}, hi{};
    for (int32_t b = 0; b < nblocks; ++b) {
        st.m_block = b;
        MeshShare share;
        if (!all_processes(st, [&] {
                if (reader.read_geometry(st, 0) != 0) return 255;
                share.nodes = share_range(st.m_nnodes, processes.rank(), processes.size());
                return reader.load_coords_range(st, st.m_nnodes, share.nodes, share.coords);
            }))
            return 255;
        if (collectively(st, "the box of the blocks", [&] { fold_bounds(st, share, st.m_nnodes); }) != 0) return 255;
        for (std::size_t a = 0; a < 3; ++a) {
            if (b == 0 || st.m_min[a] < lo[a]) lo[a] = st.m_min[a];
            if (b == 0 || st.m_max[a] > hi[a]) hi[a] = st.m_max[a];
        }
        acc.block_points[static_cast<std::size_t>(b)].swap(share.coords);
    }
    st.m_block = 0;
    reader.take_box(st, lo, hi);
    acc.blocks_box = true;
    acc.blocks_min = lo;
    acc.blocks_max = hi;
    note_memory(st, "after the box of the blocks");
    return 0;
}

}  // namespace

bool may_hand_out(const State& st, const InputReader& reader) {
    return reader.hands_out != nullptr && reader.read_geometry != nullptr && reader.read_step != nullptr &&
           st.Fparam.mpi_volume_div == 1 && st.processes != nullptr && st.processes->size() > 1;
}

int load_handed_out(State& st, const InputReader& reader) {
    ProcessGroup& group = process_group(st);
    const bool first = group.rank() == 0;
    st.m_handed_out = false;
    load_table().clear();
    bool whole = false, ranges = false;
    if (!all_processes(st, [&] {
            if (!first) return 0;
            const AllCores cores;
            const int rc = reader.load_dataset(st);
            whole = rc == 0 && reader.hands_out(st);
            ranges = whole && points_by_range(st, reader);
            return rc;
        }))
        return 255;
    Bytes said;
    int rc = collectively(st, "the load", [&] {
        const Bytes flags = {static_cast<unsigned char>(whole ? 1 : 0), static_cast<unsigned char>(ranges ? 1 : 0)};
        said = share_state(st, flags);
    });
    if (rc != 0) return 255;
    if (said.empty() || said[0] == 0) {
        // Read otherwise (in shares, or whole by every process): the others
        // load the data set themselves.
        return all_processes(st, [&] { return first ? 0 : reader.load_dataset(st); }) ? 0 : 255;
    }
    st.m_handed_out = true;
    // The blocks of a data set append to the sub-volumes from nothing.
    if (!first) {
        st.m_block_acc = BlockAccumulators{};
        st.m_block = 0;
        if (st.m_nblocks > 1 && st.Fparam.n_layer >= 0 && st.Fparam.n_layer <= kMaxLayer)
            st.m_block_nodes_accumulate.assign(std::size_t{1} << (3 * st.Fparam.n_layer), 0);
    }
    // A grid read by range: every process reads its own points, from the
    // data set as its own load indexes it.
    if (said.size() > 1 && said[1] != 0) {
        if (!all_processes(st, [&] { return first ? 0 : reader.load_dataset(st); })) return 255;
        if (reader.take_box != nullptr && fold_blocks_box(st, reader) != 0) return 255;
    }
    note_memory(st, "after the load");
    if (first) load_table().assign(st.m_elem_nodes.entries().begin(), st.m_elem_nodes.entries().end());
    log_message(st, 1, "the data set is read whole by the first process, which hands each process its share.\n");
    return 0;
}

void hand_out_from_here(State& st, const char* why) {
    st.m_handed_out = true;
    load_table().clear();
    if (process_group(st).rank() == 0)
        load_table().assign(st.m_elem_nodes.entries().begin(), st.m_elem_nodes.entries().end());
    log_message(st, 1, "the mesh is not read in shares (%s): the first process reads all of it and hands it out.\n",
                why);
}

void count_groups_handed_out(State& st, const InputReader& reader) {
    // A census that ends the run (a cell type of no table) ends every
    // process, as when each takes it.
    const bool first = process_group(st).rank() == 0;
    all_processes(st, [&] {
        if (first) reader.count_groups(st);
        return 0;
    });
    collectively(st, "the census", [&] { share_state(st); });
}

int hand_out_geometry(State& st, const InputReader& reader, int32_t group, MeshShare& share) {
    ProcessGroup& processes = process_group(st);
    const bool first = processes.rank() == 0;
    const int size = processes.size();
    GridShare grid;
    // A grid whose points or steps every process reads by range: the others
    // read its description too, and each its own points.
    const bool grid_by_range = points_by_range(st, reader);
    const bool describe = !first && grid_by_range;
    if (!all_processes(st, [&] {
            if (!first) return describe ? reader.read_geometry(st, group) : 0;
            // The others wait for this read: it may use their cores.
            const AllCores cores;
            return read_whole(st, reader, group, grid, !grid_by_range);
        }))
        return 255;
    note_memory(st, "after the whole read of the first process");
    // A grid's description goes ahead of the state.
    const auto take_state = [&] {
        Bytes lead(sizeof grid);
        std::memcpy(lead.data(), &grid, sizeof grid);
        lead = share_state(st, lead);
        if (lead.size() == sizeof grid) std::memcpy(&grid, lead.data(), sizeof grid);
    };
    if (grid_by_range) {
        if (collectively(st, "the grid", take_state) != 0) return 255;
        if (grid.active) {
            share.nodes = share_range(st.m_nnodes, processes.rank(), size);
            share.elems = share_range(st.m_nelements, processes.rank(), size);
            std::vector<std::vector<float>>& kept = st.m_block_acc.block_points;
            const auto block = static_cast<std::size_t>(std::max<int32_t>(st.m_block, 0));
            const auto read_points = [&] {
                if (block < kept.size() && kept[block].size() == 3 * static_cast<std::size_t>(share.nodes.count())) {
                    share.coords.swap(kept[block]);
                    std::vector<float>().swap(kept[block]);
                    return 0;
                }
                return grid_coords_range(st, reader, st.m_nnodes, share.nodes, share.coords);
            };
            if (!all_processes(st, read_points)) return 255;
            return collectively(st, "the grid's boxes", [&] {
                settle_grid_boxes(st, share, grid);
                // The blocks' points are given the box of all blocks, as
                // the reader gives a whole read.
                if (st.m_block_acc.blocks_box) {
                    grid.box_min = st.m_block_acc.blocks_min;
                    grid.box_max = st.m_block_acc.blocks_max;
                }
                share.grid = grid;
                share.mesh_connections = int64_t{st.m_nelements} * st.m_elemcoms;
                share.first_type = st.m_element_type;
                share.points_by_range = true;
                share.steps_by_range = reader.read_step_range != nullptr;
                share.reader_ranges = !share.steps_by_range;
                note_memory(st, "after reading the points");
            });
        }
    }
    return collectively(st, "the hand-out", [&] {
        take_state();
        int64_t connections = 0;
        std::vector<int64_t> elem_start;
        if (first) {
            if (st.Fparam.mult_element_type != 0) {
                elem_start = entries<int64_t>(static_cast<std::size_t>(st.m_nelements) + 1);
                for (int64_t e = 0; e < st.m_nelements; ++e)
                    elem_start[static_cast<std::size_t>(e) + 1] =
                        elem_start[static_cast<std::size_t>(e)] +
                        std::max(st.m_elem_nodes.count(st.m_elemtypes[static_cast<std::size_t>(e)]), 0);
            }
            connections =
                grid.active ? int64_t{st.m_nelements} * st.m_elemcoms : conn_at(st, elem_start, st.m_nelements);
        }
        // The shares, a window at a time to every process at once; the
        // first keeps its own.
        Bytes received;
        std::vector<std::vector<Run>> runs(static_cast<std::size_t>(size));
        std::vector<std::array<int64_t, 5>> heads(static_cast<std::size_t>(size));
        if (first)
            for (int q = 1; q < size; ++q)
                runs[static_cast<std::size_t>(q)] =
                    grid.active ? grid_share_runs(st, q, size, heads[static_cast<std::size_t>(q)].data())
                                : share_runs(st, elem_start, q, size, heads[static_cast<std::size_t>(q)].data());
        hand_out_runs(st, runs, received);
        if (!first) take_share(received, share, !grid.active);
        Bytes().swap(received);
        if (first && grid.active)
            own_grid_share(st, size, share);
        else if (first)
            own_share(st, elem_start, size, share);
        share.grid = grid;
        note_memory(st, "after the hand-out");
        int64_t shared[1] = {connections};
        processes.broadcast(shared, 1);
        share.mesh_connections = shared[0];
        share.first_type = st.m_element_type;
        // The first process made node numbers positions and checked them.
        share.node_ids_are_positions = true;
        share.elem_ids_are_positions = true;
        share.connections_in_range = true;
        share.plain_cell_average = false;
        share.averaged_kinds = 0;
        // The steps of a grid whose reader reads ranges are read by every
        // process, their ranges folded from the values as a whole read
        // folds them; the others are read whole here and keep its ranges.
        share.steps_by_range = grid.active && grid_by_range && reader.read_step_range != nullptr;
        share.reader_ranges = !share.steps_by_range;
        share.unusable = nullptr;
    });
}

int read_step_to_hand_out(State& st, const InputReader& reader, int32_t step, int32_t group,
                          std::vector<float>& whole) {
    whole.clear();
    if (process_group(st).rank() != 0) return 0;
    // The reader reads the whole mesh's step: the counts of the whole mesh
    // while it does (which a reader may check the step against), and the
    // values of the own nodes kept aside.
    struct Whole {
        State& st;
        int32_t own_nodes, own_elements;
        std::vector<float> own_values;
        std::vector<float>& whole;
        ~Whole() {
            st.m_nnodes = own_nodes;
            st.m_nelements = own_elements;
            whole.swap(st.m_values);
            st.m_values.swap(own_values);
        }
    } scope{st, st.m_nnodes, st.m_nelements, {}, whole};
    scope.own_values.swap(st.m_values);
    st.m_nnodes = static_cast<int32_t>(st.m_space.nnodes);
    st.m_nelements = static_cast<int32_t>(st.m_space.nelements);
    // The values of the whole mesh, sized as the step phase sizes them.
    if (!obtain(st, st.m_values,
                static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(std::max(st.m_nkinds, 0)), "values"))
        return 255;
    const AllCores cores;
    return reader.read_step(st, step, group);
}

void hand_out_step(State& st, const MeshShare& mesh, int32_t step, std::vector<float>& whole, StepShare& out) {
    ProcessGroup& processes = process_group(st);
    const int size = processes.size();
    const auto nkinds = static_cast<std::size_t>(std::max<int32_t>(st.m_nkinds, 0));
    const auto rows = [&](int q) {
        const ShareRange r = share_range(st.m_space.nnodes, q, size);
        const auto from = static_cast<std::size_t>(r.first) * nkinds;
        const std::size_t n = static_cast<std::size_t>(r.count()) * nkinds;
        return from + n <= whole.size() ? std::vector<Run>{{whole.data() + from, n * sizeof(float)}}
                                        : std::vector<Run>{};
    };
    const auto own = static_cast<std::size_t>(mesh.nodes.count()) * nkinds;
    Bytes received;
    std::vector<std::vector<Run>> runs(static_cast<std::size_t>(size));
    if (processes.rank() == 0)
        for (int q = 1; q < size; ++q) runs[static_cast<std::size_t>(q)] = rows(q);
    hand_out_runs(st, runs, received);
    if (processes.rank() != 0) {
        out.node_values.assign(own, 0.0f);
        if (!received.empty())
            std::memcpy(out.node_values.data(), received.data(), std::min(received.size(), own * sizeof(float)));
    }
    if (processes.rank() == 0) {
        out.node_values.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(std::min(own, whole.size())));
        std::vector<float>().swap(whole);
        // The step's ranges as the whole read took them.
        const auto at = static_cast<std::size_t>(int64_t{step} - st.Fparam.start_step) * nkinds;
        out.range_lo.assign(nkinds, std::numeric_limits<double>::infinity());
        out.range_hi.assign(nkinds, -std::numeric_limits<double>::infinity());
        for (std::size_t k = 0; k < nkinds && at + k < st.m_value_min.size() && at + k < st.m_value_max.size(); ++k) {
            out.range_lo[k] = st.m_value_min[at + k];
            out.range_hi[k] = st.m_value_max[at + k];
        }
    }
}

}  // namespace ruvo
