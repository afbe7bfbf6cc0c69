#include "input/fld/fld_input.h"

#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Structured grids are not converted by this build: the field description is
// refused before anything is read.
int fld_geometry(State& st, int32_t /*group*/) {
    log_message(st, 0, "structured grid input is not supported.\n");
    log_message(st, 0, "read_filter_fld error.\n");
    return 255;
}

int fld_step(State& st, int32_t /*step*/, int32_t /*group*/) {
    log_message(st, 0, "read_variables_per_step error.\n");
    return 255;
}

}  // namespace

const InputReader kFldReader = {.name = "fld", .read_geometry = fld_geometry, .read_step = fld_step};

}  // namespace ruvo
