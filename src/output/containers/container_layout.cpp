#include "output/containers/container_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/parallel.h"
#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/geom_blocks.h"
#include "output/geom_writer.h"
#include "output/ordered_tasks.h"
#include "output/output_file.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

// An out_num of 0 gives every sub-volume its own container. The result is stored back in Fparam
// because the later loops and container_path read it from there. Both range arrays must have
// out_num entries before deal_subvolumes runs, since it assigns by index and doesn't grow them.
int plan(State& st) {
    FilterParam& fp = st.Fparam;
    if (fp.out_num < 0) {
        log_message(st, 0, "invalid out_num : %d\n", fp.out_num);
        return 255;
    }
    if (fp.out_num == 0) fp.out_num = st.m_nvolumes;
    const auto n = static_cast<std::size_t>(fp.out_num);
    if (!obtain(st, st.m_vol_num_start, n, "m_vol_num") || !obtain(st, st.m_vol_num_end, n, "m_vol_num")) return 255;
    deal_subvolumes(st);
    return 0;
}

// Containers are written by tasks on all threads when they come from the one
// mesh block and are many: each task holds the blocks of one sub-volume at a
// time.
bool tasks_apply(const State& st) {
    // With 8 worker threads, tasks are used from 32 containers on. The size checks matter because
    // container_offsets indexes both range arrays up to out_num.
    return run_parallel() && st.m_nblocks <= 1 && st.Fparam.out_num >= 4 * worker_threads() &&
           st.m_vol_num_start.size() >= static_cast<std::size_t>(st.Fparam.out_num) &&
           st.m_vol_num_end.size() >= static_cast<std::size_t>(st.Fparam.out_num);
}

// Node and element offsets of the first sub-volume of every container.
void container_offsets(const State& st, std::vector<int64_t>& nodes, std::vector<int64_t>& elems) {
    const auto n = static_cast<std::size_t>(st.Fparam.out_num);
    nodes.assign(n, 0);
    elems.assign(n, 0);
    int64_t node_offset = 0, elem_offset = 0;
    // Walks the ranges in the order the serial path does, so both paths see the same offsets. For
    // ranges 0-1 and 2-3 with node counts 10, 20, 30 and 40, nodes becomes 0 and 30. An empty
    // range adds nothing, so the next container starts at the same offset.
    for (std::size_t f = 0; f < n; ++f) {
        nodes[f] = node_offset;
        elems[f] = elem_offset;
        for (int32_t v = st.m_vol_num_start[f]; v <= st.m_vol_num_end[f]; ++v) {
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
        }
    }
}

// Container f with its sub-volumes' blocks from the node and element offsets
// of its first sub-volume, which are advanced past its last: gathered into
// `block` (a task's own) or, for nullptr, by the serial gathering through
// m_nodes_trans with the blocks prepared ahead.
int write_container(State& st, int32_t f, int64_t& node_offset, int64_t& elem_offset, GeomBlock* block,
                    GeomBlocks* prepared) {
    const std::string path = container_path(st.Fparam, f);
    File file;
    if (!open_output_file(st, file, path, "wb")) return 255;
    const auto fi = static_cast<std::size_t>(f);
    // A local copy is put into file order, so the indices in the state stay usable for the loop
    // below. An empty range is written too, with its last index one below its first.
    int32_t range[2] = {st.m_vol_num_start[fi], st.m_vol_num_end[fi]};
    to_file_order(range, 2, st.m_big_endian);
    if (!write_output_bytes(st, file, range, sizeof range)) return 255;
    for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        if (block != nullptr) {
            // A block that can't be gathered isn't reported as an error here: kRunSerially goes
            // back to run_tasks_in_order, which also holds the serial version of the task. That
            // run opens the container again and starts over from its range.
            if (!gather_geom_block(st, st.m_nodes_per_subvolume[vi], st.m_elems_per_subvolume[vi], node_offset,
                                   elem_offset, *block))
                return kRunSerially;
            if (write_ready_geom_block(st, st.m_nodes_per_subvolume[vi], *block, file, file,
                                       BlockOrder::kConnectionsFirst) != 0)
                return 255;
        } else if (write_geom_blocks(st, v, node_offset, elem_offset, file, file, BlockOrder::kConnectionsFirst,
                                     prepared) != 0) {
            return 255;
        }
        node_offset += st.m_nodes_per_subvolume[vi];
        elem_offset += st.m_elems_per_subvolume[vi];
    }
    // The position right after the last geometry block is where the first step's values begin.
    // Each container sets only its own entry, so tasks don't collide.
    st.m_step_base[fi] = file.tell();
    return close_output_file(st, file, path) ? 0 : 255;
}

int write_geometry_tasks(State& st) {
    std::vector<int64_t> nodes, elems;
    container_offsets(st, nodes, elems);
    std::vector<GeomBlock> blocks(static_cast<std::size_t>(worker_threads()));
    // The offsets are copied for each run because write_container advances them. A serial rerun of
    // the same container therefore starts from the original values, not from where a task stopped.
    auto run = [&](int32_t f, GeomBlock* block) {
        const auto fi = static_cast<std::size_t>(f);
        int64_t node_offset = nodes[fi], elem_offset = elems[fi];
        return write_container(st, f, node_offset, elem_offset, block, nullptr);
    };
    auto task = [&](int32_t f) { return run(f, &blocks[static_cast<std::size_t>(thread_index())]); };
    auto serial = [&](int32_t f) { return run(f, nullptr); };
    return run_tasks_in_order(st, st.Fparam.out_num, task, serial);
}

// Bytes of sub-volume v's geometry in its container: its connections and
// its coordinates, nothing for a sub-volume without nodes.
int64_t geometry_bytes(const State& st, int32_t v) {
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    return nodes > 0 ? 12 * static_cast<int64_t>(nodes) + 4 * st.m_conns_per_subvolume[vi] : 0;
}

// m_step_base of every container, from the counts: its range, then the
// geometry of its sub-volumes.
bool size_step_bases(State& st) {
    if (!obtain(st, st.m_step_base, static_cast<std::size_t>(st.Fparam.out_num), "m_step_base")) return false;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const auto fi = static_cast<std::size_t>(f);
        int64_t bytes = 8;
        for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v) bytes += geometry_bytes(st, v);
        st.m_step_base[fi] = bytes;
    }
    return true;
}

// Every container at the size of its range and geometry, on the first
// process; the steps extend them.
int create_geometry(State& st) {
    if (!size_step_bases(st)) return 255;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const std::string path = container_path(st.Fparam, f);
        File file;
        if (!open_output_file(st, file, path, "wb")) return 255;
        if (::ftruncate(::fileno(file.get()), static_cast<off_t>(st.m_step_base[static_cast<std::size_t>(f)])) != 0)
            return output_write_failed(st, file, errno), 255;
        if (!close_output_file(st, file, path)) return 255;
    }
    return 0;
}

// The containers' parts that hold this process's sub-volumes, written in
// place: the range of a container by the process that holds its first
// sub-volume. On a failure the files stay as they are, as other processes
// write them too.
int write_geometry_parts(State& st) {
    if (!size_step_bases(st)) return 255;
    const int32_t end = std::clamp(st.m_own_end, 0, std::max(st.m_nvolumes, 0));
    const int32_t first = std::clamp(st.m_own_first, 0, end);
    int64_t node_offset = 0, elem_offset = 0;
    for (int32_t v = 0; v < first; ++v) {
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    GeomBlocks blocks;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const auto fi = static_cast<std::size_t>(f);
        const int32_t lo = std::max(st.m_vol_num_start[fi], first);
        const int32_t hi = std::min(st.m_vol_num_end[fi] + 1, end);
        if (lo >= hi) continue;
        const std::string path = container_path(st.Fparam, f);
        File file;
        if (!open_output_file(st, file, path, "r+b")) return 255;
        if (lo == st.m_vol_num_start[fi]) {
            int32_t range[2] = {st.m_vol_num_start[fi], st.m_vol_num_end[fi]};
            to_file_order(range, 2, st.m_big_endian);
            if (!write_output_bytes(st, file, range, sizeof range)) return 255;
        }
        int64_t at = 8;
        for (int32_t v = st.m_vol_num_start[fi]; v < lo; ++v) at += geometry_bytes(st, v);
        if (!file.seek(at)) return output_write_failed(st, file, errno), 255;
        for (int32_t v = lo; v < hi; ++v) {
            if (write_geom_blocks(st, v, node_offset, elem_offset, file, file, BlockOrder::kConnectionsFirst,
                                  &blocks) != 0)
                return 255;
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
        }
        if (!close_output_file(st, file, path)) return 255;
    }
    return 0;
}

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=1) start.\n");
    if (st.m_parts_in_place) {
        if (write_geometry_parts(st) != 0) return 255;
        log_message(st, 1, "|||| output (file_type=1) end.\n");
        return 0;
    }
    if (!obtain(st, st.m_step_base, static_cast<std::size_t>(st.Fparam.out_num), "m_step_base")) return 255;
    if (tasks_apply(st)) {
        if (write_geometry_tasks(st) != 0) return 255;
        log_message(st, 1, "|||| output (file_type=1) end.\n");
        return 0;
    }
    int64_t node_offset = 0, elem_offset = 0;
    GeomBlocks blocks;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f)
        if (write_container(st, f, node_offset, elem_offset, nullptr, &blocks) != 0) return 255;
    log_message(st, 1, "|||| output (file_type=1) end.\n");
    return 0;
}

// Where the values of a step begin in file f when several processes write
// the steps: every step takes the same number of bytes after the geometry.
int64_t step_position(const State& st, int32_t f, int32_t step) {
    const auto fi = static_cast<std::size_t>(f);
    int64_t bytes = 0;
    for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v)
        bytes += value_block_bytes(st, st.m_nodes_per_subvolume[static_cast<std::size_t>(v)]);
    const int64_t base = fi < st.m_step_base.size() ? st.m_step_base[fi] : 0;
    // Steps count from start_step, so that step lands directly on the base. With a base of 1000,
    // 400 bytes per step and start_step 5, step 7 begins at 1000 + 400 * 2 = 1800.
    return base + bytes * (static_cast<int64_t>(step) - st.Fparam.start_step);
}

int write_step_tasks(State& st, int32_t step) {
    std::vector<int64_t> nodes, elems;
    container_offsets(st, nodes, elems);
    // One block per worker thread, picked by thread_index, so a thread reuses its buffer from task
    // to task without sharing it.
    std::vector<ValueBlock> blocks(static_cast<std::size_t>(worker_threads()));
    auto run = [&](int32_t f, ValueBlock* block) {
        const auto fi = static_cast<std::size_t>(f);
        int64_t node_offset = nodes[fi];
        const int64_t position = st.numpe > 1 ? step_position(st, f, step) : -1;
        const int rc =
            write_value_per_file(st, f, st.m_vol_num_start[fi], st.m_vol_num_end[fi], node_offset, block, position);
        // Only 255 is logged as an error; any other code goes to run_tasks_in_order without a
        // message.
        if (rc == 255) log_message(st, 0, "write_value_per_vol error.\n");
        return rc;
    };
    auto task = [&](int32_t f) { return run(f, &blocks[static_cast<std::size_t>(thread_index())]); };
    auto serial = [&](int32_t f) { return run(f, nullptr); };
    return run_tasks_in_order(st, st.Fparam.out_num, task, serial);
}

// This process's sub-volumes of the step, each container's part at the
// step's place in it after the values of the sub-volumes before.
int write_step_parts(State& st, int32_t step) {
    const int32_t end = std::clamp(st.m_own_end, 0, std::max(st.m_nvolumes, 0));
    const int32_t first = std::clamp(st.m_own_first, 0, end);
    int64_t node_offset = 0;
    for (int32_t v = 0; v < first; ++v) node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    ValueBlocks blocks(ValueBlocks::Form::kFile);
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const auto fi = static_cast<std::size_t>(f);
        const int32_t lo = std::max(st.m_vol_num_start[fi], first);
        const int32_t hi = std::min(st.m_vol_num_end[fi] + 1, end);
        if (lo >= hi) continue;
        int64_t position = step_position(st, f, step);
        for (int32_t v = st.m_vol_num_start[fi]; v < lo; ++v)
            position += value_block_bytes(st, st.m_nodes_per_subvolume[static_cast<std::size_t>(v)]);
        if (write_value_per_file(st, f, lo, hi - 1, node_offset, &blocks, position) != 0) {
            log_message(st, 0, "write_value_per_vol error.\n");
            return 255;
        }
    }
    return 0;
}

int write_step(State& st, int32_t step) {
    if (st.m_parts_in_place) return write_step_parts(st, step);
    if (tasks_apply(st)) return write_step_tasks(st, step);
    int64_t node_offset = 0;
    ValueBlocks blocks(ValueBlocks::Form::kFile);
    // One process appends the steps in order; several write each step at its
    // place.
    const bool placed = st.numpe > 1;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const auto fi = static_cast<std::size_t>(f);
        const int64_t position = placed ? step_position(st, f, step) : -1;
        // One open per file and step for the sub-volumes of its range.
        if (write_value_per_file(st, f, st.m_vol_num_start[fi], st.m_vol_num_end[fi], node_offset, &blocks, position) !=
            0) {
            log_message(st, 0, "write_value_per_vol error.\n");
            return 255;
        }
    }
    return 0;
}

}  // namespace

void deal_subvolumes(State& st) {
    const int32_t n = st.Fparam.out_num;
    const int32_t each = st.m_nvolumes / n;
    const int32_t extra = st.m_nvolumes % n;
    int32_t start = 0;
    for (int32_t f = 0; f < n; ++f) {
        // The first `extra` containers take one more. Ten sub-volumes in 4 containers give 0-2,
        // 3-5, 6-7 and 8-9; two in 3 give 0-0, 1-1 and the empty range 2-1.
        const int32_t count = each + (f < extra ? 1 : 0);
        st.m_vol_num_start[static_cast<std::size_t>(f)] = start;
        st.m_vol_num_end[static_cast<std::size_t>(f)] = start + count - 1;
        start += count;
    }
}

const OutputLayout kContainerLayout = {"containers", 1, plan, nullptr, write_geometry, write_step,
                                       false,        create_geometry};

}  // namespace ruvo
