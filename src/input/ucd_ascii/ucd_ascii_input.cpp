#include "input/ucd_ascii/ucd_ascii_input.h"

#include <cstdio>

#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_inp.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The mesh and the component tables come from the block of step 1; the
// stream is then rewound for the steps.
int ucd_ascii_geometry(State& st, int32_t /*group*/) {
    log_ucd_source(st);
    log_message(st, 1, "||   read ucd ascii data start.\n");
    if (seek_ucd_step(st, 1) != 0 || read_ucd_ascii_geom(st) != 0 || read_ucd_ascii_data(st, -1) != 0) {
        log_message(st, 0, "read_ucdbin_geom error.\n");
        return 255;
    }
    std::rewind(st.m_ucd_ascii_fp.get());
    log_message(st, 1, "||   read ucd ascii data  end.\n");
    return 0;
}

// Cycle 1 ("data_geom") repeats the geometry in every step block, cycle 2
// ("data") has it in the block of the first converted step only.
bool block_has_geometry(const State& st, int32_t step) {
    return st.m_ucd_cycle == 1 || (st.m_ucd_cycle == 2 && step == st.Fparam.start_step);
}

int ucd_ascii_step(State& st, int32_t step, int32_t /*group*/) {
    if (seek_ucd_step(st, step) != 0 || (block_has_geometry(st, step) && skip_ucd_ascii_geom(st, step) != 0) ||
        read_ucd_ascii_data(st, step) != 0) {
        log_message(st, 0, "read_ucdbin_data error.\n");
        return 255;
    }
    return 0;
}

}  // namespace

const InputReader kUcdAsciiReader = {
    .name = "ucd_ascii", .read_geometry = ucd_ascii_geometry, .read_step = ucd_ascii_step};

}  // namespace ruvo
