#include "output/value_writer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "driver/endian.h"
#include "driver/log.h"
#include "driver/state.h"
#include "output/output_file.h"

namespace ruvo {

namespace {

// Kind columns first .. first + width - 1.
struct Columns {
    int64_t first = 0;
    int64_t width = 0;
};

// The columns a selected component writes; a component number of
// m_ncomponents or more selects every column. The range never leaves
// 0..nkinds - 1: structured inputs give each component a vector length while
// counting one kind per component, so the lengths can add up past nkinds;
// columns beyond it are dropped.
Columns selected_columns(const State& st, int32_t nkinds, int32_t component) {
    const int64_t kinds = nkinds > 0 ? nkinds : 0;
    if (component < 0 || component >= st.m_ncomponents) return {0, kinds};
    const auto known = std::min<std::size_t>(st.m_veclen.size(), static_cast<std::size_t>(st.m_ncomponents));
    auto veclen = [&](int32_t c) -> int64_t {
        const auto uc = static_cast<std::size_t>(c);
        return uc < known && st.m_veclen[uc] > 0 ? st.m_veclen[uc] : 0;
    };
    int64_t first = 0;
    for (int32_t c = 0; c < component; ++c) first += veclen(c);
    first = std::min(first, kinds);
    return {first, std::min(veclen(component), kinds - first)};
}

// Checks that count nodes from node_offset name nodes that have nkinds values
// each in m_values.
bool check_value_nodes(State& st, int32_t nkinds, int32_t count, int64_t node_offset) {
    if (count <= 0) return true;
    if (node_offset < 0 ||
        static_cast<uint64_t>(node_offset) + static_cast<uint64_t>(count) > st.m_subvolume_nodes.size())
        return report_inconsistent(st, "m_subvolume_nodes");
    const uint64_t kinds = nkinds > 0 ? static_cast<uint64_t>(nkinds) : 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t k = st.m_subvolume_nodes[static_cast<std::size_t>(node_offset + i)];
        if (k < 0 || k >= st.m_nnodes) return report_invalid_node(st, k + 1);
        if ((static_cast<uint64_t>(k) + 1) * kinds > st.m_values.size()) return report_inconsistent(st, "m_values");
    }
    return true;
}

// Value q of local node i.
inline float value_of(const State& st, int32_t nkinds, int64_t node_offset, int32_t i, int64_t q) {
    const auto k = static_cast<std::size_t>(st.m_subvolume_nodes[static_cast<std::size_t>(node_offset + i)]);
    return st.m_values[k * static_cast<std::size_t>(nkinds) + static_cast<std::size_t>(q)];
}

// Opens a value file, writes the block of a sub-volume with nodes, closes it.
int write_value_file(State& st, const std::string& path, const char* mode, int32_t nodes, int64_t node_offset) {
    File file;
    if (!open_output_file(st, file, path, mode)) return 255;
    if (nodes > 0 && write_values(st, file, st.m_nkinds, st.Fparam.component, nodes, node_offset) != 0) return 255;
    return close_output_file(st, file) ? 0 : 255;
}

}  // namespace

int write_values(State& st, File& file, int32_t nkinds, int32_t component, int32_t count, int64_t node_offset) {
    if (count <= 0 || nkinds <= 0) return 0;
    if (!check_value_nodes(st, nkinds, count, node_offset)) return 255;
    const auto n = static_cast<std::size_t>(count);
    if (component < 0) {
        // Planar: one plane of count values per kind, one write per plane.
        std::vector<float> plane(n);
        for (int32_t q = 0; q < nkinds; ++q) {
            for (int32_t i = 0; i < count; ++i)
                plane[static_cast<std::size_t>(i)] = value_of(st, nkinds, node_offset, i, q);
            if (!write_le_items(st, file, plane.data(), n)) return 255;
        }
        return 0;
    }
    // Per node: the selected columns of every node, one write for the block.
    const Columns cols = selected_columns(st, nkinds, component);
    const auto width = static_cast<std::size_t>(cols.width);
    std::vector<float> block(n * width);
    for (int32_t i = 0; i < count; ++i)
        for (std::size_t w = 0; w < width; ++w)
            block[static_cast<std::size_t>(i) * width + w] =
                value_of(st, nkinds, node_offset, i, cols.first + static_cast<int64_t>(w));
    return write_le_items(st, file, block.data(), block.size()) ? 0 : 255;
}

int write_kvsml_value(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t nodes, int64_t node_offset) {
    const FilterParam& fp = st.Fparam;
    // PLOT3D input of several blocks goes through per-column files
    // (write_kvsml_value_multi); that form comes with the PLOT3D input.
    const std::string path =
        string_printf("%s/%s_%05d_%07d_%07d_value.dat", fp.out_dir.c_str(), fp.out_prefix.c_str(), step, s1, nvolumes);
    return write_value_file(st, path, "wb", nodes, node_offset);
}

int write_value_per_vol(State& st, int32_t f, int32_t nodes, int64_t node_offset) {
    const FilterParam& fp = st.Fparam;
    const std::string path = string_printf("%s/%s_%07d_%07ld.dat", fp.out_dir.c_str(), fp.out_prefix.c_str(), f + 1,
                                           static_cast<long>(fp.out_num));
    return write_value_file(st, path, "ab", nodes, node_offset);
}

int set_value(State& st, int32_t nodes, int64_t node_offset) {
    const int32_t nkinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
    const std::size_t n = nodes > 0 ? static_cast<std::size_t>(nodes) * static_cast<std::size_t>(nkinds) : 0;
    // The block stays planar with every kind's plane; planes a selected
    // component does not cover hold 0.
    st.m_subvolume_values.assign(n, 0.0f);
    if (n == 0) return 0;
    if (!check_value_nodes(st, nkinds, nodes, node_offset)) return 255;
    const Columns cols =
        st.Fparam.component < 0 ? Columns{0, nkinds} : selected_columns(st, nkinds, st.Fparam.component);
    const auto un = static_cast<std::size_t>(nodes);
    for (int64_t q = cols.first; q < cols.first + cols.width; ++q) {
        float* plane = st.m_subvolume_values.data() + un * static_cast<std::size_t>(q);
        for (int32_t i = 0; i < nodes; ++i)
            plane[static_cast<std::size_t>(i)] = value_of(st, nkinds, node_offset, i, q);
    }
    to_file_order(st.m_subvolume_values.data(), n, st.m_big_endian);
    return 0;
}

}  // namespace ruvo
