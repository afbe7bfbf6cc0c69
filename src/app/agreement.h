// A stage of the conversion that every process runs, ending at a common
// point where the processes learn whether all of them went on. A process
// alone just runs the stage.
#pragma once

#include <exception>

#include "core/processes.h"
#include "model/state.h"

namespace ruvo {

// After a stage: the outcome of this process (0, 1 failed, 2 ended the run
// with `thrown`), agreed with the others. true when every process went on.
// A process that went on while another failed writes why it stops; a run
// ended on any process ends on all of them (thrown again here, or
// FatalError).
bool settle_stage(State& st, int outcome, std::exception_ptr thrown);

// Runs a stage returning 0 or 255 on this process and settles it.
template <typename Stage>
bool all_processes(State& st, Stage&& stage) {
    int outcome = 0;
    std::exception_ptr thrown;
    try {
        outcome = stage() == 0 ? 0 : 1;
    } catch (...) {
        thrown = std::current_exception();
        outcome = 2;
    }
    return settle_stage(st, outcome, thrown);
}

}  // namespace ruvo
