/*
 * Turns one element type's share of the step held in State into a little-endian binary file.
 * write_ucdbin sends title, nodes, elements and components strictly in file order through one
 * LeFileWriter, with write_elements and write_component_headers adding their sections to the same
 * buffer. Write errors stay inside that writer and are looked at once, after the last item. Only
 * then is the part file closed, renamed and listed in State.
 */
#include "input/ucd_binary/ucdbin_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "core/log.h"
#include "model/param.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Little-endian items gathered into a buffer that goes to the file whenever
// it is full, so a file of any size is written with few calls.
class LeFileWriter {
public:
    explicit LeFileWriter(File& file) : file_(file), buf_(kChunk) {}

    void bytes(const void* p, std::size_t n) {
        const auto* c = static_cast<const unsigned char*>(p);
        while (n > 0) {
            // An i32 or f32 can leave the buffer exactly full. The first pass then takes 0 bytes
            // and just flushes, and the next one goes on copying.
            const std::size_t take = std::min(n, kChunk - used_);
            std::memcpy(buf_.data() + used_, c, take);
            used_ += take;
            c += take;
            n -= take;
            if (used_ == kChunk) flush();
        }
    }
    void i32(int32_t v) {
        // A number is never split: with fewer than 4 bytes left the buffer goes out early, and
        // flush writes only used_ bytes, so the file gets no gap.
        if (used_ + 4 > kChunk) flush();
        store_le_i32(buf_.data() + used_, v);
        used_ += 4;
    }
    void f32(float v) {
        if (used_ + 4 > kChunk) flush();
        store_le_f32(buf_.data() + used_, v);
        used_ += 4;
    }
    // False when any write failed; error() tells why.
    bool flush() {
        // After the first failure nothing more is written and its errno is kept. used_ is still
        // reset, so callers can go on adding items without overrunning the buffer.
        if (ok_ && used_ > 0) {
            errno = 0;
            if (!file_.write(buf_.data(), used_)) {
                ok_ = false;
                error_ = errno;
            }
        }
        used_ = 0;
        return ok_;
    }
    int error() const { return error_; }

private:
    static constexpr std::size_t kChunk = std::size_t{1} << 20;
    File& file_;
    std::vector<unsigned char> buf_;
    std::size_t used_ = 0;
    bool ok_ = true;
    int error_ = 0;
};

// The node ids of one element type's connectivity in its own numbering.
void write_elements(State& st, LeFileWriter& out, int32_t type) {
    const std::size_t nelem = st.m_elemtypes.size();
    for (std::size_t e = 0; e < nelem; ++e)
        if (st.m_elemtypes[e] == type) out.i32(st.m_materials[e]);
    for (std::size_t e = 0; e < nelem; ++e)
        if (st.m_elemtypes[e] == type) out.bytes(&st.m_elemtypes[e], 1);
    // Offset of element e in m_connections. It must advance over elements of other types too: with
    // node counts 4, 8, 4 the third element starts at 12.
    int64_t start = 0;
    for (std::size_t e = 0; e < nelem; ++e) {
        const int32_t count = st.m_elem_nodes.count(st.m_elemtypes[e]);
        if (st.m_elemtypes[e] == type)
            for (int32_t j = 0; j < count; ++j) {
                const int32_t m = st.m_connections[static_cast<std::size_t>(start + j)];
                // Mesh node ids count from 1, the table from 0.
                out.i32(st.m_nodes_trans[static_cast<std::size_t>(m - 1)]);
            }
        start += count;
    }
}

// Component headers: name, unit, vector length, and the null settings of the
// component's first kind (none for a component of no kind at the end).
void write_component_headers(State& st, LeFileWriter& out) {
    // Index of the component's first kind, the running sum of vector lengths: lengths 1, 3, 1 give
    // 0, 1, 4.
    int64_t kind = 0;
    for (int32_t c = 0; c < st.m_ncomponents; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        // Name and unit take 16 bytes whatever the text length, so both buffers must hold that
        // many.
        out.bytes(st.m_name[ci].data(), 16);
        out.bytes(st.m_unit[ci].data(), 16);
        out.i32(st.m_veclen[ci]);
        const bool has_kind = kind < st.m_nkinds && static_cast<std::size_t>(kind) < st.m_nullflag.size();
        out.i32(has_kind ? st.m_nullflag[static_cast<std::size_t>(kind)] : 0);
        out.f32(has_kind ? st.m_nulldata[static_cast<std::size_t>(kind)] : 0.0f);
        kind += st.m_veclen[ci];
    }
}

}  // namespace

// nelements must equal the number of elements of this type in m_elemtypes: it is written as the
// count, while write_elements selects the elements by itself.
int write_ucdbin(State& st, int32_t step, int32_t type, int32_t nelements, int32_t nnodes, int64_t node_start) {
    const FilterParam& fp = st.Fparam;
    st.m_stepstr = format_step(fp.format, step);
    st.m_filename = string_printf("%s/%02d-%s%s%s", fp.out_dir.c_str(), type, fp.out_prefix.c_str(),
                                  st.m_stepstr.c_str(), fp.in_suffix.c_str());
    const std::string path = st.m_filename;
    const std::string part = path + ".part";
    log_message(st, 1, "|||| filename          : %s\n", path.c_str());
    File file;
    if (!file.open(part, "wb")) {
        log_message(st, 0, "can not open %s.\n", part.c_str());
        return 255;
    }
    LeFileWriter out(file);
    out.bytes("AVS UCD", 7);
    out.f32(1.0f);
    out.bytes(st.m_title.data(), st.m_title.size());
    out.i32(step);
    out.f32(st.m_step_time);

    out.i32(nnodes);
    out.i32(1);
    const int32_t* list = st.m_subvolume_nodes.data() + node_start;
    for (int32_t i = 0; i < nnodes; ++i) {
        // Listed nodes are 0-based mesh indices: node 5 has its coordinates at 15, 16 and 17.
        const auto g = static_cast<std::size_t>(list[i]);
        out.i32(i + 1);
        out.f32(st.m_coords[3 * g]);
        out.f32(st.m_coords[3 * g + 1]);
        out.f32(st.m_coords[3 * g + 2]);
    }
    out.i32(nelements);
    for (int32_t e = 0; e < nelements; ++e) out.i32(e + 1);
    write_elements(st, out, type);

    out.i32(st.m_ncomponents);
    // A file without components ends its node section with the count: the
    // reader takes no data type record then.
    if (st.m_ncomponents > 0) {
        out.i32(1);
        write_component_headers(st, out);
        const auto kinds = static_cast<std::size_t>(st.m_nkinds > 0 ? st.m_nkinds : 0);
        for (int32_t i = 0; i < nnodes; ++i) {
            // Values are interleaved by node: with 5 kinds, node 2 starts at 10.
            const float* row = st.m_values.data() + static_cast<std::size_t>(list[i]) * kinds;
            for (std::size_t k = 0; k < kinds; ++k) out.f32(row[k]);
        }
    }
    out.i32(0);
    // Sends the partly filled buffer and also reports any earlier failure.
    bool written = out.flush();
    int error = out.error();
    if (written) {
        errno = 0;
        // Closing can still fail on buffered data, so it is checked before the rename.
        written = file.close();
        error = errno;
    }
    if (!written) {
        file.close();
        std::remove(part.c_str());
        report_write_failure(st, part, error);
        return 255;
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        log_message(st, 0, "can not rename %s to %s (%s).\n", part.c_str(), path.c_str(), std::strerror(errno));
        // Removed after logging, since this call may change errno.
        std::remove(part.c_str());
        return 255;
    }
    st.m_split_files.push_back(path);
    return 0;
}

}  // namespace ruvo
