#include "output/value_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/log.h"
#include "core/parallel.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/ordered_tasks.h"
#include "output/output_file.h"

namespace ruvo {

namespace {

// Kind columns first .. first + width - 1.
struct Columns {
    int64_t first = 0;
    int64_t width = 0;
};

// The columns a selected component writes: those of its vector, after the
// columns of the components before it. A component number the data set does
// not have (the run refuses it before any file) selects every column. The
// range is held within the row so that no table can make it read past it.
Columns selected_columns(const State& st, int32_t nkinds, int32_t component) {
    const int64_t kinds = nkinds > 0 ? nkinds : 0;
    if (component < 0 || component >= st.m_ncomponents ||
        st.m_veclen.size() <= static_cast<std::size_t>(component))
        return {0, kinds};
    int64_t first = 0;
    for (int32_t c = 0; c < component; ++c) first += std::max<int32_t>(st.m_veclen[static_cast<std::size_t>(c)], 0);
    first = std::min(first, kinds);
    const int64_t width = std::max<int32_t>(st.m_veclen[static_cast<std::size_t>(component)], 0);
    return {first, std::min(width, kinds - first)};
}

// Gathers the values of count nodes from node_offset in one pass over the
// nodes, checking each node first: the columns first .. first + width - 1 of
// every node go either into planes (plane q at out + q * count, planar) or,
// with `per_node`, into rows of width values. false with the message when a
// node is not one of the mesh or has no values.
bool gather_values(State& st, int32_t nkinds, int32_t count, int64_t node_offset, Columns cols, bool per_node,
                   float* out) {
    node_offset -= st.m_space.node_list_base;
    if (count <= 0) return true;
    if (node_offset < 0 ||
        static_cast<uint64_t>(node_offset) + static_cast<uint64_t>(count) > st.m_subvolume_nodes.size())
        return report_inconsistent(st, "m_subvolume_nodes");
    const uint64_t kinds = nkinds > 0 ? static_cast<uint64_t>(nkinds) : 0;
    const int32_t* list = st.m_subvolume_nodes.data() + node_offset;
    const float* values = st.m_values.data();
    const uint64_t nvalues = st.m_values.size();
    const auto n = static_cast<std::size_t>(count);
    const auto first = static_cast<std::size_t>(cols.first);
    const auto width = static_cast<std::size_t>(cols.width);
    for (std::size_t i = 0; i < n; ++i) {
        const int64_t k = list[i];
        // Rows are visited in ascending but gapped order: fetch ahead.
        if (i + 16 < n) {
            const int64_t ahead = list[i + 16];
            if (ahead >= 0 && static_cast<uint64_t>(ahead) * kinds < nvalues)
                __builtin_prefetch(values + static_cast<std::size_t>(ahead) * kinds);
        }
        if (k < 0 || k >= st.m_nnodes) return report_invalid_node(st, k + 1);
        if ((static_cast<uint64_t>(k) + 1) * kinds > nvalues) return report_inconsistent(st, "m_values");
        const float* row = values + static_cast<std::size_t>(k) * kinds + first;
        if (per_node) {
            for (std::size_t w = 0; w < width; ++w) out[i * width + w] = row[w];
        } else {
            for (std::size_t w = 0; w < width; ++w) out[(first + w) * n + i] = row[w];
        }
    }
    return true;
}

// Opens a value file, writes the block of a sub-volume with nodes, closes it.
int write_value_file(State& st, const std::string& path, const char* mode, int32_t nodes, int64_t node_offset,
                     const ValueBlock* prepared) {
    File file;
    if (!open_output_file(st, file, path, mode)) return 255;
    if (nodes > 0 && write_values(st, file, st.m_nkinds, st.Fparam.component, nodes, node_offset, prepared) != 0)
        return 255;
    return close_output_file(st, file) ? 0 : 255;
}

}  // namespace

// The whole block is assembled first and written with one call: the bytes
// are those of one write per plane (or per node), in fewer system calls.
int write_values(State& st, File& file, int32_t nkinds, int32_t component, int32_t count, int64_t node_offset,
                 const ValueBlock* prepared) {
    if (count <= 0 || nkinds <= 0) return 0;
    if (prepared != nullptr && prepared->ready)
        return write_le_items(st, file, prepared->data.data(), prepared->data.size()) ? 0 : 255;
    const auto n = static_cast<std::size_t>(count);
    const bool per_node = component >= 0;
    const Columns cols = per_node ? selected_columns(st, nkinds, component) : Columns{0, nkinds};
    // m_subvolume_values is the block buffer of every layout; it keeps its
    // memory from one sub-volume to the next and every entry is written.
    std::vector<float>& block = st.m_subvolume_values;
    if (!size_buffer(st, block, n * static_cast<std::size_t>(cols.width), "m_subvolume_values")) return 255;
    if (!gather_values(st, nkinds, count, node_offset, cols, per_node, block.data())) return 255;
    return write_le_items(st, file, block.data(), block.size()) ? 0 : 255;
}

int write_value_column(State& st, File& file, int32_t nkinds, int32_t component, int32_t count, int64_t node_offset,
                       int32_t q) {
    if (component >= 0) return write_values(st, file, nkinds, component, count, node_offset);
    if (count <= 0 || q < 0 || q >= nkinds) return 0;
    std::vector<float>& column = st.m_subvolume_values;
    if (!size_buffer(st, column, static_cast<std::size_t>(count), "m_subvolume_values")) return 255;
    if (!gather_values(st, nkinds, count, node_offset, Columns{q, 1}, true, column.data())) return 255;
    return write_le_items(st, file, column.data(), column.size()) ? 0 : 255;
}

namespace {

// Copies the whole file at `from` to the end of the open file `to`.
bool append_file(State& st, File& to, const std::string& from) {
    File in;
    if (!open_output_file(st, in, from, "rb")) return false;
    std::vector<char> buf(std::size_t{1} << 20);
    for (;;) {
        const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
        if (n > 0 && !write_output_bytes(st, to, buf.data(), n)) return false;
        if (n < buf.size()) break;
    }
    // A read that stopped early would leave the value file short.
    if (std::ferror(in.get())) {
        log_message(st, 0, "can not read %s.\n", from.c_str());
        return false;
    }
    return true;
}

// Several blocks converted into the same sub-volumes: the values of each
// block follow those of the earlier blocks. To keep the planar layout, every
// kind column of the sub-volume and step grows in a file of its own; the
// last block concatenates the columns into the value file. With a component
// selected the per-node block of the component is one column.
int write_kvsml_value_multi(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t nodes,
                            int64_t node_offset) {
    const FilterParam& fp = st.Fparam;
    const int32_t columns = fp.component >= 0 ? 1 : std::max<int32_t>(st.m_nkinds, 0);
    const char* mode = st.m_block == 0 ? "wb" : "ab";
    for (int32_t q = 0; q < columns; ++q) {
        File file;
        if (!open_output_file(st, file, subvolume_column_path(fp, step, s1, nvolumes, q), mode)) return 255;
        if (nodes > 0 && write_value_column(st, file, st.m_nkinds, fp.component, nodes, node_offset, q) != 0)
            return 255;
        if (!close_output_file(st, file)) return 255;
    }
    if (st.m_block + 1 != st.m_nblocks) return 0;

    log_message(st, 1, "Concatenating multi grid components...\n");
    const std::string path = subvolume_value_path(fp, step, s1, nvolumes);
    File out;
    if (!open_output_file(st, out, path, "wb")) return 255;
    for (int32_t q = 0; q < columns; ++q)
        if (!append_file(st, out, subvolume_column_path(fp, step, s1, nvolumes, q))) return 255;
    if (!close_output_file(st, out, path)) return 255;
    // The columns are in the value file now; they are not part of the set.
    for (int32_t q = 0; q < columns; ++q) std::remove(subvolume_column_path(fp, step, s1, nvolumes, q).c_str());
    return 0;
}

}  // namespace

int write_kvsml_value(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t nodes, int64_t node_offset,
                      const ValueBlock* prepared) {
    if (st.m_nblocks > 1) return write_kvsml_value_multi(st, step, s1, nvolumes, nodes, node_offset);
    const std::string path = subvolume_value_path(st.Fparam, step, s1, nvolumes);
    return write_value_file(st, path, "wb", nodes, node_offset, prepared);
}

int write_value_per_vol(State& st, int32_t f, int32_t nodes, int64_t node_offset) {
    return write_value_file(st, container_path(st.Fparam, f), "ab", nodes, node_offset, nullptr);
}

int64_t value_block_bytes(const State& st, int32_t nodes) {
    const int32_t nkinds = st.m_nkinds;
    if (nodes <= 0 || nkinds <= 0) return 0;
    const Columns cols = st.Fparam.component >= 0 ? selected_columns(st, nkinds, st.Fparam.component)
                                                  : Columns{0, nkinds};
    return static_cast<int64_t>(nodes) * cols.width * static_cast<int64_t>(sizeof(float));
}

namespace {

// Container f opened for one step's values of its sub-volumes first..last:
// to append, or with a position to write from that byte on.
bool open_container(State& st, File& file, int32_t f, int32_t first, int32_t last, int64_t position) {
    if (first < 0 || static_cast<std::size_t>(last) >= st.m_nodes_per_subvolume.size()) {
        report_inconsistent(st, "m_nodes_per_subvolume");
        return false;
    }
    const std::string path = container_path(st.Fparam, f);
    if (!open_output_file(st, file, path, position < 0 ? "ab" : "r+b")) return false;
    if (position >= 0 && !file.seek(position)) {
        log_message(st, 0, "can not seek in %s.\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int write_value_per_file(State& st, int32_t f, int32_t first, int32_t last, int64_t& node_offset,
                         ValueBlocks* prepared, int64_t position) {
    if (first > last) return 0;
    File file;
    if (!open_container(st, file, f, first, last, position)) return 255;
    for (int32_t v = first; v <= last; ++v) {
        const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        const ValueBlock* block = prepared != nullptr ? prepared->at(st, v, node_offset) : nullptr;
        if (nodes > 0 && write_values(st, file, st.m_nkinds, st.Fparam.component, nodes, node_offset, block) != 0)
            return 255;
        node_offset += nodes;
    }
    return close_output_file(st, file) ? 0 : 255;
}

int write_value_per_file(State& st, int32_t f, int32_t first, int32_t last, int64_t& node_offset, ValueBlock* own,
                         int64_t position) {
    if (first > last) return 0;
    File file;
    if (!open_container(st, file, f, first, last, position)) return 255;
    for (int32_t v = first; v <= last; ++v) {
        const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        if (own != nullptr && !gather_value_block(st, ValueBlocks::Form::kFile, nodes, node_offset, *own))
            return kRunSerially;
        if (nodes > 0 && write_values(st, file, st.m_nkinds, st.Fparam.component, nodes, node_offset, own) != 0)
            return 255;
        node_offset += nodes;
    }
    return close_output_file(st, file) ? 0 : 255;
}

namespace {

// The block of `count` nodes from node_offset in the given form; false when
// gather_values fails or the memory cannot be had.
bool build_value_block(State& st, ValueBlocks::Form form, int32_t count, int64_t node_offset, std::vector<float>& out) {
    const int32_t nkinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
    const int32_t component = st.Fparam.component;
    try {
        if (form == ValueBlocks::Form::kFile) {
            out.clear();
            if (count <= 0 || nkinds <= 0) return true;
            const bool per_node = component >= 0;
            const Columns cols = per_node ? selected_columns(st, nkinds, component) : Columns{0, nkinds};
            out.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(cols.width));
            return gather_values(st, nkinds, count, node_offset, cols, per_node, out.data());
        }
        const std::size_t n = count > 0 ? static_cast<std::size_t>(count) * static_cast<std::size_t>(nkinds) : 0;
        const Columns cols = component < 0 ? Columns{0, nkinds} : selected_columns(st, nkinds, component);
        if (cols.first == 0 && cols.width == nkinds)
            out.resize(n);
        else
            out.assign(n, 0.0f);
        if (n == 0) return true;
        if (!gather_values(st, nkinds, count, node_offset, cols, false, out.data())) return false;
        to_file_order(out.data(), n, st.m_big_endian);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool gather_value_block(State& st, ValueBlocks::Form form, int32_t count, int64_t node_offset, ValueBlock& b) {
    if (st.m_nblocks > 1) return b.ready = false;
    return b.ready = build_value_block(st, form, count, node_offset, b.data);
}

const ValueBlock* ValueBlocks::at(State& st, int32_t v, int64_t node_offset) {
    const int threads = worker_threads();
    if (threads <= 1 || st.m_nblocks > 1 || v < 0 || v >= st.m_nvolumes) return nullptr;
    if (v < first_ || v >= end_) {
        first_ = v;
        end_ = window_end(st, v, threads);
        const auto count = static_cast<std::size_t>(end_ - first_);
        blocks_.resize(count);
        std::vector<int64_t> offsets(count);
        int64_t offset = node_offset;
        for (std::size_t i = 0; i < count; ++i) {
            offsets[i] = offset;
            offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(first_) + i];
        }
#pragma omp parallel for schedule(dynamic, 1)
        for (std::size_t i = 0; i < count; ++i) {
            // The messages of a failed gathering are dropped here: the writer
            // gathers that block again and reports in the serial order.
            RecordBuffer dropped;
            CaptureRecords capture(dropped);
            ValueBlock& b = blocks_[i];
            b.ready = build_value_block(st, form_, st.m_nodes_per_subvolume[static_cast<std::size_t>(first_) + i],
                                        offsets[i], b.data);
        }
    }
    return &blocks_[static_cast<std::size_t>(v - first_)];
}

int set_value(State& st, int32_t nodes, int64_t node_offset) {
    const int32_t nkinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
    const std::size_t n = nodes > 0 ? static_cast<std::size_t>(nodes) * static_cast<std::size_t>(nkinds) : 0;
    // The block stays planar with every kind's plane; planes a selected
    // component does not cover hold 0.
    const Columns cols =
        st.Fparam.component < 0 ? Columns{0, nkinds} : selected_columns(st, nkinds, st.Fparam.component);
    // Every entry is written below when every kind is.
    const bool sized = cols.first == 0 && cols.width == nkinds
                           ? size_buffer(st, st.m_subvolume_values, n, "m_subvolume_values")
                           : obtain(st, st.m_subvolume_values, n, "m_subvolume_values", 0.0f);
    if (!sized) return 255;
    if (n == 0) return 0;
    if (!gather_values(st, nkinds, nodes, node_offset, cols, false, st.m_subvolume_values.data())) return 255;
    to_file_order(st.m_subvolume_values.data(), n, st.m_big_endian);
    return 0;
}

int32_t value_file_width(const State& st) {
    if (st.Fparam.component < 0) return st.m_nkinds;
    return static_cast<int32_t>(selected_columns(st, st.m_nkinds, st.Fparam.component).width);
}

}  // namespace ruvo
