#include "output/per_subvolume/per_subvolume_layout.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "decompose/collect.h"
#include "model/report.h"
#include "model/state.h"
#include "output/geom_writer.h"
#include "output/kvsml_writer.h"
#include "output/ordered_tasks.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

// Node and element offsets of every sub-volume in the concatenated lists.
struct Offsets {
    std::vector<int64_t> nodes, elems;
};

Offsets subvolume_offsets(const State& st) {
    Offsets o;
    const auto n = static_cast<std::size_t>(st.m_nvolumes);
    o.nodes.resize(n);
    o.elems.resize(n);
    int64_t nodes = 0, elems = 0;
    for (std::size_t v = 0; v < n; ++v) {
        o.nodes[v] = nodes;
        o.elems[v] = elems;
        nodes += st.m_nodes_per_subvolume[v];
        elems += st.m_elems_per_subvolume[v];
    }
    return o;
}

// Sub-volumes are written by tasks on all threads when each comes from the
// one mesh block and they are many, so that the blocks the threads hold at
// a time stay a small part of the mesh.
bool tasks_apply(const State& st) {
    return run_parallel() && st.m_nblocks <= 1 && st.m_nvolumes >= 4 * worker_threads();
}

// The sub-volumes this process writes, and the node and element offsets of
// the first of them.
struct OwnRange {
    int32_t first = 0, end = 0;
    int64_t nodes = 0, elems = 0;
};

OwnRange own_range(const State& st) {
    OwnRange r;
    r.end = std::clamp(st.m_own_end, 0, std::max(st.m_nvolumes, 0));
    r.first = std::clamp(st.m_own_first, 0, r.end);
    for (int32_t v = 0; v < r.first; ++v) {
        r.nodes += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        r.elems += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    return r;
}

// The geometry of sub-volume v as the serial loop writes it, from the node
// list set into m_nodes_trans.
int write_geometry_serial(State& st, int32_t v, int64_t node_offset, int64_t elem_offset, GeomBlocks* blocks) {
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    const int32_t elems = st.m_elems_per_subvolume[vi];
    if (set_node_in_subvolume(st, nodes, node_offset) != 0) {
        log_message(st, 0, "set_node_in_subvolume error.\n");
        return 255;
    }
    const GeomBlock* block = blocks != nullptr ? blocks->at(st, v, node_offset, elem_offset) : nullptr;
    if (write_geom(st, v + 1, st.m_nvolumes, first_leaf + v, elems, nodes, node_offset, elem_offset, block) != 0) {
        log_message(st, 0, "write_geom error.\n");
        return 255;
    }
    return 0;
}

int write_geometry_tasks(State& st) {
    const Offsets o = subvolume_offsets(st);
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    std::vector<GeomBlock> blocks(static_cast<std::size_t>(worker_threads()));
    auto task = [&](int32_t v) {
        GeomBlock& block = blocks[static_cast<std::size_t>(thread_index())];
        const auto vi = static_cast<std::size_t>(v);
        const int32_t nodes = st.m_nodes_per_subvolume[vi];
        const int32_t elems = st.m_elems_per_subvolume[vi];
        if (!gather_geom_block(st, nodes, elems, o.nodes[vi], o.elems[vi], block)) return kRunSerially;
        if (write_geom(st, v + 1, st.m_nvolumes, first_leaf + v, elems, nodes, o.nodes[vi], o.elems[vi], &block) !=
            0) {
            log_message(st, 0, "write_geom error.\n");
            return 255;
        }
        return 0;
    };
    auto serial = [&](int32_t v) {
        const auto vi = static_cast<std::size_t>(v);
        return write_geometry_serial(st, v, o.nodes[vi], o.elems[vi], nullptr);
    };
    const OwnRange own = own_range(st);
    return run_tasks_in_order(
        st, own.end - own.first, [&](int32_t i) { return task(own.first + i); },
        [&](int32_t i) { return serial(own.first + i); });
}

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=0) start.\n");
    if (tasks_apply(st)) {
        if (write_geometry_tasks(st) != 0) return 255;
        log_message(st, 1, "|||| output (file_type=0) end.\n");
        return 0;
    }
    const OwnRange own = own_range(st);
    int64_t node_offset = own.nodes, elem_offset = own.elems;
    GeomBlocks blocks;
    for (int32_t v = own.first; v < own.end; ++v) {
        if (write_geometry_serial(st, v, node_offset, elem_offset, &blocks) != 0) return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    log_message(st, 1, "|||| output (file_type=0) end.\n");
    return 0;
}

// The five records of sub-volume v in one write.
void log_subvolume(State& st, int32_t v) {
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    const auto vi = static_cast<std::size_t>(v);
    std::string records;
    log_append(records, " ||| volm_loop    : %d\n", v);
    log_append(records, " ||| subvolume_id : %d\n", first_leaf + v);
    log_append(records, " |||  subvolume_elems : %d\n", st.m_elems_per_subvolume[vi]);
    log_append(records, " |||  subvolume_nodes : %d\n", st.m_nodes_per_subvolume[vi]);
    log_append(records, " |||  subvolume_conns : %d\n", st.m_conns_per_subvolume[vi]);
    log_flush(st, 1, records);
}

// The KVSML document and the value file of sub-volume v at a step, the
// value block gathered already (`block`) or by the writer (nullptr).
int write_step_files(State& st, int32_t step, int32_t v, int64_t node_offset, const ValueBlock* block) {
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    if (write_kvsml_xmls(st, step, v + 1, st.m_nvolumes, st.m_elems_per_subvolume[vi], nodes) != 0) {
        log_message(st, 0, "write_kvsml_xmls error.\n");
        return 255;
    }
    if (write_kvsml_value(st, step, v + 1, st.m_nvolumes, nodes, node_offset, block) != 0) {
        log_message(st, 0, "write_kvsml_value error.\n");
        return 255;
    }
    return 0;
}

int write_step_tasks(State& st, int32_t step) {
    const Offsets o = subvolume_offsets(st);
    std::vector<ValueBlock> blocks(static_cast<std::size_t>(worker_threads()));
    auto task = [&](int32_t v) {
        ValueBlock& block = blocks[static_cast<std::size_t>(thread_index())];
        const auto vi = static_cast<std::size_t>(v);
        // The block first: a task that cannot gather it has written nothing.
        if (!gather_value_block(st, ValueBlocks::Form::kFile, st.m_nodes_per_subvolume[vi], o.nodes[vi], block))
            return kRunSerially;
        log_subvolume(st, v);
        return write_step_files(st, step, v, o.nodes[vi], &block);
    };
    auto serial = [&](int32_t v) {
        log_subvolume(st, v);
        return write_step_files(st, step, v, o.nodes[static_cast<std::size_t>(v)], nullptr);
    };
    const OwnRange own = own_range(st);
    return run_tasks_in_order(
        st, own.end - own.first, [&](int32_t i) { return task(own.first + i); },
        [&](int32_t i) { return serial(own.first + i); });
}

int write_step(State& st, int32_t step) {
    if (tasks_apply(st)) return write_step_tasks(st, step);
    const OwnRange own = own_range(st);
    int64_t node_offset = own.nodes;
    ValueBlocks blocks(ValueBlocks::Form::kFile);
    for (int32_t v = own.first; v < own.end; ++v) {
        log_subvolume(st, v);
        // Blocks gathered ahead on all threads are silent; a failing one is
        // gathered again by the writer, which reports it.
        if (write_step_files(st, step, v, node_offset, blocks.at(st, v, node_offset)) != 0) return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    }
    return 0;
}

}  // namespace

// The geometry files grow by each block; the index file and the KVSML
// documents are completed at the last block.
const OutputLayout kPerSubvolumeLayout = {"per_subvolume", 0, nullptr, nullptr, write_geometry, write_step, true};

}  // namespace ruvo
