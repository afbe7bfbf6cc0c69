// The process group of an MPI run: MPI_COMM_WORLD.
#if defined(RUVO_WITH_MPI)

#include <mpi.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "core/processes.h"

namespace ruvo {

namespace {

// The methods that exchange data do so by calls on MPI_COMM_WORLD that every rank has to enter.
// Both exchange methods learn the part sizes from incoming_sizes, choose a receive address per
// rank, and leave the moving to transfer.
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
        // Ranks without the worst outcome enter INT_MAX, which cannot win the minimum. Outcomes 0,
        // 2, 1, 2 give worst 2, then the minimum of INT_MAX, 1, INT_MAX, 3, so the result is {2,
        // 1}.
        int mine = outcome == worst ? rank_ : INT_MAX;
        int first = 0;
        MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
        return {worst, first};
    }

    std::vector<std::vector<unsigned char>> gather(const std::vector<unsigned char>& mine) override {
        if (mine.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("gathered part too large");
        const int count = static_cast<int>(mine.size());
        // Stays empty on other ranks, where MPI ignores the receive arguments; the loops below
        // then do nothing and the result has no parts.
        std::vector<int> counts(rank_ == 0 ? static_cast<std::size_t>(size_) : 0);
        MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
        std::vector<int> displs(counts.size());
        long long total = 0;
        for (std::size_t r = 0; r < counts.size(); ++r) {
            // Checked before the cast, as displacements are int too; the sum is long long so that
            // it does not wrap first. Counts 3, 0, 5 give displacements 0, 3, 3 and a total of 8.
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

    void exchange(const std::vector<ExchangeBytes>& to_each, std::vector<ExchangeBytes>& from_each) override {
        const std::vector<unsigned long long> incoming = incoming_sizes(to_each);
        from_each.resize(incoming.size());
        std::vector<unsigned char*> at(incoming.size());
        for (std::size_t r = 0; r < incoming.size(); ++r) {
            // Sized before its address is taken, since a growing vector may move its bytes; new
            // bytes stay unset until transfer fills them.
            from_each[r].resize(static_cast<std::size_t>(incoming[r]));
            at[r] = from_each[r].data();
        }
        transfer(to_each, at, incoming);
    }

    void exchange_into(const std::vector<ExchangeBytes>& to_each, unsigned char* dest, std::size_t dest_size) override {
        const std::vector<unsigned long long> incoming = incoming_sizes(to_each);
        unsigned long long total = 0;
        for (const unsigned long long n : incoming) total += n;
        // Every process learns of a mismatch anywhere before any part moves.
        const int mine = total == dest_size ? 0 : 1;
        int any = 0;
        MPI_Allreduce(&mine, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
        if (any != 0) throw std::length_error("exchanged parts do not fill their destination");
        std::vector<unsigned char*> at(incoming.size());
        std::size_t offset = 0;
        for (std::size_t r = 0; r < incoming.size(); ++r) {
            // Parts of 3, 0 and 5 bytes land at dest, dest + 3 and dest + 3; the check above
            // ensures that the last ends at dest + dest_size.
            at[r] = dest + offset;
            offset += static_cast<std::size_t>(incoming[r]);
        }
        transfer(to_each, at, incoming);
    }

    [[noreturn]] void abort(int status) override {
        MPI_Abort(MPI_COMM_WORLD, status);
        // Reached only if MPI_Abort returns; it keeps the noreturn promise and ends the process
        // without running destructors or exit handlers.
        std::_Exit(status);
    }

private:
    static constexpr int kExchangeTag = 7301;

    // The size of the part every rank sends to this one.
    std::vector<unsigned long long> incoming_sizes(const std::vector<ExchangeBytes>& to_each) {
        if (to_each.size() != static_cast<std::size_t>(size_)) throw std::length_error("exchange needs a part per rank");
        std::vector<unsigned long long> sizes(static_cast<std::size_t>(size_)), incoming(sizes.size());
        for (std::size_t r = 0; r < sizes.size(); ++r) sizes[r] = to_each[r].size();
        // Entry r of sizes goes to rank r, and entry r of incoming comes from it, so the receiver
        // knows each length before it posts a receive.
        MPI_Alltoall(sizes.data(), 1, MPI_UNSIGNED_LONG_LONG, incoming.data(), 1, MPI_UNSIGNED_LONG_LONG,
                     MPI_COMM_WORLD);
        return incoming;
    }

    // Sends every part and receives rank r's part at at[r].
    void transfer(const std::vector<ExchangeBytes>& to_each, const std::vector<unsigned char*>& at,
                  const std::vector<unsigned long long>& incoming) {
        // Messages of at most kPiece bytes, so that no count passes the int
        // range of MPI; pieces of one pair are matched by their order.
        constexpr std::size_t kPiece = std::size_t{1} << 30;
        std::vector<MPI_Request> requests;
        for (int r = 0; r < size_; ++r) {
            const auto n = static_cast<std::size_t>(incoming[static_cast<std::size_t>(r)]);
            // A part of 2.5 GiB takes three messages: 1, 1 and 0.5 GiB. The sender cuts at the
            // same offsets, and an empty part needs no message on either side.
            for (std::size_t o = 0; o < n; o += kPiece) {
                requests.emplace_back();
                MPI_Irecv(at[static_cast<std::size_t>(r)] + o, static_cast<int>(std::min(kPiece, n - o)),
                          MPI_UNSIGNED_CHAR, r, kExchangeTag, MPI_COMM_WORLD, &requests.back());
            }
        }
        // Rank 1 of 4 posts its sends in the order 1, 2, 3, 0; its own part travels as a message
        // too.
        for (int step = 0; step < size_; ++step) {
            // Each process starts with the rank after its own, so that not
            // every process sends to rank 0 first.
            const int r = (rank_ + step) % size_;
            const ExchangeBytes& out = to_each[static_cast<std::size_t>(r)];
            for (std::size_t o = 0; o < out.size(); o += kPiece) {
                requests.emplace_back();
                MPI_Isend(out.data() + o, static_cast<int>(std::min(kPiece, out.size() - o)), MPI_UNSIGNED_CHAR, r,
                          kExchangeTag, MPI_COMM_WORLD, &requests.back());
            }
        }
        // Receives and sends are all nonblocking, so their order among ranks cannot deadlock; the
        // buffers on both sides must stay in place until this wait ends.
        MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
    }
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
    // The constructor of MpiGroup already calls MPI, so the group can only be made after the start
    // above succeeded.
    group_ = std::make_unique<MpiGroup>();
}

ProcessSession::~ProcessSession() {
    // The group goes first, as none of its methods may call MPI after MPI_Finalize.
    group_.reset();
    MPI_Finalize();
}

}  // namespace ruvo

#endif
