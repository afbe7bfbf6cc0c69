/*
 * Reads binary UCD records from an open file while tracking the position itself, so that a length
 * is compared with the bytes left before anything is read. Small records go through record and
 * read_raw on the stream; bulk data goes through fill in runs, or through read_into with several
 * threads. Both paths must leave pos_ and the stream offset equal, because the next read may take
 * either one. On top of these sit the header, component and node readers, and two functions that
 * fill the State.
 */
#include "input/ucd_binary/ucdbin_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/file_io.h"
#include "model/report.h"

namespace ruvo {

namespace {

// Block size used when the parameter file gives none that is usable.
constexpr int64_t kDefaultBlockItems = 1024000;

}  // namespace

// A negative operand also gives INT64_MAX, so a negative count read from a file becomes a size
// that need() refuses instead of a small or negative one. For example, mul_sat(-1, 4) and
// mul_sat(INT64_MAX, 2) both give INT64_MAX.
int64_t mul_sat(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return std::numeric_limits<int64_t>::max();
    return r;
}

int64_t add_sat(int64_t a, int64_t b) {
    int64_t r;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &r)) return std::numeric_limits<int64_t>::max();
    return r;
}

UcdBinReader::UcdBinReader(State& st, File& file, const std::string& path, int64_t file_size)
    : st_(st), file_(file), path_(path), size_(file_size), big_endian_(st.m_big_endian) {
    // A block size of 0 or below means the default run length.
    const int64_t items = st.Fparam.blocksize > 0 ? st.Fparam.blocksize : kDefaultBlockItems;
    // Items are 4 bytes, so the default of 1024000 items gives runs of 4096000 bytes.
    chunk_bytes_ = items * 4;
}

bool UcdBinReader::need(int64_t n) {
    // Compares with the bytes left rather than testing pos_ + n, which could overflow for a
    // saturated n.
    if (n >= 0 && n <= size_ - pos_) return true;
    log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
    return false;
}

bool UcdBinReader::skip(int64_t n) {
    if (!need(n)) return false;
    if (n == 0) return true;
    if (!file_.seek(pos_ + n, SEEK_SET)) {
        log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
        return false;
    }
    pos_ += n;
    return true;
}

bool UcdBinReader::rewind() {
    if (!file_.seek(0, SEEK_SET)) {
        log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
        return false;
    }
    pos_ = 0;
    return true;
}

bool UcdBinReader::read_raw(void* buf, std::size_t n) {
    if (!need(static_cast<int64_t>(n))) return false;
    if (!file_.read(buf, n)) {
        log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
        return false;
    }
    pos_ += static_cast<int64_t>(n);
    return true;
}

bool UcdBinReader::read_raw_i32(int32_t& v) {
    unsigned char b[4];
    if (!read_raw(b, 4)) return false;
    v = i32(b);
    return true;
}

bool UcdBinReader::not_avs_layout() {
    unsigned char b[4] = {};
    const std::size_t n = size_ < 4 ? static_cast<std::size_t>(size_ < 0 ? 0 : size_) : 4;
    // An empty file is not reported here; the first record read after this fails in need() and
    // logs it.
    if (n == 0) return true;
    if (!read_raw(b, n) || !rewind()) return false;
    if (b[0] != 7) return true;
    // The framed keyword record's length 7 as a host-order item, whole or
    // cut short, is this layout, as the framing test takes it. (An AVS file
    // whose node count is a multiple of 2^24 starts the same way and is read
    // as this layout.)
    unsigned char seven[4];
    // In memory this gives the bytes 7, 0, 0, 0 on either kind of host. A file starting 7, 0, 0, 0
    // therefore passes, while 7, 0, 0, 5 goes on to the message below. A file shorter than 4 bytes
    // is compared only over the bytes it has.
    const int32_t v = big_endian_ ? swap_endian_int(int32_t{7}) : int32_t{7};
    std::memcpy(seven, &v, 4);
    if (std::memcmp(b, seven, n) == 0) return true;
    // The name as a vtk_file line gives it: relative to in_dir.
    std::string name = path_;
    const std::string dir = st_.Fparam.in_dir + "/";
    if (!st_.Fparam.in_dir.empty() && name.compare(0, dir.size(), dir) == 0) name.erase(0, dir.size());
    log_message(st_, 0, "%s is an AVS binary UCD file; read it with vtk_file=%s.\n", path_.c_str(), name.c_str());
    return false;
}

// The buffer grows but never shrinks, so its size may exceed n and only the first n bytes belong
// to the current run.
bool UcdBinReader::fill(std::size_t n) {
    // The read buffer holds one run of at most the block size.
    if (buf_.size() < n && !size_buffer(st_, buf_, n, "read buffer")) return false;
    return read_raw(buf_.data(), n);
}

bool UcdBinReader::read_span(int64_t n) {
    if (!need(n)) return false;
    if (buf_.size() < static_cast<std::size_t>(n) && !size_buffer(st_, buf_, static_cast<std::size_t>(n), "read buffer"))
        return false;
    return read_into(buf_.data(), n);
}

// Threads can share the descriptor because pread takes an explicit offset and leaves the file
// offset alone. With n = 2.5 MiB there are three slices, the last ending at n. Failures are
// counted through the reduction, since a thread cannot return out of the parallel loop. dest must
// hold n bytes.
bool UcdBinReader::read_into(unsigned char* dest, int64_t n) {
    if (!need(n)) return false;
    // Slices of at least 1 MiB, read with pread at their own offsets; the
    // stream is then set past them.
    const int fd = ::fileno(file_.get());
    constexpr int64_t kSlice = int64_t{1} << 20;
    const int64_t slices = (n + kSlice - 1) / kSlice;
    const int64_t at = pos_;
    int64_t failed = 0;
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : failed)
    for (int64_t i = 0; i < slices; ++i) {
        int64_t off = i * kSlice;
        const int64_t end = std::min(n, off + kSlice);
        while (off < end) {
            const ssize_t got = ::pread(fd, dest + off, static_cast<std::size_t>(end - off), at + off);
            // A return of 0 means the file ended early and counts as a failure; an interrupted
            // call is retried. A short read just advances off and the loop asks for the rest.
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                ++failed;
                break;
            }
            off += got;
        }
    }
    if (failed != 0 || !file_.seek(at + n, SEEK_SET)) {
        log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
        return false;
    }
    pos_ = at + n;
    return true;
}

// The check of the full record, markers included, comes first, so a bad count fails before dest is
// touched and 4 * n below cannot overflow. With n = 0 the loop does nothing and just the two
// markers are passed.
bool UcdBinReader::record_i32_items(int32_t* dest, int64_t n) {
    if (!need(record_bytes(mul_sat(n, 4))) || !marker()) return false;
    if (run_parallel() && n > 0) {
        // The whole record straight into place on all threads.
        if (!read_into(reinterpret_cast<unsigned char*>(dest), 4 * n)) return false;
        if (big_endian_) {
#pragma omp parallel for schedule(static)
            for (int64_t k = 0; k < n; ++k) dest[k] = swap_endian_int(dest[k]);
        }
        return marker();
    }
    const int64_t run = chunk_bytes_ / 4;
    // With runs of 1024000 items, n = 2500000 is read as 1024000, 1024000 and 452000 items.
    for (int64_t first = 0; first < n; first += run) {
        const int64_t count = n - first < run ? n - first : run;
        if (!read_raw(dest + first, static_cast<std::size_t>(count) * 4)) return false;
        if (big_endian_)
            for (int64_t k = 0; k < count; ++k) dest[first + k] = swap_endian_int(dest[first + k]);
    }
    return marker();
}

bool UcdBinReader::record(void* buf, std::size_t n) {
    return need(record_bytes(static_cast<int64_t>(n))) && marker() && read_raw(buf, n) && marker();
}

bool UcdBinReader::record_i32(int32_t& v) {
    unsigned char b[4];
    if (!record(b, 4)) return false;
    v = i32(b);
    return true;
}

bool UcdBinReader::record_f32(float& v) {
    unsigned char b[4];
    if (!record(b, 4)) return false;
    v = f32(b);
    return true;
}

// The records must be read in this order, as each starts where the previous one ended. The first
// failure stops the chain and leaves h partly filled. Framed, the header takes 89 + 5 * 8 = 129
// bytes.
bool UcdBinReader::header(UcdHeader& h) {
    return record(h.keyword.data(), h.keyword.size()) && record_f32(h.version) &&
           record(h.title.data(), h.title.size()) && record_i32(h.step_no) && record_f32(h.step_time);
}

// Both forms begin with name, unit and veclen, 16 + 16 + 4 = 36 bytes. Types other than 3 and 4
// add a null flag and a null value, giving 44; for 3 and 4 the constants fill those fields.
bool UcdBinReader::component_header(int32_t datatype, UcdComponentHeader& h) {
    const bool listed = datatype == 3 || datatype == 4;
    unsigned char b[44];
    const std::size_t n = listed ? 36 : 44;
    if (!record(b, n)) return false;
    std::memcpy(h.name.data(), b, 16);
    std::memcpy(h.unit.data(), b + 16, 16);
    h.veclen = i32(b + 32);
    if (listed) {
        h.null_flag = kListedNullFlag;
        h.null_data = kListedNullData;
    } else {
        h.null_flag = i32(b + 36);
        h.null_data = f32(b + 40);
    }
    return true;
}

// For 10 nodes in a framed file, desctype 1 gives 10 * (16 + 8) = 240 bytes, and any other value
// gives 4 * (40 + 8) = 192.
int64_t UcdBinReader::node_section_bytes(int64_t nnodes, int32_t desctype) const {
    if (desctype == 1) return records_bytes(nnodes, 16);
    return records_bytes(4, mul_sat(nnodes, 4));
}

// With desctype 1 each node is a record of id, x, y, z; otherwise one record holds all ids and
// three more hold all x, all y and all z. Coordinates end up interleaved by node either way. Each
// sink call writes just the entries of its own index, which the parallel reads require.
bool UcdBinReader::nodes(int32_t nnodes, int32_t desctype) {
    int32_t* ids = st_.m_ids.data();
    float* coords = st_.m_coords.data();
    if (desctype == 1) {
        return records_parallel(nnodes, 16, [&](const unsigned char* p, int64_t i) {
            ids[i] = i32(p);
            coords[3 * i] = f32(p + 4);
            coords[3 * i + 1] = f32(p + 8);
            coords[3 * i + 2] = f32(p + 12);
        });
    }
    if (!record_items_parallel(nnodes, [&](const unsigned char* p, int64_t k) { ids[k] = i32(p); })) return false;
    for (int axis = 0; axis < 3; ++axis) {
        if (!record_items_parallel(nnodes, [&](const unsigned char* p, int64_t k) { coords[3 * k + axis] = f32(p); }))
            return false;
    }
    return true;
}

void compute_node_bounds(State& st) {
    st.m_min = {0.0f, 0.0f, 0.0f};
    st.m_max = {0.0f, 0.0f, 0.0f};
    if (st.m_nnodes <= 0) return;
    const float* c = st.m_coords.data();
    for (int a = 0; a < 3; ++a) st.m_min[a] = st.m_max[a] = c[a];
    const int64_t n = st.m_nnodes;
    // Bounds of consecutive pieces from -inf / +inf, folded in node order
    // with the same comparisons: the result of one pass over the nodes.
    const int64_t pieces = run_parallel() && n >= 65536 ? std::min<int64_t>(n / 16384, 256) : 1;
    constexpr float kInf = std::numeric_limits<float>::infinity();
    std::vector<std::array<float, 6>> bounds(static_cast<std::size_t>(pieces), {kInf, kInf, kInf, -kInf, -kInf, -kInf});
#pragma omp parallel for schedule(static) if (pieces > 1)
    for (int64_t p = 0; p < pieces; ++p) {
        std::array<float, 6>& b = bounds[static_cast<std::size_t>(p)];
        // Node 0 seeds the result above, so the pieces divide nodes 1 to n - 1. Each piece ends
        // where the next begins: with n = 65536 there are 4 pieces, and the first covers nodes 1
        // to 16383.
        const int64_t end = 1 + (n - 1) * (p + 1) / pieces;
        for (int64_t i = 1 + (n - 1) * p / pieces; i < end; ++i) {
            for (int a = 0; a < 3; ++a) {
                const float v = c[3 * i + a];
                if (v < b[static_cast<std::size_t>(a)]) b[static_cast<std::size_t>(a)] = v;
                if (v > b[static_cast<std::size_t>(a) + 3]) b[static_cast<std::size_t>(a) + 3] = v;
            }
        }
    }
    for (const std::array<float, 6>& b : bounds) {
        for (int a = 0; a < 3; ++a) {
            if (b[static_cast<std::size_t>(a)] < st.m_min[a]) st.m_min[a] = b[static_cast<std::size_t>(a)];
            if (b[static_cast<std::size_t>(a) + 3] > st.m_max[a]) st.m_max[a] = b[static_cast<std::size_t>(a) + 3];
        }
    }
}

// Reads into a local header first, so a failed read leaves the title, step number and step time in
// the state unchanged.
bool read_header_into_state(State& st, UcdBinReader& rd, const char* tag) {
    UcdHeader head;
    if (!rd.header(head)) return false;
    st.m_title = head.title;
    st.m_step_no = head.step_no;
    st.m_step_time = head.step_time;
    log_message(st, 1, "%s keyword           : %s\n", tag, fixed_text(head.keyword).c_str());
    log_message(st, 1, "%s version           : %10.3f\n", tag, static_cast<double>(head.version));
    log_message(st, 1, "%s step_no           : %10d\n", tag, head.step_no);
    log_message(st, 1, "%s step_time         : %10.3f\n", tag, static_cast<double>(head.step_time));
    return true;
}

}  // namespace ruvo
