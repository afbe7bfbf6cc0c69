#include "output/geom_writer.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/log.h"
#include "core/parallel.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/output_file.h"

namespace ruvo {

namespace {

// Nodes of an element type code in the input format's table, -1 for a code
// the table does not have.
int32_t elem_node_count(const State& st, int type) { return st.m_elem_nodes.count(type); }

// The coordinate block of a sub-volume in local node order, host byte order.
// `out` is sized to the block and every entry overwritten (a buffer reused
// across sub-volumes is not cleared first).
bool gather_coords(State& st, int32_t nodes, int64_t node_offset, std::vector<float>& out) {
    node_offset -= st.m_space.node_list_base;
    if (nodes <= 0) {
        out.clear();
        return true;
    }
    if (node_offset < 0 ||
        static_cast<uint64_t>(node_offset) + static_cast<uint64_t>(nodes) > st.m_subvolume_nodes.size()) {
        out.clear();
        return report_inconsistent(st, "m_subvolume_nodes");
    }
    out.resize(3 * static_cast<std::size_t>(nodes));
    const int32_t* list = st.m_subvolume_nodes.data() + node_offset;
    const float* coords = st.m_coords.data();
    const int64_t limit = std::min<int64_t>(st.m_nnodes, static_cast<int64_t>(st.m_coords.size() / 3));
    float* o = out.data();
    for (int32_t i = 0; i < nodes; ++i, o += 3) {
        const int64_t k = list[i];
        if (k < 0 || k >= limit) return report_invalid_node(st, k + 1);
        const float* c = coords + 3 * k;
        o[0] = c[0];
        o[1] = c[1];
        o[2] = c[2];
    }
    return true;
}

// Turns 1-based global node numbers into 0-based local indices of the
// sub-volume whose numbering m_nodes_trans holds.
class LocalIndex {
public:
    LocalIndex(State& st, int32_t nodes) : st_(st), nodes_(nodes) {}

    bool append(int64_t m, std::vector<int32_t>& out) const {
        if (m < 1 || m > st_.m_nnodes || static_cast<uint64_t>(m) > st_.m_nodes_trans.size())
            return report_invalid_node(st_, m);
        const int32_t local = st_.m_nodes_trans[static_cast<std::size_t>(m - 1)];
        // A number outside 1..nodes is left over from another sub-volume: the
        // node does not belong to this one.
        if (local < 1 || local > nodes_) return report_invalid_node(st_, m);
        out.push_back(local - 1);
        return true;
    }

private:
    State& st_;
    int32_t nodes_;
};

bool report_invalid_element(State& st, long long number) {
    log_message(st, 0, "invalid element number %lld.\n", number);
    return false;
}

// The element list of the sub-volume (m_subvolume_elems at elem_offset) with
// the connectivity starts of the distribution, when both are there and the
// list is exactly the ascending elements of leaf t: one pass over the
// sub-volume's own elements. false (nothing written) otherwise.
bool connect_mixed_listed(State& st, int32_t t, int32_t elems, int64_t elem_offset, const LocalIndex& local,
                          std::vector<int32_t>& out, bool& done) {
    done = false;
    const auto ne = static_cast<std::size_t>(st.m_nelements > 0 ? st.m_nelements : 0);
    if (elems <= 0 || elem_offset < 0 || st.m_elem_conn_start.size() != ne + 1 || st.m_elem_subvolume.size() < ne ||
        st.m_elemtypes.size() < ne ||
        static_cast<uint64_t>(elem_offset) + static_cast<uint64_t>(elems) > st.m_subvolume_elems.size())
        return true;
    const int32_t* list = st.m_subvolume_elems.data() + elem_offset;
    int64_t previous = -1;
    for (int32_t j = 0; j < elems; ++j) {
        const int64_t e = list[j];
        if (e <= previous || e >= static_cast<int64_t>(ne) ||
            st.m_elem_subvolume[static_cast<std::size_t>(e)] != static_cast<uint32_t>(t))
            return true;
        const auto ue = static_cast<std::size_t>(e);
        if (st.m_elem_conn_start[ue + 1] - st.m_elem_conn_start[ue] != elem_node_count(st, st.m_elemtypes[ue]) ||
            st.m_elem_conn_start[ue + 1] > static_cast<int64_t>(st.m_connections.size()))
            return true;
        previous = e;
    }
    done = true;
    for (int32_t j = 0; j < elems; ++j) {
        const auto e = static_cast<std::size_t>(list[j]);
        for (int64_t o = st.m_elem_conn_start[e]; o < st.m_elem_conn_start[e + 1]; ++o)
            if (!local.append(st.m_connections[static_cast<std::size_t>(o)], out)) return false;
    }
    return true;
}

// Every element of the mesh whose sub-volume is leaf t, in ascending order,
// each with the node count of its own type.
bool connect_mixed(State& st, int32_t t, int32_t elems, int64_t elem_offset, const LocalIndex& local,
                   std::vector<int32_t>& out) {
    bool done = false;
    const bool ok = connect_mixed_listed(st, t, elems, elem_offset, local, out, done);
    if (done) return ok;
    const auto ne = static_cast<std::size_t>(st.m_nelements > 0 ? st.m_nelements : 0);
    if (st.m_elemtypes.size() < ne) return report_inconsistent(st, "m_elemtypes");
    if (st.m_elem_subvolume.size() < ne) return report_inconsistent(st, "m_elem_subvolume");
    std::size_t offset = 0;
    for (std::size_t e = 0; e < ne; ++e) {
        const int32_t n = elem_node_count(st, st.m_elemtypes[e]);
        if (n < 0) {
            log_message(st, 0, "invalid element type %d.\n", static_cast<int>(st.m_elemtypes[e]));
            return false;
        }
        const auto un = static_cast<std::size_t>(n);
        if (offset + un > st.m_connections.size()) return report_inconsistent(st, "m_connections");
        if (st.m_elem_subvolume[e] == static_cast<uint32_t>(t)) {
            for (std::size_t j = 0; j < un; ++j)
                if (!local.append(st.m_connections[offset + j], out)) return false;
        }
        offset += un;
    }
    return true;
}

// Cells of a structured grid: the 4 (2-D) or 8 (3-D) corners from each
// cell's lowest grid point. The indices of 3-D cells are shifted by `shift`
// (the nodes that earlier blocks of the data set wrote for the sub-volume).
// The cells of a grid handed out in shares name points of the whole grid,
// which the held nodes' set numbers locally.
bool connect_structured(State& st, int32_t elems, int64_t elem_offset, const LocalIndex& local, int64_t shift,
                        std::vector<int32_t>& out) {
    const int64_t nx = st.Fparam.dim1;
    const int64_t nxy = nx * st.Fparam.dim2;
    const bool two_d = st.Fparam.ndim == 2;
    const NodeSet* held = st.m_space.active ? st.m_space.grid_nodes.get() : nullptr;
    const int64_t points = held != nullptr ? st.m_space.nnodes : 0;
    const auto append = [&](int64_t m) {
        if (held == nullptr) return local.append(m, out);
        return m >= 1 && m <= points ? local.append(held->local(m - 1) + 1, out) : report_invalid_node(st, m);
    };
    out.reserve(static_cast<std::size_t>(elems) * (two_d ? 4 : 8));
    for (int32_t j = 0; j < elems; ++j) {
        const int64_t c = st.m_subvolume_elems[static_cast<std::size_t>(elem_offset + j)];
        if (c < 0 || static_cast<uint64_t>(c) >= st.m_cell_origin.size()) return report_invalid_element(st, c + 1);
        const int64_t g = st.m_cell_origin[static_cast<std::size_t>(c)];
        const int64_t face[4] = {g, g + 1, g + nx + 1, g + nx};
        for (int64_t m : face)
            if (!append(m)) return false;
        if (two_d) continue;
        for (int64_t m : face)
            if (!append(m + nxy)) return false;
        if (shift != 0)
            for (auto it = out.end() - 8; it != out.end(); ++it) *it = static_cast<int32_t>(*it + shift);
    }
    return true;
}

// Elements of a single-type mesh: m_elemcoms node numbers each. The same
// checks as LocalIndex::append, with the entries written in place.
bool connect_single(State& st, int32_t nodes, int32_t elems, int64_t elem_offset, std::vector<int32_t>& out) {
    const int64_t per = st.m_elemcoms > 0 ? st.m_elemcoms : 0;
    out.resize(static_cast<std::size_t>(elems) * static_cast<std::size_t>(per));
    const int32_t* list = st.m_subvolume_elems.data() + elem_offset;
    const int32_t* conn = st.m_connections.data();
    const int32_t* trans = st.m_nodes_trans.data();
    const int64_t nconn = static_cast<int64_t>(st.m_connections.size());
    const int64_t limit = std::min<int64_t>(st.m_nnodes, static_cast<int64_t>(st.m_nodes_trans.size()));
    int32_t* o = out.data();
    for (int32_t j = 0; j < elems; ++j) {
        const int64_t e = list[j];
        if (e < 0 || e >= st.m_nelements || (e + 1) * per > nconn) {
            out.clear();
            return report_invalid_element(st, e + 1);
        }
        const int32_t* c = conn + e * per;
        for (int64_t i = 0; i < per; ++i) {
            const int64_t m = c[i];
            const int32_t local = m >= 1 && m <= limit ? trans[m - 1] : 0;
            // A number outside 1..nodes is left over from another sub-volume:
            // the node does not belong to this one.
            if (local < 1 || local > nodes) {
                out.clear();
                return report_invalid_node(st, m);
            }
            *o++ = local - 1;
        }
    }
    return true;
}

// The connectivity of leaf t in 0-based local indices, host byte order;
// 3-D structured cells shifted by `shift`.
bool gather_connect(State& st, int32_t t, int32_t nodes, int32_t elems, int64_t elem_offset, int64_t shift,
                    std::vector<int32_t>& out) {
    elem_offset -= st.m_space.elem_list_base;
    if (nodes > 0 && elems > 0 && !st.Fparam.mult_element_type && !st.Fparam.struct_grid) {
        if (elem_offset < 0 ||
            static_cast<uint64_t>(elem_offset) + static_cast<uint64_t>(elems) > st.m_subvolume_elems.size()) {
            out.clear();
            return report_inconsistent(st, "m_subvolume_elems");
        }
        return connect_single(st, nodes, elems, elem_offset, out);
    }
    out.clear();
    if (nodes <= 0) return true;
    const LocalIndex local(st, nodes);
    if (st.Fparam.mult_element_type) return connect_mixed(st, t, elems, elem_offset, local, out);
    if (elems <= 0) return true;
    if (elem_offset < 0 ||
        static_cast<uint64_t>(elem_offset) + static_cast<uint64_t>(elems) > st.m_subvolume_elems.size())
        return report_inconsistent(st, "m_subvolume_elems");
    return connect_structured(st, elems, elem_offset, local, shift, out);
}

}  // namespace

namespace {

// The coordinate and connection blocks are sized as they are gathered; a
// failed allocation is reported with the block's name.
bool gather_coords_checked(State& st, int32_t nodes, int64_t node_offset, std::vector<float>& out) {
    try {
        return gather_coords(st, nodes, node_offset, out);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return report_allocation_failure(st, "m_subvolume_coords");
}

bool gather_connect_checked(State& st, int32_t t, int32_t nodes, int32_t elems, int64_t elem_offset,
                            int64_t shift, std::vector<int32_t>& out) {
    try {
        return gather_connect(st, t, nodes, elems, elem_offset, shift, out);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return report_allocation_failure(st, "m_subvolume_connect");
}

}  // namespace

int write_geom(State& st, int32_t s1, int32_t nvolumes, int32_t t, int32_t elems, int32_t nodes, int64_t node_offset,
               int64_t elem_offset, const GeomBlock* prepared) {
    if (prepared != nullptr && !prepared->ready) prepared = nullptr;
    const FilterParam& fp = st.Fparam;
    // Blocks of a multi-block data set after the first append to both files,
    // and their cells index the coordinates after those of the earlier
    // blocks (m_block_nodes_accumulate of the sub-volume).
    const bool later_block = st.m_nblocks > 1 && st.m_block > 0;
    const char* mode = later_block ? "ab" : "wb";
    const auto s = static_cast<std::size_t>(s1 - 1);
    const bool accumulate = st.m_nblocks > 1 && s1 >= 1 && s < st.m_block_nodes_accumulate.size();
    const int64_t shift = later_block && accumulate ? st.m_block_nodes_accumulate[s] : 0;

    {
        const std::string path = subvolume_coord_path(fp, s1, nvolumes);
        File file;
        if (!open_output_file(st, file, path, mode)) return 255;
        std::vector<float> coords;
        if (prepared == nullptr && !gather_coords_checked(st, nodes, node_offset, coords)) return 255;
        const std::vector<float>& block = prepared != nullptr ? prepared->coords : coords;
        if (!write_le_items(st, file, block.data(), block.size())) return 255;
        if (!close_output_file(st, file)) return 255;
    }

    const std::string path = subvolume_connect_path(fp, s1, nvolumes);
    File file;
    if (!open_output_file(st, file, path, mode)) return 255;
    std::vector<int32_t> connect;
    if (prepared == nullptr && !gather_connect_checked(st, t, nodes, elems, elem_offset, shift, connect)) return 255;
    const std::vector<int32_t>& block = prepared != nullptr ? prepared->connect : connect;
    if (!write_le_items(st, file, block.data(), block.size())) return 255;
    if (!close_output_file(st, file)) return 255;
    if (accumulate) st.m_block_nodes_accumulate[s] += nodes;
    return 0;
}

namespace {

// The connectivity of a single-type sub-volume with local numbers found by
// a search in its node list, which must be ascending with the local numbers
// 1, 2, ... in m_subvolume_trans (as the collection leaves them). false when
// the lists are not so or a node is not in the list: the serial gathering
// then decides what happens.
bool connect_single_searched(const State& st, int32_t nodes, int32_t elems, int64_t node_offset,
                             int64_t elem_offset, std::vector<int32_t>& out, std::vector<int32_t>& table) {
    node_offset -= st.m_space.node_list_base;
    elem_offset -= st.m_space.elem_list_base;
    const int64_t per = st.m_elemcoms;
    if (per <= 0 || nodes <= 0 || elems <= 0 || node_offset < 0 || elem_offset < 0 ||
        static_cast<uint64_t>(node_offset) + static_cast<uint64_t>(nodes) > st.m_subvolume_nodes.size() ||
        static_cast<uint64_t>(node_offset) + static_cast<uint64_t>(nodes) > st.m_subvolume_trans.size() ||
        static_cast<uint64_t>(elem_offset) + static_cast<uint64_t>(elems) > st.m_subvolume_elems.size())
        return false;
    const int32_t* list = st.m_subvolume_nodes.data() + node_offset;
    const int32_t* trans = st.m_subvolume_trans.data() + node_offset;
    for (int32_t i = 0; i < nodes; ++i)
        if (trans[i] != i + 1 || (i > 0 && list[i] <= list[i - 1]) || list[i] < 0 ||
            static_cast<int64_t>(list[i]) >= std::min<int64_t>(st.m_nnodes, st.m_nodes_trans.size()))
            return false;
    out.resize(static_cast<std::size_t>(elems) * static_cast<std::size_t>(per));
    const int32_t* elist = st.m_subvolume_elems.data() + elem_offset;
    const int32_t* conn = st.m_connections.data();
    const int64_t nconn = static_cast<int64_t>(st.m_connections.size());
    const int32_t* end = list + nodes;
    int32_t* o = out.data();
    const int32_t lo = list[0];
    const int64_t range = static_cast<int64_t>(list[nodes - 1]) - lo + 1;
    // The table costs 4 bytes per node of the range on each thread: used
    // while the range is at most 128 times the list.
    if (range <= 128 * static_cast<int64_t>(nodes)) {
        // Local index by node over the list's range. Entries left from other
        // sub-volumes are never taken: a hit must name this node in the list.
        if (table.size() < static_cast<std::size_t>(range)) table.resize(static_cast<std::size_t>(range));
        int32_t* local = table.data();
        for (int32_t i = 0; i < nodes; ++i) local[list[i] - lo] = i;
        for (int32_t j = 0; j < elems; ++j) {
            const int64_t e = elist[j];
            if (e < 0 || e >= st.m_nelements || (e + 1) * per > nconn) return false;
            const int32_t* c = conn + e * per;
            for (int64_t i = 0; i < per; ++i) {
                const int64_t k = static_cast<int64_t>(c[i]) - 1 - lo;
                if (k < 0 || k >= range) return false;
                const int32_t at = local[k];
                if (at < 0 || at >= nodes || list[at] != c[i] - 1) return false;
                *o++ = at;
            }
        }
        return true;
    }
    for (int32_t j = 0; j < elems; ++j) {
        const int64_t e = elist[j];
        if (e < 0 || e >= st.m_nelements || (e + 1) * per > nconn) return false;
        const int32_t* c = conn + e * per;
        for (int64_t i = 0; i < per; ++i) {
            const int32_t g = c[i] - 1;
            const int32_t* at = std::lower_bound(list, end, g);
            if (at == end || *at != g) return false;
            *o++ = static_cast<int32_t>(at - list);
        }
    }
    return true;
}

bool build_geom_block(State& st, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset,
                      GeomBlock& b, std::vector<int32_t>& table) {
    try {
        return gather_coords(st, nodes, node_offset, b.coords) &&
               connect_single_searched(st, nodes, elems, node_offset, elem_offset, b.connect, table);
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool gather_geom_block(State& st, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset,
                       GeomBlock& b) {
    if (st.m_nblocks > 1 || st.Fparam.mult_element_type || st.Fparam.struct_grid) return b.ready = false;
    if (nodes <= 0) {
        // The serial gathering writes both blocks empty.
        b.coords.clear();
        b.connect.clear();
        return b.ready = true;
    }
    return b.ready = build_geom_block(st, nodes, elems, node_offset, elem_offset, b, b.local);
}

GeomBlock* GeomBlocks::at(State& st, int32_t v, int64_t node_offset, int64_t elem_offset) {
    const int threads = worker_threads();
    if (threads <= 1 || st.m_nblocks > 1 || st.Fparam.mult_element_type || st.Fparam.struct_grid || v < 0 ||
        v >= st.m_nvolumes)
        return nullptr;
    if (v < first_ || v >= end_) {
        first_ = v;
        end_ = window_end(st, v, threads);
        const auto count = static_cast<std::size_t>(end_ - first_);
        blocks_.resize(count);
        std::vector<int64_t> node_offsets(count), elem_offsets(count);
        for (std::size_t i = 0; i < count; ++i) {
            node_offsets[i] = node_offset;
            elem_offsets[i] = elem_offset;
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(first_) + i];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(first_) + i];
        }
        tables_.resize(static_cast<std::size_t>(threads));
#pragma omp parallel for schedule(dynamic, 1)
        for (std::size_t i = 0; i < count; ++i) {
            // Messages of a failed gathering are dropped: the writer gathers
            // that block again and reports in the serial order.
            RecordBuffer dropped;
            CaptureRecords capture(dropped);
            const std::size_t s = static_cast<std::size_t>(first_) + i;
            blocks_[i].ready = build_geom_block(st, st.m_nodes_per_subvolume[s], st.m_elems_per_subvolume[s],
                                                node_offsets[i], elem_offsets[i], blocks_[i],
                                                tables_[static_cast<std::size_t>(thread_index())]);
        }
    }
    return &blocks_[static_cast<std::size_t>(v - first_)];
}

int set_geom(State& st, int32_t t, int32_t nodes, int32_t elems, int64_t node_offset, int64_t elem_offset) {
    if (!gather_coords_checked(st, nodes, node_offset, st.m_subvolume_coords)) return 255;
    if (!gather_connect_checked(st, t, nodes, elems, elem_offset, 0, st.m_subvolume_connect)) return 255;
    to_file_order(st.m_subvolume_coords.data(), st.m_subvolume_coords.size(), st.m_big_endian);
    to_file_order(st.m_subvolume_connect.data(), st.m_subvolume_connect.size(), st.m_big_endian);
    return 0;
}

}  // namespace ruvo
