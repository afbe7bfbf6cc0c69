/*
 * Supplies the STL ASCII and STL binary readers as tables of functions: both geometry entries go
 * through stl_geometry, which parses the facets into m_coords and builds the mesh from them only
 * when the parse succeeded, while the shared step entry reads no file.
 */
#include "input/stl/stl_input.h"

#include <algorithm>

#include "input/stl/stl.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Value given to every node of a surface, which carries no variables.
constexpr float kStlValue = 1.1754944e-38f;

int stl_geometry(State& st, const char* form, int (*read)(State&), const char* stage) {
    log_message(st, 1, "%s", form);
    if (read(st) != 0) {
        log_message(st, 0, "%s", stage);
        return 255;
    }
    log_message(st, 1, "INPUT IS STL.\n");
    return setup_stl_geom(st) == 0 ? 0 : 255;
}

int stl_ascii_geometry(State& st, int32_t /*group*/) {
    return stl_geometry(st, "INPUT IS STL ASCII.\n", stl_ascii_read_geom,
                        "stl_ascii_read_geom error in filter_convert .\n");
}

int stl_binary_geometry(State& st, int32_t /*group*/) {
    return stl_geometry(st, "INPUT IS STL BINARY.\n", stl_bin_read_geom,
                        "stl_bin_read_geom error in filter_convert .\n");
}

int stl_step(State& st, int32_t /*step*/, int32_t /*group*/) {
    log_message(st, 1, "ENTER STL BRANCH.\n");
    // Overwrites only the elements already there, so m_values must have its size before a step is
    // read; an empty vector stays empty and the step still returns 0.
    std::fill(st.m_values.begin(), st.m_values.end(), kStlValue);
    return 0;
}

}  // namespace

const InputReader kStlAsciiReader = {.name = "stl_ascii", .read_geometry = stl_ascii_geometry, .read_step = stl_step};
const InputReader kStlBinaryReader = {
    .name = "stl_binary", .read_geometry = stl_binary_geometry, .read_step = stl_step};

}  // namespace ruvo
