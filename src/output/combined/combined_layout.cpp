#include "output/combined/combined_layout.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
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
// 0, or the errno of the failed write.
int write_at(File& f, const void* data, std::size_t n, int64_t offset) {
    const int fd = ::fileno(f.get());
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return 0;
}

// The blocks of the combined files are written by all threads at their
// offsets when they come from the one mesh block and the sub-volumes are
// many; each thread holds one sub-volume's blocks at a time.
bool blocks_in_parallel(const State& st) {
    return run_parallel() && st.m_nblocks <= 1 && st.m_nvolumes >= 4 * worker_threads();
}

// Outcome of a sub-volume written at its offsets.
enum class Placed : int8_t { kDone, kSerial, kFirstFailed, kSecondFailed };

// Sub-volumes from `v` are written in order by the serial path, each file
// cut back to, and positioned at, the offset where sub-volume v starts.
bool resume_serially(File& a, int64_t a_offset, File& b, int64_t b_offset) {
    return ::ftruncate(::fileno(a.get()), static_cast<off_t>(a_offset)) == 0 && a.seek(a_offset) &&
           ::ftruncate(::fileno(b.get()), static_cast<off_t>(b_offset)) == 0 && b.seek(b_offset);
}

// Every sub-volume's coordinates and connections at their offsets in the
// two files. Returns the first sub-volume the serial path must write (m_nvolumes
// when none), or -1 after a failed write, reported as the serial loop does.
int32_t place_geometry(State& st, File& coord_file, File& conn_file) {
    const auto n = static_cast<std::size_t>(st.m_nvolumes);
    std::vector<int64_t> node_at(n + 1, 0), elem_at(n + 1, 0), conn_at(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) {
        node_at[v + 1] = node_at[v] + st.m_nodes_per_subvolume[v];
        elem_at[v + 1] = elem_at[v] + st.m_elems_per_subvolume[v];
        conn_at[v + 1] = conn_at[v] + st.m_conns_per_subvolume[v];
    }
    std::vector<GeomBlock> blocks(static_cast<std::size_t>(worker_threads()));
    std::vector<Placed> placed(n, Placed::kDone);
    std::vector<int> error(n, 0);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::size_t v = 0; v < n; ++v) {
        GeomBlock& b = blocks[static_cast<std::size_t>(thread_index())];
        const int32_t nodes = st.m_nodes_per_subvolume[v];
        if (nodes <= 0) continue;
        RecordBuffer dropped;
        CaptureRecords capture(dropped);
        try {
            if (!gather_geom_block(st, nodes, st.m_elems_per_subvolume[v], node_at[v], elem_at[v], b) ||
                b.connect.size() != static_cast<std::size_t>(conn_at[v + 1] - conn_at[v])) {
                placed[v] = Placed::kSerial;
                continue;
            }
        } catch (const std::exception&) {
            placed[v] = Placed::kSerial;
            continue;
        }
        to_file_order(b.coords.data(), b.coords.size(), st.m_big_endian);
        to_file_order(b.connect.data(), b.connect.size(), st.m_big_endian);
        if ((error[v] = write_at(coord_file, b.coords.data(), b.coords.size() * 4, 12 * node_at[v])) != 0)
            placed[v] = Placed::kFirstFailed;
        else if ((error[v] = write_at(conn_file, b.connect.data(), b.connect.size() * 4, 4 * conn_at[v])) != 0)
            placed[v] = Placed::kSecondFailed;
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (placed[v] == Placed::kDone) continue;
        if (placed[v] == Placed::kSerial) {
            if (!resume_serially(coord_file, 12 * node_at[v], conn_file, 4 * conn_at[v])) {
                output_write_failed(st, conn_file, errno);
                return -1;
            }
            return static_cast<int32_t>(v);
        }
        output_write_failed(st, placed[v] == Placed::kFirstFailed ? coord_file : conn_file, error[v]);
        return -1;
    }
    return st.m_nvolumes;
}

// The blocks of every sub-volume in the two open files.
int write_geometry_blocks(State& st, File& coord_file, File& conn_file) {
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
        if (write_geom_blocks(st, v, node_offset, elem_offset, coord_file, conn_file, BlockOrder::kCoordinatesFirst,
                              &blocks) != 0)
            return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    return 0;
}

// The sub-volumes this process writes and the node and connection counts
// of all sub-volumes before them: where their parts start in the files.
struct OwnParts {
    int32_t first = 0, end = 0;
    int64_t nodes = 0, elems = 0, conns = 0;
};

OwnParts own_parts(const State& st) {
    OwnParts r;
    r.end = std::clamp(st.m_own_end, 0, std::max(st.m_nvolumes, 0));
    r.first = std::clamp(st.m_own_first, 0, r.end);
    for (int32_t v = 0; v < r.first; ++v) {
        const auto vi = static_cast<std::size_t>(v);
        r.nodes += st.m_nodes_per_subvolume[vi];
        r.elems += st.m_elems_per_subvolume[vi];
        r.conns += st.m_conns_per_subvolume[vi];
    }
    return r;
}

// Creates (or truncates) path at `size` bytes for the processes to write
// into; a failure leaves no file.
bool create_sized(State& st, const std::string& path, int64_t size) {
    File f;
    if (!open_output_file(st, f, path, "wb")) return false;
    if (::ftruncate(::fileno(f.get()), static_cast<off_t>(size)) != 0) return output_write_failed(st, f, errno);
    return close_output_file(st, f, path);
}

// Both geometry files at their full sizes, on the first process.
int create_geometry(State& st) {
    int64_t nodes = 0, conns = 0;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        nodes += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        conns += st.m_conns_per_subvolume[static_cast<std::size_t>(v)];
    }
    const std::string coord_path = combined_coord_path(st.Fparam);
    if (!create_sized(st, coord_path, 12 * nodes)) return 255;
    if (!create_sized(st, combined_connect_path(st.Fparam), 4 * conns)) {
        std::remove(coord_path.c_str());
        return 255;
    }
    return 0;
}

// This process's sub-volumes written in place into the files the first
// process created; on a failure the files stay as they are, as other
// processes write them too.
int write_geometry_parts(State& st) {
    log_message(st, 1, "|||| output (file_type=2) start.\n");
    const OwnParts own = own_parts(st);
    const std::string coord_path = combined_coord_path(st.Fparam);
    const std::string conn_path = combined_connect_path(st.Fparam);
    File coord_file, conn_file;
    if (!open_output_file(st, coord_file, coord_path, "r+b") || !open_output_file(st, conn_file, conn_path, "r+b"))
        return 255;
    if (!coord_file.seek(12 * own.nodes)) return output_write_failed(st, coord_file, errno), 255;
    if (!conn_file.seek(4 * own.conns)) return output_write_failed(st, conn_file, errno), 255;
    int64_t node_offset = own.nodes, elem_offset = own.elems;
    GeomBlocks blocks;
    for (int32_t v = own.first; v < own.end; ++v) {
        if (write_geom_blocks(st, v, node_offset, elem_offset, coord_file, conn_file, BlockOrder::kCoordinatesFirst,
                              &blocks) != 0)
            return 255;
        node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
    }
    if (!close_output_file(st, coord_file, coord_path) || !close_output_file(st, conn_file, conn_path)) return 255;
    std::vector<int64_t>().swap(st.m_conns_accumulate);
    log_message(st, 1, "|||| output (file_type=2) end.\n");
    return 0;
}

// Both files, coordinates and connections; a failure after they are open
// leaves neither.
int write_geometry(State& st) {
    if (st.m_parts_in_place) return write_geometry_parts(st);
    log_message(st, 1, "|||| output (file_type=2) start.\n");
    const std::string coord_path = combined_coord_path(st.Fparam);
    const std::string conn_path = combined_connect_path(st.Fparam);
    File coord_file, conn_file;
    if (!open_output_file(st, coord_file, coord_path, "wb") || !open_output_file(st, conn_file, conn_path, "wb"))
        return 255;
    if (write_geometry_blocks(st, coord_file, conn_file) != 0 || !close_output_file(st, coord_file, coord_path) ||
        !close_output_file(st, conn_file, conn_path)) {
        coord_file.close();
        conn_file.close();
        std::remove(coord_path.c_str());
        std::remove(conn_path.c_str());
        return 255;
    }
    std::vector<int64_t>().swap(st.m_conns_accumulate);
    log_message(st, 1, "|||| output (file_type=2) end.\n");
    return 0;
}

// Every sub-volume's value block at its offset in the step's file. Returns
// the first sub-volume the serial path must write (m_nvolumes when none), or
// -1 after a failed write, reported as the serial loop does.
int32_t place_values(State& st, File& file) {
    const auto n = static_cast<std::size_t>(st.m_nvolumes);
    const auto nkinds = static_cast<int64_t>(st.m_nkinds > 0 ? st.m_nkinds : 0);
    std::vector<int64_t> node_at(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v) node_at[v + 1] = node_at[v] + st.m_nodes_per_subvolume[v];
    std::vector<ValueBlock> blocks(static_cast<std::size_t>(worker_threads()));
    std::vector<Placed> placed(n, Placed::kDone);
    std::vector<int> error(n, 0);
#pragma omp parallel for schedule(dynamic, 1)
    for (std::size_t v = 0; v < n; ++v) {
        ValueBlock& b = blocks[static_cast<std::size_t>(thread_index())];
        const int32_t nodes = st.m_nodes_per_subvolume[v];
        RecordBuffer dropped;
        CaptureRecords capture(dropped);
        if (!gather_value_block(st, ValueBlocks::Form::kPlanar, nodes, node_at[v], b) ||
            b.data.size() != static_cast<std::size_t>(nodes > 0 ? nodes * nkinds : 0)) {
            placed[v] = Placed::kSerial;
            continue;
        }
        if ((error[v] = write_at(file, b.data.data(), b.data.size() * 4, 4 * nkinds * node_at[v])) != 0)
            placed[v] = Placed::kFirstFailed;
    }
    for (std::size_t v = 0; v < n; ++v) {
        if (placed[v] == Placed::kDone) continue;
        const int64_t at = 4 * nkinds * node_at[v];
        const bool cut = ::ftruncate(::fileno(file.get()), static_cast<off_t>(at)) == 0 && file.seek(at);
        if (placed[v] == Placed::kSerial && cut) return static_cast<int32_t>(v);
        output_write_failed(st, file, placed[v] == Placed::kSerial ? errno : error[v]);
        return -1;
    }
    return st.m_nvolumes;
}

// The step's value file at its full size, on the first process.
int create_step(State& st, int32_t step) {
    int64_t nodes = 0;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) nodes += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    const int64_t nkinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
    return create_sized(st, combined_value_path(st.Fparam, step), 4 * nkinds * nodes) ? 0 : 255;
}

// The step's values of every sub-volume, or, written in place, of this
// process's own (a failure then leaves the file as it is).
int write_step(State& st, int32_t step) {
    const std::string path = combined_value_path(st.Fparam, step);
    File file;
    if (!open_output_file(st, file, path, st.m_parts_in_place ? "r+b" : "wb")) return 255;
    int64_t node_offset = 0;
    int32_t from = 0, end = st.m_nvolumes;
    if (st.m_parts_in_place) {
        const OwnParts own = own_parts(st);
        from = own.first;
        end = own.end;
        node_offset = own.nodes;
        const int64_t nkinds = st.m_nkinds > 0 ? st.m_nkinds : 0;
        if (!file.seek(4 * nkinds * node_offset)) return output_write_failed(st, file, errno), 255;
    } else if (blocks_in_parallel(st)) {
        from = place_values(st, file);
        if (from < 0) return 255;
        for (int32_t v = 0; v < from; ++v) node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
    }
    ValueBlocks blocks(ValueBlocks::Form::kPlanar);
    for (int32_t v = from; v < end; ++v) {
        const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
        const std::size_t n = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(st.m_nkinds);
        const ValueBlock* block = blocks.at(st, v, node_offset);
        if (block != nullptr && block->ready && block->data.size() == n) {
            if (!write_output_bytes(st, file, block->data.data(), n * 4)) return 255;
            node_offset += nodes;
            continue;
        }
        // The buffer keeps its memory across the sub-volumes of the step.
        if (!size_buffer(st, st.m_subvolume_values, n, "m_subvolume_values")) return 255;
        if (set_value(st, nodes, node_offset) != 0) {
            log_message(st, 0, "set_value error.\n");
            return 255;
        }
        if (!write_output_bytes(st, file, st.m_subvolume_values.data(), n * 4)) return 255;
        node_offset += nodes;
    }
    std::vector<float>().swap(st.m_subvolume_values);
    return close_output_file(st, file, path) ? 0 : 255;
}

}  // namespace

const OutputLayout kCombinedLayout = {"combined", 2, nullptr, after_collection, write_geometry, write_step,
                                      false,      create_geometry, create_step};

}  // namespace ruvo
