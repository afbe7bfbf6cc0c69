// UCD binary geometry: nodes, elements and the component headers of the file
// of the first converted step; the variable values are skipped.
#include "input/ucd_binary/ucdbin_geom.h"

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/ucd_inp.h"
#include "input/ucd_binary/ucdbin_reader.h"
#include "core/file_io.h"
#include "input/census.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// Element type codes a UCD binary mesh may carry.
bool supported_element_type(int code) {
    return code >= 2 && code <= 14 && code != 8 && code != 12 && code != 13;
}

// Logs a count that no file can hold and yields false.
bool invalid_count(State& st, int32_t value, const std::string& path) {
    log_message(st, 0, "invalid count %d in %s.\n", value, path.c_str());
    return false;
}

// The component headers of one variable section and their kind count.
struct Section {
    int32_t datatype = 0;
    std::vector<UcdComponentHeader> comps;
    int64_t kinds = 0;
};

// Skips the values of a section by their layout, without reading them.
bool skip_values(State& st, UcdBinReader& rd, int64_t nitems, const Section& sec) {
    switch (sec.datatype) {
        case 1:
            return rd.skip(rd.records_bytes(nitems, mul_sat(sec.kinds, 4)));
        case 2:
            return rd.skip(rd.records_bytes(sec.kinds, mul_sat(nitems, 4)));
        default:
            for (const UcdComponentHeader& h : sec.comps) {
                int32_t n = 0;
                if (!rd.record_i32(n)) return false;
                if (n < 0) {
                    invalid_count(st, n, rd.path());
                    return false;
                }
                const int64_t v = h.veclen;
                if (sec.datatype == 3) {
                    if (!rd.skip(rd.records_bytes(n, add_sat(4, mul_sat(v, 4))))) return false;
                } else {
                    if (!rd.skip(rd.record_bytes(mul_sat(n, 4))) || !rd.skip(rd.records_bytes(v, mul_sat(n, 4))))
                        return false;
                }
            }
            return true;
    }
}

// Per-step tables of the conversion (node values, element values, null
// settings and ranges) may take at most this many bytes per byte of the file,
// plus kTableAllowance: vector lengths that only sparse or empty value
// sections back could otherwise ask for any amount of memory.
constexpr int64_t kTableBytesPerFileByte = 16;
constexpr int64_t kTableAllowance = 65536;

// Reads the data type and the component headers of a variable section of
// `ncomp` components over `nitems` nodes or elements, and skips its values.
// Each kind of the section adds `kind_bytes` to `table_bytes`, which must stay
// within `table_budget`.
bool read_section(State& st, UcdBinReader& rd, int32_t ncomp, int64_t nitems, bool elem, Section& sec,
                  int64_t kind_bytes, int64_t& table_bytes, int64_t table_budget) {
    if (!rd.record_i32(sec.datatype)) return false;
    st.m_datatype = sec.datatype;
    log_message(st, 1, "||||  m_datatype        : %10d\n", sec.datatype);
    const int32_t dt = sec.datatype;
    if (dt < 1 || dt > 4) {
        log_message(st, 0, "Unknown data type : %d\n", dt);
        return false;
    }
    if (!rd.need(rd.records_bytes(ncomp, dt <= 2 ? 44 : 36))) return false;
    if (!obtain(st, sec.comps, static_cast<std::size_t>(ncomp), elem ? "me_name" : "mn_name")) return false;

    // Element names and units are shown cut to 15 characters.
    const std::size_t shown = elem ? 15 : 16;
    for (int32_t c = 0; c < ncomp; ++c) {
        UcdComponentHeader& h = sec.comps[static_cast<std::size_t>(c)];
        if (!rd.component_header(dt, h)) return false;
        if (dt == 1) {
            log_message(st, 1, "||||  i  : %2d\n", c);
            log_message(st, 1, "||||  component_name    : %s\n", fixed_text_cut(h.name, shown).c_str());
            log_message(st, 1, "||||  unit              : %s\n", fixed_text_cut(h.unit, shown).c_str());
            log_message(st, 1, "||||  veclen            : %10d\n", h.veclen);
            log_message(st, 1, "||||  null_flag         : %10d\n", h.null_flag);
            log_message(st, 1, "||||  null_data         : %10.5f\n", static_cast<double>(h.null_data));
        }
        // The kind count must stay a valid 32-bit count.
        if (h.veclen < 0 || sec.kinds + h.veclen > kInt32Max) {
            invalid_count(st, h.veclen, rd.path());
            return false;
        }
        sec.kinds += h.veclen;
    }

    if (!skip_values(st, rd, nitems, sec)) return false;
    for (const UcdComponentHeader& h : sec.comps) {
        table_bytes = add_sat(table_bytes, mul_sat(h.veclen, kind_bytes));
        if (table_bytes > table_budget) {
            invalid_count(st, h.veclen, rd.path());
            return false;
        }
    }
    return true;
}

// The first word tells the framing: a framed file starts with the length 7
// of the keyword record.
bool read_framing(State& st, UcdBinReader& rd) {
    if (!rd.not_avs_layout()) return false;
    int32_t first = 0;
    if (!rd.read_raw_i32(first)) return false;
    log_message(st, 1, "|||| headder           : %10d\n", first);
    st.m_headfoot = first == 7 ? 1 : 0;
    rd.set_framed(st.m_headfoot == 1);
    if (!rd.rewind()) return false;
    log_message(st, 1, "|||| filename          : %s\n", rd.path().c_str());
    log_message(st, 1, "|||| m_headfoot        : %10d\n", st.m_headfoot);
    return true;
}

// Node count, description type, ids and coordinates; ids that are not
// 1..n in order ask for the node search.
bool read_nodes(State& st, UcdBinReader& rd) {
    if (!rd.record_i32(st.m_nnodes) || !rd.record_i32(st.m_desctype)) return false;
    log_message(st, 1, "|||| m_nnodes          : %10d\n", st.m_nnodes);
    log_message(st, 1, "|||| m_desctype        : %10d\n", st.m_desctype);
    if (st.m_nnodes < 0) return invalid_count(st, st.m_nnodes, rd.path());
    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    if (!rd.need(rd.node_section_bytes(st.m_nnodes, st.m_desctype))) return false;
    if (!obtain(st, st.m_coords, 3 * nnodes, "coords") || !obtain(st, st.m_ids, nnodes, "ids")) return false;
    if (!rd.nodes(st.m_nnodes, st.m_desctype)) return false;

    for (int32_t i = 0; i < st.m_nnodes; ++i) {
        if (st.m_ids[static_cast<std::size_t>(i)] != i + 1) {
            st.Fparam.nodesearch = 1;
            log_message(st, 1, "     mids[%10d]        : %d\n", i, st.m_ids[static_cast<std::size_t>(i)]);
            log_message(st, 1, "     Fparam.nodesearch : %d\n", st.Fparam.nodesearch);
            break;
        }
    }
    compute_node_bounds(st);
    log_message(st, 1, "|||| max -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_max[0]),
                static_cast<double>(st.m_max[1]), static_cast<double>(st.m_max[2]));
    log_message(st, 1, "|||| min -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st.m_min[0]),
                static_cast<double>(st.m_min[1]), static_cast<double>(st.m_min[2]));
    return true;
}

// Element count, ids, materials and type codes.
bool read_elements(State& st, UcdBinReader& rd) {
    if (!rd.record_i32(st.m_nelements)) return false;
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    if (st.m_nelements < 0) return invalid_count(st, st.m_nelements, rd.path());
    const int32_t nelem = st.m_nelements;
    const auto nelements = static_cast<std::size_t>(nelem);
    auto read_ints = [&](std::vector<int32_t>& dest, const char* what) {
        if (!rd.need(rd.record_bytes(4 * int64_t{nelem})) || !obtain(st, dest, nelements, what)) return false;
        return rd.record_i32_items(dest.data(), nelem);
    };
    if (!read_ints(st.m_elementids, "elementids")) return false;
    log_message(st, 1, "|||| element id read         \n");
    if (!read_ints(st.m_materials, "materials")) return false;
    log_message(st, 1, "|||| element material read   \n");
    if (!rd.need(rd.record_bytes(nelem)) || !obtain(st, st.m_elemtypes, nelements, "elemtypes")) return false;
    return rd.record(st.m_elemtypes.data(), nelements);
}

// The survey of the element type codes as they pass, in element order: the
// first element's type and node count, whether the types are mixed, the
// count of every type and the connectivity size they add up to.
class TypeSurvey {
public:
    explicit TypeSurvey(State& st) : st_(st) {
        st.m_element_type = 0;
        st.m_elemcoms = 0;
        st.Fparam.mult_element_type = 0;
    }
    // The first element's code, or none for a mesh without elements (type
    // 0), logged.
    bool first(int code, bool any) {
        if (any) {
            if (!supported(code)) return false;
            st_.m_element_type = static_cast<int8_t>(code);
            st_.m_elemcoms = kUcdElemNodes[static_cast<std::size_t>(code)];
        }
        log_message(st_, 1, "|||| element_type      : %10d\n", static_cast<int>(st_.m_element_type));
        log_message(st_, 1, "|||| m_element_type    : %10d\n", static_cast<int>(st_.m_element_type));
        log_message(st_, 1, "|||| m_elemcoms        : %10d\n", st_.m_elemcoms);
        return true;
    }
    // Every element's code, the first included.
    bool take(int code) {
        if (code != st_.m_element_type) st_.Fparam.mult_element_type = 1;
        if (!supported(code)) return false;
        connectsize += kUcdElemNodes[static_cast<std::size_t>(code)];
        ++st_.m_elemtype_count[static_cast<std::size_t>(code)];
        return true;
    }
    int64_t connectsize = 0;

private:
    bool supported(int code) {
        if (supported_element_type(code)) return true;
        log_message(st_, 0, "Unkown element type : %d\n", code);
        return false;
    }
    State& st_;
};

// The shape of the mesh from its type codes.
bool survey_element_types(State& st, UcdBinReader& rd) {
    TypeSurvey survey(st);
    if (!survey.first(st.m_nelements > 0 ? st.m_elemtypes[0] : 0, st.m_nelements > 0)) return false;
    st.m_connectsize = 0;
    for (const int8_t type : st.m_elemtypes)
        if (!survey.take(type)) return false;
    const int64_t connectsize = survey.connectsize;
    if (connectsize > kInt32Max) {
        // Beyond the 32-bit connectivity of the mesh state, whatever the file holds.
        if (!rd.need(rd.record_bytes(mul_sat(connectsize, 4)))) return false;
        log_message(st, 0, "can not allocate memory(connections).\n");
        return false;
    }
    st.m_connectsize = static_cast<int32_t>(connectsize);
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10d\n", st.m_connectsize);
    log_element_census(st);
    return true;
}

bool read_connectivity(State& st, UcdBinReader& rd) {
    const int64_t connectsize = st.m_connectsize;
    if (!rd.need(rd.record_bytes(4 * connectsize)) ||
        !obtain(st, st.m_connections, static_cast<std::size_t>(connectsize), "connections"))
        return false;
    return rd.record_i32_items(st.m_connections.data(), connectsize);
}

// The node and element variable sections: headers kept, values skipped. A
// node kind takes a column of the node values and its null settings; an
// element kind also a column of the element value table.
bool read_variable_sections(State& st, UcdBinReader& rd, Section& node_sec, Section& elem_sec) {
    const int64_t table_budget = add_sat(mul_sat(kTableBytesPerFileByte, rd.size()), kTableAllowance);
    int64_t table_bytes = 0;
    const int64_t node_kind_bytes = 4 * (int64_t{st.m_nnodes} + 2);
    const int64_t elem_kind_bytes = 4 * (int64_t{st.m_nnodes} + st.m_nelements + 2);
    st.m_nnodekinds = 0;
    if (!rd.record_i32(st.m_nnodecomponents)) return false;
    log_message(st, 1, "|||| m_nnodecomponents : %10d\n", st.m_nnodecomponents);
    if (st.m_nnodecomponents < 0) return invalid_count(st, st.m_nnodecomponents, rd.path());
    if (st.m_nnodecomponents >= 1) {
        if (!read_section(st, rd, st.m_nnodecomponents, st.m_nnodes, false, node_sec, node_kind_bytes, table_bytes,
                          table_budget))
            return false;
        st.m_nnodekinds = static_cast<int32_t>(node_sec.kinds);
        log_message(st, 1, "|||| m_nnodekinds      : %10d\n", st.m_nnodekinds);
    }
    if (!rd.record_i32(st.m_nelemcomponents)) return false;
    log_message(st, 1, "|||| m_nelemcomponents : %10d\n", st.m_nelemcomponents);
    if (st.m_nelemcomponents < 0) return invalid_count(st, st.m_nelemcomponents, rd.path());
    if (st.m_nelemcomponents > 0) {
        if (!read_section(st, rd, st.m_nelemcomponents, st.m_nelements, true, elem_sec, elem_kind_bytes, table_bytes,
                          table_budget))
            return false;
    }
    if (node_sec.kinds + elem_sec.kinds > kInt32Max)
        return invalid_count(st, elem_sec.comps.back().veclen, rd.path());
    st.m_nelemkinds = static_cast<int32_t>(elem_sec.kinds);
    st.m_nkinds = st.m_nnodekinds + st.m_nelemkinds;
    st.m_ncomponents = st.m_nnodecomponents + st.m_nelemcomponents;
    log_message(st, 1, "|||| m_nelemkinds      : %10d\n", st.m_nelemkinds);
    log_message(st, 1, "|||| m_ncomponents     : %10d\n", st.m_ncomponents);
    log_message(st, 1, "|||| m_nkinds          : %10d\n", st.m_nkinds);
    return true;
}

// The shared component tables, node components (and kinds) first.
bool fill_component_tables(State& st, const Section& node_sec, const Section& elem_sec) {
    st.m_name.clear();
    st.m_unit.clear();
    st.m_veclen.clear();
    st.m_nullflag.clear();
    st.m_nulldata.clear();
    if (st.m_ncomponents <= 0) return true;
    const auto ncomp = static_cast<std::size_t>(st.m_ncomponents);
    const auto nkinds = static_cast<std::size_t>(st.m_nkinds);
    if (!obtain(st, st.m_name, ncomp, "m_name") || !obtain(st, st.m_unit, ncomp, "m_unit") ||
        !obtain(st, st.m_veclen, ncomp, "m_veclen") || !obtain(st, st.m_nullflag, nkinds, "m_nullflag") ||
        !obtain(st, st.m_nulldata, nkinds, "m_nulldata"))
        return false;
    std::size_t c = 0, k = 0;
    for (const Section* sec : {&node_sec, &elem_sec}) {
        for (const UcdComponentHeader& h : sec->comps) {
            st.m_name[c] = h.name;
            st.m_unit[c] = h.unit;
            st.m_veclen[c] = h.veclen;
            ++c;
            for (int32_t r = 0; r < h.veclen; ++r, ++k) {
                st.m_nullflag[k] = h.null_flag;
                st.m_nulldata[k] = h.null_data;
            }
        }
    }
    return true;
}

int read_geom(State& st, File& file, const std::string& path) {
    const int64_t file_size = file.size();
    if (file_size < 0) {
        log_message(st, 0, "can not open %s .\n", path.c_str());
        return 255;
    }
    st.m_filesize = file_size;
    UcdBinReader rd(st, file, path, file_size);
    Section node_sec, elem_sec;
    if (!read_framing(st, rd) || !read_header_into_state(st, rd, "||||") || !read_nodes(st, rd) ||
        !read_elements(st, rd) || !survey_element_types(st, rd) || !read_connectivity(st, rd) ||
        !read_variable_sections(st, rd, node_sec, elem_sec) || !fill_component_tables(st, node_sec, elem_sec))
        return 255;
    log_message(st, 1, "|||| m_filesize        : %10lld\n", static_cast<long long>(st.m_filesize));
    return 0;
}

// `count` 4-byte items from item `first` of a record of `total` items,
// leaving the reader past the record: sink(item, index in the range).
template <class Sink>
bool record_range(UcdBinReader& rd, int64_t total, int64_t first, int64_t count, Sink&& sink) {
    if (!rd.need(rd.record_bytes(mul_sat(total, 4))) || !rd.marker() || !rd.skip(4 * first) ||
        !rd.items_parallel(count, sink))
        return false;
    return rd.skip(4 * (total - first - count)) && rd.marker();
}

// The node section of the share's range: coordinates kept, ids checked.
bool read_node_share(State& st, UcdBinReader& rd, MeshShare& share) {
    if (!rd.record_i32(st.m_nnodes) || !rd.record_i32(st.m_desctype)) return false;
    log_message(st, 1, "|||| m_nnodes          : %10d\n", st.m_nnodes);
    log_message(st, 1, "|||| m_desctype        : %10d\n", st.m_desctype);
    if (st.m_nnodes < 0) return invalid_count(st, st.m_nnodes, rd.path());
    const int64_t nn = st.m_nnodes;
    if (!rd.need(rd.node_section_bytes(nn, st.m_desctype))) return false;
    share.nodes = share_range(nn, st.mype, st.numpe);
    const int64_t first = share.nodes.first, count = share.nodes.count();
    if (!obtain(st, share.coords, static_cast<std::size_t>(3 * count), "coords")) return false;
    float* coords = share.coords.data();
    // The range's ids are kept, and let go when every one is its position.
    if (!obtain(st, share.node_ids, static_cast<std::size_t>(count), "ids")) return false;
    std::vector<char> id_differs(static_cast<std::size_t>(count), 0);
    auto check_id = [&](int32_t id, int64_t i) {
        share.node_ids[static_cast<std::size_t>(i)] = id;
        if (id != first + i + 1) id_differs[static_cast<std::size_t>(i)] = 1;
    };
    if (st.m_desctype == 1) {
        if (!rd.skip(rd.records_bytes(first, 16)) ||
            !rd.records_parallel(count, 16,
                                 [&](const unsigned char* p, int64_t i) {
                                     check_id(rd.i32(p), i);
                                     coords[3 * i] = rd.f32(p + 4);
                                     coords[3 * i + 1] = rd.f32(p + 8);
                                     coords[3 * i + 2] = rd.f32(p + 12);
                                 }) ||
            !rd.skip(rd.records_bytes(nn - first - count, 16)))
            return false;
    } else {
        if (!record_range(rd, nn, first, count, [&](const unsigned char* p, int64_t i) { check_id(rd.i32(p), i); }))
            return false;
        for (int axis = 0; axis < 3; ++axis)
            if (!record_range(rd, nn, first, count,
                              [&](const unsigned char* p, int64_t i) { coords[3 * i + axis] = rd.f32(p); }))
                return false;
    }
    for (const char d : id_differs)
        if (d != 0) share.node_ids_are_positions = false;
    if (share.node_ids_are_positions) std::vector<int32_t>().swap(share.node_ids);
    return true;
}

// The element section of the share's range: ids, materials, types and node
// lists.
bool read_element_share(State& st, UcdBinReader& rd, MeshShare& share) {
    if (!rd.record_i32(st.m_nelements)) return false;
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    if (st.m_nelements < 0) return invalid_count(st, st.m_nelements, rd.path());
    const int64_t ne = st.m_nelements;
    share.elems = share_range(ne, st.mype, st.numpe);
    const int64_t first = share.elems.first, count = share.elems.count();
    const auto n = static_cast<std::size_t>(count);
    // The file must hold the records before the share's arrays are made.
    if (!rd.need(rd.record_bytes(mul_sat(ne, 4))) || !obtain(st, share.elem_ids, n, "elementids") ||
        !obtain(st, share.materials, n, "materials"))
        return false;
    std::vector<char> id_differs(n, 0);
    if (!record_range(rd, ne, first, count, [&](const unsigned char* p, int64_t i) {
            const int32_t id = rd.i32(p);
            share.elem_ids[static_cast<std::size_t>(i)] = id;
            if (id != first + i + 1) id_differs[static_cast<std::size_t>(i)] = 1;
        }))
        return false;
    for (const char d : id_differs)
        if (d != 0) share.elem_ids_are_positions = false;
    if (!record_range(rd, ne, first, count,
                      [&](const unsigned char* p, int64_t i) { share.materials[static_cast<std::size_t>(i)] = rd.i32(p); }))
        return false;

    // Type codes: all of them pass by, in runs, as a whole read surveys
    // them; the range's are kept, and the node lists before the range
    // counted, which places the range's connectivity.
    if (!rd.need(rd.record_bytes(ne)) || !rd.marker()) return false;
    if (!obtain(st, share.types, n, "elemtypes")) return false;
    TypeSurvey survey(st);
    if (ne == 0) survey.first(0, false);
    int64_t conn_first = 0;
    constexpr int64_t kRun = int64_t{1} << 20;
    std::vector<int8_t> run(static_cast<std::size_t>(std::min<int64_t>(ne, kRun)));
    for (int64_t at = 0; at < ne; at += kRun) {
        const int64_t len = std::min<int64_t>(kRun, ne - at);
        if (!rd.read_raw(run.data(), static_cast<std::size_t>(len))) return false;
        for (int64_t i = 0; i < len; ++i) {
            const int code = run[static_cast<std::size_t>(i)];
            const int64_t e = at + i;
            if ((e == 0 && !survey.first(code, true)) || !survey.take(code)) return false;
            if (e < first) conn_first += kUcdElemNodes[static_cast<std::size_t>(code)];
            if (e >= first && e < first + count) share.types[static_cast<std::size_t>(e - first)] = static_cast<int8_t>(code);
        }
    }
    if (!rd.marker()) return false;
    const int64_t connectsize = survey.connectsize;
    // The whole connectivity may pass the 32-bit count a process holds; the
    // share's is checked where the process's own mesh is built.
    share.mesh_connections = connectsize;
    share.first_type = st.m_element_type;
    st.m_connectsize = static_cast<int32_t>(std::min(connectsize, kInt32Max));
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10lld\n", static_cast<long long>(connectsize));
    log_element_census(st);

    int64_t own_conn = 0;
    for (const int8_t t : share.types) own_conn += kUcdElemNodes[static_cast<std::size_t>(t)];
    if (!rd.need(rd.record_bytes(mul_sat(connectsize, 4))) ||
        !obtain(st, share.connections, static_cast<std::size_t>(own_conn), "connections"))
        return false;
    int32_t* conn = share.connections.data();
    if (!record_range(rd, connectsize, conn_first, own_conn,
                      [&](const unsigned char* p, int64_t i) { conn[i] = rd.i32(p); }))
        return false;
    for (const int32_t m : share.connections)
        if (m < 1 || m > st.m_nnodes) share.connections_in_range = false;
    return true;
}

int read_geom_share(State& st, File& file, const std::string& path, MeshShare& share) {
    const int64_t file_size = file.size();
    if (file_size < 0) {
        log_message(st, 0, "can not open %s .\n", path.c_str());
        return 255;
    }
    st.m_filesize = file_size;
    UcdBinReader rd(st, file, path, file_size);
    Section node_sec, elem_sec;
    if (!read_framing(st, rd) || !read_header_into_state(st, rd, "||||") || !read_node_share(st, rd, share) ||
        !read_element_share(st, rd, share))
        return 255;
    // The mesh-wide state is read whatever the share shows: node numbers
    // that are ids (of this range or another's) are translated by the
    // processes, and the share is then used.
    if (!read_variable_sections(st, rd, node_sec, elem_sec) || !fill_component_tables(st, node_sec, elem_sec))
        return 255;
    log_message(st, 1, "|||| m_filesize        : %10lld\n", static_cast<long long>(st.m_filesize));
    return 0;
}

}  // namespace

int read_ucdbin_geom_share(State& st, MeshShare& share) {
    const std::string path = ucd_step_file_name(st, st.Fparam.start_step);
    File file;
    if (!file.open(path, "rb")) {
        log_message(st, 0, "can not open %s .\n", path.c_str());
        return 255;
    }
    try {
        return read_geom_share(st, file, path, share);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(buffer).\n");
        return 255;
    }
}

int read_ucdbin_geom(State& st) {
    const std::string path = ucd_step_file_name(st, st.Fparam.start_step);
    File file;
    if (!file.open(path, "rb")) {
        log_message(st, 0, "can not open %s .\n", path.c_str());
        return 255;
    }
    try {
        return read_geom(st, file, path);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(buffer).\n");
        return 255;
    }
}

}  // namespace ruvo
