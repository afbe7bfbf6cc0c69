// Writes UCD binary files for tests: a small mesh with node and element
// variables, framed (record markers) or unframed, node records or node
// arrays, variable data types 1 to 4, complete or variables-only. The byte
// offsets of the fields are kept so that tests can patch or cut a file.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.h"

namespace ruvo::test {

struct UcdComponentDef {
    std::string name;
    std::string unit;
    int32_t veclen = 1;
    int32_t null_flag = 0;    // data types 1 and 2 only
    float null_data = 0.0f;   // data types 1 and 2 only
};

// Values of a data type 3 or 4 component: the listed ids (node or element
// ids) and, per id, veclen values.
struct UcdListing {
    std::vector<int32_t> ids;
    std::vector<std::vector<float>> values;
};

struct UcdSectionDef {
    int32_t datatype = 1;
    std::vector<UcdComponentDef> components;
    // Data types 1 and 2: one row per node (element) with the kinds of all
    // components in order; missing rows or values are written as 0.
    std::vector<std::vector<float>> rows;
    // Data types 3 and 4: one listing per component; missing ones list nothing.
    std::vector<UcdListing> listings;
};

struct UcdFileDef {
    bool framed = false;
    bool geometry = true;   // false: the header is followed by the variable sections
    bool swapped = false;   // every 4-byte item byte-reversed, as read on a host of the other byte order
    std::string keyword = "AVS UCD";
    float version = 1.0f;
    std::string title = "ruvo test";
    int32_t step_no = 1;
    float step_time = 0.0f;
    int32_t desc_type = 1;  // 1 node records, other values node arrays
    std::vector<int32_t> node_ids;  // empty: 1..n
    std::vector<std::array<float, 3>> coords;
    std::vector<int32_t> elem_ids;   // empty: 1..m
    std::vector<int32_t> materials;  // empty: all 1
    std::vector<unsigned char> elem_types;
    std::vector<int32_t> connections;
    UcdSectionDef node, elem;
};

// Bytes of a file and the offsets of its fields. Offsets name the first byte
// of a record's content (after its leading marker): "keyword", "version",
// "title", "step_no", "step_time", "nnodes", "desc_type", "nodes",
// "nelements", "elem_ids", "materials", "elem_types", "connections", and per
// section ("node." or "elem.") "ncomp", "datatype", "header<c>",
// "veclen<c>", "values", "count<c>" and "ids<c>" (data types 3 and 4).
// "end" is the file size.
struct UcdFileBytes {
    std::vector<unsigned char> bytes;
    std::map<std::string, std::size_t> at;

    std::size_t offset(const std::string& name) const {
        const auto it = at.find(name);
        if (it == at.end()) throw std::out_of_range("no field " + name);
        return it->second;
    }
    void set_i32(const std::string& name, int32_t v) { put_i32(offset(name), v); }
    void put_i32(std::size_t off, int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) bytes.at(off + static_cast<std::size_t>(k)) = static_cast<unsigned char>(u >> (8 * k));
    }
    std::vector<unsigned char> cut(std::size_t n) const {
        return std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    }
};

namespace ucd_detail {

class Writer {
public:
    Writer(bool framed, bool swapped) : framed_(framed), swapped_(swapped) {}

    void begin(std::size_t bytes) {
        if (framed_) item(static_cast<int32_t>(bytes));
    }
    void end(std::size_t bytes) { begin(bytes); }
    void item(int32_t v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        if (swapped_) u = __builtin_bswap32(u);
        for (int k = 0; k < 4; ++k) out.bytes.push_back(static_cast<unsigned char>(u >> (8 * k)));
    }
    void item(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        item(v);
    }
    void text(const std::string& s, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) out.bytes.push_back(k < s.size() ? static_cast<unsigned char>(s[k]) : 0);
    }
    void mark(const std::string& name) { out.at[name] = out.bytes.size(); }
    // One record holding one item, marked by name.
    template <typename T>
    void record(const std::string& name, T v) {
        begin(4);
        mark(name);
        item(v);
        end(4);
    }

    UcdFileBytes out;

private:
    bool framed_;
    bool swapped_;
};

inline float value_at(const std::vector<std::vector<float>>& rows, std::size_t row, std::size_t kind) {
    return row < rows.size() && kind < rows[row].size() ? rows[row][kind] : 0.0f;
}

inline void section(Writer& w, const std::string& prefix, const UcdSectionDef& sec, std::size_t nitems) {
    const std::size_t ncomp = sec.components.size();
    w.record(prefix + "ncomp", static_cast<int32_t>(ncomp));
    if (ncomp == 0) return;
    const int32_t dt = sec.datatype;
    w.record(prefix + "datatype", dt);
    const bool listed = dt == 3 || dt == 4;
    std::size_t kinds = 0;
    for (std::size_t c = 0; c < ncomp; ++c) {
        const UcdComponentDef& comp = sec.components[c];
        const std::size_t n = listed ? 36 : 44;
        w.begin(n);
        w.mark(prefix + "header" + std::to_string(c));
        w.text(comp.name, 16);
        w.text(comp.unit, 16);
        w.mark(prefix + "veclen" + std::to_string(c));
        w.item(comp.veclen);
        if (!listed) {
            w.item(comp.null_flag);
            w.item(comp.null_data);
        }
        w.end(n);
        kinds += static_cast<std::size_t>(comp.veclen > 0 ? comp.veclen : 0);
    }
    w.mark(prefix + "values");
    if (dt == 1) {
        for (std::size_t i = 0; i < nitems; ++i) {
            w.begin(4 * kinds);
            for (std::size_t k = 0; k < kinds; ++k) w.item(value_at(sec.rows, i, k));
            w.end(4 * kinds);
        }
    } else if (dt == 2) {
        for (std::size_t k = 0; k < kinds; ++k) {
            w.begin(4 * nitems);
            for (std::size_t i = 0; i < nitems; ++i) w.item(value_at(sec.rows, i, k));
            w.end(4 * nitems);
        }
    } else {
        for (std::size_t c = 0; c < ncomp; ++c) {
            static const UcdListing kEmpty;
            const UcdListing& l = c < sec.listings.size() ? sec.listings[c] : kEmpty;
            const auto v = static_cast<std::size_t>(sec.components[c].veclen);
            const std::size_t n = l.ids.size();
            w.record(prefix + "count" + std::to_string(c), static_cast<int32_t>(n));
            if (dt == 3) {
                for (std::size_t j = 0; j < n; ++j) {
                    w.begin(4 + 4 * v);
                    w.item(l.ids[j]);
                    for (std::size_t r = 0; r < v; ++r) w.item(value_at(l.values, j, r));
                    w.end(4 + 4 * v);
                }
            } else {
                w.begin(4 * n);
                w.mark(prefix + "ids" + std::to_string(c));
                for (int32_t id : l.ids) w.item(id);
                w.end(4 * n);
                for (std::size_t r = 0; r < v; ++r) {
                    w.begin(4 * n);
                    for (std::size_t j = 0; j < n; ++j) w.item(value_at(l.values, j, r));
                    w.end(4 * n);
                }
            }
        }
    }
}

}  // namespace ucd_detail

inline UcdFileBytes make_ucdbin(const UcdFileDef& s) {
    ucd_detail::Writer w(s.framed, s.swapped);
    const std::size_t nn = s.coords.size();
    const std::size_t ne = s.elem_types.size();
    auto node_id = [&](std::size_t i) { return i < s.node_ids.size() ? s.node_ids[i] : static_cast<int32_t>(i + 1); };

    w.begin(7);
    w.mark("keyword");
    w.text(s.keyword, 7);
    w.end(7);
    w.record("version", s.version);
    w.begin(70);
    w.mark("title");
    w.text(s.title, 70);
    w.end(70);
    w.record("step_no", s.step_no);
    w.record("step_time", s.step_time);

    if (s.geometry) {
        w.record("nnodes", static_cast<int32_t>(nn));
        w.record("desc_type", s.desc_type);
        if (s.desc_type == 1) {
            for (std::size_t i = 0; i < nn; ++i) {
                w.begin(16);
                if (i == 0) w.mark("nodes");
                w.item(node_id(i));
                for (int a = 0; a < 3; ++a) w.item(s.coords[i][static_cast<std::size_t>(a)]);
                w.end(16);
            }
            if (nn == 0) w.mark("nodes");
        } else {
            w.begin(4 * nn);
            w.mark("nodes");
            for (std::size_t i = 0; i < nn; ++i) w.item(node_id(i));
            w.end(4 * nn);
            for (std::size_t a = 0; a < 3; ++a) {
                w.begin(4 * nn);
                for (std::size_t i = 0; i < nn; ++i) w.item(s.coords[i][a]);
                w.end(4 * nn);
            }
        }
        w.record("nelements", static_cast<int32_t>(ne));
        w.begin(4 * ne);
        w.mark("elem_ids");
        for (std::size_t e = 0; e < ne; ++e)
            w.item(e < s.elem_ids.size() ? s.elem_ids[e] : static_cast<int32_t>(e + 1));
        w.end(4 * ne);
        w.begin(4 * ne);
        w.mark("materials");
        for (std::size_t e = 0; e < ne; ++e) w.item(e < s.materials.size() ? s.materials[e] : int32_t{1});
        w.end(4 * ne);
        w.begin(ne);
        w.mark("elem_types");
        w.out.bytes.insert(w.out.bytes.end(), s.elem_types.begin(), s.elem_types.end());
        w.end(ne);
        w.begin(4 * s.connections.size());
        w.mark("connections");
        for (int32_t c : s.connections) w.item(c);
        w.end(4 * s.connections.size());
    }
    ucd_detail::section(w, "node.", s.node, nn);
    ucd_detail::section(w, "elem.", s.elem, ne);
    w.mark("end");
    return w.out;
}

inline void write_ucdbin(const std::string& path, const UcdFileDef& s) { write_bytes(path, make_ucdbin(s).bytes); }

}  // namespace ruvo::test
