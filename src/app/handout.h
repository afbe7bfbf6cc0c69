// Data sets that can only be read whole (VTK's readers read a file at once;
// VTK's structured grids, PLOT3D grids in text), converted by processes
// dividing the space: the first process alone loads the data set and reads
// the mesh and every step whole, hands each process the share a reader of
// shares would give it (share_range of the nodes and of the elements; of a
// grid, the points' coordinates, its cells being known by their numbers), to
// every process at once, a window at a time, and lets its copy of the mesh
// go before the exchanges (what the reader keeps of the data set for the
// steps stays, as in a run alone). The others never open the data set: they
// take the state the reads settled (counts, kinds, names, box) from the
// first process. Grids whose points can be read by offset (FLD fields,
// PLOT3D blocks of a binary grid) go the same way, except that only the
// description and the state come from the first process: every process
// reads its own range of the points and of each step.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvo {

struct State;
struct InputReader;
struct MeshShare;
struct StepShare;

// Whether the load of this reader's data set goes through load_handed_out:
// the space is divided among several processes and the reader can hand out.
bool may_hand_out(const State& st, const InputReader& reader);

// The first process loads the data set. When the reader says it was loaded
// whole, every process takes what the load settled from it and
// st.m_handed_out is set; otherwise the others load it too. 0, or 255 when
// a load failed (reported, agreed).
int load_handed_out(State& st, const InputReader& reader);

// A data set loaded by every process (in pieces) whose groups can not be
// read in shares (`why`, logged): from here the first process reads each
// group whole and hands it out, as a data set it loaded whole.
void hand_out_from_here(State& st, const char* why);

// The census of the groups: counted by the first process, on every process.
void count_groups_handed_out(State& st, const InputReader& reader);

// The geometry of `group`: the first process reads it whole, then every
// process receives the mesh-wide state and its share. 0, or 255 when the read
// failed (reported on the first process, agreed).
int hand_out_geometry(State& st, const InputReader& reader, int32_t group, MeshShare& share);

// One step, on the first process alone: the values of every node into
// `whole` (kinds per node). 0, or 255 after the message; the other processes
// read nothing.
int read_step_to_hand_out(State& st, const InputReader& reader, int32_t step, int32_t group,
                          std::vector<float>& whole);

// Then, on every process at once: the rows of its node range of the mesh
// and, through the reader's ranges, the step's value ranges into `out`.
// `whole` is released. Exchanges only: fails by running out of memory alone.
void hand_out_step(State& st, const MeshShare& mesh, int32_t step, std::vector<float>& whole, StepShare& out);

}  // namespace ruvo
