// Whether the program starts itself over to make idle OpenMP workers sleep
// (OMP_WAIT_POLICY=passive), and the restart itself.
#pragma once

namespace ruvo {

// What the decision looks at, gathered by restart_facts().
struct RestartFacts {
    bool openmp = false;              // the build runs OpenMP threads
    const char* wait_policy = nullptr;  // OMP_WAIT_POLICY, null when unset
    const char* num_threads = nullptr;  // OMP_NUM_THREADS, null when unset
    int cpus = 1;                     // processors this process may run on
    bool exe_is_program = false;      // /proc/self/exe is this program, not the dynamic loader
};

// True when a restart pays and works: a conversion (one argument that is
// not an information option) that will run more than one thread, with no
// wait policy of the user's, where /proc/self/exe starts this program.
bool should_restart(int argc, const char* const* argv, const RestartFacts& facts);

// The facts of this process.
RestartFacts restart_facts();

// Starts the program over with OMP_WAIT_POLICY=passive when should_restart
// says so; returns only when it does not restart (or the restart failed).
void restart_with_sleeping_workers(int argc, char** argv);

}  // namespace ruvo
