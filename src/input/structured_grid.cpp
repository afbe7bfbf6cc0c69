/*
 * Computes or fetches the point coordinates of a structured grid, either the whole grid into the
 * state or one range of points into a caller's vector. Both entry points branch on "uniform" in
 * the field name: that branch works from extents and dimensions, the other hands over to a reader
 * callback and takes an absent one as status 255. The uniform branches share the same helpers, so
 * a range gets the same floats as that part of the whole grid.
 */
#include "input/structured_grid.h"

#include <cstdint>

#include "input/reader.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// One coordinate of a uniform grid: the single-precision difference, divided
// by the point count minus one, times the index, plus the minimum. An axis of
// one point has every point at its minimum.
float uniform_coordinate(float lo, float hi, int32_t points, int64_t index) {
    if (points <= 1) return lo;
    // With lo 0, hi 1 and 5 points the step is 0.25, so index 3 lies at 0.75.
    const float step = (hi - lo) / static_cast<float>(points - 1);
    return step * static_cast<float>(index) + lo;
}

// Extents all six 0 are the index range.
void default_extents(FilterParam& fp) {
    // The defaults are stored in the parameters themselves, so later users of the extents see them
    // too. An axis of 5 points gets 0 to 4, a step of 1.
    if (fp.min_ext == std::array<float, 3>{} && fp.max_ext == std::array<float, 3>{}) {
        fp.min_ext = {0.0f, 0.0f, 0.0f};
        fp.max_ext = {static_cast<float>(fp.dim1 - 1), static_cast<float>(fp.dim2 - 1),
                      static_cast<float>(fp.dim3 - 1)};
    }
}

void generate_uniform(State& st) {
    FilterParam& fp = st.Fparam;
    default_extents(fp);
    if (fp.ndim != 2 && fp.ndim != 3) return;
    const int64_t nx = fp.dim1, ny = fp.dim2, nz = fp.ndim == 3 ? fp.dim3 : 1;
    std::size_t at = 0;
    for (int64_t k = 0; k < nz; ++k) {
        const float z = fp.ndim == 3 ? uniform_coordinate(fp.min_ext[2], fp.max_ext[2], fp.dim3, k) : 0.0f;
        for (int64_t j = 0; j < ny; ++j) {
            const float y = uniform_coordinate(fp.min_ext[1], fp.max_ext[1], fp.dim2, j);
            for (int64_t i = 0; i < nx; ++i) {
                // The size of m_coords bounds the fill; a point is written only when all three of
                // its floats fit.
                if (at + 3 > st.m_coords.size()) return;
                st.m_coords[at++] = uniform_coordinate(fp.min_ext[0], fp.max_ext[0], fp.dim1, i);
                st.m_coords[at++] = y;
                st.m_coords[at++] = z;
            }
        }
    }
}

}  // namespace

int filter_binary(State& st, const InputReader& reader) {
    if (st.Fparam.field.find("uniform") != std::string::npos) {
        generate_uniform(st);
        return 0;
    }
    log_message(st, 1, "|||| read geom data start.\n");
    const int rc = reader.load_coords ? reader.load_coords(st) : 255;
    // Logged before the status is looked at, so it also appears after a failed read.
    log_message(st, 1, "|||| read geom data end.\n");
    if (rc != 0) {
        log_message(st, 0, "filter_binary error.\n");
        return rc;
    }
    return 0;
}

int grid_coords_range(State& st, const InputReader& reader, int64_t total, ShareRange nodes,
                      std::vector<float>& out) {
    FilterParam& fp = st.Fparam;
    if (fp.field.find("uniform") != std::string::npos) {
        default_extents(fp);
        if (!obtain(st, out, 3 * static_cast<std::size_t>(nodes.count()), "coords")) return 255;
        if (fp.ndim != 2 && fp.ndim != 3) return 0;
        const int64_t nx = fp.dim1, ny = fp.dim2;
        for (int64_t n = 0; n < nodes.count(); ++n) {
            const int64_t g = nodes.first + n;
            float* c = out.data() + 3 * n;
            // Undoes the point numbering, x fastest: with nx = 4 and ny = 3, point 17 gives i = 1,
            // j = 4 % 3 = 1, k = 17 / 12 = 1.
            c[0] = uniform_coordinate(fp.min_ext[0], fp.max_ext[0], fp.dim1, g % nx);
            c[1] = uniform_coordinate(fp.min_ext[1], fp.max_ext[1], fp.dim2, g / nx % ny);
            c[2] = fp.ndim == 3 ? uniform_coordinate(fp.min_ext[2], fp.max_ext[2], fp.dim3, g / (nx * ny)) : 0.0f;
        }
        return 0;
    }
    log_message(st, 1, "|||| read geom data start (this process's range).\n");
    const int rc = reader.load_coords_range ? reader.load_coords_range(st, total, nodes, out) : 255;
    log_message(st, 1, "|||| read geom data end.\n");
    if (rc != 0) {
        log_message(st, 0, "filter_binary error.\n");
        return rc;
    }
    return 0;
}

}  // namespace ruvo
