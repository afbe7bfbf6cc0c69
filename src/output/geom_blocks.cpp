/*
 * Appends one sub-volume's geometry to files the caller has already opened. The data comes from a
 * block gathered ahead or, when none is ready, from set_geom through two buffers kept in State;
 * both ways end in write_blocks with the data in file byte order. Writing functions return 0 on
 * success and 255 on failure.
 */
#include "output/geom_blocks.h"

#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "decompose/collect.h"
#include "model/report.h"
#include "model/state.h"
#include "output/geom_writer.h"
#include "output/output_file.h"

namespace ruvo {

namespace {

int write_blocks(State& st, const std::vector<float>& coords, const std::vector<int32_t>& connect, File& coord_file,
                 File& conn_file, BlockOrder order) {
    const std::size_t coord_bytes = coords.size() * 4;
    const std::size_t conn_bytes = connect.size() * 4;
    auto coords_out = [&] { return write_output_bytes(st, coord_file, coords.data(), coord_bytes); };
    auto conn_out = [&] { return write_output_bytes(st, conn_file, connect.data(), conn_bytes); };
    // When both File references are the same file, the call order is the layout on disk. The &&
    // keeps the second block from being written after a failed first one.
    const bool ok = order == BlockOrder::kConnectionsFirst ? conn_out() && coords_out() : coords_out() && conn_out();
    return ok ? 0 : 255;
}

}  // namespace

int write_geom_blocks(State& st, int32_t v, int64_t node_offset, int64_t elem_offset, File& coord_file,
                      File& conn_file, BlockOrder order, GeomBlocks* prepared) {
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    if (set_node_in_subvolume(st, nodes, node_offset) != 0) {
        log_message(st, 0, "set_node_in_subvolume error.\n");
        return 255;
    }
    if (nodes <= 0) return 0;
    GeomBlock* block = prepared != nullptr ? prepared->at(st, v, node_offset, elem_offset) : nullptr;
    if (block != nullptr && block->ready) {
        to_file_order(block->coords.data(), block->coords.size(), st.m_big_endian);
        to_file_order(block->connect.data(), block->connect.size(), st.m_big_endian);
        return write_blocks(st, block->coords, block->connect, coord_file, conn_file, order);
    }
    // The sub-volumes are the last m_nvolumes octree entries: with 9 entries and 8 sub-volumes, v
    // = 0 is leaf 1 and v = 7 is leaf 8.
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
    // No conversion here: set_geom has already left both buffers in file order.
    return write_blocks(st, st.m_subvolume_coords, st.m_subvolume_connect, coord_file, conn_file, order);
}

int write_ready_geom_block(State& st, int32_t nodes, GeomBlock& block, File& coord_file, File& conn_file,
                           BlockOrder order) {
    if (nodes <= 0) return 0;
    // The caller's block is converted in place and no longer holds host order afterwards, so it
    // must not come through here twice.
    to_file_order(block.coords.data(), block.coords.size(), st.m_big_endian);
    to_file_order(block.connect.data(), block.connect.size(), st.m_big_endian);
    return write_blocks(st, block.coords, block.connect, coord_file, conn_file, order);
}

void release_geom_blocks(State& st) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(st.m_subvolume_coords);
    std::vector<int32_t>().swap(st.m_subvolume_connect);
}

}  // namespace ruvo
