// Writes an irregular (curvilinear) FLD field of N^3 cells, (N + 1)^3
// points bent along every axis, with a float scalar per point over STEPS
// steps: the structured counterpart of gen_ucd's block mesh.
//
//   gen_fld DIR N STEPS
//
// DIR receives grid.fld, xyz.bin (the coordinates interleaved, little-endian)
// and values.bin (the steps one after the other, read through the field's DO
// loop).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Appends floats as little-endian bytes.
void put(std::vector<unsigned char>& out, float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<unsigned char>(u >> (8 * b)));
}

bool write_file(const std::string& path, const void* data, std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: gen_fld DIR N STEPS\n");
        return 2;
    }
    const std::string dir = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10) + 1;
    const long steps = std::strtol(argv[3], nullptr, 10);
    if (n < 2 || n > 2000 || steps < 1 || steps > 10000) {
        std::fprintf(stderr, "gen_fld: N must be 1 to 1999 cells per axis, STEPS 1 to 10000\n");
        return 2;
    }
    const long points = n * n * n;
    std::vector<unsigned char> bytes;
    bytes.reserve(static_cast<std::size_t>(12 * points));
    const float h = 1.0f / static_cast<float>(n - 1);
    for (long k = 0; k < n; ++k)
        for (long j = 0; j < n; ++j)
            for (long i = 0; i < n; ++i) {
                const float x = h * static_cast<float>(i), y = h * static_cast<float>(j), z = h * static_cast<float>(k);
                put(bytes, x + 0.05f * y * y);
                put(bytes, y + 0.05f * x * z);
                put(bytes, z - 0.05f * x);
            }
    if (!write_file(dir + "/xyz.bin", bytes.data(), bytes.size())) {
        std::perror("gen_fld: xyz.bin");
        return 1;
    }
    std::FILE* values = std::fopen((dir + "/values.bin").c_str(), "wb");
    if (values == nullptr) {
        std::perror("gen_fld: values.bin");
        return 1;
    }
    bool ok = true;
    for (long t = 1; t <= steps && ok; ++t) {
        bytes.clear();
        for (long p = 0; p < points; ++p) put(bytes, static_cast<float>((p * 7 + t * 3) % 101) * 0.25f);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), values) == bytes.size();
    }
    if (std::fclose(values) != 0 || !ok) {
        std::perror("gen_fld: values.bin");
        return 1;
    }
    std::string fld = "# gen_fld: " + std::to_string(n - 1) + "^3 cells\nndim=3\n";
    for (int a = 1; a <= 3; ++a) fld += "dim" + std::to_string(a) + "=" + std::to_string(n) + "\n";
    fld += "nspace=3\nveclen=1\ndata=float\nfield=irregular\nnstep=" + std::to_string(steps) + "\n";
    for (int a = 0; a < 3; ++a)
        fld += "coord " + std::to_string(a + 1) + " file=xyz.bin filetype=binary skip=" + std::to_string(4 * a) +
               " stride=3\n";
    fld += "DO\nvariable 1 file=values.bin filetype=binary close=0\nEOT\nENDDO\n";
    if (!write_file(dir + "/grid.fld", fld.data(), fld.size())) {
        std::perror("gen_fld: grid.fld");
        return 1;
    }
    return 0;
}
