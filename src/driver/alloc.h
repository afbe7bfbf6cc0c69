// Sizing of the shared arrays with the allocation failure message.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "driver/log.h"

namespace ruvo {

struct State;

// Arrays of at least this size are advised to use transparent huge pages.
inline constexpr std::size_t kHugeArrayBytes = std::size_t{8} << 20;

// Asks for transparent huge pages over the 2 MiB pages that lie wholly inside
// [p, p + bytes); only a hint, whose failure changes nothing.
inline void advise_huge_pages(void* p, std::size_t bytes) {
    constexpr std::uintptr_t kPage = std::uintptr_t{2} << 20;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t begin = (at + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (at + bytes) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Sizes v to n entries of fill; when that fails logs
// "can not allocate memory(<what>).\n" to the error file and returns false.
template <typename T>
bool obtain(State& st, std::vector<T>& v, std::size_t n, const char* what, const T& fill = T()) {
    try {
        if (n * sizeof(T) >= kHugeArrayBytes && v.capacity() < n) {
            // A big array is allocated, advised to use huge pages, then
            // filled: far fewer page faults than 4 KiB pages.
            std::vector<T>().swap(v);
            v.reserve(n);
            advise_huge_pages(v.data(), n * sizeof(T));
        }
        v.assign(n, fill);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    log_message(st, 0, "can not allocate memory(%s).\n", what);
    return false;
}

// Sizes a buffer that is overwritten after this call: existing entries are
// not reset and its memory is kept. Reports as obtain does.
template <typename T>
bool size_buffer(State& st, std::vector<T>& v, std::size_t n, const char* what) {
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    log_message(st, 0, "can not allocate memory(%s).\n", what);
    return false;
}

}  // namespace ruvo
