// The parts the processes dividing the space exchange: byte buffers of one
// process's items for another, and the exchanges that can only fail by
// running out of memory. Private to the conversion phases.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/alloc.h"
#include "core/processes.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo::parts {

using Bytes = ExchangeBytes;
using Parts = std::vector<Bytes>;

template <typename T>
void put(Bytes& out, const T* items, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n * sizeof(T));
    if (n > 0) std::memcpy(out.data() + at, items, n * sizeof(T));
}

template <typename T>
std::size_t item_count(const Bytes& in) {
    return in.size() / sizeof(T);
}

template <typename T>
T item(const Bytes& in, std::size_t i) {
    T v;
    std::memcpy(&v, in.data() + i * sizeof(T), sizeof(T));
    return v;
}

// A vector of n entries, large ones on huge pages mapped on all threads (a
// failure to get the memory ends the process group's exchange, as a failed
// exchange does).
template <typename T>
std::vector<T> entries(std::size_t n, const T& fill = T()) {
    std::vector<T> v;
    if (!assign_entries(v, n, fill)) throw std::bad_alloc();
    return v;
}

// The exchange of one part per process; the parts sent are released first.
inline Parts exchange(State& st, Parts& out) {
    Parts in;
    process_group(st).exchange(out, in);
    Parts().swap(out);
    return in;
}

// Part q of `out` sized to n items of T, to be written by index.
template <typename T>
T* sized_part(Parts& out, std::size_t q, std::size_t n) {
    out[q].resize(n * sizeof(T));
    return reinterpret_cast<T*>(out[q].data());
}

// The same bytes of every process, on every process, in rank order.
inline Parts gather_all(State& st, const Bytes& mine) {
    Parts out(static_cast<std::size_t>(process_group(st).size()), mine);
    return exchange(st, out);
}

// An exchange can only fail by running out of memory, on one process while
// the others wait for it: that process ends them all.
template <typename Body>
int collectively(State& st, const char* what, Body&& body) {
    try {
        body();
        return 0;
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(%s).\n", what);
    } catch (const std::exception& e) {
        log_message(st, 0, "unexpected error: %s.\n", e.what());
    }
    process_group(st).abort(1);
    return 255;
}

}  // namespace ruvo::parts
