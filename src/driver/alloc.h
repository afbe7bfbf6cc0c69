// Sizing of the shared arrays with the allocation failure message.
#pragma once

#include <new>
#include <stdexcept>
#include <vector>

#include "driver/log.h"

namespace ruvo {

struct State;

// Sizes v to n entries of fill; when that fails logs
// "can not allocate memory(<what>).\n" to the error file and returns false.
template <typename T>
bool obtain(State& st, std::vector<T>& v, std::size_t n, const char* what, const T& fill = T()) {
    try {
        v.assign(n, fill);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    log_message(st, 0, "can not allocate memory(%s).\n", what);
    return false;
}

}  // namespace ruvo
