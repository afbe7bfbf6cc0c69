// UCD binary variables of one step: node values as they are, element values
// averaged onto the nodes, and the step's value ranges and null settings.
#include "input/ucd_binary/ucdbin_data.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "input/node_values.h"
#include "input/ucd_inp.h"
#include "input/ucd_binary/ucdbin_reader.h"
#include "core/file_io.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Positions of elements by id: the first element carrying the id.
class ElementIndex {
public:
    // Ids that run 1..n in order need no table, so the sort is done only after the first id that
    // breaks the pattern. Ids 5, 2, 5 become the sorted pairs (2,1), (5,0), (5,2).
    explicit ElementIndex(const std::vector<int32_t>& ids) : n_(static_cast<int64_t>(ids.size())) {
        for (int64_t i = 0; i < n_; ++i) {
            if (ids[static_cast<std::size_t>(i)] != i + 1) {
                identity_ = false;
                break;
            }
        }
        if (identity_) return;
        sorted_.reserve(ids.size());
        for (int64_t i = 0; i < n_; ++i) sorted_.emplace_back(ids[static_cast<std::size_t>(i)], i);
        // Pairs compare by id and then by position, so among duplicate ids the lowest position
        // comes first, which find() relies on.
        std::sort(sorted_.begin(), sorted_.end());
    }

    // 0-based position, -1 when no element carries the id.
    int64_t find(int32_t id) const {
        if (identity_) return id >= 1 && id <= n_ ? id - 1 : -1;
        // The smallest possible position makes the search land on the first pair of the id. With
        // the pairs (2,1), (5,0), (5,2), id 5 yields position 0 and id 3 lands on (5,0), whose id
        // differs, so the result is -1.
        const auto it = std::lower_bound(sorted_.begin(), sorted_.end(),
                                         std::make_pair(id, std::numeric_limits<int64_t>::min()));
        return it != sorted_.end() && it->first == id ? it->second : -1;
    }

private:
    int64_t n_;
    bool identity_ = true;
    // Stays empty while identity_ holds.
    std::vector<std::pair<int32_t, int64_t>> sorted_;
};

// Where the values of one variable section go: `rows` rows of `stride`
// reals, the section's first kind in column `column`. The rows are the items
// from `first` of the `total` nodes or elements in the file (all of them,
// unless a share is read).
struct Target {
    // Not owned: the table must keep its size and place while values are read into it.
    float* data;
    int64_t rows;
    int64_t stride;
    int64_t column;
    int64_t first = 0;
    int64_t total = rows;
    // Rows are relative to the target, not to the file. With stride 6 and column 0, row 2 and kind
    // 1 give index 13.
    float& at(int64_t row, int64_t kind) const { return data[row * stride + column + kind]; }
};

// Reads one step file front to back through a UcdBinReader. run() is the entry and calls the
// section readers in file order; each of them must leave the reader just past its section, because
// the next one starts there. A null share_ means whole tables in the State, otherwise the
// process's ranges go into the share. State, reader and share are held by reference or pointer and
// must outlive this object.
class StepReader {
public:
    StepReader(State& st, UcdBinReader& rd) : st_(st), rd_(rd) {}
    // Reads the values of the share's node and element ranges into `share`
    // instead of the whole tables.
    StepReader(State& st, UcdBinReader& rd, StepShare& share) : st_(st), rd_(rd), share_(&share) {
        // The ranges come from the whole file's counts in m_space, which must therefore be set
        // before a share is read.
        nodes_ = share_range(st.m_space.file_nodes, st.mype, st.numpe);
        elems_ = share_range(st.m_space.file_elements, st.mype, st.numpe);
    }

    int run(int step);

private:
    // Returns false so that a caller can log and fail in one return statement; invalid_count does
    // the same.
    bool mismatch() {
        log_message(st_, 0, "step file %s does not match the geometry file.\n", rd_.path().c_str());
        return false;
    }
    bool invalid_count(int32_t n) {
        log_message(st_, 0, "invalid count %d in %s.\n", n, rd_.path().c_str());
        return false;
    }

    bool read_geometry();
    // Past the node section (node_bytes) and the element section.
    bool skip_elements(int64_t node_bytes);
    // The mesh's counts: the state's, or the whole file's of a share.
    int64_t mesh_nodes() const { return share_ != nullptr ? st_.m_space.file_nodes : st_.m_nnodes; }
    int64_t mesh_elements() const { return share_ != nullptr ? st_.m_space.file_elements : st_.m_nelements; }
    int64_t mesh_connections() const { return share_ != nullptr ? st_.m_space.file_connections : st_.m_connectsize; }
    bool read_datatype(int32_t& dt);
    bool read_headers(int32_t dt, int32_t ncomp, int32_t comp_base, int32_t kind_base, bool log_names);
    bool read_values(int32_t dt, int32_t comp_base, int32_t ncomp, int64_t kinds, const Target& t, bool elements);
    // Row of a listed id (data types 3 and 4), -1 after logging a bad id.
    int64_t row_of(int32_t id, int32_t dt, bool elements);
    bool read_node_section();
    bool read_element_section();

    State& st_;
    UcdBinReader& rd_;
    // Built on the first listed element id, so steps that list no elements do not pay for the scan
    // and sort.
    std::optional<ElementIndex> index_;
    StepShare* share_ = nullptr;
    ShareRange nodes_, elems_;
};

// Takes node ids and coordinates again from the step file, but only checks the element count and
// skips the rest of the element section. Counts must equal the mesh's, since the tables and the
// connectivity already read are sized by them.
bool StepReader::read_geometry() {
    int32_t nnodes = 0, desc_type = 0;
    if (!rd_.record_i32(nnodes) || !rd_.record_i32(desc_type)) return false;
    log_message(st_, 1, "|||+ nnodes            : %10d\n", nnodes);
    log_message(st_, 1, "|||+ desc_type         : %10d\n", desc_type);
    if (nnodes != mesh_nodes()) return mismatch();

    // The node section is laid out as in the geometry file; a share's
    // geometry is that of the geometry file.
    if (share_ != nullptr) return skip_elements(rd_.node_section_bytes(mesh_nodes(), st_.m_desctype));
    const auto n = static_cast<std::size_t>(st_.m_nnodes);
    // The file has to be large enough for the node section before the arrays are requested, and
    // those are requested only if their size differs.
    if (!rd_.need(rd_.node_section_bytes(st_.m_nnodes, st_.m_desctype))) return false;
    if (st_.m_ids.size() != n && !obtain(st_, st_.m_ids, n, "ids")) return false;
    if (st_.m_coords.size() != 3 * n && !obtain(st_, st_.m_coords, 3 * n, "coords")) return false;
    if (!rd_.nodes(st_.m_nnodes, st_.m_desctype)) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (st_.m_ids[i] != static_cast<int64_t>(i) + 1) {
            // The flag is only raised here; a later step with ids in order does not lower it.
            st_.Fparam.nodesearch = 1;
            log_message(st_, 1, "  Fparam.nodesearch : %d\n", st_.Fparam.nodesearch);
            break;
        }
    }
    compute_node_bounds(st_);
    log_message(st_, 1, "|||+  max -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st_.m_max[0]),
                static_cast<double>(st_.m_max[1]), static_cast<double>(st_.m_max[2]));
    log_message(st_, 1, "|||+  min -> %8.2f, %8.2f, %8.2f\n", static_cast<double>(st_.m_min[0]),
                static_cast<double>(st_.m_min[1]), static_cast<double>(st_.m_min[2]));
    // The nodes have already been consumed, so there are no node bytes left to skip.
    return skip_elements(0);
}

bool StepReader::skip_elements(int64_t node_bytes) {
    if (!rd_.skip(node_bytes)) return false;
    // Elements: the count must match, the rest is skipped in one go.
    int32_t nelements = 0;
    if (!rd_.record_i32(nelements)) return false;
    if (nelements != mesh_elements()) return mismatch();
    const int64_t ne = nelements;
    // Four records are measured separately, because each has its own framing: ids, materials,
    // one-byte types and connectivity. Two elements with 12 connections hold 8 + 8 + 2 + 48 = 66
    // bytes of payload. The saturating sums keep an oversized total from wrapping to a small skip.
    const int64_t rest = add_sat(add_sat(rd_.record_bytes(4 * ne), rd_.record_bytes(4 * ne)),
                                 add_sat(rd_.record_bytes(ne), rd_.record_bytes(4 * mesh_connections())));
    return rd_.skip(rest);
}

// The type sets the layout that read_values() follows: 1 is a record per item, 2 a record per
// kind, 3 records of an id with its values, and 4 a list of ids followed by a record per kind.
bool StepReader::read_datatype(int32_t& dt) {
    if (!rd_.record_i32(dt)) return false;
    log_message(st_, 1, "|||+ datatype          : %10d\n", dt);
    if (dt >= 1 && dt <= 4) return true;
    log_message(st_, 0, "Unknown data type : %d\n", dt);
    return false;
}

// The bases place a section in the tables shared by nodes and elements. If the node components
// have vector lengths 1 and 3, the element section starts at component 2 and kind 4.
bool StepReader::read_headers(int32_t dt, int32_t ncomp, int32_t comp_base, int32_t kind_base, bool log_names) {
    if (!rd_.need(rd_.records_bytes(ncomp, dt <= 2 ? 44 : 36))) return false;
    int64_t k = kind_base;
    for (int32_t c = 0; c < ncomp; ++c) {
        UcdComponentHeader h;
        if (!rd_.component_header(dt, h)) return false;
        const auto ci = static_cast<std::size_t>(comp_base + c);
        // The vector length decides which columns a component fills, so it may not change between
        // steps. Names, units and null settings may, and are replaced.
        if (h.veclen != st_.m_veclen[ci]) return mismatch();
        st_.m_name[ci] = h.name;
        st_.m_unit[ci] = h.unit;
        if (log_names) log_message(st_, 1, "||||  component_name    : %s\n", fixed_text(h.name).c_str());
        // Null settings are stored per kind, so a component of length 3 repeats its pair in three
        // consecutive entries.
        for (int32_t r = 0; r < h.veclen; ++r, ++k) {
            st_.m_nullflag[static_cast<std::size_t>(k)] = h.null_flag;
            st_.m_nulldata[static_cast<std::size_t>(k)] = h.null_data;
        }
    }
    return true;
}

// The result is a row in the whole file, not in the target; read_values() maps it to the share
// afterwards. Node ids count as 1-based positions, so id 1 is row 0.
int64_t StepReader::row_of(int32_t id, int32_t dt, bool elements) {
    if (!elements) {
        if (id >= 1 && id <= mesh_nodes()) return id - 1;
        log_message(st_, 0, "invalid node id %d in %s.\n", id, rd_.path().c_str());
        return -1;
    }
    // A share is read only when every element id is its position.
    if (share_ != nullptr) {
        if (id >= 1 && id <= mesh_elements()) return id - 1;
        log_message(st_, 0, "invalid element id %d in %s.\n", id, rd_.path().c_str());
        return -1;
    }
    // This creation is not synchronised, so row_of() belongs in the callbacks of records() and
    // record_items(), not in those of the parallel calls.
    if (!index_) index_.emplace(st_.m_elementids);
    int64_t row = index_->find(id);
    // Data type 4 takes an id that no element carries as a 1-based position.
    if (row < 0 && dt == 4 && id >= 1 && id <= st_.m_nelements) row = id - 1;
    if (row < 0) log_message(st_, 0, "invalid element id %d in %s.\n", id, rd_.path().c_str());
    return row;
}

// Fills the target's rows and leaves the reader behind the whole section, including the items of
// other shares. Columns run through the components in order, each taking as many as its vector
// length.
bool StepReader::read_values(int32_t dt, int32_t comp_base, int32_t ncomp, int64_t kinds, const Target& t,
                             bool elements) {
    // Items behind the share: with 100 in total, first 25 and 25 rows, 50 remain to be skipped. A
    // whole read gets 0.
    const int64_t after = t.total - t.first - t.rows;
    switch (dt) {
        case 1:
            // The size check covers all items, not just the share's, so every process judges the
            // same section size.
            if (!rd_.need(rd_.records_bytes(t.total, 4 * kinds)) || !rd_.skip(rd_.records_bytes(t.first, 4 * kinds)))
                return false;
            // Each callback writes only its own row, which is what allows the rows to be handled
            // in parallel.
            return rd_.records_parallel(t.rows, 4 * kinds,
                                        [&](const unsigned char* p, int64_t row) {
                                            for (int64_t k = 0; k < kinds; ++k) t.at(row, k) = rd_.f32(p + 4 * k);
                                        }) &&
                   rd_.skip(rd_.records_bytes(after, 4 * kinds));
        case 2:
            for (int64_t k = 0; k < kinds; ++k) {
                // One record is read in pieces, so its markers are stepped over by hand. For 10
                // items, first 4 and 3 rows, it skips 16 bytes, reads 12 and skips 12, which adds
                // up to the record's 40.
                if (!rd_.need(rd_.record_bytes(mul_sat(t.total, 4))) || !rd_.marker() || !rd_.skip(4 * t.first) ||
                    !rd_.items_parallel(t.rows, [&](const unsigned char* p, int64_t row) { t.at(row, k) = rd_.f32(p); }) ||
                    !rd_.skip(4 * after) || !rd_.marker())
                    return false;
            }
            return true;
        default:
            break;
    }
    // The target's row of a listed item, -1 for an item of another share.
    const auto target_row = [&](int64_t row) { return row >= t.first && row < t.first + t.rows ? row - t.first : -1; };

    // Listed values: rows without a listed id hold the null value.
    int64_t s = 0;
    for (int32_t c = 0; c < ncomp; ++c) {
        const int64_t v = st_.m_veclen[static_cast<std::size_t>(comp_base + c)];
        int32_t n = 0;
        if (!rd_.record_i32(n)) return false;
        if (n < 0) return invalid_count(n);
        if (dt == 3) {
            // The null value goes in before the list is read, so a count of 0 leaves the whole
            // component null.
            for (int64_t row = 0; row < t.rows; ++row)
                for (int64_t r = 0; r < v; ++r) t.at(row, s + r) = kListedNullData;
            if (!rd_.records(n, add_sat(4, mul_sat(v, 4)), [&](const unsigned char* p, int64_t) {
                    // The id is checked before the share is considered: a bad id fails the read
                    // even if its item would belong to another process.
                    const int64_t item = row_of(rd_.i32(p), dt, elements);
                    if (item < 0) return false;
                    const int64_t row = target_row(item);
                    if (row >= 0)
                        for (int64_t r = 0; r < v; ++r) t.at(row, s + r) = rd_.f32(p + 4 + 4 * r);
                    return true;
                }))
                return false;
        } else {
            // Checked before the vector is made, so a count the file cannot back does not ask for
            // memory.
            if (!rd_.need(rd_.record_bytes(4 * int64_t{n}))) return false;
            // The ids come once but serve every kind of the component, so their target rows are
            // kept. With first 5 and 5 rows, node id 4 is item 3 and gives -1, while node id 9 is
            // item 8 and gives row 3.
            std::vector<int64_t> rows(static_cast<std::size_t>(n));
            if (!rd_.record_items(n, [&](const unsigned char* p, int64_t first, int64_t count) {
                    for (int64_t j = 0; j < count; ++j) {
                        const int64_t item = row_of(rd_.i32(p + 4 * j), dt, elements);
                        if (item < 0) return false;
                        // Items arrive in runs; first is the run's offset in the list, and j
                        // counts within the run.
                        rows[static_cast<std::size_t>(first + j)] = target_row(item);
                    }
                    return true;
                }))
                return false;
            // One record per kind follows, its values in the order of the id list.
            for (int64_t r = 0; r < v; ++r) {
                for (int64_t row = 0; row < t.rows; ++row) t.at(row, s + r) = kListedNullData;
                if (!rd_.record_items(n, [&](const unsigned char* p, int64_t first, int64_t count) {
                        for (int64_t j = 0; j < count; ++j) {
                            const int64_t row = rows[static_cast<std::size_t>(first + j)];
                            if (row >= 0) t.at(row, s + r) = rd_.f32(p + 4 * j);
                        }
                        return true;
                    }))
                    return false;
            }
        }
        // Moves on to the next component's first column: after lengths 1 and 3, s is 4.
        s += v;
    }
    return true;
}

// Reads the node variables straight into their final rows, without an intermediate table.
bool StepReader::read_node_section() {
    int32_t ncomp = 0;
    if (!rd_.record_i32(ncomp)) return false;
    log_message(st_, 1, "|||+ ncomponents       : %10d\n", ncomp);
    log_message(st_, 1, "|||+ m_nnodes          : %10lld\n", static_cast<long long>(mesh_nodes()));
    log_message(st_, 1, "|||+ m_nnodekinds      : %10d\n", st_.m_nnodekinds);
    if (ncomp != st_.m_nnodecomponents) return mismatch();
    // With no components, the section ends at the count and no data type follows.
    if (ncomp <= 0) return true;
    int32_t dt = 0;
    if (!read_datatype(dt) || !read_headers(dt, ncomp, 0, 0, dt == 1)) return false;
    if (share_ != nullptr) {
        const int64_t kinds = st_.m_nnodekinds;
        // A share's rows hold node kinds only, so the stride is m_nnodekinds here, not m_nkinds as
        // in the whole table.
        if (!obtain(st_, share_->node_values, static_cast<std::size_t>(nodes_.count() * kinds), "values")) return false;
        const Target t{share_->node_values.data(), nodes_.count(), kinds, 0, nodes_.first, mesh_nodes()};
        return read_values(dt, 0, ncomp, kinds, t, false);
    }
    // The stride spans all kinds but only the node columns are written. With 4 node and 2 element
    // kinds, a row has 6 reals and the last 2 are left untouched.
    const Target t{st_.m_values.data(), st_.m_nnodes, st_.m_nkinds, 0};
    return read_values(dt, 0, ncomp, st_.m_nnodekinds, t, false);
}

// Element values cannot go directly into m_values, which has a row per node. A whole read collects
// them in a temporary table and averages them; a share keeps them by element.
bool StepReader::read_element_section() {
    int32_t ncomp = 0;
    if (!rd_.record_i32(ncomp)) return false;
    log_message(st_, 1, "|||+ ncomponents       : %10d\n", ncomp);
    log_message(st_, 1, "|||+ m_nelements       : %10lld\n", static_cast<long long>(mesh_elements()));
    log_message(st_, 1, "|||+ m_nelemkinds      : %10d\n", st_.m_nelemkinds);
    if (ncomp != st_.m_nelemcomponents) return mismatch();
    if (ncomp < 1) return true;
    int32_t dt = 0;
    if (!read_datatype(dt) ||
        !read_headers(dt, ncomp, st_.m_nnodecomponents, st_.m_nnodekinds, false))
        return false;

    const int64_t ne = mesh_elements();
    const int64_t kinds = st_.m_nelemkinds;
    // Values laid out by element are checked against the file before the
    // table is made.
    if (dt == 1 && !rd_.need(rd_.records_bytes(ne, mul_sat(kinds, 4)))) return false;
    // Type 2 swaps the roles: a record per kind with a value per element. Types 3 and 4 have no
    // such check, since their lists may be shorter than the table.
    if (dt == 2 && !rd_.need(rd_.records_bytes(kinds, mul_sat(ne, 4)))) return false;
    if (share_ != nullptr) {
        // The share's element values are carried onto the nodes by the
        // processes that hold the nodes.
        if (!obtain(st_, share_->elem_values, static_cast<std::size_t>(mul_sat(elems_.count(), kinds)), "values"))
            return false;
        const Target t{share_->elem_values.data(), elems_.count(), kinds, 0, elems_.first, ne};
        return read_values(dt, st_.m_nnodecomponents, ncomp, kinds, t, true);
    }
    std::vector<float> table;
    // The saturating product turns an overflow into a huge request instead of a table too small
    // for its rows.
    if (!obtain(st_, table, static_cast<std::size_t>(mul_sat(ne, kinds)), "values")) return false;
    const Target t{table.data(), ne, kinds, 0};
    if (!read_values(dt, st_.m_nnodecomponents, ncomp, kinds, t, true)) return false;
    average_element_values(st_, table);
    return true;
}

// Works out the framing first, then reads the header, the geometry if present, and the node and
// element values, in file order. Any failure gives 255 and may leave the State partly updated.
int StepReader::run(int step) {
    State& st = st_;
    const std::string& path = rd_.path();
    const int64_t f_size = rd_.size();

    if (!rd_.not_avs_layout()) return 255;
    int32_t first = 0;
    if (!rd_.read_raw_i32(first)) return 255;
    log_message(st, 1, "|||+ header            : %10d\n", first);
    // A framed file begins with the length 7 of its keyword record. The word is read raw because
    // the framing is not yet known.
    const int8_t headfoot = first == 7 ? 1 : 0;

    // Size that the geometry records would take in this file (diagnostic).
    int64_t geom_size = 0;
    if (f_size != st.m_filesize) {
        const int64_t nn = st.m_nnodes, ne = st.m_nelements, cs = st.m_connectsize;
        // For 8 nodes, 1 element and 8 connections this gives 181 bytes. Framing adds 8 bytes per
        // record: 56 for seven single records, plus 64 for 8 node records with description type 1,
        // making 301. Other types have four node records, adding 32. The result is only logged.
        geom_size = 4 + 4 + 16 * nn + 4 + 4 * ne + 4 * ne + ne + 4 * cs;
        if (headfoot) geom_size += 8 * 7 + (st.m_desctype == 1 ? 8 * nn : 32);
    }
    log_message(st, 1, "|||+ filename          : %s\n", path.c_str());
    log_message(st, 1, "|||+ m_headfoot        : %10d\n", st.m_headfoot);
    log_message(st, 1, "|||+ headfoot          : %10d\n", headfoot);
    log_message(st, 1, "|||+ f_size            : %10lld\n", static_cast<long long>(f_size));
    log_message(st, 1, "|||+ m_filesize        : %10lld\n", static_cast<long long>(st.m_filesize));
    log_message(st, 1, "|||+ geom_size         : %10lld\n", static_cast<long long>(geom_size));
    // The probe consumed the first word, so the header must be read from the start again, now with
    // the framing set.
    if (!rd_.rewind()) return 255;
    rd_.set_framed(headfoot == 1);

    if (!read_header_into_state(st, rd_, "|||+")) return 255;

    // A later step is taken to carry geometry if its file is as long as the geometry file or
    // framed differently. Otherwise the node variables are expected right after the header, so a
    // wrong answer here would misread everything that follows.
    const bool has_geometry = step == st.Fparam.start_step || f_size == st.m_filesize || headfoot != st.m_headfoot;
    if (has_geometry && !read_geometry()) return 255;

    // The tables the headers and values go to are shaped by the geometry.
    const auto ncomp = static_cast<std::size_t>(st.m_ncomponents);
    const auto nkinds = static_cast<std::size_t>(st.m_nkinds);
    // A share leaves m_values at its present size, since its values go to the StepShare. The
    // factors are widened before multiplying, so the product is not limited to 32 bits.
    const std::size_t nvalues = share_ != nullptr ? st.m_values.size() : static_cast<std::size_t>(st.m_nnodes) * nkinds;
    if ((st.m_values.size() != nvalues && !obtain(st, st.m_values, nvalues, "values")) ||
        (st.m_name.size() < ncomp && !obtain(st, st.m_name, ncomp, "values")) ||
        (st.m_unit.size() < ncomp && !obtain(st, st.m_unit, ncomp, "values")) ||
        (st.m_veclen.size() < ncomp && !obtain(st, st.m_veclen, ncomp, "values")) ||
        (st.m_nullflag.size() < nkinds && !obtain(st, st.m_nullflag, nkinds, "values")) ||
        (st.m_nulldata.size() < nkinds && !obtain(st, st.m_nulldata, nkinds, "values")))
        return 255;

    if (!read_node_section() || !read_element_section()) return 255;
    // Skipped for a share, whose values go into the StepShare and leave m_values unfilled.
    if (share_ == nullptr) record_step_ranges(st, step);
    return 0;
}

}  // namespace

// Opens the step's file and runs a StepReader over it, choosing whole tables or a share by the
// pointer.
int read_ucdbin_data(State& st, int step, StepShare* share) {
    const std::string path = ucd_step_file_name(st, step);
    File file;
    if (!file.open(path, "rb")) {
        log_message(st, 0, "can not open %s.\n", path.c_str());
        return 255;
    }
    const int64_t f_size = file.size();
    // A negative size means the size could not be determined, and is reported like a failed open.
    if (f_size < 0) {
        log_message(st, 0, "can not open %s.\n", path.c_str());
        return 255;
    }
    // Plain vectors, such as the row list of data type 4 and the element index, throw when memory
    // runs out; the handler turns that into a logged 255.
    try {
        UcdBinReader rd(st, file, path, f_size);
        if (share != nullptr) {
            StepReader reader(st, rd, *share);
            return reader.run(step);
        }
        StepReader reader(st, rd);
        return reader.run(step);
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory(values).\n");
        return 255;
    }
}

}  // namespace ruvo
