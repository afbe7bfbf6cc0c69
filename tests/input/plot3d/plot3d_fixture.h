// Builders of PLOT3D files for the tests: records with or without 4-byte
// length markers, 4- or 8-byte reals, either byte order, and text.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "test_util.h"

namespace ruvo::test {

// The tests fill this with braces by position, so reordering the fields would silently change the
// encodings they write.
struct Encoding {
    bool markers = true;
    bool big_endian = false;
    bool doubles = true;
};

// A binary PLOT3D file as a series of records.
class RecordFile {
public:
    explicit RecordFile(Encoding e) : e_(e) {}

    // Writes a zero as the leading marker and remembers its position, because the length is not
    // known until end(). Records cannot nest, since a single position is kept.
    RecordFile& begin() {
        open_ = bytes_.size();
        if (e_.markers) put4(0);
        return *this;
    }
    // Needs a matching begin(). The length leaves out both markers: after six integers there are
    // 28 bytes from open_, 4 of them the marker, so 24 is written at both ends. Without markers
    // nothing is added.
    RecordFile& end() {
        const auto length = static_cast<int32_t>(bytes_.size() - open_ - (e_.markers ? 4 : 0));
        if (e_.markers) {
            unsigned char b[4];
            encode(b, &length, 4);
            std::memcpy(&bytes_[open_], b, 4);
            // Appended after the length was computed, so the trailing marker is not counted.
            put4(length);
        }
        return *this;
    }
    RecordFile& i32(int32_t v) { return put4(v); }
    RecordFile& ints(const std::vector<int32_t>& v) {
        for (int32_t x : v) put4(x);
        return *this;
    }
    RecordFile& real(double v) {
        if (e_.doubles) {
            unsigned char b[8];
            encode(b, &v, 8);
            bytes_.insert(bytes_.end(), b, b + 8);
        } else {
            // Narrowed before encoding, so the four bytes are those of a float and not half of a
            // double.
            const float f = static_cast<float>(v);
            unsigned char b[4];
            encode(b, &f, 4);
            bytes_.insert(bytes_.end(), b, b + 4);
        }
        return *this;
    }
    RecordFile& reals(const std::vector<double>& v) {
        for (double x : v) real(x);
        return *this;
    }
    // A record of the given values.
    RecordFile& record_ints(const std::vector<int32_t>& v) { return begin().ints(v).end(); }
    RecordFile& record_reals(const std::vector<double>& v) { return begin().reals(v).end(); }

    const std::vector<unsigned char>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    // Writes the bytes as they stand. A record without end() keeps a zero leading marker and has
    // no trailing one, which the cut-short cases use.
    void save(const std::string& path) const { write_bytes(path, bytes_); }

private:
    // Starts from the host's bytes and reverses them for big-endian output, so the flag matches
    // the file on a little-endian host. There 24 becomes 18 00 00 00, reversed 00 00 00 18.
    void encode(unsigned char* out, const void* v, std::size_t n) const {
        std::memcpy(out, v, n);
        if (e_.big_endian)
            for (std::size_t k = 0; k < n / 2; ++k) std::swap(out[k], out[n - 1 - k]);
    }
    RecordFile& put4(int32_t v) {
        unsigned char b[4];
        encode(b, &v, 4);
        bytes_.insert(bytes_.end(), b, b + 4);
        return *this;
    }

    Encoding e_;
    std::vector<unsigned char> bytes_;
    std::size_t open_ = 0;
};

// One block: point counts and per point its values (coordinates or
// quantities), array by array.
struct BlockData {
    int32_t I, J, K;
    // Indexed by array first, then by point; the writers below store the values in this order.
    std::vector<std::vector<double>> arrays;
    // Starting with a 64-bit factor keeps the whole product in 64 bits.
    int64_t points() const { return int64_t{I} * J * K; }
};

// A grid block of I x J x K points at x = i + offset, y = 2 j, z = 3 k.
inline BlockData grid_block(int32_t I, int32_t J, int32_t K, double offset = 0) {
    // The three empty arrays must exist before the loops append to them.
    BlockData b{I, J, K, {{}, {}, {}}};
    // `i` runs fastest, then `j`, then `k`. For 2 x 2 x 2 points x is 0 1 0 1 0 1 0 1 and y is 0 0
    // 2 2 0 0 2 2.
    for (int32_t k = 0; k < K; ++k)
        for (int32_t j = 0; j < J; ++j)
            for (int32_t i = 0; i < I; ++i) {
                b.arrays[0].push_back(i + offset);
                b.arrays[1].push_back(2.0 * j);
                b.arrays[2].push_back(3.0 * k);
            }
    return b;
}

// `n` arrays over the points of a block: value a of point p is base + 100 a + p.
inline BlockData value_block(const BlockData& g, int32_t n, double base) {
    BlockData b{g.I, g.J, g.K, {}};
    for (int32_t a = 0; a < n; ++a) {
        b.arrays.emplace_back();
        for (int64_t p = 0; p < g.points(); ++p) b.arrays.back().push_back(base + 100.0 * a + static_cast<double>(p));
    }
    return b;
}

inline RecordFile grid_file(Encoding e, const std::vector<BlockData>& blocks, bool block_count = true,
                            bool iblanks = false) {
    RecordFile f(e);
    if (block_count) f.record_ints({static_cast<int32_t>(blocks.size())});
    f.begin();
    // The dimensions of all blocks share one record, whereas the coordinates get a record per
    // block.
    for (const BlockData& b : blocks) f.ints({b.I, b.J, b.K});
    f.end();
    for (const BlockData& b : blocks) {
        f.begin();
        for (const auto& a : b.arrays) f.reals(a);
        // The iblank values are 4-byte integers even in a file of doubles and belong to the
        // coordinate record, adding 32 bytes to its length for 8 points.
        if (iblanks)
            for (int64_t p = 0; p < b.points(); ++p) f.i32(1);
        f.end();
    }
    return f;
}

inline RecordFile solution_file(Encoding e, const std::vector<BlockData>& blocks, bool block_count = true) {
    RecordFile f(e);
    if (block_count) f.record_ints({static_cast<int32_t>(blocks.size())});
    f.begin();
    for (const BlockData& b : blocks) f.ints({b.I, b.J, b.K});
    f.end();
    for (const BlockData& b : blocks) {
        // Four reals in a record of their own precede the values, so the offset of a solution
        // block points here.
        f.record_reals({0.5, 2.0, 1e6, 0.25});
        f.begin();
        for (const auto& a : b.arrays) f.reals(a);
        f.end();
    }
    return f;
}

inline RecordFile function_file(Encoding e, const std::vector<BlockData>& blocks, bool block_count = true) {
    RecordFile f(e);
    if (block_count) f.record_ints({static_cast<int32_t>(blocks.size())});
    f.begin();
    // The variable count is written per block, so blocks with different numbers of arrays can
    // share a file.
    for (const BlockData& b : blocks) f.ints({b.I, b.J, b.K, static_cast<int32_t>(b.arrays.size())});
    f.end();
    for (const BlockData& b : blocks) {
        f.begin();
        for (const auto& a : b.arrays) f.reals(a);
        f.end();
    }
    return f;
}

// The configuration lines of a kind for an encoding.
inline std::string config_lines(const std::string& kind, const std::string& prefix, const std::string& suffix,
                                Encoding e, bool block_count = true) {
    // Each line ends with a newline, so results can be joined with further lines. The conditions
    // below add a line where the encoding departs from a default; the others need none.
    std::string s = kind + "_file_prefix=" + prefix + "\n" + kind + "_file_suffix=" + suffix + "\n" + kind +
                    "_read_mode=binary\n";
    if (!e.markers) s += kind + "_mode_usebytecount=0\n";
    if (e.big_endian) s += kind + "_mode_endian=big\n";
    if (!e.doubles) s += kind + "_mode_precision=float\n";
    if (!block_count) s += kind + "_mode_useblockcount=0\n";
    return s;
}

}  // namespace ruvo::test
