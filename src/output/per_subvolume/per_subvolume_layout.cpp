#include "output/per_subvolume/per_subvolume_layout.h"

#include <string>

#include "decompose/collect.h"
#include "model/report.h"
#include "model/state.h"
#include "output/geom_writer.h"
#include "output/kvsml_writer.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=0) start.\n");
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    int64_t node_offset = 0, elem_offset = 0;
    GeomBlocks blocks;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        const int32_t nodes = st.m_nodes_per_subvolume[vi];
        const int32_t elems = st.m_elems_per_subvolume[vi];
        if (set_node_in_subvolume(st, nodes, node_offset) != 0) {
            log_message(st, 0, "set_node_in_subvolume error.\n");
            return 255;
        }
        const GeomBlock* block = blocks.at(st, v, node_offset, elem_offset);
        if (write_geom(st, v + 1, st.m_nvolumes, first_leaf + v, elems, nodes, node_offset, elem_offset, block) != 0) {
            log_message(st, 0, "write_geom error.\n");
            return 255;
        }
        node_offset += nodes;
        elem_offset += elems;
    }
    log_message(st, 1, "|||| output (file_type=0) end.\n");
    return 0;
}

int write_step(State& st, int32_t step) {
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    int64_t node_offset = 0;
    std::string records;
    ValueBlocks blocks(ValueBlocks::Form::kFile);
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        const int32_t nodes = st.m_nodes_per_subvolume[vi];
        const int32_t elems = st.m_elems_per_subvolume[vi];
        // The five records of a sub-volume in one write.
        log_append(records, " ||| volm_loop    : %d\n", v);
        log_append(records, " ||| subvolume_id : %d\n", first_leaf + v);
        log_append(records, " |||  subvolume_elems : %d\n", elems);
        log_append(records, " |||  subvolume_nodes : %d\n", nodes);
        log_append(records, " |||  subvolume_conns : %d\n", st.m_conns_per_subvolume[vi]);
        log_flush(st, 1, records);
        if (write_kvsml_xmls(st, step, v + 1, st.m_nvolumes, elems, nodes) != 0) {
            log_message(st, 0, "write_kvsml_xmls error.\n");
            return 255;
        }
        const ValueBlock* block = blocks.at(st, v, node_offset);
        if (write_kvsml_value(st, step, v + 1, st.m_nvolumes, nodes, node_offset, block) != 0) {
            log_message(st, 0, "write_kvsml_value error.\n");
            return 255;
        }
        node_offset += nodes;
    }
    return 0;
}

}  // namespace

// The geometry files grow by each block; the index file and the KVSML
// documents are completed at the last block.
const OutputLayout kPerSubvolumeLayout = {"per_subvolume", 0, nullptr, nullptr, write_geometry, write_step, true};

}  // namespace ruvo
