/*
 * Plugs the ASCII UCD parsers into the program's reader interface as two tables of functions, one
 * for the multi-step layout and one for classic files. Each wrapper hands the caller's State to a
 * single parser function and folds a nonzero result into 255, after logging a message at level 0.
 * Geometry wrappers also log the data source and bracket the read with start and end messages,
 * while step wrappers stay silent on success. The share variants pass along a MeshShare or
 * StepShare as well, so that a process reads only its part. The wrappers keep no state of their
 * own.
 */
#include "input/ucd_ascii/ucd_ascii_input.h"

#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_inp.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The group argument is unnamed because nothing here depends on it; it is there to fit the table's
// function signature. The end message is logged on success only, so a log with a start but no end
// marks a failed read.
int ucd_ascii_geometry(State& st, int32_t /*group*/) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd ascii data start.\n");
    if (read_ucd_ascii_mesh(st) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read ucd ascii data  end.\n");
    return 0;
}

int ucd_ascii_step(State& st, int32_t step, int32_t /*group*/) {
    if (read_ucd_ascii_step(st, step) != 0) {
        log_message(st, 0, "read_ucdbin_data error.\n");
        return 255;
    }
    return 0;
}

int ucd_classic_geometry(State& st, int32_t /*group*/) {
    log_ucd_source(st);
    log_message(st, 1, "||   read classic ucd ascii data start.\n");
    if (read_ucd_classic_mesh(st) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read classic ucd ascii data end.\n");
    return 0;
}

int ucd_classic_step(State& st, int32_t step, int32_t /*group*/) {
    if (read_ucd_classic_step(st, step) != 0) {
        log_message(st, 0, "read_ucdbin_data error.\n");
        return 255;
    }
    return 0;
}

int ucd_ascii_geometry_share(State& st, MeshShare& share) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd ascii data start (this process's share).\n");
    if (read_ucd_ascii_geom_share(st, share) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read ucd ascii data  end.\n");
    return 0;
}

int ucd_ascii_step_share(State& st, int32_t step, StepShare& share) {
    if (read_ucd_ascii_step_share(st, step, share) != 0) {
        log_message(st, 0, "read_ucdbin_data error.\n");
        return 255;
    }
    return 0;
}

int ucd_classic_geometry_share(State& st, MeshShare& share) {
    log_ucd_source(st);
    log_message(st, 1, "||   read classic ucd ascii data start (this process's share).\n");
    if (read_ucd_classic_geom_share(st, share) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    log_message(st, 1, "||   read classic ucd ascii data end.\n");
    return 0;
}

int ucd_classic_step_share(State& st, int32_t step, StepShare& share) {
    if (read_ucd_classic_step_share(st, step, share) != 0) {
        log_message(st, 0, "read_ucdbin_data error.\n");
        return 255;
    }
    return 0;
}

}  // namespace

// Designated initializers must follow the member order of InputReader. The extern declaration in
// the header gives this const object external linkage; without that include it would be local to
// this file.
const InputReader kUcdClassicReader = {.name = "ucd_classic",
                                       .read_geometry = ucd_classic_geometry,
                                       .read_step = ucd_classic_step,
                                       .read_geometry_share = ucd_classic_geometry_share,
                                       .read_step_share = ucd_classic_step_share};

const InputReader kUcdAsciiReader = {.name = "ucd_ascii",
                                     .read_geometry = ucd_ascii_geometry,
                                     .read_step = ucd_ascii_step,
                                     .read_geometry_share = ucd_ascii_geometry_share,
                                     .read_step_share = ucd_ascii_step_share};

}  // namespace ruvo
