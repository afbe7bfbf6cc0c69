// A PLOT3D data set: the blocks of the grid file with their coordinates in
// memory, and the indexes of the solution and function files of every step
// (block dimensions, variable counts and byte offsets).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "input/plot3d/plot3d_array.h"
#include "input/plot3d/plot3d_config.h"

namespace ruvo {
struct State;
}

namespace ruvo::plot3d {

struct GridBlock {
    int32_t I = 0, J = 0, K = 0;
    int64_t N = 0;
    bool has_iblanks = false;
    ArrayList coordinates;  // x, y, z in the coordinate precision
    // Grids read by range: where x, y and z of the block start in the file.
    std::array<int64_t, 3> offsets{};
    // (min, max) of x, y and z.
    std::array<std::array<float, 2>, 3> range{};
};

struct SolutionBlock {
    int32_t I = 0, J = 0, K = 0;
    int64_t N = 0;
    // Reference values of the block read last; not used further.
    double mach = 0, alpha = 0, reyn = 0, time = 0;
};

struct FunctionBlock {
    int32_t I = 0, J = 0, K = 0;
    int64_t N = 0;
    int32_t nvars = 0;
};

struct Dataset {
    Config config;
    int32_t nblocks = 0;
    int32_t nsteps = 0;
    std::vector<GridBlock> grid_blocks;
    std::vector<SolutionBlock> solution_blocks;
    std::vector<FunctionBlock> function_blocks;
    std::vector<int64_t> solution_offsets;
    std::vector<int64_t> function_offsets;
    bool has_iblanks = false;
    // The grid is read by range (binary files, processes dividing the
    // space): the blocks keep their offsets, not their coordinates, and the
    // box of all blocks is given by the processes that fold it.
    bool by_range = false;
    std::array<float, 3> min{}, max{};

    // Values per node: the five solution quantities when solution files
    // are given (slots 0..4), then the function variables.
    int32_t solution_kinds() const { return config.solution.given ? config.solution.num_vars : 0; }
    int32_t function_kinds() const {
        return config.function.given && !function_blocks.empty() ? function_blocks[0].nvars : 0;
    }
};

// File names: the grid "<in_dir>/<prefix>.<suffix>", a step file
// "<in_dir>/<prefix><step, six digits>.<suffix>", or without the number when
// start_step + end_step is 0 or less.
std::string grid_path(const State& st, const Params& p);
std::string step_path(const State& st, const Params& p, int32_t s);

// Reads the whole grid file into the data set; every failure ends the run.
void read_grid(State& st, Dataset& ds);
// A binary grid file as read_grid reads it, with its checks and failures,
// keeping every block's offsets instead of its coordinates.
void index_grid(State& st, Dataset& ds);
// The coordinates of the points first .. first + count of block b of an
// indexed grid into target (3 floats per point); a file that no longer holds
// them ends the run as read_grid ends it.
void read_grid_range(State& st, const Dataset& ds, int32_t b, int64_t first, int64_t count, float* target);
// Bounds of every block and of all blocks, logged.
void grid_bounds(State& st, Dataset& ds);
// The coordinates of block b into target (3 floats per point, i fastest).
void grid_to_coords(const Dataset& ds, int32_t b, float* target);

// Block counts, dimensions and offsets of the solution files; every failure
// ends the run.
void index_solutions(State& st, Dataset& ds);
// Block b of step index s: five values per point into target, each point
// followed by `trail` untouched slots; the ranges into m_value_min and
// m_value_max of step s, kinds 0..4.
void read_solution_block(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t trail);
// The points first .. first + count of that block into target, with the
// checks and failures of the whole block's read, and no ranges.
void read_solution_range(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t trail,
                         int64_t first, int64_t count);

// Block counts, dimensions, variable counts and offsets of the function
// files; every failure ends the run.
void index_functions(State& st, Dataset& ds);
// Block b of step index s: nvars values per point into target after `lead`
// slots; ranges into kinds lead.. of step s.
void read_function_block(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t lead);
// The points first .. first + count of that block, as read_solution_range.
void read_function_range(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t lead,
                         int64_t first, int64_t count);

}  // namespace ruvo::plot3d
