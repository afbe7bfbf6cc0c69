/*
 * Adapts the UCD binary geometry and data readers to the InputReader interface. The four functions
 * here do no parsing: each forwards to read_ucdbin_geom, read_ucdbin_geom_share or
 * read_ucdbin_data, logs a failure and reduces the result to 0 or 255. Other code reaches them
 * through kUcdBinaryReader, where the plain geometry and step entries have share counterparts.
 */
#include "input/ucd_binary/ucdbin_input.h"

#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "input/ucd_inp.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

int ucdbin_geometry(State& st, int32_t /*group*/) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd binary data start.\n");
    if (read_ucdbin_geom(st) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read ucd binary data end.\n");
    return 0;
}

int ucdbin_step(State& st, int32_t step, int32_t /*group*/) {
    if (read_ucdbin_data(st, step) == 0) return 0;
    log_message(st, 0, "read_ucdbin_data error.\n");
    return 255;
}

int ucdbin_geometry_share(State& st, MeshShare& share) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd binary data start (this process's share).\n");
    if (read_ucdbin_geom_share(st, share) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read ucd binary data end.\n");
    return 0;
}

// Goes through the same read_ucdbin_data as ucdbin_step, with the StepShare pointer as the one
// extra argument, so a change in that reader affects both entries.
int ucdbin_step_share(State& st, int32_t step, StepShare& share) {
    if (read_ucdbin_data(st, step, &share) == 0) return 0;
    log_message(st, 0, "read_ucdbin_data error.\n");
    return 255;
}

}  // namespace

const InputReader kUcdBinaryReader = {.name = "ucd_binary",
                                      .read_geometry = ucdbin_geometry,
                                      .read_step = ucdbin_step,
                                      .read_geometry_share = ucdbin_geometry_share,
                                      .read_step_share = ucdbin_step_share};

}  // namespace ruvo
