#include "input/fld/fld_data.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "input/ucd_inp.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

enum class Type { kNone, kByte, kShort, kInt32, kFloat, kDouble };

// Coordinate files know "int", value files "integer" for 32-bit integers.
Type coord_type(const std::string& data) {
    if (data == "byte") return Type::kByte;
    if (data == "short") return Type::kShort;
    if (data == "int") return Type::kInt32;
    if (data == "float") return Type::kFloat;
    if (data == "double") return Type::kDouble;
    return Type::kNone;
}

Type value_type(const std::string& data) {
    if (data == "byte") return Type::kByte;
    if (data == "short") return Type::kShort;
    if (data == "integer") return Type::kInt32;
    if (data == "float") return Type::kFloat;
    if (data == "double") return Type::kDouble;
    return Type::kNone;
}

// Size of a value in the file. The 0 of kNone makes read_run deliver no values, which its callers
// then report as a short read.
int64_t type_size(Type t) {
    switch (t) {
        case Type::kByte: return 1;
        case Type::kShort: return 2;
        case Type::kInt32:
        case Type::kFloat: return 4;
        case Type::kDouble: return 8;
        case Type::kNone: break;
    }
    return 0;
}

// Bytes of one value when a step is passed over: unknown types count 1.
int64_t pass_size(const std::string& data) {
    const int64_t n = type_size(value_type(data));
    return n > 0 ? n : 1;
}

// Bytes and shorts are signed, so a byte 0xFF becomes -1. Integers beyond 2^24 and doubles are
// rounded to the nearest float they can be held in.
float decode(const unsigned char* p, Type t) {
    switch (t) {
        case Type::kByte: return static_cast<float>(static_cast<int8_t>(p[0]));
        // The bytes FE FF give 0xFE | 0xFF00 = 65534, which as int16_t is -2.
        case Type::kShort: return static_cast<float>(static_cast<int16_t>(uint16_t(p[0]) | uint16_t(p[1]) << 8));
        case Type::kInt32: return static_cast<float>(load_le_i32(p));
        case Type::kFloat: return load_le_f32(p);
        case Type::kDouble: {
            uint64_t u = 0;
            // Going from byte 7 down shifts the most significant byte in first, so the result does
            // not depend on the host byte order.
            for (int b = 7; b >= 0; --b) u = u << 8 | p[b];
            double d;
            std::memcpy(&d, &u, 8);
            return static_cast<float>(d);
        }
        case Type::kNone: break;
    }
    return 0.0f;
}

int fail(State& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Logs the message and returns 255, so a caller can fail in one statement. The finished text goes
// through "%s" because a percent sign in a file name must not be read as a format again.
int fail(State& st, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = string_vprintf(fmt, ap);
    va_end(ap);
    log_message(st, 0, "%s", text.c_str());
    return 255;
}

// At least 1: with a run of 0, read_run would request nothing, never advance and never stop.
int64_t run_length(const State& st) { return std::max<int32_t>(st.Fparam.blocksize, 1); }

// Reads up to count consecutive values in runs of at most `run` values and
// hands value n to put(n, v); the number of complete values read.
template <typename Put>
int64_t read_run(File& f, Type t, int64_t count, int64_t run, std::vector<unsigned char>& buf, Put put) {
    const int64_t size = type_size(t);
    if (size == 0) return 0;
    int64_t done = 0;
    while (done < count) {
        const int64_t m = std::min(run, count - done);
        buf.resize(static_cast<std::size_t>(m * size));
        // The division drops an incomplete value at the end of the file: 10 bytes of floats count
        // as 2 values.
        const std::size_t got = std::fread(buf.data(), 1, buf.size(), f.get()) / static_cast<std::size_t>(size);
        for (std::size_t q = 0; q < got; ++q) put(done + static_cast<int64_t>(q), decode(buf.data() + q * size, t));
        done += static_cast<int64_t>(got);
        // A short run means end of file or a read error; the caller sees it because the returned
        // number is below count.
        if (got < static_cast<std::size_t>(m)) break;
    }
    return done;
}

// Strides up to this many bytes are read as whole spans and picked from;
// longer ones value by value with a seek in between.
constexpr int64_t kSpanStride = 4096;

// count values of type t at skip + n * stride * size; false when the file
// does not hold them all.
template <typename Put>
bool read_strided(File& f, Type t, int64_t skip, int64_t stride, int64_t count, int64_t run,
                  std::vector<unsigned char>& buf, Put put) {
    const int64_t size = type_size(t);
    if (count <= 0) return true;
    // Byte offset of the last value, formed in 128 bits because skip, stride and count multiplied
    // together can exceed 64. Offsets change in one direction only, so when the first and the last
    // are in range, those between them are too.
    const __int128 last = static_cast<__int128>(skip) + static_cast<__int128>(count - 1) * stride * size;
    if (skip < 0 || last < 0 || last > INT64_MAX - size) return false;
    if (stride == 1) return f.seek(skip) && read_run(f, t, count, run, buf, put) == count;
    // Zero, negative and long strides go to the value by value loop below.
    if (stride > 1 && stride * size <= kSpanStride) {
        const int64_t step = stride * size;
        int64_t done = 0;
        if (!f.seek(skip)) return false;
        while (done < count) {
            // For floats with stride 3 and a run of 1000, a span holds 1000 / 3 = 333 values and
            // takes 332 * 12 + 4 = 3988 bytes. The lower limit of 1 keeps the loop advancing when
            // the stride exceeds the run.
            const int64_t m = std::min(std::max<int64_t>(run / stride, 1), count - done);
            // The span ends with the last value's bytes; the next span starts
            // at the value after it.
            buf.resize(static_cast<std::size_t>((m - 1) * step + size));
            if (!f.read(buf.data(), buf.size())) return false;
            for (int64_t q = 0; q < m; ++q) put(done + q, decode(buf.data() + q * step, t));
            done += m;
            // The span stopped right behind its last value, so step - size bytes, 8 for floats
            // with stride 3, lead to the next one. No seek follows the final span.
            if (done < count && !f.seek(step - size, SEEK_CUR)) return false;
        }
        return true;
    }
    // Large enough for the widest type, a double.
    unsigned char one[8];
    for (int64_t n = 0; n < count; ++n) {
        if (!f.seek(skip + n * stride * size) || !f.read(one, static_cast<std::size_t>(size))) return false;
        put(n, decode(one, t));
    }
    return true;
}

// m_coords with room for every grid point.
bool coords_sized(State& st) {
    const auto n = 3 * static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0));
    // An array that is already large enough is kept as it is, so repeated steps do not allocate
    // again.
    return st.m_coords.size() >= n || obtain(st, st.m_coords, n, "coords");
}

// The box starts from point 0, not from zero, so that it fits grids lying away from the origin.
// Without points, m_min and m_max keep their values and are still logged.
void coords_box(State& st) {
    const auto n = static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0));
    if (n > 0) {
        for (std::size_t a = 0; a < 3; ++a) st.m_min[a] = st.m_max[a] = st.m_coords[a];
        for (std::size_t p = 1; p < n; ++p)
            for (std::size_t a = 0; a < 3; ++a) {
                const float v = st.m_coords[3 * p + a];
                if (v < st.m_min[a]) st.m_min[a] = v;
                if (v > st.m_max[a]) st.m_max[a] = v;
            }
    }
    log_message(st, 1, "  max -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_max[0]),
                static_cast<double>(st.m_max[1]), static_cast<double>(st.m_max[2]));
    log_message(st, 1, "  min -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_min[0]),
                static_cast<double>(st.m_min[1]), static_cast<double>(st.m_min[2]));
}

bool open_input(State& st, File& f, const std::string& name) {
    // The name is stored before opening, as the callers' later read errors take it from m_filename
    // too.
    st.m_filename = st.Fparam.in_dir + "/" + name;
    if (f.open(st.m_filename, "rb")) return true;
    log_message(st, 0, "can not open %s.\n", st.m_filename.c_str());
    return false;
}

// One interleaved float file holding x y z of every point.
bool interleaved(const FilterParam& p, int32_t r) {
    const FldStepTable& t = p.stepf;
    // Descriptors that miss any of these conditions go to read_axes, which opens the file of each
    // axis on its own and honours its skip and stride.
    if (t.nspace != 3 || p.data != "float") return false;
    for (int32_t a = 0; a < 3; ++a) {
        const FldFile& d = t.file(true, r, a);
        if (d.fname != t.file(true, r, 0).fname || d.ftype.find("binary") == std::string::npos || d.stride != 3 ||
            d.skip != 4 * a)
            return false;
    }
    return true;
}

// The grid-file header: records the reader passes over, the title record
// at 160 and the three point counts at 644.
constexpr std::size_t kGridHeader = 656;
constexpr std::size_t kTitleAt = 160;
constexpr std::size_t kTitleMax = 70;
// Three 4-byte counts starting at 644 end at 656, so the x plane begins right behind them.
constexpr std::size_t kCountsAt = 644;

// The per-step value file: 244 bytes of records before the values.
constexpr int64_t kStepHeader = 244;

// The range of one step and kind over the values read: from value 0, by
// strict comparisons.
void record_range(State& st, std::size_t at, float lo, float hi) {
    st.m_value_min[at] = lo;
    st.m_value_max[at] = hi;
}

// Finds the entry of one step and kind in m_value_min and m_value_max, which hold all kinds of a
// step side by side: with 3 kinds, step 2 and kind 1 use entry 7. The callers check this before
// reading, so that no range is written out of bounds.
bool range_slot(State& st, int32_t r, int32_t kind, std::size_t& at) {
    const int64_t index = int64_t{r} * st.m_nkinds + kind;
    if (r < 0 || index < 0 || static_cast<uint64_t>(index) >= st.m_value_min.size() ||
        static_cast<uint64_t>(index) >= st.m_value_max.size()) {
        log_message(st, 0, "step index %d is outside the step table.\n", r);
        return false;
    }
    at = static_cast<std::size_t>(index);
    return true;
}

bool values_sized(State& st) {
    const auto n = static_cast<std::size_t>(std::max<int32_t>(st.m_nnodes, 0)) *
                   static_cast<std::size_t>(std::max<int32_t>(st.m_nkinds, 0));
    return st.m_values.size() >= n || obtain(st, st.m_values, n, "values");
}

// Opens the grid file and reads its header: the title into m_title, and
// point counts that must make `total` points.
int open_grid_file(State& st, File& f, int64_t total) {
    if (!open_input(st, f, st.Fparam.geom_file)) return 255;
    unsigned char head[kGridHeader];
    if (!f.read(head, sizeof head)) return fail(st, "unexpected end of file : %s\n", st.m_filename.c_str());
    st.m_title.fill('\0');
    for (std::size_t c = 0; c < kTitleMax && head[kTitleAt + c] != 0; ++c)
        st.m_title[c] = static_cast<char>(head[kTitleAt + c]);
    const int32_t imax = load_le_i32(head + kCountsAt);
    const int32_t jmax = load_le_i32(head + kCountsAt + 4);
    const int32_t kmax = load_le_i32(head + kCountsAt + 8);
    if (imax < 1 || jmax < 1 || kmax < 1 || int64_t{imax} * jmax * kmax != total)
        return fail(st, "grid file %s does not match the field description.\n", st.m_filename.c_str());
    return 0;
}

// Whether a file of `bytes` bytes holds the count values of `size` bytes at
// skip + n * stride * size, as read_strided reads them.
bool strided_fits(int64_t bytes, int64_t skip, int64_t stride, int64_t size, int64_t count) {
    if (count <= 0) return true;
    const __int128 last = static_cast<__int128>(skip) + static_cast<__int128>(count - 1) * stride * size;
    if (skip < 0 || last < 0 || last > INT64_MAX - size) return false;
    return static_cast<__int128>(bytes) >= std::max<__int128>(skip, last) + size;
}

// The coordinates of points [first, first + count) of a grid of `total`
// points from the coordinate descriptors of step index r, into out (3 floats
// a point): one interleaved float file (strides 3, skips 0, 4, 8) in runs,
// else axis by axis with skip and stride (irregular: `total` values per axis;
// otherwise the axis' point count, spread over the grid lines). A range of
// the grid is read only when the files hold the whole grid, so that every
// range fails as the whole read fails; the whole read reads on as it goes.
int read_coords_into(State& st, int32_t r, int64_t total, int64_t first, int64_t count, float* out) {
    const FilterParam& p = st.Fparam;
    const bool whole = first == 0 && count == total;
    std::vector<unsigned char> buf;
    if (interleaved(p, r)) {
        File f;
        if (!open_input(st, f, p.stepf.file(true, r, 0).fname)) return 255;
        int64_t got = 0;
        if (whole || (f.size() / 4 >= 3 * total && f.seek(12 * first)))
            got = read_run(f, Type::kFloat, 3 * count, run_length(st), buf, [&](int64_t n, float v) { out[n] = v; });
        if (got != 3 * count) return fail(st, "unexpected end of file : %s\n", st.m_filename.c_str());
        return 0;
    }
    const Type type = coord_type(p.data);
    if (p.stepf.nspace > 0 && type == Type::kNone)
        return fail(st, "Not support coordinate data type : %s\n", p.data.c_str());
    const int64_t size = type_size(type);
    const bool irregular = p.field.find("irregular") != std::string::npos;
    const int64_t nx = p.dim1, ny = p.dim2, nz = p.ndim == 3 ? p.dim3 : 1;
    const int64_t dims[3] = {nx, ny, nz};
    std::vector<float> line;
    for (int32_t a = 0; a < p.stepf.nspace && a < 3; ++a) {
        const FldFile& d = p.stepf.file(true, r, a);
        File f;
        if (!open_input(st, f, d.fname)) return 255;
        const auto axis = static_cast<std::size_t>(a);
        bool read = false;
        if (irregular) {
            read = (whole || strided_fits(f.size(), d.skip, d.stride, size, total)) &&
                   read_strided(f, type, d.skip + first * d.stride * size, d.stride, count, run_length(st), buf,
                                [&](int64_t n, float v) { out[3 * n + a] = v; });
        } else {
            // Only the first points-along-the-axis values are used: value i of
            // axis 0 is x of every point (i, j, k), and so on.
            line.assign(static_cast<std::size_t>(dims[axis]), 0.0f);
            read = read_strided(f, type, d.skip, d.stride, dims[axis], run_length(st), buf,
                                [&](int64_t n, float v) { line[static_cast<std::size_t>(n)] = v; });
            if (read)
                for (int64_t n = 0; n < count; ++n) {
                    const int64_t g = first + n;
                    const int64_t at = a == 0 ? g % nx : a == 1 ? g / nx % ny : g / (nx * ny);
                    out[3 * n + a] = line[static_cast<std::size_t>(at)];
                }
        }
        if (!read) return fail(st, "unexpected end of file : %s\n", st.m_filename.c_str());
    }
    return 0;
}

// The same from the grid file: its header, then the x, y and z planes.
int read_grid_file_into(State& st, int64_t total, int64_t first, int64_t count, float* out) {
    const bool whole = first == 0 && count == total;
    File f;
    if (open_grid_file(st, f, total) != 0) return 255;
    if (!whole && f.size() < static_cast<int64_t>(kGridHeader) + 12 * total)
        return fail(st, "unexpected end of file : %s\n", st.m_filename.c_str());
    std::vector<unsigned char> buf;
    for (int64_t a = 0; a < 3; ++a) {
        int64_t got = 0;
        if (whole || f.seek(static_cast<int64_t>(kGridHeader) + 4 * (a * total + first)))
            got = read_run(f, Type::kFloat, count, run_length(st), buf,
                           [&](int64_t n, float v) { out[3 * n + a] = v; });
        if (got != count) return fail(st, "unexpected end of file : %s\n", st.m_filename.c_str());
    }
    return 0;
}

}  // namespace

int read_fld_coords(State& st, int32_t r) {
    if (!coords_sized(st)) return 255;
    const int rc = read_coords_into(st, r, st.m_nnodes, 0, st.m_nnodes, st.m_coords.data());
    if (rc != 0) return rc;
    coords_box(st);
    return 0;
}

int read_fld_geom_file(State& st) {
    if (!coords_sized(st)) return 255;
    // The three planes go straight to their places in m_coords.
    if (read_grid_file_into(st, st.m_nnodes, 0, st.m_nnodes, st.m_coords.data()) != 0) return 255;
    if (st.m_ids.size() >= static_cast<std::size_t>(st.m_nnodes))
        for (int32_t n = 0; n < st.m_nnodes; ++n) st.m_ids[static_cast<std::size_t>(n)] = n + 1;
    coords_box(st);
    return 0;
}

int read_variables_per_step(State& st, int32_t r) {
    const FilterParam& p = st.Fparam;
    const FldStepTable& t = p.stepf;
    if (r < 0 || r >= t.nstep)
        return fail(st, "step index %d is not described in the field file (nstep %d).\n", r, t.nstep);
    const int32_t nkinds = std::max<int32_t>(st.m_nkinds, 0);
    if (!values_sized(st)) return 255;
    // Streams kept for another number of kinds no longer match their index and are dropped.
    if (st.m_value_fp.size() != static_cast<std::size_t>(nkinds)) {
        std::vector<File>().swap(st.m_value_fp);
        st.m_value_fp.resize(static_cast<std::size_t>(nkinds));
    }
    const Type type = value_type(p.data);
    const int64_t nnodes = st.m_nnodes;
    std::vector<unsigned char> buf;
    float* values = st.m_values.data();
    for (int32_t i = 0; i < nkinds; ++i) {
        File& f = st.m_value_fp[static_cast<std::size_t>(i)];
        // Each kind catches up on its own stream: with m_last_step 1 and r 4, steps 2 and 3 are
        // passed over and step 4 is read. Nothing is read unless r is greater than m_last_step.
        for (int32_t j = st.m_last_step + 1; j <= r; ++j) {
            const FldFile& d = t.file(false, j, i);
            st.m_filename = p.in_dir + "/" + d.fname;
            // A stream left open by an earlier step goes on from its current position, which is
            // why the skips below are relative to it.
            if (!f && !open_input(st, f, d.fname)) return 255;
            if (j < r) {
                // A step before r is passed over with one seek.
                if (!f.seek(d.skip + nnodes * pass_size(p.data), SEEK_CUR))
                    return fail(st, "read error %d != %d .\n", 0, st.m_nnodes);
            } else {
                std::size_t at = 0;
                if (!range_slot(st, r, i, at)) return 255;
                float lo = 0.0f, hi = 0.0f;
                int64_t got = 0;
                // When the seek fails, got stays 0 and the count check below reports it.
                if (f.seek(d.skip, SEEK_CUR))
                    got = read_run(f, type, nnodes, run_length(st), buf, [&](int64_t n, float v) {
                        values[n * nkinds + i] = v;
                        // The first value sets both bounds; starting from 0 would widen the range
                        // of data that is all positive or all negative.
                        if (n == 0) {
                            lo = hi = v;
                        } else {
                            if (v < lo) lo = v;
                            if (v > hi) hi = v;
                        }
                    });
                if (got != nnodes)
                    return fail(st, "read error %d != %d .\n", static_cast<int32_t>(got), st.m_nnodes);
                record_range(st, at, lo, hi);
            }
            // The next step of this kind then opens its file anew and counts its skip from the
            // start.
            if (d.close == 1) f.close();
        }
    }
    // All kinds share this step number, so it moves on only after the last of them has been read.
    st.m_last_step = r;
    return 0;
}

int read_fld_step_file(State& st, int32_t s) {
    const FilterParam& p = st.Fparam;
    // The values are stored as values[n], without a column for the kind, which fits one component
    // only.
    if (p.veclen != 1) return fail(st, "veclen %d is not supported with per-step files.\n", p.veclen);
    if (!values_sized(st)) return 255;
    std::size_t at = 0;
    // s is the step number itself, while the range table counts from the first step: with
    // start_step 10, step 12 uses index 2.
    if (!range_slot(st, s - p.start_step, 0, at)) return 255;
    ucd_step_file_name(st, s);
    File f;
    if (!f.open(st.m_filename, "rb")) return fail(st, "can not open %s.\n", st.m_filename.c_str());
    const int64_t nnodes = st.m_nnodes;
    float lo = 0.0f, hi = 0.0f;
    std::vector<unsigned char> buf;
    float* values = st.m_values.data();
    int64_t got = 0;
    if (f.seek(kStepHeader))
        got = read_run(f, Type::kFloat, nnodes, run_length(st), buf, [&](int64_t n, float v) {
            values[n] = v;
            if (n == 0) {
                lo = hi = v;
            } else {
                if (v < lo) lo = v;
                if (v > hi) hi = v;
            }
        });
    if (got != nnodes) return fail(st, "read error %d != %d .\n", static_cast<int32_t>(got), st.m_nnodes);
    record_range(st, at, lo, hi);
    return 0;
}

namespace {

// The values a whole read of `total` values at byte `pos` would get from a
// file of `bytes` bytes (values of `size` bytes).
int64_t whole_read_count(int64_t bytes, int64_t pos, int64_t size, int64_t total) {
    if (size <= 0 || pos < 0 || bytes < pos) return 0;
    return std::min<int64_t>((bytes - pos) / size, total);
}

}  // namespace

int read_variables_range(State& st, int32_t r, int64_t total, int64_t first, int64_t count, std::vector<float>& out) {
    const FilterParam& p = st.Fparam;
    const FldStepTable& t = p.stepf;
    if (r < 0 || r >= t.nstep)
        return fail(st, "step index %d is not described in the field file (nstep %d).\n", r, t.nstep);
    const int32_t nkinds = std::max<int32_t>(st.m_nkinds, 0);
    const Type type = value_type(p.data);
    const int64_t size = type_size(type);
    const auto whole = static_cast<int32_t>(total);
    if (!obtain(st, out, static_cast<std::size_t>(count) * static_cast<std::size_t>(nkinds), "values")) return 255;
    std::vector<unsigned char> buf;
    for (int32_t i = 0; i < nkinds; ++i) {
        // The stream of kind i from step 0, positioned as the whole read's
        // seeks position it, without reading the steps before r.
        File f;
        int64_t pos = 0;
        for (int32_t j = 0; j <= r; ++j) {
            const FldFile& d = t.file(false, j, i);
            st.m_filename = p.in_dir + "/" + d.fname;
            if (!f) {
                if (!open_input(st, f, d.fname)) return 255;
                pos = 0;
            }
            if (j < r) {
                pos += d.skip + total * pass_size(p.data);
                if (pos < 0) return fail(st, "read error %d != %d .\n", 0, whole);
            } else {
                std::size_t at = 0;
                if (!range_slot(st, r, i, at)) return 255;
                pos += d.skip;
                const int64_t got = whole_read_count(f.size(), pos, size, total);
                if (got != total) return fail(st, "read error %d != %d .\n", static_cast<int32_t>(got), whole);
                int64_t part = 0;
                if (f.seek(pos + first * size))
                    part = read_run(f, type, count, run_length(st), buf,
                                    [&](int64_t n, float v) { out[static_cast<std::size_t>(n * nkinds + i)] = v; });
                if (part != count)
                    return fail(st, "read error %d != %d .\n", static_cast<int32_t>(first + part), whole);
            }
            if (d.close == 1) f.close();
        }
    }
    return 0;
}

int read_fld_step_file_range(State& st, int32_t s, int64_t total, int64_t first, int64_t count,
                             std::vector<float>& out) {
    const FilterParam& p = st.Fparam;
    if (p.veclen != 1) return fail(st, "veclen %d is not supported with per-step files.\n", p.veclen);
    std::size_t at = 0;
    if (!range_slot(st, s - p.start_step, 0, at)) return 255;
    ucd_step_file_name(st, s);
    File f;
    if (!f.open(st.m_filename, "rb")) return fail(st, "can not open %s.\n", st.m_filename.c_str());
    const auto whole = static_cast<int32_t>(total);
    const int64_t got = whole_read_count(f.size(), kStepHeader, 4, total);
    if (got != total) return fail(st, "read error %d != %d .\n", static_cast<int32_t>(got), whole);
    if (!obtain(st, out, static_cast<std::size_t>(count), "values")) return 255;
    std::vector<unsigned char> buf;
    int64_t part = 0;
    if (f.seek(kStepHeader + 4 * first))
        part = read_run(f, Type::kFloat, count, run_length(st), buf,
                        [&](int64_t n, float v) { out[static_cast<std::size_t>(n)] = v; });
    if (part != count) return fail(st, "read error %d != %d .\n", static_cast<int32_t>(first + part), whole);
    return 0;
}

int read_fld_coords_range(State& st, int32_t r, int64_t total, int64_t first, int64_t count,
                          std::vector<float>& out) {
    if (!obtain(st, out, 3 * static_cast<std::size_t>(count), "coords")) return 255;
    return read_coords_into(st, r, total, first, count, out.data());
}

int read_fld_geom_file_range(State& st, int64_t total, int64_t first, int64_t count, std::vector<float>& out) {
    if (!obtain(st, out, 3 * static_cast<std::size_t>(count), "coords")) return 255;
    return read_grid_file_into(st, total, first, count, out.data());
}

}  // namespace ruvo
