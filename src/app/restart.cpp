#include "app/restart.h"

#include <elf.h>
#include <link.h>
#include <sched.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace ruvo {

namespace {

// The first number of an OMP_NUM_THREADS list ("4" or "4,2"); 0 when the
// text does not start with one.
long first_thread_count(const char* text) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    return end == text ? 0 : n;
}

// The interpreter the program's own headers name (PT_INTERP), or null for a
// static program.
const char* program_interpreter() {
    const auto* phdr = reinterpret_cast<const ElfW(Phdr)*>(getauxval(AT_PHDR));
    const auto phnum = static_cast<std::size_t>(getauxval(AT_PHNUM));
    if (phdr == nullptr) return nullptr;
    // The load bias is where the headers are less where they say they are.
    ElfW(Addr) bias = 0;
    for (std::size_t i = 0; i < phnum; ++i)
        if (phdr[i].p_type == PT_PHDR) bias = reinterpret_cast<ElfW(Addr)>(phdr) - phdr[i].p_vaddr;
    for (std::size_t i = 0; i < phnum; ++i)
        if (phdr[i].p_type == PT_INTERP) return reinterpret_cast<const char*>(bias + phdr[i].p_vaddr);
    return nullptr;
}

// Started as "ld-linux.so PROGRAM ...", /proc/self/exe is the loader, and
// executing it with the program's arguments would run the loader on them.
bool exe_is_program() {
    struct stat exe {};
    if (::stat("/proc/self/exe", &exe) != 0) return false;
    const char* interp = program_interpreter();
    struct stat loader {};
    if (interp != nullptr && ::stat(interp, &loader) == 0 && loader.st_dev == exe.st_dev &&
        loader.st_ino == exe.st_ino)
        return false;
    return true;
}

}  // namespace

bool should_restart(int argc, const char* const* argv, const RestartFacts& f) {
    if (!f.openmp || f.wait_policy != nullptr || !f.exe_is_program) return false;
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return false;
    for (const char* info : {"--help", "-h", "--version"})
        if (std::strcmp(argv[1], info) == 0) return false;
    // No thread waits when only one runs.
    const long threads = f.num_threads != nullptr ? first_thread_count(f.num_threads) : f.cpus;
    return threads > 1 || (threads <= 0 && f.cpus > 1);
}

RestartFacts restart_facts() {
    RestartFacts f;
#ifdef _OPENMP
    f.openmp = true;
#endif
    f.wait_policy = std::getenv("OMP_WAIT_POLICY");
    f.num_threads = std::getenv("OMP_NUM_THREADS");
    cpu_set_t set;
    CPU_ZERO(&set);
    f.cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    f.exe_is_program = exe_is_program();
    return f;
}

void restart_with_sleeping_workers(int argc, char** argv) {
    if (!should_restart(argc, argv, restart_facts())) return;
    if (::setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
    ::unsetenv("OMP_WAIT_POLICY");
}

}  // namespace ruvo
