#include "output/combined/combined_layout.h"

#include <string>
#include <vector>

#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/geom_blocks.h"
#include "output/geom_writer.h"
#include "output/output_file.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

// Exclusive prefix sums of the connection and node counts.
int after_collection(State& st) {
    const auto nvolumes = static_cast<std::size_t>(st.m_nvolumes);
    if (!obtain(st, st.m_conns_accumulate, nvolumes, "m_nodes_accumulate") ||
        !obtain(st, st.m_nodes_accumulate, nvolumes, "m_nodes_accumulate"))
        return 255;
    int64_t conns = 0, nodes = 0;
    for (std::size_t v = 0; v < nvolumes; ++v) {
        st.m_conns_accumulate[v] = conns;
        st.m_nodes_accumulate[v] = nodes;
        conns += st.m_conns_per_subvolume[v];
        nodes += st.m_nodes_per_subvolume[v];
    }
    return 0;
}

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=2) start.\n");
    const std::string coord_path = combined_coord_path(st.Fparam);
    const std::string conn_path = combined_connect_path(st.Fparam);
    File coord_file, conn_file;
    if (!open_output_file(st, coord_file, coord_path, "wb") || !open_output_file(st, conn_file, conn_path, "wb"))
        return 255;
    int64_t node_offset = 0, elem_offset = 0;
    GeomBlocks blocks;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        if (write_geom_blocks(st, v, node_offset, elem_offset, coord_file, conn_file, BlockOrder::kCoordinatesFirst, &blocks) !=
            0)
            return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    if (!close_output_file(st, coord_file, coord_path) || !close_output_file(st, conn_file, conn_path)) return 255;
    std::vector<int64_t>().swap(st.m_conns_accumulate);
    log_message(st, 1, "|||| output (file_type=2) end.\n");
    return 0;
}

int write_step(State& st, int32_t step) {
    const std::string path = combined_value_path(st.Fparam, step);
    File file;
    if (!open_output_file(st, file, path, "wb")) return 255;
    int64_t node_offset = 0;
    ValueBlocks blocks(ValueBlocks::Form::kPlanar);
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        const std::size_t n = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(st.m_nkinds);
        const ValueBlock* block = blocks.at(st, v, node_offset);
        if (block != nullptr && block->ready && block->data.size() == n) {
            if (!file.write(block->data.data(), n * 4)) {
                log_message(st, 0, "can not write %s.\n", path.c_str());
                return 255;
            }
            node_offset += nodes;
            continue;
        }
        // The buffer keeps its memory across the sub-volumes of the step.
        if (!size_buffer(st, st.m_subvolume_values, n, "m_subvolume_values")) return 255;
        if (set_value(st, nodes, node_offset) != 0) {
            log_message(st, 0, "set_value error.\n");
            return 255;
        }
        if (!file.write(st.m_subvolume_values.data(), n * 4)) {
            log_message(st, 0, "can not write %s.\n", path.c_str());
            return 255;
        }
        node_offset += nodes;
    }
    std::vector<float>().swap(st.m_subvolume_values);
    return close_output_file(st, file, path) ? 0 : 255;
}

}  // namespace

const OutputLayout kCombinedLayout = {"combined", 2, nullptr, after_collection, write_geometry, write_step,
                                      false};

}  // namespace ruvo
