// Writes a PLOT3D data set of N^3 cells in BLOCKS blocks stacked along k,
// bent as gen_fld bends its field, with a solution file (five values per
// point) for every one of STEPS steps: the multi-block counterpart of
// gen_fld's field.
//
//   gen_plot3d DIR N STEPS BLOCKS
//
// DIR receives case.cfg, g.xyz (the grid) and q000001.q ... (the steps):
// binary records with 4-byte length markers, little-endian 4-byte reals,
// with block counts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Shifting rather than copying memory fixes the byte order on every host: 0x01020304 goes out as
// 04 03 02 01.
void put_u32(std::vector<unsigned char>& out, uint32_t u) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
}

// The argument type picks between the two put overloads, real or integer, so the long counts below
// are cast to int32_t first; a plain long would be ambiguous. The memcpy takes over the bit
// pattern of the float, with no numeric conversion.
void put(std::vector<unsigned char>& out, float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    put_u32(out, u);
}

void put(std::vector<unsigned char>& out, int32_t i) { put_u32(out, static_cast<uint32_t>(i)); }

// A record: its bytes between two length markers.
class Record {
public:
    // The length is not known yet, so a zero marker holds its place. The place is kept as an index
    // because the vector may reallocate while the record is filled, which would leave a pointer
    // dangling.
    explicit Record(std::vector<unsigned char>& out) : out_(out), at_(out.size()) { put_u32(out_, 0); }
    // Leaving the scope closes the record: the real length replaces the zero marker and is
    // repeated at the end. The leading marker is not counted, so a record holding one integer adds
    // 12 bytes and has length 4. Records must therefore not overlap, and the buffer may be written
    // out only after the last one has gone out of scope.
    ~Record() {
        const auto length = static_cast<uint32_t>(out_.size() - at_ - 4);
        for (int b = 0; b < 4; ++b) out_[at_ + static_cast<std::size_t>(b)] = static_cast<unsigned char>(length >> (8 * b));
        put_u32(out_, length);
    }

private:
    std::vector<unsigned char>& out_;
    std::size_t at_;
};

// The file is closed even after a short write, and a failing close counts as failure because
// buffered bytes may reach the disk only then.
bool write_file(const std::string& path, const void* data, std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

struct Block {
    long k0, nk;  // first point layer and point layers
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: gen_plot3d DIR N STEPS BLOCKS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long cells = std::strtol(argv[2], nullptr, 10);
    const long steps = std::strtol(argv[3], nullptr, 10);
    const long nblocks = std::strtol(argv[4], nullptr, 10);
    // BLOCKS may not exceed N, so that each block gets at least one layer of cells. Text without a
    // leading number parses as 0 and is refused here too.
    if (cells < 1 || cells > 1999 || steps < 1 || steps > 10000 || nblocks < 1 || nblocks > cells) {
        std::fprintf(stderr, "gen_plot3d: N must be 1 to 1999 cells per axis, STEPS 1 to 10000, BLOCKS 1 to N\n");
        return 2;
    }
    const long n = cells + 1;
    std::vector<Block> blocks;
    for (long b = 0; b < nblocks; ++b) {
        // Integer division spreads the cells over the blocks without gaps: 10 cells in 3 blocks
        // give the bounds 0, 3, 6, 10. A block has one more point layer than cell layers, here 4,
        // 4 and 5, so neighbours both hold the layer between them.
        const long c0 = cells * b / nblocks, c1 = cells * (b + 1) / nblocks;
        blocks.push_back({c0, c1 - c0 + 1});
    }
    // Grid and step files begin with the same two records, the block count and the dimensions of
    // each block. The inner braces end the first record before the second starts.
    const auto head = [&](std::vector<unsigned char>& out) {
        {
            Record r(out);
            put(out, static_cast<int32_t>(nblocks));
        }
        Record r(out);
        for (const Block& b : blocks) {
            put(out, static_cast<int32_t>(n));
            put(out, static_cast<int32_t>(n));
            put(out, static_cast<int32_t>(b.nk));
        }
    };

    std::vector<unsigned char> bytes;
    head(bytes);
    const float h = 1.0f / static_cast<float>(n - 1);
    for (const Block& b : blocks) {
        Record r(bytes);
        // Within a block all x come first, then all y, then all z, unlike the interleaved
        // coordinates of gen_fld. Since k counts layers of the whole mesh, a layer shared by two
        // blocks gets identical coordinates in both.
        for (int axis = 0; axis < 3; ++axis)
            for (long k = b.k0; k < b.k0 + b.nk; ++k)
                for (long j = 0; j < n; ++j)
                    for (long i = 0; i < n; ++i) {
                        const float x = h * static_cast<float>(i), y = h * static_cast<float>(j),
                                    z = h * static_cast<float>(k);
                        put(bytes, axis == 0 ? x + 0.05f * y * y : axis == 1 ? y + 0.05f * x * z : z - 0.05f * x);
                    }
    }
    if (!write_file(dir + "/g.xyz", bytes.data(), bytes.size())) {
        std::perror("gen_plot3d: g.xyz");
        return 1;
    }
    for (long t = 1; t <= steps; ++t) {
        bytes.clear();
        head(bytes);
        for (const Block& b : blocks) {
            {
                // A record of its own, closed before the point values begin; only its last value
                // changes from step to step.
                Record r(bytes);
                for (float v : {0.5f, 2.0f, 1e6f, static_cast<float>(t)}) put(bytes, v);
            }
            Record r(bytes);
            // Index of the block's first point in the whole mesh, for example 11 * 11 * 3 = 363
            // for k0 = 3 and N = 10. Counting from it gives a shared layer the same values in both
            // blocks.
            const long points = n * n * b.nk, first = n * n * b.k0;
            for (int q = 0; q < 5; ++q)
                for (long p = 0; p < points; ++p)
                    put(bytes, static_cast<float>(((first + p) * 7 + t * 3 + q * 11) % 101) * 0.25f);
        }
        char name[32];
        // The leading slash joins the name to DIR, and the number is padded to six digits: step 1
        // becomes /q000001.q.
        std::snprintf(name, sizeof name, "/q%06ld.q", t);
        if (!write_file(dir + name, bytes.data(), bytes.size())) {
            std::perror("gen_plot3d: step file");
            return 1;
        }
    }
    // The prefixes and suffixes repeat the file names used above, so the two must change together.
    const std::string cfg =
        "coordinate_file_prefix=g\ncoordinate_file_suffix=xyz\ncoordinate_read_mode=binary\n"
        "coordinate_mode_precision=float\ncoordinate_field_type=irregular\n"
        "solution_file_prefix=q\nsolution_file_suffix=q\nsolution_read_mode=binary\nsolution_mode_precision=float\n";
    if (!write_file(dir + "/case.cfg", cfg.data(), cfg.size())) {
        std::perror("gen_plot3d: case.cfg");
        return 1;
    }
    return 0;
}
