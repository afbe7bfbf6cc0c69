#include <unistd.h>

#include <cstdlib>

#include "app/filter_convert.h"
#include "core/processes.h"
#include "model/state.h"

namespace {

// Idle worker threads should sleep rather than spin: on a shared or virtual
// machine the spinning takes the CPU time that the working threads need
// (a 4M-element conversion on 15 threads ran about twice as long). OpenMP
// reads its wait policy when the program starts, so a run that does not set
// one starts itself over once with the passive policy; if that cannot be
// done the run goes on as it is. This happens before MPI is started, so a
// process of mpirun starts over as the same process.
void prefer_sleeping_workers(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr) return;
    if (::setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    ::unsetenv("OMP_WAIT_POLICY");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 0) prefer_sleeping_workers(argv);
    ruvo::ProcessSession session(argc, argv);
    ruvo::State st;
    st.processes = &session.group();
    return ruvo::ruvo_main(st, argc, argv);
}
