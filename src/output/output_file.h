// Helpers shared by the output writers: opening, writing and closing output
// files with the messages the error file expects.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "model/state.h"

namespace ruvo {

// The name of the output file opened last: m_filename, or the task's own
// while an output task runs on a worker (see ordered_tasks.h).
std::string& output_file_name(State& st);

// Opens path with the stdio mode and records it as output_file_name; logs
// "can not open %s.\n" when that fails. A file opened for writing is noted
// with how to undo it: removed when this open created or truncated it, cut
// back to its earlier size when the open appends or updates.
bool open_output_file(State& st, File& f, const std::string& path, const char* mode);

// Closes a file opened by open_output_file. When buffered data could not be
// written, fails as output_write_failed does.
bool close_output_file(State& st, File& f);
// The same; `path` names the file when it was not opened by open_output_file.
bool close_output_file(State& st, File& f, const std::string& path);

// A write to f failed with errno `err`: logs "can not write %s (%s).\n"
// with f's path (else output_file_name) and the system's reason, closes f
// and undoes it as its open noted (a file this open created is removed, an
// appended one cut back), and returns false.
bool output_write_failed(State& st, File& f, int err);

// End of the window of sub-volumes from `first` whose blocks are gathered
// ahead on `threads` threads: one sub-volume per thread at least, four at
// most, and no more once the window holds an eighth of the node lists, so
// that the blocks stay small next to the mesh.
inline int32_t window_end(const State& st, int32_t first, int threads) {
    const int64_t budget = st.prov_len / 8;
    int64_t nodes = 0;
    int32_t end = first;
    while (end < st.m_nvolumes && end - first < 4 * threads) {
        if (end - first >= threads && nodes >= budget) break;
        nodes += st.m_nodes_per_subvolume[static_cast<std::size_t>(end)];
        ++end;
    }
    return end;
}

// Writes n bytes with one call; on a short write fails as output_write_failed
// does.
bool write_output_bytes(State& st, File& f, const void* data, std::size_t n);

// Writes n 4-byte items little-endian with one call. The caller's data stay in
// host order: a big-endian host writes from a reversed copy.
template <typename T>
bool write_le_items(State& st, File& f, const T* data, std::size_t n) {
    static_assert(sizeof(T) == 4);
    if (!st.m_big_endian) return write_output_bytes(st, f, data, n * 4);
    std::vector<T> copy(data, data + n);
    to_file_order(copy.data(), copy.size(), st.m_big_endian);
    return write_output_bytes(st, f, copy.data(), n * 4);
}

// Logs "inconsistent %s.\n" with the name of an array too short for the counts
// that index it, and returns false.
bool report_inconsistent(State& st, const char* what);

// Logs "invalid node number %lld.\n" (1-based) and returns false.
bool report_invalid_node(State& st, long long number);

}  // namespace ruvo
