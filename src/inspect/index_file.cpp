/*
 * Loads an .svi file into an IndexFile and derives from its header words the counts and sizes that
 * callers need. read_index_file goes from the path to the header, then the sub-volume table, then
 * the value ranges, and tests each count before it allocates memory by it. The methods of
 * IndexFile compute from the stored fields on every call and do no validation of their own, so
 * they rely on a read that returned true.
 */
#include "inspect/index_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "inspect/le_read.h"

namespace ruvo::inspect {

namespace {

// Nine 32-bit words and two corners of three floats: 9 * 4 + 6 * 4 = 60.
constexpr int64_t kHeaderBytes = 60;
// A node count, an element count and a box of six floats: 4 + 4 + 24 = 32.
constexpr int64_t kBytesPerSubvolume = 32;

// Closes the file on every return path of read_index_file; unique_ptr skips the deleter for a null
// pointer, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Both ends count: 5 to 7 gives 3 steps, while 7 to 5 gives -1 and so 0. The narrowing cast loses
// nothing for a header that read_index_file accepted.
int32_t IndexFile::steps() const {
    const int64_t s = static_cast<int64_t>(end_step) - start_step + 1;
    return s > 0 ? static_cast<int32_t>(s) : 0;
}

// With 8 sub-volumes, 10 steps and 2 kinds: 60 + 256 + 160 = 476 bytes.
int64_t IndexFile::expected_size() const {
    return kHeaderBytes + kBytesPerSubvolume * nvolumes + 8 * (static_cast<int64_t>(steps()) * nkinds);
}

int32_t IndexFile::nodes_per_element() const {
    const int32_t n = ElemNodeTable(kUcdElemNodes).count(element_type);
    return n > 0 ? n : -1;
}

// s must be from 0 to nvolumes - 1, as it is not tested. The product is formed in 64 bits, since
// 300,000,000 elements of 8 nodes already exceed an int32_t. An unknown element type gives 0.
int64_t IndexFile::connections(int32_t s) const {
    const int32_t per = nodes_per_element();
    return per > 0 ? static_cast<int64_t>(elems[static_cast<std::size_t>(s)]) * per : 0;
}

FilterParam IndexFile::names() const {
    FilterParam p;
    p.out_dir = dir;
    p.out_prefix = prefix;
    p.out_num = out_num;
    return p;
}

bool read_index_file(const std::string& path, IndexFile& out, std::string& error) {
    // Clears what an earlier read left behind. After a failure, out keeps the fields filled before
    // the failing test, so only a true result makes it usable.
    out = IndexFile{};
    out.path = path;
    const std::size_t slash = path.rfind('/');
    // Names are built as dir + "/" + name, so "/x.svi" has the directory "".
    out.dir = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // At least five characters means a prefix of one or more, so ".svi" alone is refused; the size
    // test must come first because size() - 4 would wrap for a shorter name.
    if (base.size() < 5 || base.compare(base.size() - 4, 4, ".svi") != 0) {
        error = path + ": not an index file name (<prefix>.svi)";
        return false;
    }
    out.prefix = base.substr(0, base.size() - 4);

    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "can not open " + path + ": " + std::strerror(errno);
        return false;
    }
    // The size of anything but a regular file (a directory, a device) says
    // nothing about what it holds.
    struct stat sb;
    // Asks the open handle and not the path, so type and size belong to the very file that is read
    // below.
    if (::fstat(::fileno(file.get()), &sb) != 0 || !S_ISREG(sb.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    out.file_size = static_cast<int64_t>(sb.st_size);
    if (out.file_size < kHeaderBytes) {
        error = path + ": " + std::to_string(out.file_size) + " bytes, shorter than the 60-byte header";
        return false;
    }
    LeReader in(file.get());
    int32_t head[9];
    // The file is read front to back without seeking, so this order of words, minimum and maximum
    // is the file's own layout.
    in.i32(head, 9);
    out.nnodes = head[0];
    out.nelements = head[1];
    out.element_type = head[2];
    out.layout = head[3];
    out.out_num = head[4];
    out.nkinds = head[5];
    out.start_step = head[6];
    out.end_step = head[7];
    out.nvolumes = head[8];
    in.f32(out.min.data(), 3);
    in.f32(out.max.data(), 3);
    if (!in.ok()) {
        error = path + ": read error";
        return false;
    }
    if (out.nvolumes < 0 || out.nkinds < 0 || out.nnodes < 0 || out.nelements < 0) {
        error = path + ": negative count in the header (nodes " + std::to_string(out.nnodes) + ", elements " +
                std::to_string(out.nelements) + ", kinds " + std::to_string(out.nkinds) + ", sub-volumes " +
                std::to_string(out.nvolumes) + ")";
        return false;
    }
    // The converter refuses a reversed step range and one of 2^31 - 1 steps
    // or more, so the step count is 1 to INT32_MAX.
    const std::string step_range = std::to_string(out.start_step) + " to " + std::to_string(out.end_step);
    // Computed in 64 bits: 0 to INT32_MAX is 2^31 steps, one too many for an int32_t, and must be
    // seen here before steps() narrows it.
    const int64_t steps = static_cast<int64_t>(out.end_step) - out.start_step + 1;
    if (steps < 1) {
        error = path + ": step range " + step_range + ", the first step after the last";
        return false;
    }
    if (steps > INT32_MAX) {
        error = path + ": step range " + step_range + " of " + std::to_string(steps) + " steps, more than " +
                std::to_string(INT32_MAX);
        return false;
    }
    // The sub-volumes are the leaves of a complete octree of depth 0 to 8.
    if (!is_octree_leaf_count(out.nvolumes)) {
        error = path + ": " + std::to_string(out.nvolumes) + " sub-volumes, expected a power of 8 from 1 to " +
                std::to_string(kMaxSubvolumes);
        return false;
    }
    // With at most 2^24 sub-volumes the table ends at byte 536,870,972 or earlier. Comparing that
    // with the file size before the vectors are resized keeps a short file from causing a large
    // allocation.
    const int64_t table = kHeaderBytes + kBytesPerSubvolume * out.nvolumes;
    if (out.file_size < table) {
        error = path + ": " + std::to_string(out.file_size) + " bytes, shorter than the header and the table of " +
                std::to_string(out.nvolumes) + " sub-volumes (" + std::to_string(table) + " bytes)";
        return false;
    }
    // Steps and kinds are below 2^31, so their product fits; the section's
    // bytes must too, for a file that size to exist at all.
    const int64_t wanted = steps * out.nkinds;
    // Divides the limit instead of multiplying wanted, so the test itself cannot overflow.
    if (wanted > (INT64_MAX - table) / 8) {
        error = path + ": " + std::to_string(steps) + " steps x " + std::to_string(out.nkinds) +
                " kinds of value ranges, more than a file can hold";
        return false;
    }
    const auto n = static_cast<std::size_t>(out.nvolumes);
    out.nodes.resize(n);
    out.elems.resize(n);
    out.boxes.resize(n);
    // The table is stored column by column, not as one record per sub-volume: with 8 sub-volumes
    // the node counts start at byte 60, the element counts at 92 and the boxes at 124.
    in.i32(out.nodes.data(), n);
    in.i32(out.elems.data(), n);
    for (auto& b : out.boxes) in.f32(b.data(), 6);
    // A missing or partial range section is read as far as it goes; the
    // ranges are never more than the file holds.
    const int64_t present = (out.file_size - table) / 8;
    // Only whole pairs count: 20 bytes after the table give 2 ranges and the last 4 bytes are
    // ignored. Bytes beyond the wanted ranges stay unread too.
    out.ranges_read = present < wanted ? present : wanted;
    out.ranges.resize(2 * static_cast<std::size_t>(out.ranges_read));
    in.f32(out.ranges.data(), out.ranges.size());
    if (!in.ok()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

// Tries 1, 8, 64 and so on up to 8^8 = 2^24; zero and negative numbers match none of them.
bool is_octree_leaf_count(int64_t n) {
    for (int64_t leaves = 1; leaves <= kMaxSubvolumes; leaves *= 8)
        if (n == leaves) return true;
    return false;
}

const char* element_type_name(int32_t type) {
    switch (type) {
        case 0: return "point";
        case 1: return "line";
        case 2: return "triangle";
        case 3: return "quadrilateral";
        case 4: return "tetrahedron";
        case 5: return "pyramid";
        case 6: return "prism";
        case 7: return "hexahedron";
        case 8: return "quadratic line";
        case 9: return "quadratic triangle";
        case 10: return "quadratic quadrilateral";
        case 11: return "quadratic tetrahedron";
        case 12: return "quadratic pyramid";
        case 13: return "quadratic prism";
        case 14: return "quadratic hexahedron";
        default: return "unknown";
    }
}

// A word outside 0 to 2 is described as unknown here; read_index_file does not refuse it.
const char* layout_name(int32_t layout) {
    switch (layout) {
        case 0: return "files per sub-volume and step, with KVSML documents";
        case 1: return "container files";
        case 2: return "one coordinate, one connectivity and one value file per step";
        default: return "unknown";
    }
}

}  // namespace ruvo::inspect
