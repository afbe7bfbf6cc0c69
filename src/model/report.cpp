/*
 * Formats messages and passes them to the state's logger under m_log_rank. The two failure
 * reporters write through log_message at level 0 and return false, so a caller can report and fail
 * in one return statement, while fatal_error logs first and then throws.
 */
#include "model/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

#include "model/state.h"

namespace ruvo {

void log_message(State& st, int level, const char* fmt, ...) {
    if (level != 0 && level != 1) return;
    va_list ap;
    va_start(ap, fmt);
    std::string record(1, ' ');
    record += string_vprintf(fmt, ap);
    va_end(ap);
    st.logger.write(level, st.m_log_rank, record);
}

// The batch is written as it stands, without the leading blank log_message adds; an empty one
// writes nothing.
void log_flush(State& st, int level, std::string& batch) {
    if (batch.empty()) return;
    st.logger.write(level, st.m_log_rank, batch);
    batch.clear();
}

void fatal_error(State& st, const std::string& description, int line, const std::string& module) {
    log_message(st, 0, " ##!! Error: %s. !!## | Aborting at line %d in %s.\n", description.c_str(), line,
                module.c_str());
    throw FatalError(description);
}

bool report_write_failure(State& st, const std::string& path, int err) {
    // A failed write that left no reason is an I/O error.
    log_message(st, 0, "can not write %s (%s).\n", path.c_str(), std::strerror(err != 0 ? err : EIO));
    return false;
}

bool report_allocation_failure(State& st, const char* what) {
    log_message(st, 0, "can not allocate memory(%s).\n", what);
    return false;
}

}  // namespace ruvo
