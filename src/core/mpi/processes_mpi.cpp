// The process group of an MPI run: MPI_COMM_WORLD.
#if defined(RUVO_WITH_MPI)

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/processes.h"

namespace ruvo {

namespace {

// Collectives over MPI_COMM_WORLD with rank 0 as the root of gather and broadcast. Size and rank
// are read once, so the object can only be made after MPI has been initialized.
class MpiGroup final : public ProcessGroup {
public:
    MpiGroup() {
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
    }
    int size() const override { return size_; }
    int rank() const override { return rank_; }

    Agreement agree(int outcome) override {
        // The worst outcome first, then the lowest rank that had it.
        int worst = 0;
        MPI_Allreduce(&outcome, &worst, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        // Only processes that had the worst outcome offer their rank; the others offer INT_MAX,
        // which loses the minimum. With outcomes 0, 2, 1, 2 the worst is 2, ranks 1 and 3 offer
        // themselves, and all receive {2, 1}.
        int mine = outcome == worst ? rank_ : INT_MAX;
        int first = 0;
        MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        return {worst, first};
    }

    std::vector<std::vector<unsigned char>> gather(const std::vector<unsigned char>& mine) override {
        if (mine.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("gathered part too large");
        const int count = static_cast<int>(mine.size());
        // Counts matter only at the root. Elsewhere the vector stays empty, so both loops below do
        // nothing and the result is empty.
        std::vector<int> counts(rank_ == 0 ? static_cast<std::size_t>(size_) : 0);
        MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        std::vector<int> displs(counts.size());
        long long total = 0;
        for (std::size_t r = 0; r < counts.size(); ++r) {
            // MPI takes displacements as int, so the sum is checked before each narrowing. Counts
            // 3, 0, 5 give displacements 0, 3, 3 and a total of 8; an empty part still keeps its
            // place in rank order.
            if (total > INT_MAX) throw std::length_error("gathered parts too large");
            displs[r] = static_cast<int>(total);
            total += counts[r];
        }
        if (total > INT_MAX) throw std::length_error("gathered parts too large");
        std::vector<unsigned char> all(static_cast<std::size_t>(total));
        MPI_Gatherv(mine.data(), count, MPI_UNSIGNED_CHAR, all.data(), counts.data(), displs.data(), MPI_UNSIGNED_CHAR,
                    0, MPI_COMM_WORLD);
        std::vector<std::vector<unsigned char>> parts;
        for (std::size_t r = 0; r < counts.size(); ++r)
            parts.emplace_back(all.begin() + displs[r], all.begin() + displs[r] + counts[r]);
        return parts;
    }

    void broadcast(int64_t* values, std::size_t count) override {
        if (count > static_cast<std::size_t>(INT_MAX)) throw std::length_error("broadcast too large");
        MPI_Bcast(values, static_cast<int>(count), MPI_INT64_T, 0, MPI_COMM_WORLD);
    }

    [[noreturn]] void abort(int status) override {
        MPI_Abort(MPI_COMM_WORLD, status);
        // Keeps the noreturn promise should MPI_Abort come back.
        std::_Exit(status);
    }

private:
    int size_ = 1;
    int rank_ = 0;
};

}  // namespace

bool mpi_build() { return true; }

ProcessSession::ProcessSession(int& argc, char**& argv) {
    int provided = 0;
    // Only the main thread calls MPI; the worker threads never do.
    if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
        std::fputs("ruvo_filter: MPI could not be started.\n", stderr);
        std::exit(255);
    }
    group_ = std::make_unique<MpiGroup>();
}

ProcessSession::~ProcessSession() {
    // The group goes first, while MPI is still running, since no communication may follow
    // MPI_Finalize.
    group_.reset();
    MPI_Finalize();
}

}  // namespace ruvo

#endif
