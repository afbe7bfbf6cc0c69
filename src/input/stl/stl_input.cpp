#include "input/stl/stl_input.h"

#include <algorithm>
#include <cstdint>

#include "input/stl/stl.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Value given to every node of a surface, which carries no variables.
constexpr float kStlValue = 1.1754944e-38f;

// The node count of this process's share, from its geometry, for its steps.
int64_t g_share_nodes = 0;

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

// Reading in shares: the facets of this process's range, each file read and
// checked whole by every process (an ASCII file as text, a binary file by
// offset), and the same constant values for their nodes.
int stl_geometry_share(State& st, MeshShare& share, const char* form, int (*read)(State&, MeshShare&),
                       const char* stage) {
    log_message(st, 1, "%s", form);
    if (read(st, share) != 0) {
        log_message(st, 0, "%s", stage);
        return 255;
    }
    log_message(st, 1, "INPUT IS STL.\n");
    if (setup_stl_share(st, share) != 0) return 255;
    g_share_nodes = share.nodes.count();
    return 0;
}

int stl_ascii_geometry_share(State& st, MeshShare& share) {
    return stl_geometry_share(st, share, "INPUT IS STL ASCII (this process's share).\n", stl_ascii_read_geom_share,
                              "stl_ascii_read_geom error in filter_convert .\n");
}

int stl_binary_geometry_share(State& st, MeshShare& share) {
    return stl_geometry_share(st, share, "INPUT IS STL BINARY (this process's share).\n", stl_bin_read_geom_share,
                              "stl_bin_read_geom error in filter_convert .\n");
}

int stl_step_share(State& st, int32_t /*step*/, StepShare& share) {
    log_message(st, 1, "ENTER STL BRANCH.\n");
    share.node_values.assign(static_cast<std::size_t>(g_share_nodes), kStlValue);
    // No value is a null, and the step's range stays 0 to 0, as in a whole
    // read.
    const auto kinds = static_cast<std::size_t>(st.m_nkinds);
    st.m_nullflag.assign(kinds, 0);
    st.m_nulldata.assign(kinds, 0.0f);
    share.range_lo.assign(kinds, 0.0);
    share.range_hi.assign(kinds, 0.0);
    return 0;
}

int stl_step(State& st, int32_t /*step*/, int32_t /*group*/) {
    log_message(st, 1, "ENTER STL BRANCH.\n");
    // Overwrites only the elements already there, so m_values must have its size before a step is
    // read; an empty vector stays empty and the step still returns 0.
    std::fill(st.m_values.begin(), st.m_values.end(), kStlValue);
    return 0;
}

}  // namespace

const InputReader kStlAsciiReader = {.name = "stl_ascii",
                                     .read_geometry = stl_ascii_geometry,
                                     .read_step = stl_step,
                                     .read_geometry_share = stl_ascii_geometry_share,
                                     .read_step_share = stl_step_share};
const InputReader kStlBinaryReader = {.name = "stl_binary",
                                      .read_geometry = stl_binary_geometry,
                                      .read_step = stl_step,
                                      .read_geometry_share = stl_binary_geometry_share,
                                      .read_step_share = stl_step_share};

}  // namespace ruvo
