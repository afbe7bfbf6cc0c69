#include "output/svi_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/output_file.h"
#include "output/registry.h"

namespace ruvo {

namespace {

// Sub-volume boxes are written in chunks of this many records.
constexpr std::size_t kBoxChunk = 65536;

void log_triple(State& st, const std::array<float, 3>& v) {
    log_message(st, 1, "%20.8f,%20.8f,%20.8f\n", static_cast<double>(v[0]), static_cast<double>(v[1]),
                static_cast<double>(v[2]));
}

// Log bytes of one box: " min-max %04d:\n" and two corner records.
constexpr std::size_t kRecordsPerBox = 16 + 2 * 64;

// The record " min-max %04d:\n" of leaf t (t >= 0).
void append_leaf_line(std::string& records, int32_t t) {
    if (t < 0) {
        log_append(records, "min-max %04d:\n", t);
        return;
    }
    char buf[16];
    char* end = buf + sizeof buf;
    char* d = end;
    uint32_t u = static_cast<uint32_t>(t);
    do {
        *--d = static_cast<char>('0' + u % 10u);
        u /= 10u;
    } while (u != 0);
    while (end - d < 4) *--d = '0';
    records += " min-max ";
    records.append(d, static_cast<std::size_t>(end - d));
    records += ":\n";
}

// One record "%20.8f,%20.8f,%20.8f\n" of a box corner, with its blank.
void append_triple(std::string& records, const std::array<float, 3>& v) {
    records += ' ';
    append_fixed_20_8(records, v[0]);
    records += ',';
    append_fixed_20_8(records, v[1]);
    records += ',';
    append_fixed_20_8(records, v[2]);
    records += '\n';
}

// Element type word: the type of the first element, or the mesh type for
// structured grids and for meshes without elements.
int32_t element_type_word(const State& st) {
    // A process holding its share of a mesh may hold none of its first
    // elements.
    if (st.m_space.active && !st.Fparam.struct_grid) return st.m_space.first_type;
    if (st.Fparam.struct_grid || st.m_nelements <= 0 || st.m_elemtypes.empty()) return st.m_element_type;
    return st.m_elemtypes[0];
}

int inconsistent(State& st, const char* what) {
    report_inconsistent(st, what);
    return 255;
}

}  // namespace

void append_fixed_20_8(std::string& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    const bool negative = (bits >> 31) != 0;
    const uint32_t biased = (bits >> 23) & 0xffu;
    const uint32_t fraction = bits & 0x7fffffu;
    // v = m * 2^e exactly; v * 10^8 = m * 5^8 * 2^(e + 8), m * 5^8 < 2^43.
    const uint64_t m = biased == 0 ? fraction : (fraction | 0x800000u);
    const int e = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const int shift = e + 8;
    if (biased == 0xffu || shift > 20) {
        // Infinities, NaNs and values of 2^37 or more: rare, left to printf.
        out += string_printf("%20.8f", static_cast<double>(v));
        return;
    }
    const uint64_t p = m * 390625u;
    uint64_t q;
    if (shift >= 0) {
        q = p << shift;
    } else if (-shift >= 64) {
        q = 0;  // below half a unit of the last digit (p < 2^43)
    } else {
        const int s = -shift;
        q = p >> s;
        const uint64_t rest = p & ((uint64_t{1} << s) - 1);
        const uint64_t half = uint64_t{1} << (s - 1);
        if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
    }
    // Digits from the right end of buf: 8 fractional digits, the point, the
    // integral digits, the sign, then blanks up to 20 columns.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char buf[48];
    char* p_end = buf + sizeof buf;
    char* d = p_end;
    uint32_t fractional = static_cast<uint32_t>(q % 100000000u);
    uint64_t integral = q / 100000000u;
    for (int k = 0; k < 4; ++k) {
        const uint32_t two = fractional % 100u;
        fractional /= 100u;
        d -= 2;
        d[0] = kPairs[2 * two];
        d[1] = kPairs[2 * two + 1];
    }
    *--d = '.';
    do {
        *--d = static_cast<char>('0' + integral % 10u);
        integral /= 10u;
    } while (integral != 0);
    if (negative) *--d = '-';
    char* start = p_end - 20;
    if (d > start) {
        std::memset(start, ' ', static_cast<std::size_t>(d - start));
        d = start;
    }
    out.append(d, static_cast<std::size_t>(p_end - d));
}

namespace {

// The index file from its parts: the header words and the bounding box, the
// node and element counts of the n sub-volumes, and the box of each (from
// `box(s, min, max)`), logged under the leaf index first_leaf + s.
template <typename BoxOf>
int write_index(State& st, int32_t nnodes, int32_t nelements, const std::array<float, 3>& min,
                const std::array<float, 3>& max, const int32_t* nodes, const int32_t* elems, int32_t nvol,
                int32_t first_leaf, BoxOf box) {
    const FilterParam& fp = st.Fparam;
    const auto n = static_cast<std::size_t>(nvol);
    File file;
    if (!open_output_file(st, file, index_part_path(st.Fparam), "wb")) return 255;

    // Nine header words and the bounding box, in host order.
    std::array<int32_t, 15> head = {nnodes,     nelements,   element_type_word(st), select_layout(fp.file_type).index_code,
                                    fp.out_num, st.m_nkinds, fp.start_step,         fp.end_step,
                                    nvol};
    std::memcpy(&head[9], min.data(), 12);
    std::memcpy(&head[12], max.data(), 12);
    if (!write_le_items(st, file, head.data(), head.size())) return 255;

    log_message(st, 1, "all min-max\n");
    log_triple(st, min);
    log_triple(st, max);

    if (!write_le_items(st, file, nodes, n)) return 255;
    if (!write_le_items(st, file, elems, n)) return 255;

    std::vector<float> boxes;
    boxes.reserve(6 * std::min(n, kBoxChunk));
    // The three log records of every box are batched with the chunk of boxes
    // and written just before it.
    std::string records;
    records.reserve(kRecordsPerBox * std::min(n, kBoxChunk));
    for (int32_t s = 0; s < nvol; ++s) {
        std::array<float, 3> lo, hi;
        box(s, lo, hi);
        append_leaf_line(records, first_leaf + s);
        append_triple(records, lo);
        append_triple(records, hi);
        boxes.insert(boxes.end(), lo.begin(), lo.end());
        boxes.insert(boxes.end(), hi.begin(), hi.end());
        if (boxes.size() == 6 * kBoxChunk || s + 1 == nvol) {
            log_flush(st, 1, records);
            if (!write_le_items(st, file, boxes.data(), boxes.size())) return 255;
            boxes.clear();
        }
    }
    return close_output_file(st, file) ? 0 : 255;
}

// A count of the accumulated blocks as an index file word.
bool index_word(State& st, int64_t v, const char* what, int32_t& out) {
    if (v > INT32_MAX) {
        log_message(st, 0, "the blocks hold %lld %s, more than the index file can count.\n", static_cast<long long>(v),
                    what);
        return false;
    }
    out = static_cast<int32_t>(v);
    return true;
}

// Several blocks converted into the same sub-volumes: each block adds its
// totals and counts and widens the boxes (strict comparisons); the last one
// writes the file from the sums. The file is created anew by every block.
int write_svi_multi(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max) {
    const int32_t nvol = st.m_nvolumes > 0 ? st.m_nvolumes : 0;
    const auto n = static_cast<std::size_t>(nvol);
    const int32_t first_leaf = st.m_octree_size - nvol;
    BlockAccumulators& acc = st.m_block_acc;
    {
        File file;
        if (!open_output_file(st, file, index_part_path(st.Fparam), "wb")) return 255;
        if (!close_output_file(st, file)) return 255;
    }
    const bool first = st.m_block == 0 || acc.subvolume_nodes.size() != n;
    // A mesh read in shares counts its own part in m_nnodes and m_nelements.
    const int64_t block_nodes = st.m_space.active ? st.m_space.nnodes : st.m_nnodes;
    const int64_t block_elements = st.m_space.active ? st.m_space.nelements : st.m_nelements;
    if (first) {
        acc.nnodes = block_nodes;
        acc.nelements = block_elements;
        acc.min = min;
        acc.max = max;
        acc.subvolume_nodes.assign(st.m_nodes_per_subvolume.begin(), st.m_nodes_per_subvolume.begin() + nvol);
        acc.subvolume_elems.assign(st.m_elems_per_subvolume.begin(), st.m_elems_per_subvolume.begin() + nvol);
        acc.subvolume_boxes.resize(n);
    } else {
        acc.nnodes += block_nodes;
        acc.nelements += block_elements;
        for (std::size_t a = 0; a < 3; ++a) {
            if (min[a] < acc.min[a]) acc.min[a] = min[a];
            if (max[a] > acc.max[a]) acc.max[a] = max[a];
        }
    }
    for (std::size_t s = 0; s < n; ++s) {
        const tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf) + s];
        std::array<float, 6>& b = acc.subvolume_boxes[s];
        if (first) {
            b = {leaf.min[0], leaf.min[1], leaf.min[2], leaf.max[0], leaf.max[1], leaf.max[2]};
            continue;
        }
        acc.subvolume_nodes[s] += st.m_nodes_per_subvolume[s];
        acc.subvolume_elems[s] += st.m_elems_per_subvolume[s];
        for (std::size_t a = 0; a < 3; ++a) {
            if (leaf.min[a] < b[a]) b[a] = leaf.min[a];
            if (leaf.max[a] > b[3 + a]) b[3 + a] = leaf.max[a];
        }
    }
    if (st.m_block + 1 != st.m_nblocks) return 0;

    int32_t nnodes = 0, nelements = 0;
    std::vector<int32_t> nodes(n), elems(n);
    if (!index_word(st, acc.nnodes, "nodes", nnodes) || !index_word(st, acc.nelements, "elements", nelements))
        return 255;
    for (std::size_t s = 0; s < n; ++s)
        if (!index_word(st, acc.subvolume_nodes[s], "nodes", nodes[s]) ||
            !index_word(st, acc.subvolume_elems[s], "elements", elems[s]))
            return 255;
    const int rc = write_index(st, nnodes, nelements, acc.min, acc.max, nodes.data(), elems.data(), nvol, first_leaf,
                               [&](int32_t s, std::array<float, 3>& lo, std::array<float, 3>& hi) {
                                   const std::array<float, 6>& b = acc.subvolume_boxes[static_cast<std::size_t>(s)];
                                   lo = {b[0], b[1], b[2]};
                                   hi = {b[3], b[4], b[5]};
                               });
    if (rc != 0) return rc;
    log_message(st, 1, "write_svi_multi ONE TIME FREE\n");
    std::vector<int64_t>().swap(acc.subvolume_nodes);
    std::vector<int64_t>().swap(acc.subvolume_elems);
    std::vector<std::array<float, 6>>().swap(acc.subvolume_boxes);
    return 0;
}

// The value ranges of every step and kind as the index file holds them,
// logged with the null settings.
int append_value_ranges(State& st, const float* vmin, const float* vmax, std::size_t s_count, std::size_t k_count) {
    const std::size_t entries = s_count * k_count;
    File file;
    if (!open_output_file(st, file, index_part_path(st.Fparam), "ab")) return 255;
    std::vector<float> ranges;
    if (!obtain(st, ranges, 2 * entries, "m_value_min")) return 255;
    for (std::size_t p = 0; p < s_count; ++p) {
        log_message(st, 1, "step:%i\n", static_cast<int>(p));
        for (std::size_t q = 0; q < k_count; ++q) {
            const std::size_t i = p * k_count + q;
            log_message(st, 1, "flag :  %19d, data : %20.12f\n", st.mt_nullflag[i],
                        static_cast<double>(st.mt_nulldata[i]));
            log_message(st, 1, "[%i] maxv : %20.12f, minv : %20.12f\n", static_cast<int>(i),
                        static_cast<double>(vmax[i]), static_cast<double>(vmin[i]));
            ranges[2 * i] = vmin[i];
            ranges[2 * i + 1] = vmax[i];
        }
    }
    if (!write_le_items(st, file, ranges.data(), ranges.size())) return 255;
    return close_output_file(st, file) ? 0 : 255;
}

// Each block narrows the stored ranges to the smaller minimum and the larger
// maximum (strict comparisons); the last one appends them.
int write_svi_value_multi(State& st, std::size_t entries, std::size_t s_count, std::size_t k_count) {
    BlockAccumulators& acc = st.m_block_acc;
    if (st.m_block == 0 || acc.value_min.size() != entries) {
        acc.value_min.assign(st.m_value_min.begin(), st.m_value_min.begin() + static_cast<std::ptrdiff_t>(entries));
        acc.value_max.assign(st.m_value_max.begin(), st.m_value_max.begin() + static_cast<std::ptrdiff_t>(entries));
    } else {
        for (std::size_t i = 0; i < entries; ++i) {
            if (st.m_value_min[i] < acc.value_min[i]) acc.value_min[i] = st.m_value_min[i];
            if (st.m_value_max[i] > acc.value_max[i]) acc.value_max[i] = st.m_value_max[i];
        }
    }
    if (st.m_block + 1 != st.m_nblocks) return 0;
    log_message(st, 1, "Write_svi_value %s.\n", index_path(st.Fparam).c_str());
    const int rc = append_value_ranges(st, acc.value_min.data(), acc.value_max.data(), s_count, k_count);
    if (rc != 0) return rc;
    log_message(st, 1, "write_svi_value_multi ONE TIME FREE\n");
    std::vector<float>().swap(acc.value_min);
    std::vector<float>().swap(acc.value_max);
    return 0;
}

}  // namespace

int write_svi(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max) {
    const int32_t nvol = st.m_nvolumes > 0 ? st.m_nvolumes : 0;
    const auto n = static_cast<std::size_t>(nvol);
    if (st.m_nodes_per_subvolume.size() < n) return inconsistent(st, "m_nodes_per_subvolume");
    if (st.m_elems_per_subvolume.size() < n) return inconsistent(st, "m_elems_per_subvolume");
    if (st.m_octree_size < nvol || st.m_octree.size() < static_cast<std::size_t>(st.m_octree_size))
        return inconsistent(st, "m_octree");
    // Blocks of a multi-block data set are summed and written at the last one.
    if (st.m_nblocks > 1) return write_svi_multi(st, min, max);

    const int32_t first_leaf = st.m_octree_size - nvol;
    // A mesh read in shares is counted whole.
    const auto nnodes = static_cast<int32_t>(st.m_space.active ? st.m_space.nnodes : st.m_nnodes);
    const auto nelements = static_cast<int32_t>(st.m_space.active ? st.m_space.nelements : st.m_nelements);
    return write_index(st, nnodes, nelements, min, max, st.m_nodes_per_subvolume.data(),
                       st.m_elems_per_subvolume.data(), nvol, first_leaf,
                       [&](int32_t s, std::array<float, 3>& lo, std::array<float, 3>& hi) {
                           const tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + s)];
                           lo = leaf.min;
                           hi = leaf.max;
                       });
}

int write_svi_value(State& st) {
    const FilterParam& fp = st.Fparam;
    // The step count that the header's step range implies.
    const int64_t steps = static_cast<int64_t>(fp.end_step) - fp.start_step + 1;
    const auto s_count = static_cast<std::size_t>(steps > 0 ? steps : 0);
    const auto k_count = static_cast<std::size_t>(st.m_nkinds > 0 ? st.m_nkinds : 0);
    const std::size_t entries = s_count * k_count;
    if (st.m_value_min.size() < entries) return inconsistent(st, "m_value_min");
    if (st.m_value_max.size() < entries) return inconsistent(st, "m_value_max");
    if (st.mt_nullflag.size() < entries) return inconsistent(st, "mt_nullflag");
    if (st.mt_nulldata.size() < entries) return inconsistent(st, "mt_nulldata");
    // Blocks of a multi-block data set merge their ranges; the last appends.
    if (st.m_nblocks > 1) return write_svi_value_multi(st, entries, s_count, k_count);
    return append_value_ranges(st, st.m_value_min.data(), st.m_value_max.data(), s_count, k_count);
}

int publish_index(State& st) {
    const std::string part = index_part_path(st.Fparam);
    const std::string final_path = index_path(st.Fparam);
    if (std::rename(part.c_str(), final_path.c_str()) != 0) {
        log_message(st, 0, "can not rename %s to %s (%s).\n", part.c_str(), final_path.c_str(), std::strerror(errno));
        return 255;
    }
    return 0;
}

void withdraw_index(State& st) {
    std::remove(index_part_path(st.Fparam).c_str());
    std::remove(index_path(st.Fparam).c_str());
}

void discard_index_part(State& st) { std::remove(index_part_path(st.Fparam).c_str()); }

}  // namespace ruvo
