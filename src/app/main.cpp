#include <signal.h>

#include "app/filter_convert.h"
#include "app/restart.h"
#include "core/processes.h"
#include "model/state.h"

namespace {

// Ends the process by `sig` with its default action, so that the caller sees
// the process killed by the signal that stopped the run.
void end_by_signal(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

}  // namespace

int main(int argc, char** argv) {
    // Idle worker threads should sleep rather than spin: on a shared or
    // virtual machine the spinning takes the CPU time that the working
    // threads need. OpenMP reads its wait policy when the program starts, so
    // a run that will use threads and sets no policy starts itself over once
    // with the passive one, before MPI is started.
    if (argc > 0) ruvo::restart_with_sleeping_workers(argc, argv);
    int status = 0;
    int stop_signal = 0;
    {
        ruvo::ProcessSession session(argc, argv);
        ruvo::State st;
        st.processes = &session.group();
        status = ruvo::ruvo_main(st, argc, argv);
        stop_signal = st.m_stop_signal;
    }
    if (stop_signal != 0) end_by_signal(stop_signal);
    return status;
}
