// The geometry output: every sub-volume's geometry in the chosen layout, the
// sub-volume boxes of structured grids fitted to their points, and the index
// file. The first process writes them all, or, when the processes divide the
// space, each process the geometry of its own sub-volumes (layouts 1 and 2:
// its parts of the shared files), the same ones in every block of a data
// set.
#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "app/agreement.h"
#include "app/phases.h"
#include "app/progress.h"
#include "app/space_share.h"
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

// The index file from the geometry, on the first process.
int write_index_file(State& st) {
    // A grid handed out had its boxes fitted by the processes that hold
    // the sub-volumes.
    if (st.Fparam.struct_grid && !st.m_space.active && fit_structured_boxes(st) != 0) return 255;
    log_message(st, 1, "|||| output svi file start.\n");
    if (write_svi(st, st.m_min, st.m_max) != 0) {
        log_message(st, 0, "write_svi error.\n");
        return 255;
    }
    log_message(st, 1, "|||| output svi file end.\n");
    return 0;
}

// The output checked and an earlier index file withdrawn, on the first
// process, before any process writes.
int prepare_output(State& st) {
    // Nothing is written when the output does not fit.
    if (check_output_room(st) != 0) return 255;
    // An index file of an earlier set under these names would name files
    // this run overwrites: it goes before the first of them.
    if (st.m_block == 0) withdraw_index(st);
    progress_output(st);
    progress_phase(st, "writing geometry");
    return 0;
}

// Space division: the sub-volumes this process writes. The blocks of a data
// set append to the same sub-volume files, and what a block adds depends on
// what this process wrote of the earlier ones (the node counts that shift
// the connectivity, the value columns, the document totals), so every block
// keeps the range chosen at the first. The later blocks' counts are not
// known before they are decomposed: the first block's counts weigh the
// sub-volumes (each process decomposes every block, so all choose alike).
void take_own_subvolumes(State& st) {
    BlockAccumulators& acc = st.m_block_acc;
    if (st.m_nblocks > 1 && st.m_block > 0 && acc.own_end >= 0) {
        st.m_own_first = acc.own_first;
        st.m_own_end = acc.own_end;
        return;
    }
    const std::vector<SubvolumeRange> ranges = subvolume_ranges(
        std::span<const int32_t>(st.m_elems_per_subvolume.data(),
                                 std::min<std::size_t>(st.m_elems_per_subvolume.size(),
                                                       static_cast<std::size_t>(std::max(st.m_nvolumes, 0)))),
        st.numpe);
    st.m_own_first = acc.own_first = ranges[static_cast<std::size_t>(st.mype)].first;
    st.m_own_end = acc.own_end = ranges[static_cast<std::size_t>(st.mype)].end;
}

// Several processes: says in the log how the work is divided.
void log_division(State& st, const ConversionRun& run) {
    if (st.numpe <= 1) return;
    const char* steps = st.Fparam.mpi_step_div >= 1 ? "dealt in runs of mpi_step_div" : "in contiguous ranges";
    if (space_division(st)) {
        if (steps_by_space(st, run.split_files))
            steps = "all converted by every process, each writing its own sub-volumes";
        const std::string own = st.m_own_first < st.m_own_end
                                    ? string_printf("sub-volumes %d to %d of %d", st.m_own_first + 1, st.m_own_end,
                                                    st.m_nvolumes)
                                    : string_printf("none of the %d sub-volumes", st.m_nvolumes);
        const std::string blocks =
            st.m_nblocks > 1 ? string_printf(" (in every block, as weighed by the first of %d)", st.m_nblocks) : "";
        log_message(st, 1,
                    "division among %d processes: space (mpi_volume_div), this process writes %s%s; steps %s; %s.\n",
                    st.numpe, own.c_str(), blocks.c_str(), steps,
                    st.m_space.active ? "each process holds its share of the mesh"
                                      : "every process reads the whole mesh");
        return;
    }
    log_message(st, 1, "division among %d processes: steps %s; the first process writes the geometry.\n", st.numpe,
                steps);
}

// Space division: each process writes the geometry of its sub-volumes
// (after the first one prepared the output), then the first writes the
// index file, which every process could: each decomposed the whole mesh.
int geometry_output_divided(State& st, ConversionRun& run) {
    // The first process also creates the files that the processes share,
    // so that they exist at their full sizes before any process writes.
    if (!all_processes(st, [&] {
            if (st.mype != 0) return 0;
            if (prepare_output(st) != 0) return 255;
            return st.m_parts_in_place && run.layout->create_geometry ? run.layout->create_geometry(st) : 0;
        }))
        return 255;
    if (!all_processes(st, [&] { return run.layout->write_geometry ? run.layout->write_geometry(st) : 0; }))
        return 255;
    release_collection(st);
    return st.mype == 0 ? write_index_file(st) : 0;
}

}  // namespace

int geometry_output(State& st, ConversionRun& run) {
    st.m_own_first = 0;
    st.m_own_end = st.m_nvolumes;
    st.m_parts_in_place = space_division(st) && st.Fparam.file_type != 0;
    if (space_division(st)) take_own_subvolumes(st);
    log_division(st, run);
    if (space_division(st)) return geometry_output_divided(st, run);
    // The first process writes the geometry files and the index file; the
    // others only need the node lists of the sub-volumes.
    if (st.mype != 0) {
        release_collection(st);
        return 0;
    }
    if (prepare_output(st) != 0) return 255;
    if (run.layout->write_geometry && run.layout->write_geometry(st) != 0) return 255;
    release_collection(st);
    return write_index_file(st);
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
