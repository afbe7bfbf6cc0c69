// Checked sequential reading of UCD binary files, shared by the geometry and
// the variables reader. Every read and every skip (record markers included)
// must lie inside the file; the first one that does not logs
// "unexpected end of file : %s\n" and fails. Framed files carry a 4-byte
// marker before and after every record; markers are skipped, never checked.
// 4-byte items are reversed after reading on a big-endian host.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/parallel.h"
#include "model/state.h"

namespace ruvo {

class File;

// Non-negative a*b and a+b, saturating at INT64_MAX, so that byte counts
// built from hostile counts never wrap.
int64_t mul_sat(int64_t a, int64_t b);
int64_t add_sat(int64_t a, int64_t b);

// The fixed header of every UCD binary file (records 1 to 5).
struct UcdHeader {
    std::array<char, 7> keyword{};
    float version = 0.0f;
    std::array<char, 70> title{};
    int32_t step_no = 0;
    float step_time = 0.0f;
};

// One component header of a variable section.
struct UcdComponentHeader {
    Text16 name{};
    Text16 unit{};
    int32_t veclen = 0;
    int32_t null_flag = 0;
    float null_data = 0.0f;
};

// Null flag and null value of every component of data types 3 and 4.
inline constexpr int32_t kListedNullFlag = 1;
inline constexpr float kListedNullData = -1.0e8f;

class UcdBinReader {
public:
    UcdBinReader(State& st, File& file, const std::string& path, int64_t file_size);

    void set_framed(bool framed) { framed_ = framed; }
    bool framed() const { return framed_; }
    int64_t pos() const { return pos_; }
    int64_t size() const { return size_; }
    const std::string& path() const { return path_; }
    // Bytes read per call by the run-wise reads (the block size).
    int64_t chunk_bytes() const { return chunk_bytes_; }

    // Bytes taken by n records of `payload` bytes each, markers included.
    int64_t records_bytes(int64_t n, int64_t payload) const {
        return mul_sat(n, add_sat(payload, framed_ ? 8 : 0));
    }
    int64_t record_bytes(int64_t payload) const { return records_bytes(1, payload); }

    // True when the next n bytes lie inside the file; otherwise logs the end
    // of file message.
    bool need(int64_t n);
    bool skip(int64_t n);
    bool rewind();
    // n bytes at the current position, no framing.
    bool read_raw(void* buf, std::size_t n);
    bool read_raw_i32(int32_t& v);
    // False, with the message that names the vtk_file line reading it, when
    // the file is in AVS's own binary UCD layout: the byte 7 followed by the
    // counts, where this layout starts with its keyword or, framed, with the
    // keyword record's length 7 as a 4-byte item. Reads at most the first 4
    // bytes and goes back to the start.
    bool not_avs_layout();
    bool marker() { return !framed_ || skip(4); }

    // One record holding exactly n bytes, an integer or a real.
    bool record(void* buf, std::size_t n);
    bool record_i32(int32_t& v);
    bool record_f32(float& v);

    // One record of n 4-byte items, read in runs of at most the block size;
    // sink(const unsigned char* items, int64_t first, int64_t count) gets
    // each run and returns false to stop (it has logged why).
    template <class Sink>
    bool record_items(int64_t n, Sink&& sink);

    // One record of n 4-byte integers read straight into dest (which holds
    // n entries), in runs of at most the block size; the same checks as
    // record_items.
    bool record_i32_items(int32_t* dest, int64_t n);
    // n records of `payload` bytes each, several per read call;
    // sink(const unsigned char* payload, int64_t index) gets each record's
    // payload and returns false to stop.
    template <class Sink>
    bool records(int64_t n, int64_t payload, Sink&& sink);

    // The same reads on all threads: the bytes come in pieces of many
    // records, read by several threads at once, and the sink runs on all
    // threads, so it must only fill entries of its own record or item and
    // cannot fail. With one thread these are records and record_items.
    template <class Sink>
    bool records_parallel(int64_t n, int64_t payload, Sink&& sink);
    // sink(const unsigned char* item, int64_t index) for each of n items.
    template <class Sink>
    bool record_items_parallel(int64_t n, Sink&& sink);
    // n 4-byte items at the current position, no framing: part of a record,
    // read as record_items_parallel reads a whole one.
    template <class Sink>
    bool items_parallel(int64_t n, Sink&& sink);

    // 4-byte items of a buffer in host order.
    int32_t i32(const unsigned char* p) const {
        int32_t v;
        std::memcpy(&v, p, 4);
        return big_endian_ ? swap_endian_int(v) : v;
    }
    float f32(const unsigned char* p) const {
        float v;
        std::memcpy(&v, p, 4);
        return big_endian_ ? swap_endian_float(v) : v;
    }

    // Records 1 to 5.
    bool header(UcdHeader& h);
    // One component header record of the data type (1 to 4).
    bool component_header(int32_t datatype, UcdComponentHeader& h);

    // Bytes of the node section (record 8) for a node count and desc_type.
    int64_t node_section_bytes(int64_t nnodes, int32_t desctype) const;
    // Reads the node section into st.m_ids and st.m_coords, which hold
    // nnodes entries; the caller has checked node_section_bytes with need().
    bool nodes(int32_t nnodes, int32_t desctype);

private:
    bool fill(std::size_t n);
    // n bytes at the current position into the read buffer, read by all
    // threads.
    bool read_span(int64_t n);
    // n bytes at the current position into dest, read by all threads.
    bool read_into(unsigned char* dest, int64_t n);
    // Bytes of a piece of the parallel reads.
    static constexpr int64_t kPieceBytes = int64_t{16} << 20;

    State& st_;
    File& file_;
    std::string path_;
    int64_t size_;
    int64_t pos_ = 0;
    bool framed_ = false;
    int8_t big_endian_ = 0;
    int64_t chunk_bytes_;
    std::vector<unsigned char> buf_;
};

template <class Sink>
bool UcdBinReader::record_items(int64_t n, Sink&& sink) {
    if (!need(record_bytes(mul_sat(n, 4))) || !marker()) return false;
    const int64_t run = chunk_bytes_ / 4;
    for (int64_t first = 0; first < n; first += run) {
        const int64_t count = n - first < run ? n - first : run;
        if (!fill(static_cast<std::size_t>(count) * 4)) return false;
        if (!sink(buf_.data(), first, count)) return false;
    }
    return marker();
}

template <class Sink>
bool UcdBinReader::records(int64_t n, int64_t payload, Sink&& sink) {
    if (!need(records_bytes(n, payload))) return false;
    const int64_t lead = framed_ ? 4 : 0;
    const int64_t total = payload + 2 * lead;
    int64_t per_call = total > 0 ? chunk_bytes_ / total : n;
    if (per_call < 1) per_call = 1;
    for (int64_t first = 0; first < n; first += per_call) {
        const int64_t count = n - first < per_call ? n - first : per_call;
        if (!fill(static_cast<std::size_t>(count * total))) return false;
        for (int64_t k = 0; k < count; ++k)
            if (!sink(buf_.data() + k * total + lead, first + k)) return false;
    }
    return true;
}

template <class Sink>
bool UcdBinReader::records_parallel(int64_t n, int64_t payload, Sink&& sink) {
    const int64_t lead = framed_ ? 4 : 0;
    const int64_t total = payload + 2 * lead;
    if (!run_parallel() || total <= 0)
        return records(n, payload, [&](const unsigned char* p, int64_t i) {
            sink(p, i);
            return true;
        });
    if (!need(records_bytes(n, payload))) return false;
    const int64_t per_piece = kPieceBytes / total > 0 ? kPieceBytes / total : 1;
    for (int64_t first = 0; first < n; first += per_piece) {
        const int64_t count = n - first < per_piece ? n - first : per_piece;
        if (!read_span(count * total)) return false;
        const unsigned char* base = buf_.data() + lead;
#pragma omp parallel for schedule(static)
        for (int64_t k = 0; k < count; ++k) sink(base + k * total, first + k);
    }
    return true;
}

template <class Sink>
bool UcdBinReader::record_items_parallel(int64_t n, Sink&& sink) {
    if (!run_parallel())
        return record_items(n, [&](const unsigned char* p, int64_t first, int64_t count) {
            for (int64_t j = 0; j < count; ++j) sink(p + 4 * j, first + j);
            return true;
        });
    if (!need(record_bytes(mul_sat(n, 4))) || !marker()) return false;
    return items_parallel(n, sink) && marker();
}

template <class Sink>
bool UcdBinReader::items_parallel(int64_t n, Sink&& sink) {
    if (!need(mul_sat(n, 4))) return false;
    if (!run_parallel()) {
        const int64_t run = chunk_bytes_ / 4 > 0 ? chunk_bytes_ / 4 : 1;
        for (int64_t first = 0; first < n; first += run) {
            const int64_t count = n - first < run ? n - first : run;
            if (!fill(static_cast<std::size_t>(count) * 4)) return false;
            for (int64_t j = 0; j < count; ++j) sink(buf_.data() + 4 * j, first + j);
        }
        return true;
    }
    const int64_t per_piece = kPieceBytes / 4;
    for (int64_t first = 0; first < n; first += per_piece) {
        const int64_t count = n - first < per_piece ? n - first : per_piece;
        if (!read_span(count * 4)) return false;
        const unsigned char* base = buf_.data();
#pragma omp parallel for schedule(static)
        for (int64_t k = 0; k < count; ++k) sink(base + 4 * k, first + k);
    }
    return true;
}

// Text of a fixed field up to its first zero byte, at most `limit` bytes.
template <std::size_t N>
std::string fixed_text_cut(const std::array<char, N>& field, std::size_t limit) {
    std::size_t n = 0;
    while (n < N && n < limit && field[n] != '\0') ++n;
    return std::string(field.data(), n);
}

// Bounding box of the nodes into m_min and m_max (0 without nodes).
void compute_node_bounds(State& st);

// Reads records 1 to 5 into m_title, m_step_no and m_step_time and logs
// them, each line starting with tag ("||||" for the geometry file, "|||+" for
// step files).
bool read_header_into_state(State& st, UcdBinReader& rd, const char* tag);

}  // namespace ruvo
