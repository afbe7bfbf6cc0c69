#include "input/fld/fld_input.h"

#include <vector>

#include "core/file_io.h"
#include "input/fld/fld_data.h"
#include "input/fld/fld_desc.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The field description: grid sizes, kinds and the file descriptors. The
// value streams start empty, one slot per kind.
int fld_geometry(State& st, int32_t /*group*/) {
    std::vector<File>().swap(st.m_value_fp);
    if (read_filter_fld(st) != 0) {
        log_message(st, 0, "read_filter_fld error.\n");
        return 255;
    }
    st.m_value_fp.resize(static_cast<std::size_t>(st.m_nkinds));
    return 0;
}

// Coordinates from the coordinate files of the description, else from the
// grid file.
int fld_coords(State& st) {
    return st.Fparam.coordfile[0].empty() ? read_fld_geom_file(st) : read_fld_coords(st, 0);
}

// Per-step files when in_prefix is set, else the value files of the
// description addressed by the step index.
int fld_step(State& st, int32_t step, int32_t /*group*/) {
    st.m_step_no = step;
    const int rc = st.Fparam.in_prefix.empty() ? read_variables_per_step(st, step - st.Fparam.start_step)
                                               : read_fld_step_file(st, step);
    if (rc != 0) {
        log_message(st, 0, "read_variables_per_step error.\n");
        return 255;
    }
    return 0;
}

// The coordinates of a range of the points, read by every process dividing
// the space.
int fld_coords_range(State& st, int64_t total, ShareRange nodes, std::vector<float>& coords) {
    return st.Fparam.coordfile[0].empty()
               ? read_fld_geom_file_range(st, total, nodes.first, nodes.count(), coords)
               : read_fld_coords_range(st, 0, total, nodes.first, nodes.count(), coords);
}

// A step's values for a range of the nodes, read by every process dividing
// the space that the field was handed out to.
int fld_step_range(State& st, int32_t step, int64_t total, ShareRange nodes, StepShare& share) {
    st.m_step_no = step;
    const int rc = st.Fparam.in_prefix.empty()
                       ? read_variables_range(st, step - st.Fparam.start_step, total, nodes.first, nodes.count(),
                                              share.node_values)
                       : read_fld_step_file_range(st, step, total, nodes.first, nodes.count(), share.node_values);
    if (rc != 0) {
        log_message(st, 0, "read_variables_per_step error.\n");
        return 255;
    }
    return 0;
}

// A field is read from its description on, with nothing loaded before.
int fld_load(State& /*st*/) { return 0; }

// Its reads need nothing but the parameters and the description: processes
// dividing the space let the first read the field and hand it out.
bool fld_hands_out(const State& st) { return st.Fparam.struct_grid != 0; }

}  // namespace

const InputReader kFldReader = {.name = "fld",
                                .load_dataset = fld_load,
                                .read_geometry = fld_geometry,
                                .load_coords = fld_coords,
                                .read_step = fld_step,
                                .hands_out = fld_hands_out,
                                .load_coords_range = fld_coords_range,
                                .read_step_range = fld_step_range};

}  // namespace ruvo
