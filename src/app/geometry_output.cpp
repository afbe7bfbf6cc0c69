// The geometry output: every sub-volume's geometry in the chosen layout, the
// sub-volume boxes of structured grids fitted to their points, and the index
// file.
#include <vector>

#include "app/phases.h"
#include "app/progress.h"
#include "model/report.h"
#include "model/state.h"
#include "output/geom_blocks.h"
#include "output/layout.h"
#include "output/output_size.h"
#include "output/svi_writer.h"

namespace ruvo {

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// The collection's scratch arrays; the node lists stay for the steps.
void release_collection(State& st) {
    release_geom_blocks(st);
    std::vector<int32_t>().swap(st.m_nodes_trans);
    std::vector<int32_t>().swap(st.m_subvolume_trans);
    std::vector<int32_t>().swap(st.m_subvolume_elems);
    if (st.Fparam.avsucd == 1 || st.Fparam.datasettype == 3) std::vector<int32_t>().swap(st.m_cell_origin);
}

// Structured grids: each sub-volume's octree box becomes the box of its grid
// points; a sub-volume without points gets the empty box (+max, -max).
int fit_structured_boxes(State& st) {
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    const std::size_t n = 3 * static_cast<std::size_t>(st.m_nvolumes);
    if (!obtain(st, st.m_value_min, n, "m_value_min&max", kFloatMax) ||
        !obtain(st, st.m_value_max, n, "m_value_min&max", -kFloatMax))
        return 255;
    int64_t node_offset = 0;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        const int32_t nodes = st.m_nodes_per_subvolume[vi];
        for (int32_t i = 0; i < nodes; ++i) {
            const auto g = static_cast<std::size_t>(st.m_subvolume_nodes[static_cast<std::size_t>(node_offset + i)]);
            for (std::size_t a = 0; a < 3; ++a) {
                const float c = st.m_coords[3 * g + a];
                if (c < st.m_value_min[3 * vi + a]) st.m_value_min[3 * vi + a] = c;
                if (c > st.m_value_max[3 * vi + a]) st.m_value_max[3 * vi + a] = c;
            }
        }
        tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + v)];
        for (std::size_t a = 0; a < 3; ++a) {
            leaf.max[a] = st.m_value_max[3 * vi + a];
            leaf.min[a] = st.m_value_min[3 * vi + a];
        }
        node_offset += nodes;
    }
    std::vector<float>().swap(st.m_value_min);
    std::vector<float>().swap(st.m_value_max);
    return 0;
}

}  // namespace

int geometry_output(State& st, ConversionRun& run) {
    // The first process writes the geometry files and the index file; the
    // others only need the node lists of the sub-volumes.
    if (st.mype != 0) {
        release_collection(st);
        return 0;
    }
    // Nothing is written when the output does not fit.
    if (check_output_room(st) != 0) return 255;
    // An index file of an earlier set under these names would name files
    // this run overwrites: it goes before the first of them.
    if (st.m_block == 0) withdraw_index(st);
    progress_output(st);
    progress_phase(st, "writing geometry");
    if (run.layout->write_geometry && run.layout->write_geometry(st) != 0) return 255;
    release_collection(st);
    if (st.Fparam.struct_grid && fit_structured_boxes(st) != 0) return 255;

    log_message(st, 1, "|||| output svi file start.\n");
    if (write_svi(st, st.m_min, st.m_max) != 0) {
        log_message(st, 0, "write_svi error.\n");
        return 255;
    }
    log_message(st, 1, "|||| output svi file end.\n");
    return 0;
}

int share_step_positions(State& st) {
    ProcessGroup& group = process_group(st);
    if (group.size() == 1) return 0;
    int64_t count = static_cast<int64_t>(st.m_step_base.size());
    group.broadcast(&count, 1);
    if (group.rank() != 0 && !obtain(st, st.m_step_base, static_cast<std::size_t>(count), "m_step_base"))
        group.abort(1);
    group.broadcast(st.m_step_base.data(), st.m_step_base.size());
    return 0;
}

}  // namespace ruvo
