#include "core/parallel.h"

#if defined(_OPENMP)
#include <omp.h>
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

}  // namespace ruvo
