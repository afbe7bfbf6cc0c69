// The nodes a process holds of a mesh numbered beyond it: a set of node
// numbers (0-based), ascending, as a bit per node of the span they lie in,
// with the count of set bits before every word, so that a node's local
// number is a lookup.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "core/parallel.h"

namespace ruvo {

class NodeSet {
public:
    NodeSet() = default;

    // The nodes of a connectivity of 1-based node numbers.
    explicit NodeSet(const std::vector<int32_t>& connections) {
        if (connections.empty()) return;
        const auto [lo, hi] = std::minmax_element(connections.begin(), connections.end());
        const int32_t* conn = connections.data();
        build(int64_t{*lo} - 1, int64_t{*hi} - 1, static_cast<int64_t>(connections.size()),
              [conn](int64_t i, auto mark) { mark(int64_t{conn[i]} - 1); });
    }

    // The nodes in [lo, hi] that visit(i, mark) marks, by calling mark(m) for
    // node m, for the items i of [0, items).
    template <typename Visit>
    NodeSet(int64_t lo, int64_t hi, int64_t items, Visit visit) {
        if (items > 0 && hi >= lo) build(lo, hi, items, visit);
    }

    int64_t count() const { return count_; }
    // The local number (0-based) of node m (0-based), which the set holds.
    int64_t local(int64_t m) const {
        const int64_t b = m - base_;
        const uint64_t below = words_[static_cast<std::size_t>(b / 64)] & ((uint64_t{1} << (b % 64)) - 1);
        return before_[static_cast<std::size_t>(b / 64)] + std::popcount(below);
    }
    // Every node (0-based) in ascending order, on all threads.
    std::vector<int32_t> list() const {
        std::vector<int32_t> out(static_cast<std::size_t>(count_));
        const auto words = static_cast<int64_t>(words_.size());
#pragma omp parallel for schedule(static)
        for (int64_t w = 0; w < words; ++w) {
            uint64_t bits = words_[static_cast<std::size_t>(w)];
            std::size_t at = before_[static_cast<std::size_t>(w)];
            while (bits != 0) {
                const int b = std::countr_zero(bits);
                out[at++] = static_cast<int32_t>(base_ + w * 64 + b);
                bits &= bits - 1;
            }
        }
        return out;
    }

private:
    template <typename Visit>
    void build(int64_t lo, int64_t hi, int64_t items, Visit visit) {
        base_ = lo;
        words_.assign(static_cast<std::size_t>((hi - lo + 1 + 63) / 64), 0);
        uint64_t* words = words_.data();
        const int64_t base = base_;
        // Threads set their bits with an atomic or; one thread needs none.
        if (!run_parallel()) {
            for (int64_t i = 0; i < items; ++i)
                visit(i, [&](int64_t m) { words[(m - base) / 64] |= uint64_t{1} << ((m - base) % 64); });
        } else {
#pragma omp parallel for schedule(static)
            for (int64_t i = 0; i < items; ++i)
                visit(i, [&](int64_t m) {
                    __atomic_fetch_or(words + (m - base) / 64, uint64_t{1} << ((m - base) % 64), __ATOMIC_RELAXED);
                });
        }
        before_.resize(words_.size());
        int64_t count = 0;
        for (std::size_t w = 0; w < words_.size(); ++w) {
            before_[w] = static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
            count += std::popcount(words_[w]);
        }
        count_ = count;
    }

    int64_t base_ = 0;
    int64_t count_ = 0;
    std::vector<uint64_t> words_;
    // Counts of a process's own nodes, which fit 32 bits (checked by the
    // caller).
    std::vector<uint32_t> before_;
};

}  // namespace ruvo
