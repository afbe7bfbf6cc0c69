#include "input/plot3d/plot3d_input.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <memory>

#include "input/plot3d/plot3d_dataset.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

using plot3d::Dataset;

constexpr const char* kModule = "filter_io_plot3d\\filter_io_plot3d";

// The deepest octree.
constexpr int32_t kDeepestLayer = 8;

Dataset& dataset(State& st) { return *static_cast<Dataset*>(st.m_input_dataset.get()); }
const Dataset& dataset_of(const State& st) { return *static_cast<const Dataset*>(st.m_input_dataset.get()); }

void console(const char* text) {
    std::fputs(text, stdout);
    // Progress texts such as "c" and ".." have no newline, so without the flush they could stay in
    // the buffer.
    std::fflush(stdout);
}

// Without an explicit n_layer, the depth comes from the cells of all blocks,
// chosen once: the first depth whose average cell count per sub-volume is
// not above elem_ave. Every block keeps it.
void choose_depth(State& st, const Dataset& ds) {
    FilterParam& fp = st.Fparam;
    if (fp.n_layer_given != 0 || fp.elem_ave <= 0) return;
    int64_t cells = 0;
    for (const plot3d::GridBlock& g : ds.grid_blocks)
        cells += static_cast<int64_t>(g.I - 1) * (g.J - 1) * (g.K - 1);
    for (int32_t d = 0; d <= kDeepestLayer; ++d) {
        // Each level divides the volume by 8. With 1000000 cells and elem_ave 3000 the averages
        // are 1000000, 125000, 15625 and 1953, so depth 3 is chosen.
        if (cells / (int64_t{1} << (3 * d)) <= fp.elem_ave) {
            fp.n_layer = d;
            break;
        }
    }
    // Marks the depth as settled, so a later call returns at once.
    fp.n_layer_given = 1;
}

// The configuration, the grid (all blocks in memory) and the indexes of the
// step files; every failure ends the run before any output exists.
int plot3d_load(State& st) {
    console("Initializing\n");
    FilterParam& fp = st.Fparam;
    fp.ndim = 3;
    fp.struct_grid = 1;
    fp.dim1 = fp.dim2 = fp.dim3 = 1;
    fp.nspace = 1;
    auto ds = std::make_shared<Dataset>();
    ds->config = plot3d::read_plot3d_config(st);

    console("Reading Grid Coordinates\n");
    if (!ds->config.coordinate.given)
        fatal_error(st, "Cannot work without a coordinate data file", 112, kModule);
    ds->nsteps = fp.end_step - fp.start_step + 1;
    ds->has_iblanks = ds->config.coordinate.has_iblanks;
    // Processes dividing the space read a binary grid by range, each its
    // own points: here only its layout, and the box of all blocks comes from
    // the processes (plot3d_take_box).
    ds->by_range = st.Fparam.mpi_volume_div == 1 && st.numpe > 1 && ds->config.coordinate.read_mode != 0;
    if (ds->by_range) {
        plot3d::index_grid(st, *ds);
    } else {
        plot3d::read_grid(st, *ds);
        plot3d::grid_bounds(st, *ds);
    }
    if (ds->config.solution.given) plot3d::index_solutions(st, *ds);
    if (ds->config.function.given) plot3d::index_functions(st, *ds);
    std::fflush(stdout);

    choose_depth(st, *ds);
    st.m_nblocks = ds->nblocks;
    st.m_block = 0;
    if (fp.n_layer >= 0 && fp.n_layer <= kDeepestLayer) {
        st.m_nvolumes = int32_t{1} << (3 * fp.n_layer);
        st.m_block_nodes_accumulate.assign(static_cast<std::size_t>(st.m_nvolumes), 0);
    }
    st.m_block_acc = BlockAccumulators{};
    st.m_input_dataset = std::move(ds);
    return 0;
}

void plot3d_begin_block(State& st, int32_t block) {
    // Returns to the line start and overwrites 80 columns with blanks, so that remains of the
    // previous block's progress do not show.
    std::printf("\r%80s\r", " ");
    std::printf("Converting block %i of %i => ", block + 1, st.m_nblocks);
    std::fflush(stdout);
}

// The structured-grid description of block m_block.
int plot3d_block_dims(State& st, int32_t /*group*/) {
    Dataset& ds = dataset(st);
    FilterParam& fp = st.Fparam;
    const plot3d::GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(st.m_block)];
    fp.dim1 = g.I;
    fp.dim2 = g.J;
    fp.dim3 = g.K;
    // The narrowing loses nothing, since read_grid refuses blocks with more than INT32_MAX points.
    st.m_nnodes = static_cast<int32_t>(g.N);
    // A direction with n points has n - 1 cells, so a block with a single layer of points has 0
    // cells.
    const int64_t cells = static_cast<int64_t>(g.I - 1) * (g.J - 1) * (g.K - 1);
    st.m_nelements = static_cast<int32_t>(cells);
    st.m_elemcoms = 8;
    st.m_element_type = 7;
    // Eight entries per cell: from 268435456 cells on the product exceeds INT32_MAX and is held at
    // that value.
    st.m_connectsize = static_cast<int32_t>(std::min<int64_t>(cells * 8, INT32_MAX));
    // Five solution values and three function variables give 8 for all three fields.
    fp.veclen = st.m_ncomponents = st.m_nkinds = ds.solution_kinds() + ds.function_kinds();
    st.m_desctype = 1;
    st.m_datatype = 1;
    // For an irregular field the box is first given in grid indexes, 0 to I - 1 and so on, while
    // the physical extent goes to min_ext and max_ext. plot3d_block_coords later replaces the
    // index box with the physical one.
    if (ds.config.field_type.find("irregular") != std::string::npos) {
        fp.field = "irregular";
        st.m_min = {0.0f, 0.0f, 0.0f};
        st.m_max = {static_cast<float>(g.I - 1), static_cast<float>(g.J - 1), static_cast<float>(g.K - 1)};
        fp.min_ext = ds.min;
        fp.max_ext = ds.max;
    } else {
        fp.min_ext = st.m_min = ds.min;
        fp.max_ext = st.m_max = ds.max;
    }
    return 0;
}

// The coordinates of block m_block; from here on the box is that of all
// blocks.
int plot3d_block_coords(State& st) {
    Dataset& ds = dataset(st);
    console("c");
    const plot3d::GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(st.m_block)];
    if (st.m_coords.size() < 3 * static_cast<std::size_t>(g.N)) {
        log_message(st, 0, "inconsistent m_coords.\n");
        return 255;
    }
    if (ds.by_range)
        plot3d::read_grid_range(st, ds, st.m_block, 0, g.N, st.m_coords.data());
    else
        plot3d::grid_to_coords(ds, st.m_block, st.m_coords.data());
    st.m_min = ds.min;
    st.m_max = ds.max;
    console("..");
    return 0;
}

int plot3d_step(State& st, int32_t step, int32_t /*group*/) {
    Dataset& ds = dataset(st);
    st.m_step_no = step;
    log_message(st, 1, "## plot3d_getBlockValuesForTstep for block: %06d, step:%06d\n", st.m_block, step);
    console("v");
    st.m_min = ds.min;
    st.m_max = ds.max;
    // The readers count steps from 0: step 12 with start_step 10 is index 2, and step_path adds
    // start_step back for the file name.
    const int32_t s = step - st.Fparam.start_step;
    const int32_t ns = ds.solution_kinds();
    const int32_t nf = ds.function_kinds();
    const plot3d::GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(st.m_block)];
    if (st.m_values.size() < static_cast<std::size_t>(g.N) * static_cast<std::size_t>(ns + nf)) {
        log_message(st, 0, "inconsistent m_values.\n");
        return 255;
    }
    // Both readers fill the same m_values with a stride of ns + nf. With 5 and 3, point i has its
    // solution values in slots 8i to 8i + 4 and its function values in 8i + 5 to 8i + 7. Each gets
    // the other's count as the gap to leave, so neither overwrites the other.
    if (ds.config.function.given) plot3d::read_function_block(st, ds, st.m_values.data(), s, st.m_block, ns);
    if (ds.config.solution.given) plot3d::read_solution_block(st, ds, st.m_values.data(), s, st.m_block, nf);
    console("..");
    return 0;
}

// The blocks are read from the data set the load keeps, block by block:
// processes dividing the space let the first load and read them and hand
// each block out, unless every process reads its range of a binary grid.
bool plot3d_hands_out(const State& /*st*/) { return true; }

bool plot3d_reads_ranges(const State& st) { return st.m_input_dataset != nullptr && dataset_of(st).by_range; }

void plot3d_take_box(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max) {
    dataset(st).min = min;
    dataset(st).max = max;
}

// The coordinates of this process's points of block m_block.
int plot3d_coords_range(State& st, int64_t total, ShareRange nodes, std::vector<float>& coords) {
    Dataset& ds = dataset(st);
    const plot3d::GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(st.m_block)];
    if (!ds.by_range || total != g.N || nodes.first < 0 || nodes.end > g.N || nodes.count() < 0) {
        log_message(st, 0, "inconsistent m_coords.\n");
        return 255;
    }
    coords.assign(3 * static_cast<std::size_t>(nodes.count()), 0.0f);
    plot3d::read_grid_range(st, ds, st.m_block, nodes.first, nodes.count(), coords.data());
    return 0;
}

// This process's values of block m_block at a step: the function and the
// solution values of its points, read as the whole block is read; the
// processes fold the ranges.
int plot3d_step_range(State& st, int32_t step, int64_t total, ShareRange nodes, StepShare& share) {
    Dataset& ds = dataset(st);
    st.m_step_no = step;
    log_message(st, 1, "## plot3d_getBlockValuesForTstep for block: %06d, step:%06d (this process's range)\n",
                st.m_block, step);
    const int32_t s = step - st.Fparam.start_step;
    const int32_t ns = ds.solution_kinds();
    const int32_t nf = ds.function_kinds();
    const plot3d::GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(st.m_block)];
    if (total != g.N || nodes.first < 0 || nodes.end > g.N || nodes.count() < 0) {
        log_message(st, 0, "inconsistent m_values.\n");
        return 255;
    }
    share.node_values.assign(static_cast<std::size_t>(nodes.count()) * static_cast<std::size_t>(ns + nf), 0.0f);
    float* values = share.node_values.data();
    if (ds.config.function.given)
        plot3d::read_function_range(st, ds, values, s, st.m_block, ns, nodes.first, nodes.count());
    if (ds.config.solution.given)
        plot3d::read_solution_range(st, ds, values, s, st.m_block, nf, nodes.first, nodes.count());
    return 0;
}

}  // namespace

const InputReader kPlot3dReader = {.name = "plot3d",
                                   .load_dataset = plot3d_load,
                                   .read_geometry = plot3d_block_dims,
                                   .load_coords = plot3d_block_coords,
                                   .read_step = plot3d_step,
                                   .begin_block = plot3d_begin_block,
                                   .hands_out = plot3d_hands_out,
                                   .load_coords_range = plot3d_coords_range,
                                   .read_step_range = plot3d_step_range,
                                   .reads_ranges = plot3d_reads_ranges,
                                   .take_box = plot3d_take_box};

}  // namespace ruvo
