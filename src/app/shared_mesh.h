// A mesh read in shares by processes that divide the space. Each process
// reads a contiguous range of the nodes and of the elements (by offset, as
// the input allows), the processes agree on the bounding box and the octree,
// and every element then goes, with its nodes' coordinates, to the process
// that owns its sub-volume. Each process ends with the mesh of its own
// sub-volumes alone, numbered in the order of the whole mesh, so that the
// decomposition and the writers give the bytes of a whole read. Per step the
// values travel the same routes: element values to the processes that read
// their nodes (which carry them onto the nodes and fold the value ranges),
// node values on to the owners.
#pragma once

#include <cstdint>
#include <memory>

namespace ruvo {

struct State;
struct ConversionRun;
struct ShareRoutes;
struct MeshShare;

// With RUVO_REPORT_MEMORY=1, logs the peak resident memory so far, after
// `stage` (where a process's memory goes).
void note_memory(State& st, const char* stage);

// The bounding box of a mesh of `nodes` nodes into m_min and m_max, from
// every process's share of it, folded in node order with the comparisons of a
// whole read (which starts from node 0). On every process at once.
void fold_bounds(State& st, const MeshShare& share, int64_t nodes);

// Whether this conversion reads its mesh in shares: the space is divided, the
// reader can read shares, and the mesh is one unstructured group.
bool reads_in_shares(const State& st, const ConversionRun& run);

// A data set of several element types to be converted group by group, read
// in shares: every process reads its share once to count the groups into
// m_elemtype_count. 0 when the groups can be read in shares (each then with
// share_group set), 1 when they can not (the mesh is split as usual), 255 on
// failure (reported).
int count_groups_in_shares(State& st, ConversionRun& run);

// The geometry of a conversion read in shares, on every process at once:
// reads this process's share, and when every process found its share usable
// builds the mesh of its own sub-volumes (m_space.active is then set) up to
// the octree, with the bounding box of the whole mesh. When a share is not
// usable (node ids other than positions, mixed element types...) the log
// says why and nothing is kept: the caller reads the whole mesh. 0 on
// success, 255 on failure (reported).
int read_geometry_in_shares(State& st, ConversionRun& run);

// The exchanges below run on every process at once and can only fail by
// running out of memory: the process that does ends every process (status
// 1) after its message, as the others wait for it.

// After the octree of a mesh read in shares: every element to the process
// that owns its sub-volume, and the coordinates of their nodes.
void route_elements(State& st, ConversionRun& run);

// After the collection of a structured grid handed out: every sub-volume's
// box in the octree becomes the box of its grid points, fitted by the
// process that holds it (the empty box (+max, -max) without points).
void fit_grid_boxes_in_shares(State& st);

// After the collection: the sub-volume counts of the whole mesh on every
// process, and the list bases of the own sub-volumes.
void share_subvolume_counts(State& st);

// One step of a mesh read in shares: this process's share of the values
// (may fail, on this process alone, 255 after the message), then, once
// every process has read its share, the exchange that fills m_values for the
// own nodes and the step's value ranges.
int read_step_in_shares(State& st, ConversionRun& run, int32_t step);
void exchange_step_values(State& st, ConversionRun& run, int32_t step);

}  // namespace ruvo
