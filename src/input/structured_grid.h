// Coordinates of structured grids (Fparam.struct_grid): generated for a
// uniform grid, read through the input reader for every other kind.
#pragma once

#include <cstdint>
#include <vector>

#include "model/mesh_share.h"

namespace ruvo {

struct State;
struct InputReader;

// Fills m_coords (3 floats per grid point, point (i, j, k) at
// i + j * dim1 + k * dim1 * dim2, sized by the caller). A grid whose field
// contains "uniform" is generated from min_ext and max_ext (all six 0: the
// index range) in single precision as min + ((max - min) / (n - 1)) * i, and
// leaves m_min and m_max alone; any other grid is read by the reader's
// load_coords, which sets them. 0 on success; the reader's status after
// "filter_binary error.\n" on failure.
int filter_binary(State& st, const InputReader& reader);

// The coordinates of the points `nodes` of a grid of `total` points into
// `out` (3 floats per point), generated as filter_binary generates them or
// read by the reader's load_coords_range; m_min and m_max are left alone.
// 0, or the reader's status after "filter_binary error.\n".
int grid_coords_range(State& st, const InputReader& reader, int64_t total, ShareRange nodes,
                      std::vector<float>& out);

}  // namespace ruvo
