/*
 * Assigns each mesh element to the octree leaf that holds its first node, or for grids the
 * lowest-index corner of the cell, and builds one element list per sub-volume. The entry points
 * check the tree and the coordinates, then a counting pass writes a leaf index per element and a
 * count per leaf. build_lists turns those two arrays into the lists, so it must run after a
 * complete counting pass. Leaves are stored as octree indices, and subtracting first_leaf gives
 * the sub-volume number. Functions with a status return 0 on success and 255 after logging a
 * message.
 */
#include "decompose/distribution.h"

#include <algorithm>
#include <array>
#include <new>

#include "core/parallel.h"
#include "model/node_set.h"
#include "model/report.h"
#include "model/state.h"
#include "decompose/element_walk.h"
#include "decompose/octree.h"

namespace ruvo {

namespace {

// Child index by (x upper) + 2 (y upper) + 4 (z upper).
constexpr std::array<int, 8> kChildOfHalves = {0, 1, 3, 2, 7, 6, 4, 5};

// The octree must be the complete tree of depth Fparam.n_layer that the
// sub-volume count describes; the descent relies on it.
int check_tree(State& st) {
    // The range test on n comes first so that the shift by 3 * n and the node count are evaluated
    // only for depths the tree supports. With n = 2 the sub-volume count must be 1 << 6 = 64, and
    // the complete tree has 1 + 8 + 64 = 73 nodes.
    const int32_t n = st.Fparam.n_layer;
    if (n < 0 || n > kMaxLayer || st.m_octree_size != octree_node_count(n) ||
        st.m_octree.size() != static_cast<std::size_t>(st.m_octree_size) || st.m_nvolumes != (1 << (3 * n))) {
        log_message(st, 0, "octree does not match n_layer %d.\n", n);
        return 255;
    }
    return 0;
}

// The leaves fill the tail of the octree array, one per sub-volume. At depth 2 that is 73 - 64 =
// 9, so leaves 9 to 72 map to sub-volumes 0 to 63.
int32_t first_leaf(const State& st) { return st.m_octree_size - st.m_nvolumes; }

// p is a zero-based node index, so callers holding one-based node numbers subtract 1 first.
// Coordinates are interleaved as x, y, z, and p is not range checked here.
int32_t leaf_of_node(const State& st, int32_t p) {
    const std::size_t i = static_cast<std::size_t>(p) * 3;
    return locate_leaf(st.m_octree, st.Fparam.n_layer, st.m_coords[i], st.m_coords[i + 1], st.m_coords[i + 2]);
}

int check_coords(State& st, int64_t points) {
    // The message names the first node without a full triple, one-based: 7 stored values hold two
    // nodes, and 7 / 3 + 1 reports node 3.
    if (static_cast<int64_t>(st.m_coords.size()) < 3 * points) {
        log_message(st, 0, "coordinates missing for node %lld.\n", static_cast<long long>(st.m_coords.size() / 3 + 1));
        return 255;
    }
    return 0;
}

// Output arrays of the counting pass, sized and zeroed.
void reset_outputs(State& st) {
    st.m_elem_subvolume.assign(static_cast<std::size_t>(element_count(st)), 0);
    st.m_elems_per_subvolume.assign(static_cast<std::size_t>(st.m_nvolumes), 0);
}

// The lists on all threads: the elements cut into one run per thread, each
// run's count per sub-volume, then every run fills its part of each list
// from the offset the runs before it leave. The lists are sized from the
// counts (zeroed on entry, the totals on return). Only while the per-run
// counts stay small next to the elements.
bool fill_lists_parallel(State& st) {
    const int threads = worker_threads();
    const int64_t nvolumes = st.m_nvolumes;
    const int32_t nelem = element_count(st);
    // Returning false here leaves the lists and counts untouched, so build_lists can go on with
    // its serial loop. With 8 threads and 4096 sub-volumes, 32768 counters are needed, which
    // passes once there are at least 65536 elements.
    if (threads <= 1 || nelem < 65536 || nvolumes * threads > nelem) return false;
    const int32_t base = first_leaf(st);
    const uint32_t* leaves = st.m_elem_subvolume.data();
    // One row of nvolumes counters per run, so threads never increment the same counter. The
    // allocation, like the resizing below, sits outside the parallel loops, where bad_alloc can
    // still reach the caller's handler.
    std::vector<int32_t> counts(static_cast<std::size_t>(nvolumes * threads), 0);
#pragma omp parallel for schedule(static, 1) num_threads(threads)
    for (int r = 0; r < threads; ++r) {
        int32_t* c = counts.data() + static_cast<int64_t>(r) * nvolumes;
        // The product is formed in 64 bits because nelem * threads can exceed 32 bits. Each run
        // ends where the next begins: 100000 elements on 3 threads split at 33333 and 66666, with
        // no gap or overlap.
        const int32_t end = static_cast<int32_t>(int64_t{nelem} * (r + 1) / threads);
        for (int32_t e = static_cast<int32_t>(int64_t{nelem} * r / threads); e < end; ++e)
            ++c[static_cast<int32_t>(leaves[e]) - base];
    }
    // Offsets of every run in every list, then the sizes.
    for (int64_t s = 0; s < nvolumes; ++s) {
        int32_t sum = 0;
        for (int r = 0; r < threads; ++r) {
            // Replaces each count by the sum of the counts of earlier runs. If three runs hold 5,
            // 3 and 4 elements of a sub-volume, the entries become 0, 5 and 8, and the list gets
            // size 12.
            int32_t& c = counts[static_cast<std::size_t>(r * nvolumes + s)];
            const int32_t n = c;
            c = sum;
            sum += n;
        }
        // Sizing must finish before the second parallel loop, which writes by index into several
        // lists at once and could not tolerate a reallocation.
        st.m_subvolume_elemlist[static_cast<std::size_t>(s)].resize(static_cast<std::size_t>(sum));
        st.m_elems_per_subvolume[static_cast<std::size_t>(s)] = sum;
    }
#pragma omp parallel for schedule(static, 1) num_threads(threads)
    for (int r = 0; r < threads; ++r) {
        int32_t* at = counts.data() + static_cast<int64_t>(r) * nvolumes;
        // The bounds must equal those of the counting loop, otherwise the offsets no longer fit
        // the elements a run writes.
        const int32_t end = static_cast<int32_t>(int64_t{nelem} * (r + 1) / threads);
        for (int32_t e = static_cast<int32_t>(int64_t{nelem} * r / threads); e < end; ++e) {
            const int32_t s = static_cast<int32_t>(leaves[e]) - base;
            // Runs write disjoint ranges of a list, so no locking is needed. Since runs follow
            // element order and each walks upwards, the list comes out ascending, the same as from
            // the serial loop.
            st.m_subvolume_elemlist[static_cast<std::size_t>(s)][static_cast<std::size_t>(at[s]++)] = e;
        }
    }
    return true;
}

// Second half of every distribution: one list per sub-volume, filled in
// ascending element order from the leaves of the counting pass.
int build_lists(State& st) {
    const int32_t nelem = element_count(st);
    const int32_t base = first_leaf(st);
    // Swapping with an empty vector releases the storage of earlier lists, which clear() would
    // keep.
    std::vector<std::vector<int32_t>>().swap(st.m_subvolume_elemlist);
    st.m_subvolume_elemlist.resize(static_cast<std::size_t>(st.m_nvolumes));
    int64_t sum = 0;
    for (int32_t s = 0; s < st.m_nvolumes; ++s) {
        // The count is used to reserve the list and is then zeroed, because the fill sets it
        // again: the serial loop increments it per element and the parallel form stores the total.
        int32_t& count = st.m_elems_per_subvolume[static_cast<std::size_t>(s)];
        st.m_subvolume_elemlist[static_cast<std::size_t>(s)].reserve(static_cast<std::size_t>(count));
        sum += count;
        count = 0;
    }
    // Every element must have been counted exactly once. On a mismatch the counts are all zeroed,
    // so no partial result remains beside the empty lists.
    if (sum != nelem) {
        std::fill(st.m_elems_per_subvolume.begin(), st.m_elems_per_subvolume.end(), 0);
        log_message(st, 0, "number of elements %lld distributed differs from %d.\n", static_cast<long long>(sum),
                    nelem);
        return 255;
    }
    if (fill_lists_parallel(st)) return 0;
    for (int32_t e = 0; e < nelem; ++e) {
        const int32_t s = static_cast<int32_t>(st.m_elem_subvolume[static_cast<std::size_t>(e)]) - base;
        st.m_subvolume_elemlist[static_cast<std::size_t>(s)].push_back(e);
        ++st.m_elems_per_subvolume[static_cast<std::size_t>(s)];
    }
    return 0;
}

int distribute_single_type(State& st) {
    const int32_t base = first_leaf(st);
    const int32_t nelem = element_count(st);
    if (nelem > 0 && st.m_elemcoms < 1) {
        log_message(st, 0, "element %d has no node.\n", 1);
        return 255;
    }
    const int64_t length = connectivity_length(st);
    for (int32_t e = 0; e < nelem; ++e) {
        const int64_t at = static_cast<int64_t>(e) * st.m_elemcoms;
        if (at + st.m_elemcoms > length) {
            log_message(st, 0, "connectivity too short for element %d.\n", e + 1);
            return 255;
        }
        // Only the first node of an element decides its sub-volume, even if its other nodes lie
        // elsewhere. Node numbers are one-based and must be checked before m - 1 is used as an
        // index.
        const int32_t m = st.m_connections[static_cast<std::size_t>(at)];
        if (check_node_number(st, m, e) != 0) return 255;
        // A node's leaf is found once and reused by every element starting there.
        uint32_t& cached = st.m_node_subvolume[static_cast<std::size_t>(m - 1)];
        // Zero can also be a real leaf when n_layer is 0 and the root is the only leaf. The lookup
        // is then repeated for each element, with the same result.
        if (cached == 0) cached = static_cast<uint32_t>(leaf_of_node(st, m - 1));
        st.m_elem_subvolume[static_cast<std::size_t>(e)] = cached;
        ++st.m_elems_per_subvolume[static_cast<std::size_t>(static_cast<int32_t>(cached) - base)];
    }
    return 0;
}

// The same assignment on all threads, without the leaf cache and without any
// message: false when an element is faulty, and the caller then runs the
// serial form, which reports the first fault as it always does.
bool distribute_single_type_parallel(State& st) {
    const int32_t base = first_leaf(st);
    const int32_t nelem = element_count(st);
    if (nelem > 0 && st.m_elemcoms < 1) return false;
    const int64_t length = connectivity_length(st);
    const int64_t per = st.m_elemcoms;
    const int32_t* conn = st.m_connections.data();
    uint32_t* leaves = st.m_elem_subvolume.data();
    int64_t faults = 0;
#pragma omp parallel for schedule(static) reduction(+ : faults)
    for (int32_t e = 0; e < nelem; ++e) {
        const int64_t at = static_cast<int64_t>(e) * per;
        if (at + per > length) {
            // Faults are only counted, as a parallel loop cannot be left early; the faulty element
            // is skipped before its connectivity or coordinates are read.
            ++faults;
            continue;
        }
        const int32_t m = conn[at];
        if (m < 1 || m > st.m_nnodes) {
            ++faults;
            continue;
        }
        leaves[e] = static_cast<uint32_t>(leaf_of_node(st, m - 1));
    }
    if (faults != 0) return false;
    // Counting is done serially after the loop, since threads sharing these counters would race.
    // Nothing is counted if a fault was found.
    for (int32_t e = 0; e < nelem; ++e) ++st.m_elems_per_subvolume[static_cast<std::size_t>(leaves[e] - base)];
    return true;
}

int distribute_mixed_types(State& st) {
    const int32_t base = first_leaf(st);
    std::vector<int64_t>& starts = st.m_elem_conn_start;
    starts.assign(static_cast<std::size_t>(element_count(st)) + 1, 0);
    int rc = walk_elements(st, true, [&](int32_t e, int64_t start, int32_t count) {
        // The table has one entry more than there are elements. Each element writes its start and
        // its end, so a start of 10 with 4 nodes stores 10 and 14, and the last element's end
        // fills the extra entry.
        starts[static_cast<std::size_t>(e)] = start;
        starts[static_cast<std::size_t>(e) + 1] = start + count;
        // An element without nodes has to be rejected before the read at start, which would not
        // belong to it.
        if (count == 0) {
            log_message(st, 0, "element %d has no node.\n", e + 1);
            return 255;
        }
        const int32_t m = st.m_connections[static_cast<std::size_t>(start)];
        if (check_node_number(st, m, e) != 0) return 255;
        const int32_t leaf = leaf_of_node(st, m - 1);
        st.m_node_subvolume[static_cast<std::size_t>(m - 1)] = static_cast<uint32_t>(leaf);
        st.m_elem_subvolume[static_cast<std::size_t>(e)] = static_cast<uint32_t>(leaf);
        ++st.m_elems_per_subvolume[static_cast<std::size_t>(leaf - base)];
        return 0;
    });
    // A failed walk may have filled only part of the table, so it is released instead of being
    // left for later use.
    if (rc != 0) std::vector<int64_t>().swap(starts);
    return rc;
}

int distribute_structured(State& st, bool two_d) {
    if (check_tree(st) != 0) return 255;
    const int64_t nx = std::max<int32_t>(st.Fparam.dim1, 0);
    const int64_t ny = std::max<int32_t>(st.Fparam.dim2, 0);
    const int64_t nz = two_d ? 1 : std::max<int32_t>(st.Fparam.dim3, 0);
    // A direction with n points has n - 1 cells, and one with a single point has none. A 5 x 4 x 3
    // grid gives 4 * 3 * 2 = 24 cells; in two dimensions dim3 is ignored and one layer is used.
    const int64_t cx = nx > 1 ? nx - 1 : 0;
    const int64_t cy = ny > 1 ? ny - 1 : 0;
    const int64_t cz = two_d ? 1 : (nz > 1 ? nz - 1 : 0);
    const int64_t cells = cx * cy * cz;
    const int32_t nelem = element_count(st);
    try {
        reset_outputs(st);
        if (cells != nelem) {
            log_message(st, 0, "number of cells %lld does not match number of elements %d.\n",
                        static_cast<long long>(cells), nelem);
            return 255;
        }
        if (cells > 0) {
            const int64_t points = nx * ny * nz;
            // Bounding the points by m_nnodes keeps every g below inside m_node_subvolume and
            // within 32 bits.
            if (points > st.m_nnodes) {
                log_message(st, 0, "grid of %lld points exceeds %d nodes.\n", static_cast<long long>(points),
                            st.m_nnodes);
                return 255;
            }
            if (check_coords(st, points) != 0) return 255;
        }
        st.m_node_subvolume.assign(static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0)), 0);
        if (st.m_cell_origin.size() < static_cast<std::size_t>(nelem))
            st.m_cell_origin.resize(static_cast<std::size_t>(nelem));

        const int32_t base = first_leaf(st);
        int64_t c = 0;
        for (int64_t k = 0; k < cz; ++k) {
            for (int64_t j = 0; j < cy; ++j) {
                for (int64_t i = 0; i < cx; ++i, ++c) {
                    // Zero-based point at the cell's low corner, x running fastest. In a 5 x 4 x 3
                    // grid, cell (1, 2, 1) gives 1 + 10 + 20 = 31, stored as origin 32, while its
                    // cell index c is 1 + 8 + 12 = 21.
                    const int64_t g = i + nx * j + nx * ny * k;
                    const int32_t leaf = leaf_of_node(st, static_cast<int32_t>(g));
                    st.m_node_subvolume[static_cast<std::size_t>(g)] = static_cast<uint32_t>(leaf);
                    st.m_cell_origin[static_cast<std::size_t>(c)] = static_cast<int32_t>(g + 1);
                    st.m_elem_subvolume[static_cast<std::size_t>(c)] = static_cast<uint32_t>(leaf);
                    ++st.m_elems_per_subvolume[static_cast<std::size_t>(leaf - base)];
                }
            }
        }
        return build_lists(st);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_subvolume_elemlist).\n");
        return 255;
    }
}

}  // namespace

// Descends from the root one level at a time, so n_layer 0 returns node 0. The strict comparison
// puts a point on a mid-plane in the lower half, and a point outside the box still ends in some
// leaf. Upper x, upper y and lower z give index 3, which the table maps to child 2. The tree must
// have passed check_tree, as the indices are not checked here.
int32_t locate_leaf(const std::vector<tree_struct>& tree, int32_t n_layer, float x, float y, float z) {
    int32_t t = 0;
    for (int32_t level = 0; level < n_layer; ++level) {
        const tree_struct& node = tree[static_cast<std::size_t>(t)];
        const int upper_x = x > mid_plane(node.min[0], node.max[0]) ? 1 : 0;
        const int upper_y = y > mid_plane(node.min[1], node.max[1]) ? 1 : 0;
        const int upper_z = z > mid_plane(node.min[2], node.max[2]) ? 1 : 0;
        t = node.child[static_cast<std::size_t>(
            kChildOfHalves[static_cast<std::size_t>(upper_x + 2 * upper_y + 4 * upper_z)])];
    }
    return t;
}

int distribution_unstructure(State& st) {
    if (check_tree(st) != 0) return 255;
    if (check_coords(st, std::max<int32_t>(st.m_nnodes, 0)) != 0) return 255;
    try {
        reset_outputs(st);
        // A zero entry means "not located yet"; stale entries would be taken
        // for located nodes, so the scratch always starts cleared.
        st.m_node_subvolume.assign(static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0)), 0);
        int rc = 0;
        if (st.Fparam.mult_element_type) {
            rc = distribute_mixed_types(st);
        } else if (!run_parallel() || !distribute_single_type_parallel(st)) {
            // A rejected parallel attempt may already have written some leaves, so the outputs are
            // cleared before the serial pass starts over.
            reset_outputs(st);
            rc = distribute_single_type(st);
        }
        if (rc != 0) {
            std::fill(st.m_elems_per_subvolume.begin(), st.m_elems_per_subvolume.end(), 0);
            return rc;
        }
        return build_lists(st);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_subvolume_elemlist).\n");
        return 255;
    }
}

// Works from m_cell_origin as already filled, with one-based grid point numbers. Each is made
// zero-based and translated by the held node set to a local index, because m_coords is indexed by
// local nodes here. m_node_subvolume is not touched.
int distribution_structure_shared(State& st) {
    if (check_tree(st) != 0) return 255;
    const NodeSet* held = st.m_space.grid_nodes.get();
    const int32_t nelem = element_count(st);
    if (held == nullptr || st.m_cell_origin.size() < static_cast<std::size_t>(nelem)) {
        log_message(st, 0, "the cells of the grid's share are missing.\n");
        return 255;
    }
    if (check_coords(st, std::max<int32_t>(st.m_nnodes, 0)) != 0) return 255;
    try {
        reset_outputs(st);
        const int32_t base = first_leaf(st);
        for (int32_t c = 0; c < nelem; ++c) {
            const auto local =
                static_cast<int32_t>(held->local(int64_t{st.m_cell_origin[static_cast<std::size_t>(c)]} - 1));
            const int32_t leaf = leaf_of_node(st, local);
            st.m_elem_subvolume[static_cast<std::size_t>(c)] = static_cast<uint32_t>(leaf);
            ++st.m_elems_per_subvolume[static_cast<std::size_t>(leaf - base)];
        }
        return build_lists(st);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_subvolume_elemlist).\n");
        return 255;
    }
}

int distribution_structure_3d(State& st) { return distribute_structured(st, false); }

int distribution_structure_2d(State& st) { return distribute_structured(st, true); }

}  // namespace ruvo
