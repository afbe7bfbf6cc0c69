#include "app/filter_convert.h"
#include "app/restart.h"
#include "core/processes.h"
#include "model/state.h"

int main(int argc, char** argv) {
    // Idle worker threads should sleep rather than spin: on a shared or
    // virtual machine the spinning takes the CPU time that the working
    // threads need. OpenMP reads its wait policy when the program starts, so
    // a run that will use threads and sets no policy starts itself over once
    // with the passive one, before MPI is started.
    if (argc > 0) ruvo::restart_with_sleeping_workers(argc, argv);
    ruvo::ProcessSession session(argc, argv);
    ruvo::State st;
    st.processes = &session.group();
    return ruvo::ruvo_main(st, argc, argv);
}
