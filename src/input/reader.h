// What the conversion phases need of an input format: read the mesh (or the
// grid and its coordinates), then load the values of one step after another.
// Each reader logs its own progress lines, its failure and the stage line
// that names it, so a phase only tests the status (0 on success, 255 on
// failure). Entries a format does not need stay empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/mesh_share.h"

namespace ruvo {

struct State;

struct InputReader {
    // Short name of the format, for messages and tests.
    const char* name = nullptr;
    // The library the reader is built on can damage the process's memory on
    // a damaged file (VTK's legacy readers do) without failing cleanly: the
    // conversion then runs in a child process, whose death is reported
    // instead of taking the program with it.
    bool isolated = false;
    // Once before the conversion: loads what the whole run reads from (a data
    // set file) and settles Fparam.struct_grid and the element table. On
    // failure the conversion is not run.
    int (*load_dataset)(State& st) = nullptr;
    // The mesh state of one group (group 0 unless the data set is converted
    // group by group): coordinates, connectivity, element types, components
    // and kinds. For structured grids (Fparam.struct_grid) the grid sizes,
    // kinds and components only; the coordinates come through load_coords.
    int (*read_geometry)(State& st, int32_t group) = nullptr;
    // Structured grids that are not uniform: fills m_coords (sized by the
    // phase, 3 floats per grid point, i fastest) and sets m_min and m_max to
    // their bounding box.
    int (*load_coords)(State& st) = nullptr;
    // Fills m_values and the step's value ranges and null settings.
    int (*read_step)(State& st, int32_t step, int32_t group) = nullptr;
    // Group mode (meshes mixing element types, converted one type at a time
    // under numbered prefixes): fills m_elemtype_count with the element count
    // of every group index 0..15; its failures show in its own messages and
    // in empty groups.
    int (*count_groups)(State& st) = nullptr;
    // Data sets of several blocks (load_dataset sets m_nblocks): the
    // conversion runs once per block, m_block from 0 to m_nblocks - 1, into
    // the same sub-volumes; this is called before each run.
    void (*begin_block)(State& st, int32_t block) = nullptr;
    // Reading in shares, for inputs read by offset (see model/mesh_share.h):
    // the geometry's mesh-wide state and this process's share of the nodes
    // and elements, then per step the share's values. Both run on every
    // process; neither talks to the others.
    int (*read_geometry_share)(State& st, MeshShare& share) = nullptr;
    int (*read_step_share)(State& st, int32_t step, StepShare& share) = nullptr;
    // Readers that group their data set themselves (count_groups) and read it
    // in shares: the census of this process's share alone into
    // m_elemtype_count, which the processes then sum (0); anything else when
    // the data set is not read in shares, and every process then takes the
    // census of the whole through count_groups.
    int (*count_groups_share)(State& st) = nullptr;
    // Inputs read whole (a library that reads a file at once, a structured
    // grid): after load_dataset, whether the data set was loaded whole, as
    // an unstructured mesh or a structured grid, whose read_geometry,
    // load_coords and read_step need nothing of the mesh state but its
    // counts, and give every kind at the nodes. Processes dividing
    // the space then let the first process alone load and read it, and hand
    // each the share a reader of shares would give it (app/handout.h); the
    // first keeps what the reader keeps of it for the steps, as a run alone.
    bool (*hands_out)(const State& st) = nullptr;
    // A structured grid whose points can be read by offset: the coordinates
    // of the points `nodes` of a grid of `total` points (3 floats each); every
    // process reads its own range, and fails as a whole read fails.
    int (*load_coords_range)(State& st, int64_t total, ShareRange nodes, std::vector<float>& coords) = nullptr;
    // A structured grid handed out whose steps can be read by offset: the
    // values of one step for the nodes `nodes` of a grid of `total` nodes
    // (m_nkinds per node), into share.node_values; every process reads its
    // own range, and fails as a whole read of the step fails.
    int (*read_step_range)(State& st, int32_t step, int64_t total, ShareRange nodes, StepShare& share) = nullptr;
    // Readers whose load chooses whether a grid is read by range (binary
    // files, say): after load_dataset, whether load_coords_range and
    // read_step_range are used; without it they are whenever given. Every
    // process then loads the data set itself.
    bool (*reads_ranges)(const State& st) = nullptr;
    // Data sets of several grid blocks read by range: the box of the points
    // of all blocks, which the processes fold from their ranges of every
    // block before the first (the load leaves it to them).
    void (*take_box)(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max) = nullptr;
    // Sets the file prefixes of a group from the prefix the run started with.
    void (*name_group)(State& st, int32_t group, const std::string& base_prefix) = nullptr;
};

}  // namespace ruvo
