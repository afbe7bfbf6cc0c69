#include "output/geom_blocks.h"

#include <vector>

#include "core/file_io.h"
#include "decompose/collect.h"
#include "model/report.h"
#include "model/state.h"
#include "output/geom_writer.h"

namespace ruvo {

int write_geom_blocks(State& st, int32_t v, int64_t node_offset, int64_t elem_offset, File& coord_file,
                      File& conn_file, BlockOrder order) {
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    if (set_node_in_subvolume(st, nodes, node_offset) != 0) {
        log_message(st, 0, "set_node_in_subvolume error.\n");
        return 255;
    }
    if (nodes <= 0) return 0;
    const int32_t leaf = st.m_octree_size - st.m_nvolumes + v;
    // The two buffers keep their memory from one sub-volume to the next (they
    // are released after the last one); set_geom overwrites every entry.
    if (!size_buffer(st, st.m_subvolume_coords, 3 * static_cast<std::size_t>(nodes), "m_subvolume_connect") ||
        !size_buffer(st, st.m_subvolume_connect, static_cast<std::size_t>(st.m_conns_per_subvolume[vi]),
                     "m_subvolume_connect"))
        return 255;
    if (set_geom(st, leaf, nodes, st.m_elems_per_subvolume[vi], node_offset, elem_offset) != 0) {
        log_message(st, 0, "set_geom error.\n");
        return 255;
    }
    const std::size_t coord_bytes = st.m_subvolume_coords.size() * 4;
    const std::size_t conn_bytes = st.m_subvolume_connect.size() * 4;
    const bool ok = order == BlockOrder::kConnectionsFirst
                        ? conn_file.write(st.m_subvolume_connect.data(), conn_bytes) &&
                              coord_file.write(st.m_subvolume_coords.data(), coord_bytes)
                        : coord_file.write(st.m_subvolume_coords.data(), coord_bytes) &&
                              conn_file.write(st.m_subvolume_connect.data(), conn_bytes);
    if (!ok) {
        log_message(st, 0, "can not write %s.\n", st.m_filename.c_str());
        return 255;
    }
    return 0;
}

void release_geom_blocks(State& st) {
    std::vector<float>().swap(st.m_subvolume_coords);
    std::vector<int32_t>().swap(st.m_subvolume_connect);
}

}  // namespace ruvo
