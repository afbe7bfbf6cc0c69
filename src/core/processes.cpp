#include "core/processes.h"

#include <cstdlib>

namespace ruvo {

void ProcessGroup::abort(int status) { std::_Exit(status); }

#if !defined(RUVO_WITH_MPI)

bool mpi_build() { return false; }

ProcessSession::ProcessSession(int& /*argc*/, char**& /*argv*/) : group_(std::make_unique<ProcessGroup>()) {}

ProcessSession::~ProcessSession() = default;

#endif

}  // namespace ruvo
