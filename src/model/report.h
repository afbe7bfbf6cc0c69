// Reporting on the conversion state: log and error records at the state's
// rank, the fatal-error form, and array sizing that reports its failure.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/log.h"

namespace ruvo {

struct State;

// One record (a blank and the formatted message) at level 0 (error file) or
// 1 (log file); other levels write nothing.
void log_message(State& st, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Writes a batch made with log_append to the file of the level and empties it.
void log_flush(State& st, int level, std::string& batch);

// The fatal-error form: logs " ##!! Error: %s. !!## | Aborting at line %d in %s.\n"
// and throws FatalError.
[[noreturn]] void fatal_error(State& st, const std::string& description, int line, const std::string& module);

// Logs "can not write <path> (<strerror(err)>).\n" and returns false.
bool report_write_failure(State& st, const std::string& path, int err);

// Logs "can not allocate memory(<what>).\n" and returns false.
bool report_allocation_failure(State& st, const char* what);

// Sizes v to n entries of fill; reports the allocation failure of `what`
// and returns false when that fails.
template <typename T>
bool obtain(State& st, std::vector<T>& v, std::size_t n, const char* what, const T& fill = T()) {
    return assign_entries(v, n, fill) || report_allocation_failure(st, what);
}

// Sizes a buffer that is overwritten after this call: existing entries are
// not reset and its memory is kept. Reports as obtain does.
template <typename T>
bool size_buffer(State& st, std::vector<T>& v, std::size_t n, const char* what) {
    return resize_entries(v, n) || report_allocation_failure(st, what);
}

}  // namespace ruvo
