/*
 * Takes thread counts and indices from OpenMP, or fixed single-thread values in a build without
 * it. populate_pages splits a range among the threads that worker_threads reports. AllCores can
 * raise that count and puts it back when destroyed.
 */
#include "core/parallel.h"

#include <sys/mman.h>

#include <cstdint>

#if defined(_OPENMP)
#include <omp.h>
#endif

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace ruvo {

int worker_threads() {
#if defined(_OPENMP)
    const int n = omp_get_max_threads();
    return n > 1 ? n : 1;
#else
    return 1;
#endif
}

void populate_pages(void* p, std::size_t bytes) {
    const int threads = worker_threads();
    if (threads <= 1) return;
    // Pieces of whole 2 MiB pages, several per thread for an even load.
    constexpr std::uintptr_t kPiece = std::uintptr_t{2} << 20;
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    // madvise needs a start on a page boundary, so 0x5010 becomes 0x5000.
    const std::uintptr_t begin = at & ~(std::uintptr_t{4095});
    const std::uintptr_t end = at + bytes;
    // Rounded up: 5 MiB from begin to end make 3 pieces, the last one 1 MiB.
    const auto pieces = static_cast<int64_t>((end - begin + kPiece - 1) / kPiece);
#pragma omp parallel for schedule(dynamic, 1)
    for (int64_t i = 0; i < pieces; ++i) {
        const std::uintptr_t from = begin + static_cast<std::uintptr_t>(i) * kPiece;
        const std::uintptr_t to = from + kPiece < end ? from + kPiece : end;
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
}

AllCores::AllCores() {
#if defined(_OPENMP)
    saved_ = omp_get_max_threads();
    const int cores = omp_get_num_procs();
    // With 4 threads set and 16 cores the count becomes 16; with 16 set and 4 cores it stays.
    if (cores > saved_) omp_set_num_threads(cores);
#endif
}

AllCores::~AllCores() {
#if defined(_OPENMP)
    if (saved_ > 0) omp_set_num_threads(saved_);
#endif
}

int thread_index() {
#if defined(_OPENMP)
    return omp_get_thread_num();
#else
    return 0;
#endif
}

}  // namespace ruvo
