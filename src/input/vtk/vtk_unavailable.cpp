// The VTK reader of a build without VTK: a VTK parameter file ends with one
// record before anything is read.
#ifndef RUVO_HAVE_VTK

#include "input/vtk/vtk_input.h"
#include "model/report.h"

namespace ruvo {

namespace {

int vtk_unavailable(State& st) {
    log_message(st, 0, "VTK input is not available in this build.\n");
    return 255;
}

int vtk_unavailable_geometry(State& st, int32_t /*group*/) { return vtk_unavailable(st); }
int vtk_unavailable_step(State& st, int32_t /*step*/, int32_t /*group*/) { return vtk_unavailable(st); }

}  // namespace

const InputReader kVtkReader = {.name = "vtk",
                                .load_dataset = vtk_unavailable,
                                .read_geometry = vtk_unavailable_geometry,
                                .read_step = vtk_unavailable_step};

const InputReader kVtkMemoryReader = {.name = "vtk memory",
                                      .load_dataset = vtk_unavailable,
                                      .read_geometry = vtk_unavailable_geometry,
                                      .read_step = vtk_unavailable_step};

bool vtk_input_available() { return false; }

}  // namespace ruvo

#endif
