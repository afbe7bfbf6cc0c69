// The reader table of the VTK input.
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_input.h"

#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_loader.h"
#include "input/vtk/vtk_pieces.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Runs after the routine has returned, so its own message comes first and `line` follows it; any
// non-zero rc becomes 255.
int stage(State& st, int rc, const char* line) {
    if (rc == 0) return 0;
    log_message(st, 0, "%s", line);
    return 255;
}

int vtk_geometry(State& st, int32_t group) {
    // A share not taken: the whole data set is read.
    vtk_loader().pieces_pending = false;
    vtk_release_pieces();
    if (st.Fparam.struct_grid) return stage(st, vtk_read_dims(st, st.Fparam.start_step), "vtk_read_dims error.\n");
    log_message(st, 1, "||   read vtk unstr data start.\n");
    if (stage(st, vtk_read_structured_points(st, group), "vtk_read_structured_points error.\n") != 0) return 255;
    log_message(st, 1, "||   read vtk unstr data end.\n");
    return 0;
}

// Needs a current data set, so a load must come first; a failure passes through without a stage
// line.
int vtk_coords(State& st) { return vtk_read_structured_coords(st); }

int vtk_step(State& st, int32_t step, int32_t group) {
    if (st.Fparam.struct_grid)
        return stage(st, vtk_read_structured_values(st, step), "vtk_read_structured_values error.\n");
    return stage(st, vtk_read_unstructured_values(st, step, group), "vtk_read_unstructured_values error.\n");
}

// The census of the whole data set; one left to the shares is read whole now.
int vtk_groups(State& st) {
    VtkLoader& L = vtk_loader();
    if (L.pieces_pending) {
        L.pieces_pending = false;
        vtk_release_pieces();
        if (vtk_make_filename(st, st.Fparam.start_step) != 0 || vtk_load_file(st, st.m_filename) != 0) return 255;
    }
    return vtk_count_cell_types(st);
}

int vtk_geometry_share(State& st, MeshShare& share) {
    log_message(st, 1, "||   read vtk unstr data start (this process's share).\n");
    if (stage(st, vtk_read_geometry_share(st, share), "vtk_read_structured_points error.\n") != 0) return 255;
    log_message(st, 1, "||   read vtk unstr data end.\n");
    return 0;
}

int vtk_step_share(State& st, int32_t step, StepShare& share) {
    return stage(st, vtk_read_step_share(st, step, share), "vtk_read_unstructured_values error.\n");
}

// A data set loaded whole from a file (a grid of cells or a structured
// grid): its geometry and step reads need only the loader and the counts.
bool vtk_hands_out(const State& /*st*/) {
    const VtkLoader& L = vtk_loader();
    return L.data != nullptr && !L.pieces_pending && L.memory == nullptr;
}

// "%02d-<prefix>" with the group's UCD code; a cell type that is not
// converted ends the process here, before anything of its group is written.
void vtk_name_group(State& st, int32_t group, const std::string& base_prefix) {
    // Built from base_prefix, so prefixes don't pile up from group to group: code 5 with "run"
    // gives "05-run".
    st.Fparam.out_prefix = string_printf("%02d-%s", vtk_to_ucd_type(st, group), base_prefix.c_str());
}

}  // namespace

const InputReader kVtkReader = {.name = "vtk",
                                .isolated = true,
                                .load_dataset = vtk_load_dataset,
                                .read_geometry = vtk_geometry,
                                .load_coords = vtk_coords,
                                .read_step = vtk_step,
                                .count_groups = vtk_groups,
                                .read_geometry_share = vtk_geometry_share,
                                .read_step_share = vtk_step_share,
                                .count_groups_share = vtk_count_share_groups,
                                .hands_out = vtk_hands_out,
                                .name_group = vtk_name_group};

bool vtk_input_available() { return true; }

}  // namespace ruvo

#endif
