// UCD binary geometry reader.
#pragma once

namespace ruvo {

struct State;

// Reads the mesh and the component headers of the file of Fparam.start_step.
// 0 on success, 255 on failure.
int read_ucdbin_geom(State& st);

struct MeshShare;

// The same file read in shares: the mesh-wide counts, element type and
// component headers into the state, this process's node and element ranges
// (share_range by rank) into `share`. A share that shows a mesh the whole
// read would treat otherwise (node or element ids that are not positions,
// node numbers out of range) is marked so instead of failing, so that the
// whole read then takes over and reports it. Every process passes over the
// whole type record (a byte per element) to place its connectivity.
int read_ucdbin_geom_share(State& st, MeshShare& share);

}  // namespace ruvo
