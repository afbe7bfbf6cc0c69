// The inspector program: ruvo_inspect [--check] [--json] [--vtk FILE]
// [--step N] INDEX.svi, --help, --version.
#pragma once

#include <cstdio>

namespace ruvo::inspect {

// Exit status 0 (done, the check found nothing), 1 (the check found
// problems), 2 (usage error, unreadable index file, failed export).
int inspect_main(int argc, char** argv, std::FILE* out, std::FILE* err);

}  // namespace ruvo::inspect
