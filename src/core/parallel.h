// Threads of the parallel passes. The count is OpenMP's (OMP_NUM_THREADS,
// all cores by default); a build without OpenMP, or a count of 1, runs every
// pass on the calling thread in the serial code path.
#pragma once

#include <cstdint>

namespace ruvo {

// Threads a parallel pass may use, at least 1.
int worker_threads();

// True when the passes run with more than one thread.
inline bool run_parallel() { return worker_threads() > 1; }

}  // namespace ruvo
