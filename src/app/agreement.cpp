/*
 * Turns the outcomes of single processes into one answer for all: they exchange first, then each
 * goes on, stops or throws.
 */
#include "app/agreement.h"

#include "core/log.h"
#include "model/report.h"

namespace ruvo {

bool settle_stage(State& st, int outcome, std::exception_ptr thrown) {
    ProcessGroup& group = process_group(st);
    const Agreement agreed = group.size() > 1 ? group.agree(outcome) : Agreement{outcome, group.rank()};
    // Comes after the exchange: thrown earlier, it would leave the other processes waiting in
    // agree.
    if (thrown) std::rethrow_exception(thrown);
    if (agreed.outcome == 0) return true;
    if (outcome == 0)
        log_message(st, 0, "the conversion stopped: process %d failed, see %s.\n", agreed.rank,
                    log_file_name(0, agreed.rank).c_str());
    if (agreed.outcome == 2) throw FatalError("another process ended the run");
    return false;
}

}  // namespace ruvo
