#include "input/fld/fld_desc.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Lines are read with a 512-byte buffer; longer lines arrive in pieces.
constexpr int kLineBuffer = 512;
// data and field hold 15 characters and the terminator.
constexpr std::size_t kShortText = 15;

bool contains(const char* text, const char* word) { return std::strstr(text, word) != nullptr; }

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A line whose first character is a line feed or '#' carries nothing.
bool meaningful(const char* line) { return line[0] != '\n' && line[0] != '#'; }

// The tokens of text split at any of the separators; empty tokens are dropped.
std::vector<std::string> split(const std::string& text, const char* separators) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(separators, at);
        if (start == std::string::npos) break;
        std::size_t end = text.find_first_of(separators, start);
        if (end == std::string::npos) end = text.size();
        tokens.push_back(text.substr(start, end - start));
        at = end;
    }
    return tokens;
}

// The line without its trailing line feed: the feed is no part of the last token.
std::string without_feed(const char* line) {
    std::string s(line);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Key and value of a key line: its first and second token when split at
// blanks, '=', tabs and line feeds; a missing value is empty.
struct KeyLine {
    std::string key;
    std::string value;
};

KeyLine key_line(const char* line) {
    const std::vector<std::string> t = split(line, " =\t\n");
    KeyLine k;
    if (!t.empty()) k.key = t[0];
    if (t.size() > 1) k.value = t[1];
    return k;
}

// The leading integer of a text (0 when there is none), held to 32 bits.
int32_t leading_int(const std::string& text) {
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The leading integer of a text (0 when there is none), held to 64 bits, so
// that a value beyond 32 bits is seen as such by a range check.
long long leading_wide(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// A decimal real as strtod reads it, rounded to single precision.
float leading_real(const std::string& text) { return static_cast<float>(std::strtod(text.c_str(), nullptr)); }

std::string short_text(const std::string& text) { return text.substr(0, kShortText); }

// The text after the first '=' of an option token.
std::string option_value(const std::string& token) { return token.substr(token.find('=') + 1); }

// Reading state of the second pass.
struct Parse {
    State& st;
    bool nstep_known = false;
    bool ndim_seen = false;
    bool veclen_seen = false;
    int32_t step = 0;
    // Bytes of the description. Values of more than one kind come from the
    // kinds' variable lines, each holding its 8-letter key, so there is at
    // most one kind per 8 bytes (a veclen=1 line alone has 8).
    int64_t size = 0;
};

int fail(State& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int fail(State& st, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = string_vprintf(fmt, ap);
    va_end(ap);
    log_message(st, 0, "%s", text.c_str());
    return 255;
}

// A count that sizes the step table: once the table is allocated it may no
// longer change.
int keep_count(Parse& ps, const char* name, int32_t value, int32_t& field) {
    if (ps.st.Fparam.stepf.allocated && value != field)
        return fail(ps.st, "%s changed after the step table was allocated.\n", name);
    field = value;
    return 0;
}

int set_nstep(Parse& ps, int32_t value) {
    if (value < 1) return fail(ps.st, "invalid nstep : %d\n", value);
    return keep_count(ps, "nstep", value, ps.st.Fparam.nstep);
}

// A size of the grid or the kinds, refused with its text as written when it
// lies outside lo..hi; in range it is stored in field.
int set_bounded(Parse& ps, const char* name, const std::string& text, int64_t lo, int64_t hi, int32_t& field) {
    const long long value = leading_wide(text);
    if (value < lo || value > hi)
        return fail(ps.st, "%s=%s is out of range %lld..%lld in %s.\n", name, text.c_str(),
                    static_cast<long long>(lo), static_cast<long long>(hi), ps.st.m_filename.c_str());
    field = static_cast<int32_t>(value);
    return 0;
}

// nspace and veclen also size the step table, which holds them once allocated.
int set_table_count(Parse& ps, const char* name, const std::string& text, int64_t lo, int64_t hi,
                    int32_t& field) {
    int32_t value = 0;
    if (set_bounded(ps, name, text, lo, hi, value) != 0) return 255;
    return keep_count(ps, name, value, field);
}

void allocate_table(FilterParam& p) { p.stepf.allocate(p.nstep, p.nspace, p.veclen); }

// Extents: element 0 is the key line's value; for min_ext elements 1 and 2
// are the second and third blank-separated tokens, for max_ext the third and
// fourth. A missing token leaves its element as it is.
void set_extents(const std::string& line, const std::string& value, bool upper, std::array<float, 3>& ext) {
    const std::vector<std::string> t = split(line, " ");
    ext[0] = leading_real(value);
    const std::size_t first = upper ? 2 : 1;
    for (std::size_t e = 1; e < 3; ++e)
        if (first + e - 1 < t.size()) ext[e] = leading_real(t[first + e - 1]);
}

// A coord or variable line: the options of component k of the current step.
int set_descriptor(Parse& ps, const std::string& line, const std::string& value, bool coord) {
    FilterParam& p = ps.st.Fparam;
    const int32_t k = leading_int(value);
    if (!p.stepf.allocated) allocate_table(p);
    const int32_t count = coord ? p.nspace : p.veclen;
    const char* what = coord ? "coord" : "variable";
    if (k < 1 || k > count) return fail(ps.st, "%s component %d out of range 1..%d.\n", what, k, count);
    if (ps.step >= p.nstep) return fail(ps.st, "descriptor for step %d beyond nstep %d.\n", ps.step, p.nstep);
    FldFile* d = p.stepf.edit(coord, ps.step, k - 1);
    if (d == nullptr) return fail(ps.st, "can not allocate memory(sf).\n");
    const auto axis = static_cast<std::size_t>(k - 1);
    for (const std::string& token : split(line, " ")) {
        if (contains(token, "file=")) {
            d->fname = option_value(token);
            (coord ? p.coordfile[axis] : p.valuefile) = d->fname;
        } else if (contains(token, "filetype=")) {
            d->ftype = short_text(option_value(token));
            (coord ? p.coordtype[axis] : p.valuetype) = option_value(token);
        } else if (contains(token, "skip=")) {
            d->skip = leading_int(option_value(token));
            (coord ? p.coordskip[axis] : p.valueskip) = d->skip;
        } else if (contains(token, "offset=")) {
            d->offset = leading_int(option_value(token));
        } else if (contains(token, "stride=")) {
            d->stride = leading_int(option_value(token));
            if (coord) p.coordstride[axis] = d->stride;
        } else if (contains(token, "close=")) {
            d->close = leading_int(option_value(token));
        }
    }
    return 0;
}

int key_line_pass2(Parse& ps, const char* line) {
    FilterParam& p = ps.st.Fparam;
    const KeyLine kl = key_line(line);
    const std::string& key = kl.key;
    const std::string full = without_feed(line);
    int rc = 0;
    if (contains(key, "nstep")) {
        rc = set_nstep(ps, leading_int(kl.value));
    } else if (contains(key, "ndim")) {
        p.ndim = leading_int(kl.value);
        ps.ndim_seen = true;
    } else if (contains(key, "dim1")) {
        rc = set_bounded(ps, "dim1", kl.value, 1, INT32_MAX, p.dim1);
    } else if (contains(key, "dim2")) {
        rc = set_bounded(ps, "dim2", kl.value, 1, INT32_MAX, p.dim2);
    } else if (contains(key, "dim3")) {
        rc = set_bounded(ps, "dim3", kl.value, 1, INT32_MAX, p.dim3);
    } else if (contains(key, "nspace")) {
        rc = set_table_count(ps, "nspace", kl.value, 1, 3, p.nspace);
    } else if (contains(key, "veclen")) {
        rc = set_table_count(ps, "veclen", kl.value, 0, std::min<int64_t>(ps.size / 8, INT32_MAX), p.veclen);
        ps.veclen_seen = true;
    } else if (contains(key, "data")) {
        p.data = short_text(kl.value);
    } else if (contains(key, "field")) {
        p.field = short_text(kl.value);
    } else if (contains(key, "min_ext")) {
        set_extents(full, kl.value, false, p.min_ext);
    } else if (contains(key, "max_ext")) {
        set_extents(full, kl.value, true, p.max_ext);
    } else if (contains(key, "coord")) {
        rc = set_descriptor(ps, full, kl.value, true);
    } else if (contains(key, "variable")) {
        rc = set_descriptor(ps, full, kl.value, false);
    }
    if (rc != 0) return rc;
    if (ps.nstep_known && ps.ndim_seen && ps.veclen_seen && !p.stepf.allocated) allocate_table(p);
    return 0;
}

// First pass: nstep from an nstep line, or the number of EOT lines met
// before the first DO or ENDDO line.
int first_pass(State& st, File& file, bool& known) {
    FilterParam& p = st.Fparam;
    p.nstep = 1;
    known = false;
    int32_t eot = 0;
    char line[kLineBuffer];
    while (std::fgets(line, kLineBuffer, file.get()) != nullptr) {
        if (!meaningful(line)) continue;
        if (std::strchr(line, '=') != nullptr) {
            const KeyLine kl = key_line(line);
            if (!contains(kl.key, "nstep")) continue;
            p.nstep = leading_int(kl.value);
            if (p.nstep < 1) return fail(st, "invalid nstep : %d\n", p.nstep);
            known = true;
            break;
        }
        if (contains(line, "ENDDO")) break;
        if (contains(line, "EOT")) {
            if (eot < INT32_MAX) ++eot;
            p.nstep = eot;
            known = true;
        } else if (contains(line, "DO")) {
            break;
        }
    }
    return 0;
}

void set_defaults(FilterParam& p) {
    p.ndim = 1;
    p.dim1 = p.dim2 = p.dim3 = 1;
    p.nspace = 1;
    p.veclen = 1;
    p.data.clear();
    p.field.clear();
    for (std::size_t a = 0; a < 3; ++a) {
        p.coordfile[a].clear();
        p.coordtype[a].clear();
        p.coordskip[a] = 0;
        p.coordstride[a] = 1;
    }
    p.valuefile.clear();
    p.valuetype.clear();
    p.valueskip = 0;
    p.min_ext = {0.0f, 0.0f, 0.0f};
    p.max_ext = {0.0f, 0.0f, 0.0f};
    p.stepf = FldStepTable{};
}

int second_pass(Parse& ps, File& file) {
    char line[kLineBuffer];
    while (std::fgets(line, kLineBuffer, file.get()) != nullptr) {
        if (!meaningful(line)) continue;
        if (contains(line, "filetype=ascii")) return fail(ps.st, "Not support file_type=ascii .\n");
        if (contains(line, "filetype=unformatted")) return fail(ps.st, "Not support file_type=unformatted .\n");
        if (std::strchr(line, '=') != nullptr) {
            if (key_line_pass2(ps, line) != 0) return 255;
            continue;
        }
        if (contains(line, "ENDDO")) continue;
        if (contains(line, "EOT")) {
            ++ps.step;
            if (ps.step >= ps.st.Fparam.nstep) break;
        } else if (contains(line, "DO")) {
            ps.st.Fparam.stepf.do_step = ps.step;
        }
    }
    return 0;
}

void echo_fields(State& st) {
    const FilterParam& p = st.Fparam;
    log_message(st, 1, "param->nstep    : %d\n", p.nstep);
    log_message(st, 1, "param->ndim     : %d\n", p.ndim);
    log_message(st, 1, "param->dim1     : %d\n", p.dim1);
    log_message(st, 1, "param->dim2     : %d\n", p.dim2);
    log_message(st, 1, "param->dim3     : %d\n", p.dim3);
    log_message(st, 1, "param->nspace   : %d\n", p.nspace);
    log_message(st, 1, "param->veclen   : %d\n", p.veclen);
    log_message(st, 1, "param->data     : %s\n", p.data.c_str());
    log_message(st, 1, "param->field    : %s\n", p.field.c_str());
    for (std::size_t a = 0; a < 3; ++a) {
        log_message(st, 1, "param->coordfile   : %s\n", p.coordfile[a].c_str());
        log_message(st, 1, "param->coordtype   : %s\n", p.coordtype[a].c_str());
        log_message(st, 1, "param->coordskip   : %d\n", p.coordskip[a]);
        log_message(st, 1, "param->coordstride : %d\n", p.coordstride[a]);
    }
    log_message(st, 1, "param->valuefile   : %s\n", p.valuefile.c_str());
    log_message(st, 1, "param->valuetype   : %s\n", p.valuetype.c_str());
    log_message(st, 1, "param->valueskip   : %d\n", p.valueskip);
    log_message(st, 1, "do_step            : %d\n", p.stepf.do_step);
    for (std::size_t a = 0; a < 3; ++a)
        log_message(st, 1, "param->min_ext[%zu]  : %f\n", a, static_cast<double>(p.min_ext[a]));
    for (std::size_t a = 0; a < 3; ++a)
        log_message(st, 1, "param->max_ext[%zu]  : %f\n", a, static_cast<double>(p.max_ext[a]));
}

// The descriptors of the first four steps (steps and components from 0).
void echo_descriptors(State& st) {
    const FldStepTable& t = st.Fparam.stepf;
    const int32_t steps = t.nstep < 4 ? t.nstep : 4;
    std::string batch;
    for (int32_t j = 0; j < steps; ++j) {
        for (int kind = 0; kind < 2; ++kind) {
            const bool coord = kind == 0;
            const char* name = coord ? "coord" : "value";
            const int32_t count = coord ? t.nspace : t.veclen;
            for (int32_t c = 0; c < count; ++c) {
                const FldFile& d = t.file(coord, j, c);
                log_append(batch, "param->stepf[%3d].%s[%2d].fname : %s\n", j, name, c, d.fname.c_str());
                log_append(batch, "param->stepf[%3d].%s[%2d].ftype : %s\n", j, name, c, d.ftype.c_str());
                log_append(batch, "param->stepf[%3d].%s[%2d].skip  : %d\n", j, name, c, d.skip);
                log_append(batch, "param->stepf[%3d].%s[%2d].offset: %d\n", j, name, c, d.offset);
                log_append(batch, "param->stepf[%3d].%s[%2d].stride: %d\n", j, name, c, d.stride);
                log_append(batch, "param->stepf[%3d].%s[%2d].close : %d\n", j, name, c, d.close);
                log_flush(st, 1, batch);
            }
        }
    }
}

// The mesh counts of the grid: quadrilaterals in two dimensions, hexahedra
// in three.
int set_grid_counts(State& st) {
    const FilterParam& p = st.Fparam;
    if (p.ndim != 2 && p.ndim != 3) return fail(st, "Not support dimension : %d\n", p.ndim);
    const bool three = p.ndim == 3;
    const int64_t nz = three ? p.dim3 : 1;
    if (p.dim1 < 1 || p.dim2 < 1 || nz < 1 || int64_t{p.dim1} * p.dim2 * nz > INT32_MAX)
        return fail(st, "invalid grid size : %d x %d x %d\n", p.dim1, p.dim2, p.dim3);
    const int64_t cells = int64_t{p.dim1 - 1} * (p.dim2 - 1) * (three ? nz - 1 : 1);
    st.m_nnodes = static_cast<int32_t>(int64_t{p.dim1} * p.dim2 * nz);
    st.m_nelements = static_cast<int32_t>(cells);
    st.m_elemcoms = three ? 8 : 4;
    st.m_element_type = three ? 7 : 3;
    // Cells follow from their indices; the size is kept for the record and
    // held to 32 bits.
    const int64_t conns = cells * st.m_elemcoms;
    st.m_connectsize = static_cast<int32_t>(conns > INT32_MAX ? INT32_MAX : conns);
    st.m_ncomponents = p.veclen;
    st.m_nkinds = p.veclen;
    st.m_desctype = 1;
    st.m_datatype = 1;
    return 0;
}

}  // namespace

int read_filter_fld(State& st) {
    FilterParam& p = st.Fparam;
    st.m_filename = p.in_dir + "/" + p.field_file;
    File file(st.m_filename, "r");
    if (!file) {
        std::printf("Can't open file : %s\n", st.m_filename.c_str());
        std::fflush(stdout);
        return 255;
    }
    Parse ps{st};
    ps.size = file.size();
    if (ps.size < 0) return fail(st, "can not read %s.\n", st.m_filename.c_str());
    if (first_pass(st, file, ps.nstep_known) != 0) return 255;
    if (!file.seek(0)) return fail(st, "can not read %s.\n", st.m_filename.c_str());
    set_defaults(p);
    if (second_pass(ps, file) != 0) return 255;
    file.close();
    if (!p.stepf.allocated) allocate_table(p);

    echo_fields(st);
    echo_descriptors(st);
    return set_grid_counts(st);
}

}  // namespace ruvo
