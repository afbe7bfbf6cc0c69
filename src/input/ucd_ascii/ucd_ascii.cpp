// UCD ASCII step blocks: geometry, geometry skip, node and element data.
#include "input/ucd_ascii/ucd_ascii.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/file_io.h"
#include "input/census.h"
#include "input/moved_geometry.h"
#include "input/node_values.h"
#include "input/ucd_ascii/ascii_text.h"
#include "input/ucd_binary/ucdbin_reader.h"
#include "input/ucd_inp.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Element type keywords, tested in this order as substrings of the keyword
// token; the first match wins ("hex2" before "hex").
struct Keyword {
    const char* text;
    int8_t code;
};
constexpr Keyword kKeywords[] = {
    {"hex2", 14}, {"prism2", 13}, {"pyr2", 12}, {"tet2", 11}, {"quad2", 10}, {"tri2", 9}, {"line2", 8},
    {"hex", 7},   {"prism", 6},   {"pyr", 5},   {"tet", 4},   {"quad", 3},   {"tri", 2},  {"line", 1},
};

int8_t type_of_keyword(std::string_view word) {
    for (const Keyword& k : kKeywords)
        if (word.find(k.text) != std::string_view::npos) return k.code;
    return 0;
}

// Shortest text of a meaningful line: one character and the line feed. A
// count of lines that the rest of the file cannot hold is refused before
// anything is sized from it.
constexpr int64_t kMinLineBytes = 2;

// One reading pass over a text stream, with the messages that name the file
// and the line.
class BlockReader {
public:
    BlockReader(State& st, std::FILE* fp, std::string path) : st_(st), fp_(fp), lines_(fp), path_(std::move(path)) {}
    // The multi-step file left open by read_ucd_inp_file.
    explicit BlockReader(State& st)
        : BlockReader(st, st.m_ucd_ascii_fp.get(), st.Fparam.in_dir + "/" + st.Fparam.ucd_inp) {}

    // The next meaningful line split into tokens; false (with the message) at
    // the end of the file.
    bool line(bool tabs_are_blanks) {
        std::string_view text;
        if (!lines_.next_meaningful(text)) return end_of_file();
        split_tokens(text, tabs_are_blanks, tok_);
        return true;
    }
    // A counts line of `n` counts: n tokens that begin with integers, none
    // negative; tokens after them are not looked at.
    bool counts(bool tabs_are_blanks, int32_t* out, std::size_t n) {
        if (!line(tabs_are_blanks)) return false;
        if (tok_.size() < n) return invalid_counts();
        for (std::size_t i = 0; i < n; ++i)
            if (!begins_with_int(tok_[i])) return invalid_counts();
        for (std::size_t i = 0; i < n; ++i) out[i] = token_int(tok_[i]);
        for (std::size_t i = 0; i < n; ++i) {
            if (out[i] < 0) {
                log_message(st_, 0, "invalid count %d in %s.\n", out[i], path_.c_str());
                return false;
            }
        }
        return true;
    }
    // Whether the rest of the file can hold `n` more lines (the last one may
    // lack its line feed).
    bool room_for(int64_t n) {
        if (n <= (lines_.bytes_left() + 1) / kMinLineBytes) return true;
        return end_of_file();
    }
    // Skips `n` meaningful lines without looking into them.
    bool skip(int64_t n) {
        std::string_view text;
        for (int64_t i = 0; i < n; ++i)
            if (!lines_.next_meaningful(text)) return end_of_file();
        return true;
    }
    bool invalid(const char* what) {
        log_message(st_, 0, "invalid %s line (line %d) in %s.\n", what, line_no(), path_.c_str());
        return false;
    }
    bool end_of_file() {
        log_message(st_, 0, "unexpected end of file : %s\n", path_.c_str());
        return false;
    }
    int line_no() const { return line_number_at(fp_, lines_.line_offset()); }
    const std::vector<std::string_view>& tokens() const { return tok_; }
    const std::string& path() const { return path_; }
    // The text of the last line handed out, tabs as blanks.
    std::string_view raw() const { return raw_; }
    bool raw_line() {
        if (!lines_.next_meaningful(raw_)) return end_of_file();
        return true;
    }

private:
    bool invalid_counts() {
        log_message(st_, 0, "invalid counts line (line %d) in %s.\n", line_no(), path_.c_str());
        return false;
    }

    State& st_;
    std::FILE* fp_;
    TextLines lines_;
    std::string path_;
    std::vector<std::string_view> tok_;
    std::string_view raw_;
};

// ---- geometry ----

bool read_nodes(State& st, BlockReader& rd, int32_t nnodes, std::vector<int32_t>& ids, std::vector<float>& coords) {
    const auto n = static_cast<std::size_t>(nnodes);
    if (!rd.room_for(nnodes) || !obtain(st, ids, n, "m_ids") || !obtain(st, coords, 3 * n, "m_coords")) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (!rd.line(true)) return false;
        const auto& t = rd.tokens();
        if (t.size() < 4) return rd.invalid("node");
        ids[i] = token_int(t[0]);
        for (std::size_t a = 0; a < 3; ++a) coords[3 * i + a] = token_float(t[1 + a]);
    }
    return true;
}

void check_node_ids(State& st) {
    st.Fparam.nodesearch = 0;
    for (int32_t i = 0; i < st.m_nnodes; ++i) {
        if (st.m_ids[static_cast<std::size_t>(i)] != i + 1) {
            st.Fparam.nodesearch = 1;
            log_message(st, 1, "     mids[%10d]        : %d\n", i, st.m_ids[static_cast<std::size_t>(i)]);
            log_message(st, 1, "     Fparam.nodesearch : %d\n", st.Fparam.nodesearch);
            break;
        }
    }
}

// The element lines of a geometry block: ids, materials, type codes and the
// node ids of every element, densely.
struct ElementLines {
    std::vector<int32_t>& ids;
    std::vector<int32_t>& materials;
    std::vector<int8_t>& types;
    std::vector<int32_t>& connections;
};

bool read_elements(State& st, BlockReader& rd, int32_t nelements, const ElementLines& out) {
    const auto ne = static_cast<std::size_t>(nelements);
    if (!rd.room_for(nelements) || !obtain(st, out.ids, ne, "m_elementids") ||
        !obtain(st, out.materials, ne, "m_materials") || !obtain(st, out.types, ne, "m_elemtypes"))
        return false;
    std::vector<int32_t>().swap(out.connections);
    try {
        out.connections.reserve(ne * 4);
    } catch (const std::bad_alloc&) {
        return report_allocation_failure(st, "m_connections");
    }
    for (std::size_t e = 0; e < ne; ++e) {
        if (!rd.line(true)) return false;
        const auto& t = rd.tokens();
        if (t.size() < 3) return rd.invalid("element");
        const int8_t code = type_of_keyword(t[2]);
        const int32_t nodes = kUcdElemNodes[static_cast<std::size_t>(code)];
        if (t.size() != 3 + static_cast<std::size_t>(nodes)) return rd.invalid("element");
        out.ids[e] = token_int(t[0]);
        out.materials[e] = token_int(t[1]);
        out.types[e] = code;
        for (int32_t k = 0; k < nodes; ++k) {
            int32_t id = 0;
            if (!token_node_id(t[3 + static_cast<std::size_t>(k)], id)) return rd.invalid("element");
            try {
                out.connections.push_back(id);
            } catch (const std::bad_alloc&) {
                return report_allocation_failure(st, "m_connections");
            }
        }
    }
    if (out.connections.size() > static_cast<std::size_t>(INT32_MAX))
        return report_allocation_failure(st, "m_connections");
    return true;
}

// Census of the elements read: counts per type code, the last element's code
// and node count, and whether the types are mixed.
void count_element_types(State& st) {
    st.m_elemtype_count.fill(0);
    st.m_element_type = 0;
    st.m_elemcoms = 0;
    st.Fparam.mult_element_type = 0;
    for (const int8_t code : st.m_elemtypes) {
        if (code != st.m_elemtypes[0]) st.Fparam.mult_element_type = 1;
        st.m_element_type = code;
        st.m_elemcoms = kUcdElemNodes[static_cast<std::size_t>(code)];
        ++st.m_elemtype_count[static_cast<std::size_t>(code)];
    }
}

// The node and element lines after a geometry counts line, into the mesh
// state, with the logs of the mesh.
bool geometry_lines(State& st, BlockReader& rd, int32_t nnodes, int32_t nelements) {
    st.m_nnodes = nnodes;
    st.m_nelements = nelements;
    if (!read_nodes(st, rd, nnodes, st.m_ids, st.m_coords)) return false;
    check_node_ids(st);
    compute_node_bounds(st);
    log_message(st, 1, "|||| max -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_max[0]),
                static_cast<double>(st.m_max[1]), static_cast<double>(st.m_max[2]));
    log_message(st, 1, "|||| min -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_min[0]),
                static_cast<double>(st.m_min[1]), static_cast<double>(st.m_min[2]));
    st.m_connectsize = 0;
    if (!read_elements(st, rd, nelements,
                       ElementLines{st.m_elementids, st.m_materials, st.m_elemtypes, st.m_connections}))
        return false;
    st.m_connectsize = static_cast<int32_t>(st.m_connections.size());
    count_element_types(st);
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10d\n", st.m_connectsize);
    log_element_census(st);
    return true;
}

// ---- data ----

// One section (node or element) of a data block as read from the file.
struct Section {
    int32_t kinds = 0;
    int32_t ncomp = 0;
    std::vector<int32_t> veclen;
    std::vector<Text16> name, unit;
    std::vector<float> values;  // rows x kinds, kept only when wanted
    std::vector<int32_t> ids;   // the id of every value line, kept only when wanted
};

// 16-byte field of a label part: blanks and carriage returns stripped at
// both ends, cut to 16 bytes, padded with NUL bytes.
Text16 label_field(std::string_view s) {
    const auto strip = [](char c) { return c == ' ' || c == '\r' || c == '\t'; };
    while (!s.empty() && strip(s.front())) s.remove_prefix(1);
    while (!s.empty() && strip(s.back())) s.remove_suffix(1);
    Text16 f{};
    for (std::size_t i = 0; i < s.size() && i < f.size(); ++i) f[i] = s[i] == '\t' ? ' ' : s[i];
    return f;
}

// The component line and the labels of a section of `rows` value lines.
bool read_section_head(BlockReader& rd, Section& sec, int64_t rows) {
    if (!rd.line(true)) return false;
    const auto& t = rd.tokens();
    const char* what = "component";
    if (t.empty()) return rd.invalid(what);
    sec.ncomp = token_int(t[0]);
    if (sec.ncomp < 0 || t.size() < 1 + static_cast<std::size_t>(sec.ncomp)) return rd.invalid(what);
    int64_t sum = 0;
    sec.veclen.assign(static_cast<std::size_t>(sec.ncomp), 0);
    for (int32_t c = 0; c < sec.ncomp; ++c) {
        const int32_t v = token_int(t[1 + static_cast<std::size_t>(c)]);
        if (v < 0) return rd.invalid(what);
        sec.veclen[static_cast<std::size_t>(c)] = v;
        sum += v;
    }
    if (sum != sec.kinds) return rd.invalid(what);

    if (!rd.room_for(int64_t{sec.ncomp} + rows)) return false;
    sec.name.assign(static_cast<std::size_t>(sec.ncomp), Text16{});
    sec.unit.assign(static_cast<std::size_t>(sec.ncomp), Text16{});
    for (int32_t c = 0; c < sec.ncomp; ++c) {
        if (!rd.raw_line()) return false;
        const std::string_view label = rd.raw();
        const std::size_t comma = label.find(',');
        sec.name[static_cast<std::size_t>(c)] = label_field(label.substr(0, comma));
        sec.unit[static_cast<std::size_t>(c)] =
            label_field(comma == std::string_view::npos ? std::string_view() : label.substr(comma + 1));
    }
    return true;
}

// Rows from keep_first up to (not including) keep_end are kept when the
// values are; all of them by default.
bool read_section(BlockReader& rd, Section& sec, int64_t rows, bool keep_values, bool keep_ids, int64_t keep_first = 0,
                  int64_t keep_end = INT64_MAX) {
    if (!read_section_head(rd, sec, rows)) return false;

    // The table grows with the lines read, so that its size follows the file
    // rather than the kinds of the counts line.
    const auto kinds = static_cast<std::size_t>(sec.kinds);
    sec.values.clear();
    sec.ids.clear();
    for (int64_t r = 0; r < rows; ++r) {
        if (!rd.line(true)) return false;
        const auto& v = rd.tokens();
        if (v.size() < 1 + kinds) return rd.invalid("value");
        if (keep_ids) sec.ids.push_back(token_int(v[0]));
        if (keep_values && r >= keep_first && r < keep_end)
            for (std::size_t k = 0; k < kinds; ++k) sec.values.push_back(token_float(v[1 + k]));
    }
    return true;
}

// The node section, then the element section, each when its kinds are not 0.
bool read_sections(State& st, BlockReader& rd, Section& nodes, Section& elems, bool keep_values, bool keep_ids) {
    if (nodes.kinds != 0 && !read_section(rd, nodes, st.m_nnodes, keep_values, keep_ids)) return false;
    if (elems.kinds != 0 && !read_section(rd, elems, st.m_nelements, keep_values, keep_ids)) return false;
    return true;
}

bool same_layout(const State& st, const Section& nodes, const Section& elems) {
    if (nodes.kinds != st.m_nnodekinds || elems.kinds != st.m_nelemkinds) return false;
    if ((nodes.kinds ? nodes.ncomp : 0) != st.m_nnodecomponents) return false;
    if ((elems.kinds ? elems.ncomp : 0) != st.m_nelemcomponents) return false;
    if (st.m_veclen.size() != static_cast<std::size_t>(st.m_ncomponents)) return false;
    std::size_t c = 0;
    for (const Section* s : {&nodes, &elems}) {
        if (s->kinds == 0) continue;
        for (const int32_t v : s->veclen)
            if (st.m_veclen[c++] != v) return false;
    }
    return true;
}

void set_component_tables(State& st, const Section& nodes, const Section& elems) {
    st.m_nnodekinds = nodes.kinds;
    st.m_nelemkinds = elems.kinds;
    st.m_nnodecomponents = nodes.kinds ? nodes.ncomp : 0;
    st.m_nelemcomponents = elems.kinds ? elems.ncomp : 0;
    st.m_nkinds = st.m_nnodekinds + st.m_nelemkinds;
    st.m_ncomponents = st.m_nnodecomponents + st.m_nelemcomponents;
    st.m_name.clear();
    st.m_unit.clear();
    st.m_veclen.clear();
    for (const Section* s : {&nodes, &elems}) {
        if (s->kinds == 0) continue;
        st.m_name.insert(st.m_name.end(), s->name.begin(), s->name.end());
        st.m_unit.insert(st.m_unit.end(), s->unit.begin(), s->unit.end());
        st.m_veclen.insert(st.m_veclen.end(), s->veclen.begin(), s->veclen.end());
    }
    st.m_nullflag.assign(static_cast<std::size_t>(st.m_nkinds), 0);
    st.m_nulldata.assign(static_cast<std::size_t>(st.m_nkinds), 0.0f);
}

int data_mismatch(State& st, int step, const std::string& path) {
    log_message(st, 0, "data of step %d does not match the data read with the geometry in %s.\n", step, path.c_str());
    return 255;
}

// The values of a step read with the survey's layout: node kinds into
// m_values, element kinds averaged onto the nodes, then the step's ranges.
int store_step_values(State& st, int step, const std::string& path, const Section& nodes, const Section& elems) {
    if (!same_layout(st, nodes, elems)) return data_mismatch(st, step, path);
    set_component_tables(st, nodes, elems);

    const auto nn = static_cast<std::size_t>(st.m_nnodes);
    const auto nk = static_cast<std::size_t>(st.m_nkinds);
    if (st.m_values.size() != nn * nk && !obtain(st, st.m_values, nn * nk, "values")) return 255;
    const auto nodekinds = static_cast<std::size_t>(nodes.kinds);
    for (std::size_t i = 0; i < nn && nodekinds > 0; ++i)
        for (std::size_t k = 0; k < nodekinds; ++k) st.m_values[i * nk + k] = nodes.values[i * nodekinds + k];
    if (elems.kinds > 0) average_element_values(st, elems.values);
    record_step_ranges(st, step);
    return 0;
}

int data_block(State& st, int step) {
    BlockReader rd(st);
    Section nodes, elems;
    int32_t kinds[2] = {0, 0};
    if (!rd.counts(true, kinds, 2)) return 255;
    nodes.kinds = kinds[0];
    elems.kinds = kinds[1];
    const bool keep = step >= 0;
    if (keep && (nodes.kinds != st.m_nnodekinds || elems.kinds != st.m_nelemkinds))
        return data_mismatch(st, step, rd.path());
    // Value lines of the multi-step form are taken in file order; their ids
    // are not used.
    if (!read_sections(st, rd, nodes, elems, keep, false)) return 255;
    if (!keep) {
        set_component_tables(st, nodes, elems);
        return 0;
    }
    return store_step_values(st, step, rd.path(), nodes, elems);
}

}  // namespace

int read_ucd_ascii_geom(State& st) {
    if (!st.m_ucd_ascii_fp.is_open()) {
        log_message(st, 0, "Can't open file : %s\n", st.m_filename.c_str());
        return 255;
    }
    BlockReader rd(st);
    int32_t counts[2] = {0, 0};
    if (!rd.counts(false, counts, 2)) return 255;
    return geometry_lines(st, rd, counts[0], counts[1]) ? 0 : 255;
}

int skip_ucd_ascii_geom(State& st, int step) {
    if (!st.m_ucd_ascii_fp.is_open()) return 255;
    BlockReader rd(st);
    int32_t counts[2] = {0, 0};
    if (!rd.counts(false, counts, 2)) return 255;
    const int32_t nnodes = counts[0], nelements = counts[1];
    if (nnodes != st.m_nnodes || nelements != st.m_nelements) {
        log_message(st, 0, "geometry of step %d does not match the mesh in %s.\n", step, rd.path().c_str());
        return 255;
    }
    return rd.skip(int64_t{nnodes} + nelements) ? 0 : 255;
}

int read_ucd_ascii_data(State& st, int step) {
    if (!st.m_ucd_ascii_fp.is_open()) {
        st.m_filename = st.Fparam.in_dir + "/" + st.Fparam.ucd_inp;
        log_message(st, 0, "Can't open file : %s\n", st.m_filename.c_str());
        return 255;
    }
    try {
        return data_block(st, step);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(fvalues).\n");
        return 255;
    }
}

namespace {

// Cycle 1 ("data_geom") repeats the geometry in every step block, cycle 2
// ("data") has it in the block of the first converted step only.
bool block_has_geometry(const State& st, int step) {
    return st.m_ucd_cycle == 1 || (st.m_ucd_cycle == 2 && step == st.Fparam.start_step);
}

}  // namespace

int read_ucd_ascii_mesh(State& st) {
    if (seek_ucd_step(st, 1) != 0 || read_ucd_ascii_geom(st) != 0 || read_ucd_ascii_data(st, -1) != 0) return 255;
    std::rewind(st.m_ucd_ascii_fp.get());
    return 0;
}

int read_ucd_ascii_step(State& st, int step) {
    if (seek_ucd_step(st, step) != 0 || (block_has_geometry(st, step) && skip_ucd_ascii_geom(st, step) != 0) ||
        read_ucd_ascii_data(st, step) != 0)
        return 255;
    return 0;
}

// ---- shares of the multi-step form ----

namespace {

// A digest of element lines (id, type and node numbers, line after line):
// a process that keeps the lines of its range only still finds a step whose
// elements differ from the mesh's anywhere, as the whole read does.
class ElementDigest {
public:
    void add(int64_t v) {
        uint64_t z = h_ + 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(v);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        h_ = z ^ (z >> 31);
    }
    uint64_t value() const { return h_; }

private:
    uint64_t h_ = 0;
};

// The node and element lines of the geometry block, every one read and
// checked as a whole read checks it, the share's ranges kept. Node or
// element ids other than positions and node numbers out of range mark the
// share instead.
bool geometry_share_lines(State& st, BlockReader& rd, int32_t nnodes, int32_t nelements, MeshShare& share,
                          ElementDigest* digest = nullptr) {
    st.m_nnodes = nnodes;
    st.m_nelements = nelements;
    share.nodes = share_range(nnodes, st.mype, st.numpe);
    if (!rd.room_for(nnodes) || !obtain(st, share.coords, static_cast<std::size_t>(3 * share.nodes.count()), "m_coords"))
        return false;
    for (int64_t i = 0; i < nnodes; ++i) {
        if (!rd.line(true)) return false;
        const auto& t = rd.tokens();
        if (t.size() < 4) return rd.invalid("node");
        if (token_int(t[0]) != i + 1) share.node_ids_are_positions = false;
        if (i >= share.nodes.first && i < share.nodes.end)
            for (std::size_t a = 0; a < 3; ++a)
                share.coords[static_cast<std::size_t>(3 * (i - share.nodes.first)) + a] = token_float(t[1 + a]);
    }

    share.elems = share_range(nelements, st.mype, st.numpe);
    const auto n = static_cast<std::size_t>(share.elems.count());
    if (!rd.room_for(nelements) || !obtain(st, share.elem_ids, n, "m_elementids") ||
        !obtain(st, share.materials, n, "m_materials") || !obtain(st, share.types, n, "m_elemtypes"))
        return false;
    st.m_elemtype_count.fill(0);
    st.m_element_type = 0;
    st.m_elemcoms = 0;
    st.Fparam.mult_element_type = 0;
    int64_t connections = 0;
    int8_t first_code = 0;
    for (int64_t e = 0; e < nelements; ++e) {
        if (!rd.line(true)) return false;
        const auto& t = rd.tokens();
        if (t.size() < 3) return rd.invalid("element");
        const int8_t code = type_of_keyword(t[2]);
        const int32_t nodes = kUcdElemNodes[static_cast<std::size_t>(code)];
        if (t.size() != 3 + static_cast<std::size_t>(nodes)) return rd.invalid("element");
        const bool kept = e >= share.elems.first && e < share.elems.end;
        if (digest != nullptr) {
            digest->add(token_int(t[0]));
            digest->add(code);
        }
        for (int32_t k = 0; k < nodes; ++k) {
            int32_t id = 0;
            if (!token_node_id(t[3 + static_cast<std::size_t>(k)], id)) return rd.invalid("element");
            if (digest != nullptr) digest->add(id);
            if (!kept) continue;
            if (id < 1 || id > nnodes) share.connections_in_range = false;
            share.connections.push_back(id);
        }
        if (token_int(t[0]) != e + 1) share.elem_ids_are_positions = false;
        if (kept) {
            const auto j = static_cast<std::size_t>(e - share.elems.first);
            share.elem_ids[j] = token_int(t[0]);
            share.materials[j] = token_int(t[1]);
            share.types[j] = code;
        }
        // The census of a whole read: the last element's type and node count.
        if (e == 0) first_code = code;
        if (code != first_code) st.Fparam.mult_element_type = 1;
        st.m_element_type = code;
        st.m_elemcoms = nodes;
        ++st.m_elemtype_count[static_cast<std::size_t>(code)];
        connections += nodes;
    }
    share.first_type = first_code;
    share.mesh_connections = connections;
    st.m_connectsize = static_cast<int32_t>(std::min<int64_t>(connections, INT32_MAX));
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10lld\n", static_cast<long long>(connections));
    log_element_census(st);
    return true;
}

}  // namespace

int read_ucd_ascii_geom_share(State& st, MeshShare& share) {
    if (seek_ucd_step(st, 1) != 0) return 255;
    try {
        BlockReader rd(st);
        int32_t counts[2] = {0, 0};
        if (!rd.counts(false, counts, 2) || !geometry_share_lines(st, rd, counts[0], counts[1], share)) return 255;
        // Value lines of the multi-step form are taken in file order: element
        // ids place nothing.
        share.elem_ids_are_positions = true;
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(m_connections).\n");
        return 255;
    }
    if (read_ucd_ascii_data(st, -1) != 0) return 255;
    std::rewind(st.m_ucd_ascii_fp.get());
    return 0;
}

int read_ucd_ascii_step_share(State& st, int step, StepShare& share) {
    if (seek_ucd_step(st, step) != 0) return 255;
    const int64_t nnodes = st.m_space.file_nodes, nelements = st.m_space.file_elements;
    try {
        BlockReader rd(st);
        if (block_has_geometry(st, step)) {
            int32_t counts[2] = {0, 0};
            if (!rd.counts(false, counts, 2)) return 255;
            if (counts[0] != nnodes || counts[1] != nelements) {
                log_message(st, 0, "geometry of step %d does not match the mesh in %s.\n", step, rd.path().c_str());
                return 255;
            }
            if (!rd.skip(int64_t{counts[0]} + counts[1])) return 255;
        }
        Section nodes, elems;
        int32_t kinds[2] = {0, 0};
        if (!rd.counts(true, kinds, 2)) return 255;
        nodes.kinds = kinds[0];
        elems.kinds = kinds[1];
        if (nodes.kinds != st.m_nnodekinds || elems.kinds != st.m_nelemkinds) return data_mismatch(st, step, rd.path());
        const ShareRange node_rows = share_range(nnodes, st.mype, st.numpe);
        const ShareRange elem_rows = share_range(nelements, st.mype, st.numpe);
        if (nodes.kinds != 0 && !read_section(rd, nodes, nnodes, true, false, node_rows.first, node_rows.end))
            return 255;
        if (elems.kinds != 0 && !read_section(rd, elems, nelements, true, false, elem_rows.first, elem_rows.end))
            return 255;
        if (!same_layout(st, nodes, elems)) return data_mismatch(st, step, rd.path());
        set_component_tables(st, nodes, elems);
        share.node_values.swap(nodes.values);
        share.elem_values.swap(elems.values);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(fvalues).\n");
        return 255;
    }
    return 0;
}

// ---- classic single-step files ----

namespace {

// A counts line longer than this is not taken for one.
constexpr std::size_t kMaxCountsLine = 4096;

// A whole token of digits with an optional sign.
bool integer_token(std::string_view t) {
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i == t.size()) return false;
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// Positions of ids, for the value lines: an id that several entries carry
// goes to the first of them not taken yet.
class IdPlaces {
public:
    explicit IdPlaces(const std::vector<int32_t>& ids) : taken_(ids.size(), 0) {
        order_.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) order_.push_back({ids[i], i});
        std::sort(order_.begin(), order_.end());
    }
    // The position of `id`, or -1 when no entry carries it or all that do
    // are taken.
    int64_t take(int32_t id) {
        auto it = std::lower_bound(order_.begin(), order_.end(), std::pair<int32_t, std::size_t>{id, 0});
        for (; it != order_.end() && it->first == id; ++it) {
            if (!taken_[it->second]) {
                taken_[it->second] = 1;
                return static_cast<int64_t>(it->second);
            }
        }
        return -1;
    }

private:
    std::vector<std::pair<int32_t, std::size_t>> order_;
    std::vector<char> taken_;
};

// Puts the value rows of a section at the positions of their ids in
// `mesh_ids`. False when the line ids are not exactly the mesh ids.
bool place_rows(const std::vector<int32_t>& mesh_ids, Section& sec) {
    if (sec.ids.size() != mesh_ids.size()) return false;
    if (sec.ids == mesh_ids) return true;
    IdPlaces places(mesh_ids);
    const auto kinds = static_cast<std::size_t>(sec.kinds);
    const bool values = sec.values.size() == kinds * sec.ids.size();
    std::vector<float> placed(values ? sec.values.size() : 0);
    for (std::size_t r = 0; r < sec.ids.size(); ++r) {
        const int64_t pos = places.take(sec.ids[r]);
        if (pos < 0) return false;
        if (values)
            std::copy_n(sec.values.begin() + static_cast<std::ptrdiff_t>(r * kinds), kinds,
                        placed.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(pos) * kinds));
    }
    sec.values.swap(placed);
    return true;
}

// Both sections placed by id: nodes by the mesh's node ids, elements by its
// element ids.
bool place_sections(State& st, const std::string& path, Section& nodes, Section& elems) {
    const State::UcdClassicMesh& mesh = st.m_ucd_classic_mesh;
    if (nodes.kinds != 0 && !place_rows(mesh.node_ids, nodes)) {
        log_message(st, 0, "value ids of %s do not match its %s ids.\n", path.c_str(), "node");
        return false;
    }
    if (elems.kinds != 0 && !place_rows(mesh.elem_ids, elems)) {
        log_message(st, 0, "value ids of %s do not match its %s ids.\n", path.c_str(), "cell");
        return false;
    }
    return true;
}

// The five counts of a classic file.
struct ClassicCounts {
    int32_t nnodes = 0, nelements = 0, node_kinds = 0, elem_kinds = 0, model_kinds = 0;
};

bool read_classic_counts(BlockReader& rd, ClassicCounts& c) {
    int32_t v[5] = {0, 0, 0, 0, 0};
    if (!rd.counts(false, v, 5)) return false;
    c = ClassicCounts{v[0], v[1], v[2], v[3], v[4]};
    return true;
}

int geometry_mismatch(State& st, int step, const std::string& path) {
    log_message(st, 0, "geometry of step %d does not match the mesh in %s.\n", step, path.c_str());
    return 255;
}

}  // namespace

bool classic_ucd_file(const std::string& path) {
    File file;
    if (!file.open(path, "rb")) return false;
    std::FILE* fp = file.get();
    std::string line;
    for (;;) {
        line.clear();
        bool ended = false;
        for (int c; (c = std::getc(fp)) != EOF;) {
            if (c == '\n') {
                ended = true;
                break;
            }
            // Comment lines may be of any length, a counts line is short.
            if (line.size() < kMaxCountsLine)
                line.push_back(static_cast<char>(c));
            else if (line[0] != '#')
                return false;
        }
        if (!ended && line.empty()) return false;
        if (meaningful_line(line)) break;
        if (!ended) return false;
    }
    std::vector<std::string_view> tok;
    split_tokens(line, false, tok);
    return tok.size() == 5 && std::all_of(tok.begin(), tok.end(), integer_token);
}

const std::string& ucd_classic_file_name(State& st, int step) {
    if (st.Fparam.ucd_inp.empty()) return ucd_step_file_name(st, step);
    st.m_filename = st.Fparam.in_dir + "/" + st.Fparam.ucd_inp;
    return st.m_filename;
}

int read_ucd_classic_mesh(State& st) {
    const std::string path = ucd_classic_file_name(st, st.Fparam.start_step);
    File file;
    if (!file.open(path, "r")) {
        log_message(st, 0, "Can't open file : %s\n", path.c_str());
        return 255;
    }
    log_message(st, 1, "|||| filename          : %s\n", path.c_str());
    try {
        BlockReader rd(st, file.get(), path);
        ClassicCounts c;
        if (!read_classic_counts(rd, c) || !geometry_lines(st, rd, c.nnodes, c.nelements)) return 255;
        st.m_ucd_classic_mesh =
            State::UcdClassicMesh{st.m_ids, st.m_elementids, st.m_elemtypes, st.m_connections, path, 0, 0, {}, 0};
        Section nodes, elems;
        nodes.kinds = c.node_kinds;
        elems.kinds = c.elem_kinds;
        if (!read_sections(st, rd, nodes, elems, false, true) || !place_sections(st, path, nodes, elems)) return 255;
        set_component_tables(st, nodes, elems);
        log_message(st, 1, "|||| m_nnodekinds      : %10d\n", st.m_nnodekinds);
        log_message(st, 1, "|||| m_nelemkinds      : %10d\n", st.m_nelemkinds);
        return 0;
    } catch (const std::bad_alloc&) {
        report_allocation_failure(st, "m_ucd_classic_mesh");
        return 255;
    }
}

int read_ucd_classic_step(State& st, int step) {
    const std::string path = ucd_classic_file_name(st, step);
    File file;
    if (!file.open(path, "r")) {
        log_message(st, 0, "Can't open file : %s\n", path.c_str());
        return 255;
    }
    log_message(st, 1, "|||+ filename          : %s\n", path.c_str());
    try {
        BlockReader rd(st, file.get(), path);
        ClassicCounts c;
        if (!read_classic_counts(rd, c)) return 255;
        const State::UcdClassicMesh& mesh = st.m_ucd_classic_mesh;
        if (c.nnodes != st.m_nnodes || c.nelements != st.m_nelements) return geometry_mismatch(st, step, path);
        // The step's own geometry, compared with the mesh (its coordinates
        // are not used: the mesh is that of the first file; where they
        // differ, the step is noted).
        std::vector<int32_t> node_ids, elem_ids, materials, connections;
        std::vector<float> coords;
        std::vector<int8_t> types;
        if (!read_nodes(st, rd, c.nnodes, node_ids, coords)) return 255;
        if (node_ids != mesh.node_ids) return geometry_mismatch(st, step, path);
        if (!read_elements(st, rd, c.nelements, ElementLines{elem_ids, materials, types, connections})) return 255;
        if (elem_ids != mesh.elem_ids || types != mesh.types || connections != mesh.connections)
            return geometry_mismatch(st, step, path);
        if (!st.m_moved_geometry.settled() && path != mesh.file && coords.size() == st.m_coords.size()) {
            CoordinateComparison moved;
            for (std::size_t i = 0; i < coords.size(); ++i) moved.add(st.m_coords[i], coords[i]);
            moved.note(st, step, st.Fparam.start_step);
        }
        if (c.node_kinds != st.m_nnodekinds || c.elem_kinds != st.m_nelemkinds) return data_mismatch(st, step, path);
        Section nodes, elems;
        nodes.kinds = c.node_kinds;
        elems.kinds = c.elem_kinds;
        if (!read_sections(st, rd, nodes, elems, true, true) || !place_sections(st, path, nodes, elems)) return 255;
        return store_step_values(st, step, path, nodes, elems);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(fvalues).\n");
        return 255;
    }
}

// ---- shares of classic files ----

namespace {

// The value lines of a section whose mesh ids are the positions 1..rows,
// each placed by its id and kept when it falls in `keep`; every line is read
// and checked as the whole read checks it. `placed` is cleared when the line
// ids are not exactly 1..rows, which the whole read refuses; `by_id` false
// (ids that are not positions, the share is not used) keeps the lines of
// `keep` in file order without looking at their ids.
bool read_section_share(BlockReader& rd, Section& sec, int64_t rows, ShareRange keep, bool by_id, bool& placed) {
    if (!read_section_head(rd, sec, rows)) return false;
    const auto kinds = static_cast<std::size_t>(sec.kinds);
    std::vector<bool> seen(by_id ? static_cast<std::size_t>(rows) : 0);
    // Where each kept line goes in the range, in the order read.
    std::vector<int64_t> at;
    bool in_order = true;
    sec.values.clear();
    for (int64_t r = 0; r < rows; ++r) {
        if (!rd.line(true)) return false;
        const auto& v = rd.tokens();
        if (v.size() < 1 + kinds) return rd.invalid("value");
        int64_t pos = r;
        if (by_id) {
            pos = int64_t{token_int(v[0])} - 1;
            if (pos < 0 || pos >= rows || seen[static_cast<std::size_t>(pos)]) {
                placed = false;
                continue;
            }
            seen[static_cast<std::size_t>(pos)] = true;
        }
        if (pos < keep.first || pos >= keep.end) continue;
        if (pos - keep.first != static_cast<int64_t>(at.size())) in_order = false;
        at.push_back(pos - keep.first);
        for (std::size_t k = 0; k < kinds; ++k) sec.values.push_back(token_float(v[1 + k]));
    }
    if (!placed || in_order) return true;
    std::vector<float> values(sec.values.size());
    for (std::size_t j = 0; j < at.size(); ++j)
        std::copy_n(sec.values.begin() + static_cast<std::ptrdiff_t>(j * kinds), kinds,
                    values.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(at[j]) * kinds));
    sec.values.swap(values);
    return true;
}

// Both sections of a classic file in shares, with the whole read's messages
// of value ids that are not the mesh's; the sections of ids that are not
// positions are kept in file order (the share is then not used).
bool read_sections_share(State& st, BlockReader& rd, Section& nodes, Section& elems, int64_t nnodes,
                         int64_t nelements, bool node_ids_are_positions, bool elem_ids_are_positions) {
    bool nodes_placed = true, elems_placed = true;
    if (nodes.kinds != 0 &&
        !read_section_share(rd, nodes, nnodes, share_range(nnodes, st.mype, st.numpe), node_ids_are_positions,
                            nodes_placed))
        return false;
    if (elems.kinds != 0 && !read_section_share(rd, elems, nelements, share_range(nelements, st.mype, st.numpe),
                                                elem_ids_are_positions, elems_placed))
        return false;
    if (!nodes_placed) {
        log_message(st, 0, "value ids of %s do not match its %s ids.\n", rd.path().c_str(), "node");
        return false;
    }
    if (!elems_placed) {
        log_message(st, 0, "value ids of %s do not match its %s ids.\n", rd.path().c_str(), "cell");
        return false;
    }
    return true;
}

int invalid_line(BlockReader& rd, const char* what) {
    rd.invalid(what);
    return 255;
}

bool open_classic(State& st, File& file, const std::string& path) {
    if (file.open(path, "r")) return true;
    log_message(st, 0, "Can't open file : %s\n", path.c_str());
    return false;
}

}  // namespace

int read_ucd_classic_geom_share(State& st, MeshShare& share) {
    const std::string path = ucd_classic_file_name(st, st.Fparam.start_step);
    File file;
    if (!open_classic(st, file, path)) return 255;
    log_message(st, 1, "|||| filename          : %s\n", path.c_str());
    try {
        BlockReader rd(st, file.get(), path);
        ClassicCounts c;
        ElementDigest digest;
        if (!read_classic_counts(rd, c) || !geometry_share_lines(st, rd, c.nnodes, c.nelements, share, &digest))
            return 255;
        State::UcdClassicMesh& mesh = st.m_ucd_classic_mesh;
        mesh = State::UcdClassicMesh{};
        mesh.elem_ids = share.elem_ids;
        mesh.types = share.types;
        mesh.connections = share.connections;
        mesh.file = path;
        mesh.node_first = share.nodes.first;
        mesh.elem_first = share.elems.first;
        mesh.coords = share.coords;
        mesh.elem_digest = digest.value();
        Section nodes, elems;
        nodes.kinds = c.node_kinds;
        elems.kinds = c.elem_kinds;
        if (!read_sections_share(st, rd, nodes, elems, c.nnodes, c.nelements, share.node_ids_are_positions,
                                 share.elem_ids_are_positions))
            return 255;
        set_component_tables(st, nodes, elems);
        log_message(st, 1, "|||| m_nnodekinds      : %10d\n", st.m_nnodekinds);
        log_message(st, 1, "|||| m_nelemkinds      : %10d\n", st.m_nelemkinds);
        return 0;
    } catch (const std::bad_alloc&) {
        report_allocation_failure(st, "m_ucd_classic_mesh");
        return 255;
    }
}

int read_ucd_classic_step_share(State& st, int step, StepShare& share) {
    const std::string path = ucd_classic_file_name(st, step);
    File file;
    if (!open_classic(st, file, path)) return 255;
    log_message(st, 1, "|||+ filename          : %s\n", path.c_str());
    const int64_t nnodes = st.m_space.file_nodes, nelements = st.m_space.file_elements;
    try {
        BlockReader rd(st, file.get(), path);
        ClassicCounts c;
        if (!read_classic_counts(rd, c)) return 255;
        const State::UcdClassicMesh& mesh = st.m_ucd_classic_mesh;
        if (c.nnodes != nnodes || c.nelements != nelements) return geometry_mismatch(st, step, path);
        // The step's own geometry against the mesh: the node ids of every
        // line (they are the positions), the ids, types and nodes of the own
        // element range and the digest of all element lines, so that every
        // process finds a difference anywhere; the coordinates of the own
        // node range, whose notes the processes put together.
        const ShareRange node_range = share_range(nnodes, st.mype, st.numpe);
        const ShareRange elem_range = share_range(nelements, st.mype, st.numpe);
        const bool compare_coords = !st.m_moved_geometry.settled() && path != mesh.file &&
                                    mesh.coords.size() == static_cast<std::size_t>(3 * node_range.count());
        CoordinateComparison moved;
        bool differs = false;
        if (!rd.room_for(nnodes)) return 255;
        for (int64_t i = 0; i < nnodes; ++i) {
            if (!rd.line(true)) return 255;
            const auto& t = rd.tokens();
            if (t.size() < 4) return invalid_line(rd, "node");
            if (token_int(t[0]) != i + 1) differs = true;
            if (compare_coords && i >= node_range.first && i < node_range.end)
                for (std::size_t a = 0; a < 3; ++a)
                    moved.add(mesh.coords[static_cast<std::size_t>(3 * (i - node_range.first)) + a],
                              token_float(t[1 + a]));
        }
        if (differs) return geometry_mismatch(st, step, path);
        if (!rd.room_for(nelements)) return 255;
        std::size_t conn = 0;
        ElementDigest digest;
        for (int64_t e = 0; e < nelements; ++e) {
            if (!rd.line(true)) return 255;
            const auto& t = rd.tokens();
            if (t.size() < 3) return invalid_line(rd, "element");
            const int8_t code = type_of_keyword(t[2]);
            const int32_t count = kUcdElemNodes[static_cast<std::size_t>(code)];
            if (t.size() != 3 + static_cast<std::size_t>(count)) return invalid_line(rd, "element");
            const bool own = e >= elem_range.first && e < elem_range.end;
            const auto j = static_cast<std::size_t>(e - elem_range.first);
            if (own && (j >= mesh.types.size() || mesh.types[j] != code || mesh.elem_ids[j] != token_int(t[0])))
                differs = true;
            digest.add(token_int(t[0]));
            digest.add(code);
            for (int32_t k = 0; k < count; ++k) {
                int32_t id = 0;
                if (!token_node_id(t[3 + static_cast<std::size_t>(k)], id)) return invalid_line(rd, "element");
                digest.add(id);
                if (!own) continue;
                if (conn >= mesh.connections.size() || mesh.connections[conn] != id) differs = true;
                ++conn;
            }
        }
        if (differs || conn != mesh.connections.size() || digest.value() != mesh.elem_digest)
            return geometry_mismatch(st, step, path);
        if (compare_coords) moved.note(st, step, st.Fparam.start_step);
        if (c.node_kinds != st.m_nnodekinds || c.elem_kinds != st.m_nelemkinds) return data_mismatch(st, step, path);
        Section nodes, elems;
        nodes.kinds = c.node_kinds;
        elems.kinds = c.elem_kinds;
        if (!read_sections_share(st, rd, nodes, elems, nnodes, nelements, true, true)) return 255;
        if (!same_layout(st, nodes, elems)) return data_mismatch(st, step, path);
        set_component_tables(st, nodes, elems);
        share.node_values.swap(nodes.values);
        share.elem_values.swap(elems.values);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(fvalues).\n");
        return 255;
    }
    return 0;
}

}  // namespace ruvo
