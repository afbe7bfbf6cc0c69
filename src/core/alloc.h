// Sizing of large arrays without exceptions: false when the memory cannot be
// had, so that the caller can name the array in its message.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/parallel.h"

namespace ruvo {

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

// Sizes v to n entries of fill; false when the memory cannot be had.
template <typename T>
bool assign_entries(std::vector<T>& v, std::size_t n, const T& fill) {
    try {
        if (n * sizeof(T) >= kHugeArrayBytes && v.capacity() < n) {
            // A big array is allocated, advised to use huge pages, its
            // pages mapped on all threads, then filled: far fewer page
            // faults than 4 KiB pages, and the kernel's zeroing in parallel.
            std::vector<T>().swap(v);
            v.reserve(n);
            advise_huge_pages(v.data(), n * sizeof(T));
            populate_pages(v.data(), n * sizeof(T));
        }
        v.assign(n, fill);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

// Resizes v to n entries keeping its memory; false when that fails.
template <typename T>
bool resize_entries(std::vector<T>& v, std::size_t n) {
    try {
        v.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return false;
}

}  // namespace ruvo
