// Parallel unstructured grids (.pvtu) and multi-block files of .vtu leaves
// (.vtm) read in shares: when the processes
// divide the space, each reads only its run of the pieces (share_range of
// the piece count, in rank order), as VTK's parallel reader deals them, and
// learns the point and cell counts of the pieces before its run from their
// headers. The whole read appends the pieces (the leaves) in order, so the
// share's nodes and elements follow those of the earlier pieces.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo {

struct State;
struct MeshShare;
struct StepShare;

// True when the run reads the data set at `path` in shares: the processes
// divide the space and the file is a parallel unstructured grid.
bool vtk_pieces_wanted(const State& st, const std::string& path);

// The same for a multi-block file whose leaves the processes read in shares
// (a flat list of .vtu leaves of the same arrays, see read_block_list).
// When the processes divide the space but the file can not be read so, the
// loader's pieces_refused says why.
bool vtk_blocks_wanted(const State& st, const std::string& path);

// The hooks of the VTK reader (see input/reader.h).
int vtk_count_share_groups(State& st);
int vtk_read_geometry_share(State& st, MeshShare& share);
int vtk_read_step_share(State& st, int32_t step, StepShare& share);

// Drops the pieces read.
void vtk_release_pieces();

}  // namespace ruvo
