#include "output/combined/combined_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "core/parallel.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/geom_blocks.h"
#include "output/geom_writer.h"
#include "output/output_file.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

// Exclusive prefix sums of the connection and node counts.
int after_collection(State& st) {
    const auto nvolumes = static_cast<std::size_t>(st.m_nvolumes);
    if (!obtain(st, st.m_conns_accumulate, nvolumes, "m_nodes_accumulate") ||
        !obtain(st, st.m_nodes_accumulate, nvolumes, "m_nodes_accumulate"))
        return 255;
    int64_t conns = 0, nodes = 0;
    for (std::size_t v = 0; v < nvolumes; ++v) {
        st.m_conns_accumulate[v] = conns;
        st.m_nodes_accumulate[v] = nodes;
        conns += st.m_conns_per_subvolume[v];
        nodes += st.m_nodes_per_subvolume[v];
    }
    return 0;
}

// Writes n bytes at `offset` of an open file without moving its position.
bool write_at(File& f, const void* data, std::size_t n, int64_t offset) {
    const int fd = ::fileno(f.get());
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

// The blocks of the combined files are written by all threads at their
// offsets when they come from the one mesh block and the sub-volumes are
// many; each thread holds one sub-volume's blocks at a time.
bool blocks_in_parallel(const State& st) {
    return run_parallel() && st.m_nblocks <= 1 && st.m_nvolumes >= 4 * worker_threads();
}

// Outcome of a sub-volume's gathering for the combined files.
enum class Placed : int8_t { kDone, kSerial };

// Sub-volumes from `v` are written in order by the serial path, each file
// cut back to, and positioned at, the offset where sub-volume v starts.
bool resume_serially(File& a, int64_t a_offset, File& b, int64_t b_offset) {
    return ::ftruncate(::fileno(a.get()), static_cast<off_t>(a_offset)) == 0 && a.seek(a_offset) &&
           ::ftruncate(::fileno(b.get()), static_cast<off_t>(b_offset)) == 0 && b.seek(b_offset);
}

// Every sub-volume's coordinates and connections at their offsets in the
// two files: windows of consecutive sub-volumes of up to 16 MiB of
// connections are gathered on all threads into one buffer per file and
// written with one call each. Returns the first sub-volume the serial path
// must write (m_nvolumes when none), or -1 after a failed write, reported as
// the serial loop does.
int32_t place_geometry(State& st, File& coord_file, File& conn_file) {
    const auto n = static_cast<std::size_t>(st.m_nvolumes);
    std::vector<int64_t> node_at(n + 1, 0), elem_at(n + 1, 0), conn_at(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
        node_at[v + 1] = node_at[v] + st.m_nodes_per_subvolume[v];
        elem_at[v + 1] = elem_at[v] + st.m_elems_per_subvolume[v];
        conn_at[v + 1] = conn_at[v] + st.m_conns_per_subvolume[v];
    }
    constexpr int64_t kWindowBytes = int64_t{16} << 20;
    std::vector<GeomBlock> blocks(static_cast<std::size_t>(worker_threads()));
    std::vector<float> coords;
    std::vector<int32_t> connect;
    std::vector<Placed> placed(n, Placed::kDone);
    auto fail = [&](int64_t coord_end, int64_t conn_end) {
        resume_serially(coord_file, coord_end, conn_file, conn_end);
        log_message(st, 0, "can not write %s.\n", output_file_name(st).c_str());
        return -1;
    };
    std::size_t first = 0;
    while (first < n) {
        std::size_t end = first + 1;
        while (end < n && 4 * (conn_at[end + 1] - conn_at[first]) <= kWindowBytes) ++end;
        const int64_t coord_at = 12 * node_at[first], conn_at_first = 4 * conn_at[first];
        if (!resize_entries(coords, static_cast<std::size_t>(3 * (node_at[end] - node_at[first]))) ||
            !resize_entries(connect, static_cast<std::size_t>(conn_at[end] - conn_at[first]))) {
            if (!resume_serially(coord_file, coord_at, conn_file, conn_at_first)) return fail(coord_at, conn_at_first);
            return static_cast<int32_t>(first);
        }
#pragma omp parallel for schedule(dynamic, 1)
        for (std::size_t v = first; v < end; ++v) {
            GeomBlock& b = blocks[static_cast<std::size_t>(thread_index())];
            const int32_t nodes = st.m_nodes_per_subvolume[v];
            if (nodes <= 0) continue;
            RecordBuffer dropped;
            CaptureRecords capture(dropped);
            try {
                if (!gather_geom_block(st, nodes, st.m_elems_per_subvolume[v], node_at[v], elem_at[v], b) ||
                    b.connect.size() != static_cast<std::size_t>(conn_at[v + 1] - conn_at[v]) ||
                    b.coords.size() != static_cast<std::size_t>(3 * nodes)) {
                    placed[v] = Placed::kSerial;
                    continue;
                }
            } catch (const std::exception&) {
                placed[v] = Placed::kSerial;
                continue;
            }
            to_file_order(b.coords.data(), b.coords.size(), st.m_big_endian);
            to_file_order(b.connect.data(), b.connect.size(), st.m_big_endian);
            std::copy(b.coords.begin(), b.coords.end(), coords.begin() + 3 * (node_at[v] - node_at[first]));
            std::copy(b.connect.begin(), b.connect.end(), connect.begin() + (conn_at[v] - conn_at[first]));
        }
        // The window up to its first sub-volume the serial path must write.
        std::size_t ready = first;
        while (ready < end && placed[ready] == Placed::kDone) ++ready;
        if (!write_at(coord_file, coords.data(), static_cast<std::size_t>(12 * (node_at[ready] - node_at[first])),
                      coord_at))
            return fail(coord_at, conn_at_first);
        if (!write_at(conn_file, connect.data(), static_cast<std::size_t>(4 * (conn_at[ready] - conn_at[first])),
                      conn_at_first))
            return fail(12 * node_at[ready], conn_at_first);
        if (ready < end) {
            if (!resume_serially(coord_file, 12 * node_at[ready], conn_file, 4 * conn_at[ready]))
                return fail(12 * node_at[ready], 4 * conn_at[ready]);
            return static_cast<int32_t>(ready);
        }
        first = end;
    }
    return st.m_nvolumes;
}

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=2) start.\n");
    const std::string coord_path = combined_coord_path(st.Fparam);
    const std::string conn_path = combined_connect_path(st.Fparam);
    File coord_file, conn_file;
    if (!open_output_file(st, coord_file, coord_path, "wb") || !open_output_file(st, conn_file, conn_path, "wb"))
        return 255;
    int64_t node_offset = 0, elem_offset = 0;
    int32_t from = 0;
    if (blocks_in_parallel(st)) {
        from = place_geometry(st, coord_file, conn_file);
        if (from < 0) return 255;
        for (int32_t v = 0; v < from; ++v) {
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
        }
    }
    GeomBlocks blocks;
    for (int32_t v = from; v < st.m_nvolumes; ++v) {
        if (write_geom_blocks(st, v, node_offset, elem_offset, coord_file, conn_file, BlockOrder::kCoordinatesFirst, &blocks) !=
            0)
            return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    if (!close_output_file(st, coord_file, coord_path) || !close_output_file(st, conn_file, conn_path)) return 255;
    std::vector<int64_t>().swap(st.m_conns_accumulate);
    log_message(st, 1, "|||| output (file_type=2) end.\n");
    return 0;
}

// Every sub-volume's value block at its offset in the step's file: windows
// of consecutive sub-volumes of up to 16 MiB are gathered on all threads into
// one buffer and written with one call, so that the writes into the one
// file do not contend. Returns the first sub-volume the serial path must
// write (m_nvolumes when none), or -1 after a failed write, reported as the
// serial loop does.
int32_t place_values(State& st, File& file, const std::string& path) {
    const auto n = static_cast<std::size_t>(st.m_nvolumes);
    const auto nkinds = static_cast<int64_t>(st.m_nkinds > 0 ? st.m_nkinds : 0);
    std::vector<int64_t> node_at(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) node_at[v + 1] = node_at[v] + st.m_nodes_per_subvolume[v];
    constexpr int64_t kWindowBytes = int64_t{16} << 20;
    std::vector<ValueBlock> blocks(static_cast<std::size_t>(worker_threads()));
    std::vector<float> window;
    std::vector<Placed> placed(n, Placed::kDone);
    std::size_t first = 0;
    while (first < n) {
        std::size_t end = first + 1;
        while (end < n && 4 * nkinds * (node_at[end + 1] - node_at[first]) <= kWindowBytes) ++end;
        const int64_t at = 4 * nkinds * node_at[first];
        if (!resize_entries(window, static_cast<std::size_t>(nkinds * (node_at[end] - node_at[first])))) {
            // The serial path goes on from this window, where the file ends.
            if (::ftruncate(::fileno(file.get()), static_cast<off_t>(at)) == 0 && file.seek(at))
                return static_cast<int32_t>(first);
            log_message(st, 0, "can not write %s.\n", path.c_str());
            return -1;
        }
#pragma omp parallel for schedule(dynamic, 1)
        for (std::size_t v = first; v < end; ++v) {
            ValueBlock& b = blocks[static_cast<std::size_t>(thread_index())];
            const int32_t nodes = st.m_nodes_per_subvolume[v];
            RecordBuffer dropped;
            CaptureRecords capture(dropped);
            if (!gather_value_block(st, ValueBlocks::Form::kPlanar, nodes, node_at[v], b) ||
                b.data.size() != static_cast<std::size_t>(nodes > 0 ? nodes * nkinds : 0)) {
                placed[v] = Placed::kSerial;
                continue;
            }
            std::copy(b.data.begin(), b.data.end(), window.begin() + nkinds * (node_at[v] - node_at[first]));
        }
        // The window up to its first sub-volume the serial path must write.
        std::size_t ready = first;
        while (ready < end && placed[ready] == Placed::kDone) ++ready;
        if (!write_at(file, window.data(), static_cast<std::size_t>(4 * nkinds * (node_at[ready] - node_at[first])),
                      at)) {
            if (::ftruncate(::fileno(file.get()), static_cast<off_t>(at)) != 0) {
                // The message below is the run's end either way.
            }
            log_message(st, 0, "can not write %s.\n", path.c_str());
            return -1;
        }
        if (ready < end) {
            const int64_t cut_at = 4 * nkinds * node_at[ready];
            if (::ftruncate(::fileno(file.get()), static_cast<off_t>(cut_at)) == 0 && file.seek(cut_at))
                return static_cast<int32_t>(ready);
            log_message(st, 0, "can not write %s.\n", path.c_str());
            return -1;
        }
        first = end;
    }
    return st.m_nvolumes;
}

int write_step(State& st, int32_t step) {
    const std::string path = combined_value_path(st.Fparam, step);
    File file;
    if (!open_output_file(st, file, path, "wb")) return 255;
    int64_t node_offset = 0;
    int32_t from = 0;
    if (blocks_in_parallel(st)) {
        from = place_values(st, file, path);
        if (from < 0) return 255;
        for (int32_t v = 0; v < from; ++v) node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    }
    ValueBlocks blocks(ValueBlocks::Form::kPlanar);
    for (int32_t v = from; v < st.m_nvolumes; ++v) {
        const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        const std::size_t n = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(st.m_nkinds);
        const ValueBlock* block = blocks.at(st, v, node_offset);
        if (block != nullptr && block->ready && block->data.size() == n) {
            if (!file.write(block->data.data(), n * 4)) {
                log_message(st, 0, "can not write %s.\n", path.c_str());
                return 255;
            }
            node_offset += nodes;
            continue;
        }
        // The buffer keeps its memory across the sub-volumes of the step.
        if (!size_buffer(st, st.m_subvolume_values, n, "m_subvolume_values")) return 255;
        if (set_value(st, nodes, node_offset) != 0) {
            log_message(st, 0, "set_value error.\n");
            return 255;
        }
        if (!file.write(st.m_subvolume_values.data(), n * 4)) {
            log_message(st, 0, "can not write %s.\n", path.c_str());
            return 255;
        }
        node_offset += nodes;
    }
    std::vector<float>().swap(st.m_subvolume_values);
    return close_output_file(st, file, path) ? 0 : 255;
}

}  // namespace

const OutputLayout kCombinedLayout = {"combined", 2, nullptr, after_collection, write_geometry, write_step,
                                      false};

}  // namespace ruvo
