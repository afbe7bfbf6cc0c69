// The processes of one conversion. A plain build is one process; a build
// with MPI runs as many processes as mpirun starts, each with its rank.
// Every call that talks to the other processes is collective: all processes
// make the same calls in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "core/alloc.h"

namespace ruvo {

// Bytes that are not zeroed when a vector of them grows: buffers that are
// written over whole (the parts the processes exchange) need no clearing.
// Large ones are advised to use huge pages and mapped on all threads, as the
// large arrays of the mesh are.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        T* p = std::allocator<T>::allocate(n);
        if (n * sizeof(T) >= kHugeArrayBytes) {
            advise_huge_pages(p, n * sizeof(T));
            populate_pages(p, n * sizeof(T));
        }
        return p;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0)
            ::new (static_cast<void*>(p)) U;
        else
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using ExchangeBytes = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

// What the processes agreed on at a common point: the worst outcome of any
// process (0 all went on, 1 a failure that ends the current conversion, 2 a
// failure that ends the run), and the lowest rank that had it.
struct Agreement {
    int outcome = 0;
    int rank = 0;
};

class ProcessGroup {
public:
    virtual ~ProcessGroup() = default;
    virtual int size() const { return 1; }
    virtual int rank() const { return 0; }
    // Every process gives its outcome and receives the worst.
    virtual Agreement agree(int outcome) { return {outcome, rank()}; }
    // The bytes of every process, on rank 0 one part per rank in rank order;
    // other ranks receive nothing.
    virtual std::vector<std::vector<unsigned char>> gather(const std::vector<unsigned char>& mine) { return {mine}; }
    // Rank 0's values overwrite those of every other process.
    virtual void broadcast(int64_t* /*values*/, std::size_t /*count*/) {}
    // Every process gives one part per rank (size() of them, in rank order)
    // and receives into from_each the part every rank gave it, in rank order
    // (the parts keep their memory from one exchange to the next).
    virtual void exchange(const std::vector<ExchangeBytes>& to_each, std::vector<ExchangeBytes>& from_each) {
        from_each.resize(1);
        if (to_each.empty())
            from_each[0].clear();
        else
            from_each[0].assign(to_each[0].begin(), to_each[0].end());
    }
    // The same exchange, the parts received laid end to end in rank order
    // into dest, which holds exactly their total (std::length_error
    // otherwise, before anything is received).
    virtual void exchange_into(const std::vector<ExchangeBytes>& to_each, unsigned char* dest, std::size_t dest_size);
    // Ends every process at once, with the status given.
    [[noreturn]] virtual void abort(int status);
};

// fork() for a helper process that must not outlive this one: the child is
// killed (SIGKILL) when the forking thread ends, and kills itself when this
// process ended before the child could ask for that. Returns what fork
// returns.
pid_t fork_bound_child();

// Bounds the address space of this (helper) process, so that an input that
// asks for more memory than the machine has fails with an allocation error
// instead of taking the machine down: by RUVO_MEMORY_LIMIT_MB when it is set
// to a positive number, else by the memory the machine has available less a
// margin. Sanitizer builds are not bounded (their runtimes reserve address
// ranges far beyond any memory). An allocation that fails from then on is
// noted for child_ran_out_of_memory.
void bound_child_memory();

// False in sanitizer builds, where bound_child_memory sets no bound.
bool memory_bound_applies();

// True once an allocation failed after bound_child_memory.
bool child_ran_out_of_memory();

// The exit status of a helper process that ran out of memory.
constexpr int kOutOfMemoryStatus = 4;

// In a helper process whose crash is expected and reported by its parent:
// drops the death callback a sanitizer runtime may carry over from the
// parent (a fuzzer's would record the parent's current input as a crash).
// Nothing in a build without a sanitizer.
void drop_inherited_death_callback();

// What an isolated child is reading: a child that hands outside data to a
// library's reader notes the file first, so that its parent can name it when
// the child then ends by a signal or by an exit status it did not choose (a
// sanitizer's). The note lives in memory shared with the parent.
class ReadingNote {
public:
    // In the parent, before the fork: the shared page.
    ReadingNote();
    ~ReadingNote();
    ReadingNote(const ReadingNote&) = delete;
    ReadingNote& operator=(const ReadingNote&) = delete;
    // In the child, right after the fork: its notes go to this page.
    void attach();
    // In the parent, after the child ended: the reader's name and the file of
    // the last note the child left set; false when none is set.
    bool read(std::string& reader, std::string& path) const;

private:
    void* page_ = nullptr;
};

// True in a child whose parent keeps a ReadingNote.
bool reading_note_watched();

// Sets (`path` non-empty) or clears the note of this child; nothing when no
// parent watches.
void note_reading(const char* reader, const std::string& path);

// True in a build with MPI.
bool mpi_build();

// The process group of the program, made from its arguments: under mpirun
// the MPI world (MPI is started here and ended with the session), otherwise
// a group of one.
class ProcessSession {
public:
    ProcessSession(int& argc, char**& argv);
    ~ProcessSession();
    ProcessSession(const ProcessSession&) = delete;
    ProcessSession& operator=(const ProcessSession&) = delete;
    ProcessGroup& group() { return *group_; }

private:
    std::unique_ptr<ProcessGroup> group_;
};

}  // namespace ruvo
