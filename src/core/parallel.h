// Threads of the parallel passes. The count is OpenMP's (OMP_NUM_THREADS,
// all cores by default); a build without OpenMP, or a count of 1, runs every
// pass on the calling thread in the serial code path.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruvo {

// Threads a parallel pass may use, at least 1.
int worker_threads();

// Index of the calling thread in the current parallel pass, 0 outside one.
int thread_index();

// Maps the pages of [p, p + bytes) (fresh memory, not yet touched) on all
// threads, so that the kernel's zeroing of the pages runs in parallel and the
// caller's fill finds them present. Only a hint: a failure changes nothing.
void populate_pages(void* p, std::size_t bytes);

// True when the passes run with more than one thread.
inline bool run_parallel() { return worker_threads() > 1; }

// While it lives, the passes of the calling thread may use every core the
// process may run on (its affinity) when that is more than the threads set:
// for a stage that one process runs alone while the others of its run wait
// for it. Thread counts change no output.
class AllCores {
public:
    AllCores();
    ~AllCores();
    AllCores(const AllCores&) = delete;
    AllCores& operator=(const AllCores&) = delete;

private:
    int saved_ = 0;
};

}  // namespace ruvo
