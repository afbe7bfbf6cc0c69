// The data files of an AVS FLD field: coordinates (per-axis files or a grid
// file) and values (the value files of the description or one file per step).
// Every value type is least significant byte first and becomes a float.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvo {

struct State;

// Coordinates of the grid from the coordinate descriptors of step index r:
// one interleaved float file (strides 3, skips 0, 4, 8) in runs, else axis by
// axis with skip and stride (irregular: m_nnodes values per axis; otherwise
// the axis' point count, spread over the grid lines). Files are read from
// their start on every call. Sets m_min and m_max to the bounding box.
int read_fld_coords(State& st, int32_t r);

// Coordinates from the grid file Fparam.in_dir/Fparam.geom_file: a 656-byte
// header (title, imax, jmax, kmax) then the x, y and z planes. Sets m_title,
// m_ids (when the driver provided them), m_min and m_max.
int read_fld_geom_file(State& st);

// The values of step index r from the value descriptors: steps after
// m_last_step and before r are passed over by seeking, streams whose close is
// not 1 are kept in m_value_fp for the next step. Sets m_values (node-major,
// one column per kind), the step's ranges and m_last_step.
int read_variables_per_step(State& st, int32_t r);

// The values of step s from the per-step file named like a UCD binary step
// file: a 244-byte header, then m_nnodes floats (one kind).
int read_fld_step_file(State& st, int32_t s);

// The coordinates of nodes [first, first + count) of a grid of `total`
// nodes (3 floats per node into `out`), for processes that each read a
// range: from the coordinate descriptors of step index r, or from the grid
// file (its title into m_title). Every process fails as the whole read fails
// when a file does not hold the whole grid. The box is the caller's to fold.
int read_fld_coords_range(State& st, int32_t r, int64_t total, int64_t first, int64_t count,
                          std::vector<float>& out);
int read_fld_geom_file_range(State& st, int64_t total, int64_t first, int64_t count, std::vector<float>& out);

// The values of nodes [first, first + count) of a field of `total` nodes,
// for processes that each read a range: of step index r from the value
// descriptors, at the offsets the whole read's streams pass (every process
// fails as the whole read fails when the file does not hold the whole step),
// or of step s from its per-step file. `out` holds count rows of m_nkinds
// values. m_values, the step's ranges and the kept streams are left alone.
int read_variables_range(State& st, int32_t r, int64_t total, int64_t first, int64_t count, std::vector<float>& out);
int read_fld_step_file_range(State& st, int32_t s, int64_t total, int64_t first, int64_t count,
                             std::vector<float>& out);

}  // namespace ruvo
