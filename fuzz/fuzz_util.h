// Shared pieces of the fuzz targets: one scratch directory per process for the
// input files and the log and error files, invariant checks that abort (so
// that libFuzzer keeps the input that broke them), and the measures the
// targets compare against the input size.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/check_mesh.h"
#include "model/state.h"

// Aborts with the failed condition; libFuzzer reports it as a crash.
#define RUVO_FUZZ_CHECK(cond) ((cond) ? (void)0 : ::ruvo::fuzz::check_failed(#cond, __FILE__, __LINE__))

namespace ruvo::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant violated: %s (%s:%d)\n", what, file, line);
    std::fflush(stderr);
    std::abort();
}

// The scratch directory: created on first use, FILTER_LOGFILE and
// FILTER_ERRFILE pointed into it, removed with its content at exit.
class Scratch {
public:
    static Scratch& get() {
        static Scratch s;
        return s;
    }

    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string err_path() const { return dir_ + "/run.err.0000"; }
    std::string log_path() const { return dir_ + "/run.log.0000"; }

    void write(const std::string& name, const uint8_t* data, std::size_t size) const {
        std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        RUVO_FUZZ_CHECK(out.good());
    }

    std::string err_text() const {
        std::ifstream in(err_path(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Removes the log and error files of the last run, so that every run
    // starts with none and the files do not grow over a long campaign.
    void reset_logs() const {
        ::unlink(err_path().c_str());
        ::unlink(log_path().c_str());
    }

private:
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/ruvo_fuzz_XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) == nullptr) check_failed("mkdtemp", __FILE__, __LINE__);
        dir_ = buf.data();
        ::setenv("FILTER_LOGFILE", (dir_ + "/run.log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir_ + "/run.err").c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string dir_;
};

// Status contract of the readers: 0 with an empty error file, or 255 with at
// least one record in it.
inline void check_status(int rc, const Scratch& scratch) {
    RUVO_FUZZ_CHECK(rc == 0 || rc == 255);
    const std::string err = scratch.err_text();
    if (rc == 0) {
        if (!err.empty()) std::fprintf(stderr, "error file after success:\n%s", err.c_str());
        RUVO_FUZZ_CHECK(err.empty());
    } else {
        RUVO_FUZZ_CHECK(!err.empty());
    }
}

template <typename T>
std::size_t bytes_of(const std::vector<T>& v) {
    return v.capacity() * sizeof(T);
}

// Bytes held by the mesh and per-step arrays of the state.
inline std::size_t mesh_bytes(const State& st) {
    return bytes_of(st.m_coords) + bytes_of(st.m_ids) + bytes_of(st.m_elemtypes) + bytes_of(st.m_elementids) +
           bytes_of(st.m_materials) + bytes_of(st.m_connections) + bytes_of(st.m_name) + bytes_of(st.m_unit) +
           bytes_of(st.m_veclen) + bytes_of(st.m_nullflag) + bytes_of(st.m_nulldata) + bytes_of(st.m_values) +
           bytes_of(st.m_value_min) + bytes_of(st.m_value_max) + bytes_of(st.mt_nullflag) +
           bytes_of(st.mt_nulldata) + bytes_of(st.m_elem_in_node) + bytes_of(st.m_elem_in_node_addr) +
           bytes_of(st.m_nelem_in_node);
}

// What a reader may keep for an input of `size` bytes: a small multiple of
// the size plus a fixed allowance.
inline std::size_t allowed_bytes(std::size_t size) { return 16 * size + (std::size_t{1} << 16); }

// The invariants every reader leaves behind (check_mesh); prints the broken
// one before aborting.
inline void check_consistent_mesh(const State& st, const char* file, int line) {
    const std::string broken = check_mesh(st);
    if (broken.empty()) return;
    std::fprintf(stderr, "inconsistent mesh: %s\n", broken.c_str());
    check_failed("check_mesh(st).empty()", file, line);
}
#define RUVO_FUZZ_CHECK_MESH(st) ::ruvo::fuzz::check_consistent_mesh((st), __FILE__, __LINE__)

// Every connectivity entry names a node: 1..m_nnodes.
inline bool connections_in_range(const State& st) {
    for (int32_t c : st.m_connections)
        if (c < 1 || c > st.m_nnodes) return false;
    return true;
}

}  // namespace ruvo::fuzz
