// The three phases of one conversion: the geometry phase (read the mesh,
// build the octree, distribute and collect the elements), the geometry output
// (sub-volume geometry and the index file) and the time-step phase (values of
// every step). Each returns 0 to go on and 255 when the conversion stops; the
// failure has been reported in the error file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ruvo {

struct State;
struct InputReader;
struct OutputLayout;
struct ShareRoutes;

// Values that live across the phases of one run.
struct ConversionRun {
    const InputReader* reader = nullptr;
    const OutputLayout* layout = nullptr;
    // The element-type group being converted (0 outside the group mode), and
    // the output prefix the run started with.
    int32_t group = 0;
    std::string base_prefix;
    // Group mode of a split mesh: each step's split file is deleted once the
    // step is converted.
    bool remove_split_files = false;
    // Group mode reading the split files of each element type.
    bool split_files = false;
    // Node ids are translated on the first pass only.
    bool first_pass = true;
    // Running totals of the collection over the sub-volumes.
    int64_t rank_nodes = 0;
    int64_t rank_elems = 0;
    // A mesh read in shares: what the processes route between them.
    std::shared_ptr<ShareRoutes> routes;
    // A data set of several element types read in shares, group by group:
    // the element type of the group converted (-1 otherwise).
    int32_t share_group = -1;
};

// A selected component (Fparam.component 0 or more) must be one of the
// m_ncomponents the reader found; otherwise the refusal is reported and 255
// returned. Negative numbers select every kind.
int check_component(State& st);

int geometry_phase(State& st, ConversionRun& run);

// A structured grid (Fparam.struct_grid) read whole, as the geometry phase
// reads it: the grid's arrays (those of its cells too with `cells`), then,
// with `coords`, its coordinates and box. For the octree: a three-dimensional
// irregular grid has its points at their indices (and the box of those), every
// other grid its coordinates, with the box of its extents. 0, or 255 after the
// message.
int prepare_structured_grid(State& st, const InputReader& reader, bool cells = true, bool coords = true);

// After the cells of a three-dimensional grid are placed in the octree: its
// real coordinates, and the box the index file receives. 0, or 255 after the
// message.
int place_structured_grid(State& st, const InputReader& reader);
int geometry_output(State& st, ConversionRun& run);
int step_phase(State& st, ConversionRun& run);

// Says once per run, on standard error and in the log, that the coordinates
// of a step's file differ from the geometry's (the first such step any
// process noted in m_moved_geometry); the first process says it. Every
// process calls it at the same point.
void report_moved_geometry(State& st);

// Several processes: the first one's m_step_base (where each output file's
// step data begins, for layouts that append the steps to the geometry
// files) becomes every process's.
int share_step_positions(State& st);

}  // namespace ruvo
