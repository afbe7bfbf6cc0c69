#include "core/processes.h"

#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cstdlib>

namespace ruvo {

void ProcessGroup::abort(int status) { std::_Exit(status); }

pid_t fork_bound_child() {
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
#ifdef __linux__
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    // A parent that ended before the request above has left us to another
    // process already, and no death signal will come.
    if (::getppid() != parent) ::kill(::getpid(), SIGKILL);
    return 0;
}

#if !defined(RUVO_WITH_MPI)

bool mpi_build() { return false; }

ProcessSession::ProcessSession(int& /*argc*/, char**& /*argv*/) : group_(std::make_unique<ProcessGroup>()) {}

ProcessSession::~ProcessSession() = default;

#endif

}  // namespace ruvo
