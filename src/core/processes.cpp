#include "core/processes.h"

#include <signal.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ruvo {

void ProcessGroup::abort(int status) { std::_Exit(status); }

void ProcessGroup::exchange_into(const std::vector<ExchangeBytes>& to_each, unsigned char* dest,
                                 std::size_t dest_size) {
    const std::size_t n = to_each.empty() ? 0 : to_each[0].size();
    if (n != dest_size) throw std::length_error("exchanged parts do not fill their destination");
    if (n > 0) std::memcpy(dest, to_each[0].data(), n);
}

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

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::atomic<bool> g_out_of_memory{false};

// Notes the failure and lets the allocation throw.
void note_out_of_memory() {
    g_out_of_memory = true;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

// MemAvailable of /proc/meminfo in bytes; 0 when it can not be read.
uint64_t available_memory() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    char line[256];
    uint64_t kib = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long long v = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
            kib = v;
            break;
        }
    }
    std::fclose(f);
    return kib * 1024;
}

}  // namespace

void bound_child_memory() {
    std::set_new_handler(note_out_of_memory);
    if (kSanitized) return;
    uint64_t bytes = 0;
    if (const char* v = std::getenv("RUVO_MEMORY_LIMIT_MB"); v != nullptr && *v != '\0') {
        char* end = nullptr;
        const unsigned long long mb = std::strtoull(v, &end, 10);
        if (*end == '\0' && mb > 0 && mb < (uint64_t{1} << 44)) bytes = mb << 20;
    }
    if (bytes == 0) {
        // The margin leaves room for the rest of the machine; what this
        // process has mapped already (the program, its libraries, the
        // parent's data inherited at the fork) counts against the bound too,
        // so a bound below a few hundred MB would fail at once.
        const uint64_t available = available_memory();
        if (available == 0) return;
        const uint64_t margin = std::max<uint64_t>(available / 10, uint64_t{256} << 20);
        if (available <= margin) return;
        bytes = available - margin;
    }
    struct rlimit current {};
    if (::getrlimit(RLIMIT_AS, &current) != 0) return;
    if (current.rlim_cur != RLIM_INFINITY && current.rlim_cur <= bytes) return;
    struct rlimit bound = current;
    bound.rlim_cur = static_cast<rlim_t>(bytes);
    ::setrlimit(RLIMIT_AS, &bound);
}

bool child_ran_out_of_memory() { return g_out_of_memory; }

bool memory_bound_applies() { return !kSanitized; }

}  // namespace ruvo

// Defined by the sanitizer runtimes when one is linked.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace ruvo {

void drop_inherited_death_callback() {
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
}

namespace {

// The shared page of a ReadingNote: `set` is written last when a note is
// set and first when it is cleared, so that the parent never takes a note
// half written (the child may die at any instruction).
struct NotePage {
    std::atomic<int> set;
    char reader[32];
    char path[16384 - 32 - sizeof(std::atomic<int>)];
};

NotePage* g_note_page = nullptr;

}  // namespace

ReadingNote::ReadingNote() {
    void* p = ::mmap(nullptr, sizeof(NotePage), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p != MAP_FAILED) page_ = p;  // fresh anonymous pages are zero: no note
}

ReadingNote::~ReadingNote() {
    if (page_ != nullptr) ::munmap(page_, sizeof(NotePage));
}

void ReadingNote::attach() { g_note_page = static_cast<NotePage*>(page_); }

bool ReadingNote::read(std::string& reader, std::string& path) const {
    const auto* page = static_cast<const NotePage*>(page_);
    if (page == nullptr || page->set.load() == 0) return false;
    reader.assign(page->reader, ::strnlen(page->reader, sizeof page->reader));
    path.assign(page->path, ::strnlen(page->path, sizeof page->path));
    return true;
}

bool reading_note_watched() { return g_note_page != nullptr; }

void note_reading(const char* reader, const std::string& path) {
    NotePage* page = g_note_page;
    if (page == nullptr) return;
    page->set.store(0);
    if (path.empty()) return;
    std::memset(page->reader, 0, sizeof page->reader);
    std::strncpy(page->reader, reader, sizeof page->reader - 1);
    std::memset(page->path, 0, sizeof page->path);
    std::memcpy(page->path, path.data(), std::min(path.size(), sizeof page->path - 1));
    page->set.store(1);
}

#if !defined(RUVO_WITH_MPI)

bool mpi_build() { return false; }

ProcessSession::ProcessSession(int& /*argc*/, char**& /*argv*/) : group_(std::make_unique<ProcessGroup>()) {}

ProcessSession::~ProcessSession() = default;

#endif

}  // namespace ruvo
