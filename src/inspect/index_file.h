// The index file of a converted data set, read back: header words, bounding
// box, per sub-volume counts and boxes, and the value ranges of every step
// and kind. Everything else in an output set is located and sized from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/state.h"

namespace ruvo::inspect {

struct IndexFile {
    std::string path;
    // Output directory and prefix the file names of the set are built from.
    std::string dir;
    std::string prefix;
    int64_t file_size = 0;

    int32_t nnodes = 0;
    int32_t nelements = 0;
    int32_t element_type = 0;
    int32_t layout = 0;
    int32_t out_num = 0;
    int32_t nkinds = 0;
    int32_t start_step = 0;
    int32_t end_step = 0;
    int32_t nvolumes = 0;
    std::array<float, 3> min{}, max{};
    std::vector<int32_t> nodes;  // per sub-volume
    std::vector<int32_t> elems;  // per sub-volume
    // Per sub-volume: minimum x, y, z, then maximum x, y, z.
    std::vector<std::array<float, 6>> boxes;
    // Per step position and kind: minimum, maximum (2 floats). Holds only the
    // ranges present in the file (ranges_read entries).
    std::vector<float> ranges;
    int64_t ranges_read = 0;

    // Steps the header's step range covers (0 when it is empty).
    int32_t steps() const;
    // Bytes the header's counts imply: 60 + 32 N + 8 S K.
    int64_t expected_size() const;
    // Value ranges the header's counts imply: S K.
    int64_t range_count() const { return static_cast<int64_t>(steps()) * nkinds; }
    bool ranges_complete() const { return ranges_read == range_count(); }
    float range_min(int32_t p, int32_t q) const { return ranges[2 * (static_cast<std::size_t>(p) * nkinds + q)]; }
    float range_max(int32_t p, int32_t q) const { return ranges[2 * (static_cast<std::size_t>(p) * nkinds + q) + 1]; }
    // Nodes per element of the element type word; -1 for an unknown code.
    int32_t nodes_per_element() const;
    // Connectivity entries of sub-volume s.
    int64_t connections(int32_t s) const;
    // The parameters the output file names are built from.
    FilterParam names() const;
};

// Sub-volumes of the deepest octree the converter builds (depth 8).
inline constexpr int64_t kMaxSubvolumes = int64_t{1} << 24;

// Reads the index file at path. false with a one-line message in error when
// it is no regular file or cannot be opened or read, is shorter than its
// header and sub-volume table, or its header holds counts no converted data
// set has: a negative count, a reversed step range or one of more than
// INT32_MAX steps, a sub-volume count that is no power of 8 up to
// kMaxSubvolumes, or more value ranges than a file can hold. A missing or
// partial value range section is not an error here (ranges_read tells how
// much there is). What is filled is never more than the file holds.
bool read_index_file(const std::string& path, IndexFile& out, std::string& error);

// Whether n is the leaf count of a complete octree of depth 0 to 8.
bool is_octree_leaf_count(int64_t n);

// Name of an element type code ("hexahedron"), "unknown" for others.
const char* element_type_name(int32_t type);
// Description of a layout word.
const char* layout_name(int32_t layout);

}  // namespace ruvo::inspect
