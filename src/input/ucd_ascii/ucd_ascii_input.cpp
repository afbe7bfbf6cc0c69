#include "input/ucd_ascii/ucd_ascii_input.h"

#include "input/ucd_inp.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The ASCII data of a control file are not read by this build.
int ucd_ascii_geometry(State& st, int32_t /*group*/) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd ascii data start.\n");
    log_message(st, 0, "UCD ASCII input is not supported.\n");
    log_message(st, 0, "read_ucdbin_geom error.\n");
    return 255;
}

int ucd_ascii_step(State& st, int32_t /*step*/, int32_t /*group*/) {
    log_message(st, 0, "UCD ASCII input is not supported.\n");
    log_message(st, 0, "read_ucdbin_data error.\n");
    return 255;
}

}  // namespace

const InputReader kUcdAsciiReader = {
    .name = "ucd_ascii", .read_geometry = ucd_ascii_geometry, .read_step = ucd_ascii_step};

}  // namespace ruvo
