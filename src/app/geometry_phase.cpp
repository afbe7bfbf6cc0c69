// The geometry phase: the mesh through the input reader, the octree depth,
// the octree, the distribution of the elements and the per-sub-volume
// collection of nodes and elements.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/agreement.h"
#include "app/phases.h"
#include "app/shared_mesh.h"
#include "app/progress.h"
#include "decompose/collect.h"
#include "decompose/distribution.h"
#include "decompose/nodesearch.h"
#include "decompose/octree.h"
#include "input/reader.h"
#include "input/structured_grid.h"
#include "model/report.h"
#include "model/state.h"
#include "output/layout.h"

namespace ruvo {

namespace {

// Logs the stage line of a failed step and yields the failure status.
int stage_failed(State& st, const char* line) {
    log_message(st, 0, "%s", line);
    return 255;
}

// Without an explicit n_layer, the first depth whose average element count
// per sub-volume is not above elem_ave; the depth stays when none is.
void choose_depth(State& st) {
    FilterParam& fp = st.Fparam;
    if (fp.n_layer_given != 0 || fp.elem_ave <= 0) return;
    for (int32_t d = 0; d <= kMaxLayer; ++d) {
        if (st.m_nelements / (int64_t{1} << (3 * d)) <= fp.elem_ave) {
            fp.n_layer = d;
            return;
        }
    }
}

// More sub-volumes than elements leaves most of them empty: usually a depth
// set too high for the mesh. Said once per run; the run goes on. The blocks
// of a multi-block data set share the sub-volumes, so one block's count says
// nothing there.
void warn_sparse_octree(State& st) {
    if (st.m_sparse_octree_warned || st.m_nblocks > 1 || st.m_nvolumes <= st.m_nelements) return;
    st.m_sparse_octree_warned = true;
    const std::string text = string_printf("ruvo_filter: %d sub-volumes for %d elements: most will be empty.\n",
                                           st.m_nvolumes, st.m_nelements);
    log_message(st, 1, "%s", text.c_str());
    if (st.mype == 0) progress_note(text);
}

void log_counts(State& st) {
    log_message(st, 1, "#### m_nsteps         = %d, m_nvolumes  = %d\n", st.m_nsteps, st.m_nvolumes);
    log_message(st, 1, "#### m_ncomponents    = %d, m_nkinds    = %d\n", st.m_ncomponents, st.m_nkinds);
    log_message(st, 1, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", st.m_nnodecomponents, st.m_nnodekinds);
    log_message(st, 1, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", st.m_nelemcomponents, st.m_nelemkinds);
}

void log_summary(State& st) {
    log_message(st, 1, "  total number of grids       : %10d\n", st.m_nnodes);
    log_message(st, 1, "  total number of elements    : %10d\n", st.m_nelements);
    log_message(st, 1, "  total number of sub-volumes : %10d\n", st.m_nvolumes);
    log_message(st, 1, "  total number of steps       : %10d\n", st.m_nsteps);
    log_message(st, 1, "  min.x                       : %f\n", static_cast<double>(st.m_min[0]));
    log_message(st, 1, "  min.y                       : %f\n", static_cast<double>(st.m_min[1]));
    log_message(st, 1, "  min.z                       : %f\n", static_cast<double>(st.m_min[2]));
    log_message(st, 1, "  max.x                       : %f\n", static_cast<double>(st.m_max[0]));
    log_message(st, 1, "  max.y                       : %f\n", static_cast<double>(st.m_max[1]));
    log_message(st, 1, "  max.z                       : %f\n", static_cast<double>(st.m_max[2]));
}

// Node ids that are not positions become positions (first pass only), then
// every connectivity entry must name a node.
int prepare_connectivity(State& st, ConversionRun& run) {
    FilterParam& fp = st.Fparam;
    if (run.first_pass && fp.struct_grid == 0 && fp.nodesearch == 1) {
        if (connect_sort(st) != 0) return stage_failed(st, "connect_osrt error.\n");
        fp.nodesearch = 0;
    }
    run.first_pass = false;
    if (fp.struct_grid == 0 && check_connections(st) != 0) return stage_failed(st, "check_connections error.\n");
    return 0;
}

// Every element into the sub-volume of its first node; every cell of a
// structured grid into that of its lowest grid point.
int distribute(State& st) {
    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    if (!obtain(st, st.m_node_subvolume, nnodes, "m_octree") ||
        !obtain(st, st.m_elem_subvolume, static_cast<std::size_t>(st.m_nelements), "m_octree") ||
        !obtain(st, st.m_elems_per_subvolume, static_cast<std::size_t>(st.m_nvolumes), "m_octree"))
        return 255;
    if (st.Fparam.struct_grid) {
        const int rc = st.m_space.active     ? distribution_structure_shared(st)
                       : st.Fparam.ndim == 2 ? distribution_structure_2d(st)
                                             : distribution_structure_3d(st);
        if (rc != 0) return stage_failed(st, "distribution_structure error.\n");
    } else if (distribution_unstructure(st) != 0) {
        return stage_failed(st, "distribution_unstructure error.\n");
    }
    std::vector<uint32_t>().swap(st.m_node_subvolume);
    return 0;
}

// From the mesh read to the octree and the layout's plan.
int prepare_tree(State& st, ConversionRun& run) {
    FilterParam& fp = st.Fparam;
    const OutputLayout& layout = *run.layout;
    // Before the first output file of this data set, block or group.
    if (check_component(st) != 0) return 255;

    choose_depth(st);
    if (fp.n_layer < 0) {
        log_message(st, 0, "invalid n_layer : %d\n", fp.n_layer);
        return 255;
    }
    st.m_nvolumes = int32_t{1} << (3 * fp.n_layer);
    st.m_nsteps = fp.end_step - fp.start_step + 1;
    st.m_last_step = -1;
    warn_sparse_octree(st);
    log_counts(st);

    // A mesh read in shares has node numbers that are positions, checked by
    // the reader.
    if (st.m_space.active)
        run.first_pass = false;
    else if (prepare_connectivity(st, run) != 0)
        return 255;
    if (fp.struct_grid && !st.m_space.active && prepare_structured_grid(st, *run.reader) != 0) return 255;
    log_summary(st);

    const std::array<float, 3> box_min = st.m_min;
    const std::array<float, 3> box_max = st.m_max;
    if (create_tree_struct(st, fp.n_layer, box_min, box_max, st.m_octree_size, st.m_octree) != 0)
        return stage_failed(st, "create_tree_struct error.\n");
    if (layout.plan && layout.plan(st) != 0) return 255;
    return 0;
}

// The own mesh of a share into the octree. The cells of a grid decomposed in
// index space are placed at their lowest point's indices, as a whole read
// places them, then get their coordinates back; the index file receives the
// box of the grid's coordinates.
int distribute_own(State& st) {
    const GridShare& grid = st.m_space.grid;
    if (!grid.active) return distribute(st);
    std::vector<float> coords;
    if (grid.index_space) {
        const auto n = static_cast<int64_t>(st.m_ids.size());
        if (!obtain(st, coords, 3 * static_cast<std::size_t>(n), "coords")) return 255;
        const int64_t nxy = grid.nx * grid.ny;
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; ++i) {
            const int64_t g = int64_t{st.m_ids[static_cast<std::size_t>(i)]} - 1;
            float* c = coords.data() + 3 * i;
            c[0] = static_cast<float>(g % grid.nx);
            c[1] = static_cast<float>(g % nxy / grid.nx);
            c[2] = static_cast<float>(g / nxy);
        }
        st.m_coords.swap(coords);
    }
    const int rc = distribute(st);
    if (grid.index_space) st.m_coords.swap(coords);
    st.m_min = grid.box_min;
    st.m_max = grid.box_max;
    return rc;
}

// A mesh read in shares: each stage that may fail on one process ends at an
// agreement, so that the exchanges between them run on every process.
int geometry_in_shares(State& st, ConversionRun& run) {
    if (!all_processes(st, [&] { return prepare_tree(st, run); })) return 255;
    progress_phase(st, "decomposing");
    route_elements(st, run);
    if (!all_processes(
            st, [&] { return distribute_own(st) != 0 ? 255 : collect_subvolumes(st, run.rank_nodes, run.rank_elems); }))
        return 255;
    if (st.m_space.grid.active) fit_grid_boxes_in_shares(st);
    share_subvolume_counts(st);
    const OutputLayout& layout = *run.layout;
    if (layout.after_collection && layout.after_collection(st) != 0) return 255;
    return 0;
}

}  // namespace

// The arrays of a structured grid: zeroed coordinates, the cell origins,
// element and component tables, then the coordinates themselves. A
// three-dimensional irregular grid is decomposed in index space (its points
// at their indices); every other grid gets its coordinates now and its box
// from the extents.
int prepare_structured_grid(State& st, const InputReader& reader, bool cells, bool coords) {
    FilterParam& fp = st.Fparam;
    st.m_element_type = fp.ndim == 2 ? 3 : 7;
    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    const auto nelements = static_cast<std::size_t>(st.m_nelements);
    const bool element_tables = cells && (fp.avsucd != 0 || fp.datasettype == 3);
    if (coords && !obtain(st, st.m_coords, 3 * nnodes, "coords")) return 255;
    if (cells && (fp.nodesearch != 0 || element_tables) && !obtain(st, st.m_ids, nnodes, "ids")) return 255;
    if (cells && !obtain(st, st.m_cell_origin, nelements, "connections")) return 255;
    if (element_tables &&
        (!obtain(st, st.m_materials, nelements, "materials") || !obtain(st, st.m_elemtypes, nelements, "elemtypes")))
        return 255;
    const auto ncomp = static_cast<std::size_t>(st.m_ncomponents);
    const auto nkinds = static_cast<std::size_t>(st.m_nkinds);
    if (!obtain(st, st.m_name, ncomp, "nulldatas") || !obtain(st, st.m_unit, ncomp, "nulldatas") ||
        !obtain(st, st.m_veclen, ncomp, "nulldatas") || !obtain(st, st.m_nullflag, nkinds, "nulldatas") ||
        !obtain(st, st.m_nulldata, nkinds, "nulldatas"))
        return 255;
    if (ncomp > 0) st.m_veclen[0] = 1;
    if (set_etc(st) != 0) return stage_failed(st, "set_etc error.\n");

    if (fp.ndim == 3 && fp.field.find("irregular") != std::string::npos) {
        st.m_min = {0.0f, 0.0f, 0.0f};
        st.m_max = {static_cast<float>(fp.dim1 - 1), static_cast<float>(fp.dim2 - 1), static_cast<float>(fp.dim3 - 1)};
        if (!coords) return 0;
        std::size_t at = 0;
        for (int32_t k = 0; k < fp.dim3; ++k)
            for (int32_t j = 0; j < fp.dim2; ++j)
                for (int32_t i = 0; i < fp.dim1 && at + 3 <= st.m_coords.size(); ++i) {
                    st.m_coords[at++] = static_cast<float>(i);
                    st.m_coords[at++] = static_cast<float>(j);
                    st.m_coords[at++] = static_cast<float>(k);
                }
        return 0;
    }
    if (!coords) return 0;
    if (filter_binary(st, reader) != 0) return stage_failed(st, "can not read struct grid.).\n");
    // Extents bound the grid; a grid read without any (all six 0) is bounded
    // by the box of the coordinates read, instead of collapsing the octree
    // and the index file's box to a point.
    const bool uniform = fp.field.find("uniform") != std::string::npos;
    if (!uniform && fp.min_ext == std::array<float, 3>{} && fp.max_ext == std::array<float, 3>{}) {
        fp.min_ext = st.m_min;
        fp.max_ext = st.m_max;
    }
    st.m_min = fp.min_ext;
    st.m_max = fp.max_ext;
    return 0;
}

int place_structured_grid(State& st, const InputReader& reader) {
    if (st.Fparam.ndim == 3 && filter_binary(st, reader) != 0) return stage_failed(st, "can not read struct grid.).\n");
    return 0;
}

int check_component(State& st) {
    const int32_t c = st.Fparam.component;
    if (c < 0 || c < st.m_ncomponents) return 0;
    log_message(st, 0, "component %d is out of range: the data set has %d components.\n", c, st.m_ncomponents);
    return 255;
}

int geometry_phase(State& st, ConversionRun& run) {
    FilterParam& fp = st.Fparam;
    const OutputLayout& layout = *run.layout;

    progress_phase(st, "reading geometry");
    st.m_space = {};
    if (reads_in_shares(st, run) && read_geometry_in_shares(st, run) != 0) return 255;
    if (st.m_space.active) return geometry_in_shares(st, run);
    if (run.reader->read_geometry(st, run.group) != 0) return 255;
    if (prepare_tree(st, run) != 0) return 255;

    progress_phase(st, "decomposing");
    if (distribute(st) != 0) return 255;
    // A three-dimensional grid gets its real coordinates now; those that were
    // read set the box the index file receives, the octree keeps its own.
    if (fp.struct_grid && place_structured_grid(st, *run.reader) != 0) return 255;
    if (collect_subvolumes(st, run.rank_nodes, run.rank_elems) != 0) return 255;
    if (layout.after_collection && layout.after_collection(st) != 0) return 255;
    return 0;
}

}  // namespace ruvo
