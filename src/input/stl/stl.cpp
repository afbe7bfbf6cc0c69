// STL surface input: ASCII and binary readers and the triangle mesh built
// from their facets.
#include "input/stl/stl.h"

#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/endian.h"
#include "core/file_io.h"
#include "input/census.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Largest facet count whose node count (three per facet) still fits the
// 32-bit counts of the mesh state.
constexpr int64_t kMaxFacets = std::numeric_limits<int32_t>::max() / 3;

// Bytes of one facet record of a binary file, and of the file head.
constexpr int64_t kBinFacetBytes = 50;
constexpr int64_t kBinHeadBytes = 84;

// At most this many characters of an offending line are shown in messages.
constexpr std::size_t kShownLineMax = 511;

enum LineCode {
    kBad = 0,
    kVertex = 1,
    kFacetNormal = 2,
    kEndloop = 3,
    kEndfacet = 4,
    kOuterLoop = 5,
    kSolid = 6,
    kEndsolid = 7,
    kComment = 8,
};

// Keywords in the order they are tried; the first match wins. Multi-word
// keywords are written with their words apart.
struct Keyword {
    std::string_view first;
    std::string_view second;  // empty for one-word keywords
    LineCode code;
};
constexpr Keyword kKeywords[] = {
    {"vertex", "", kVertex},     {"facet", "normal", kFacetNormal}, {"endloop", "", kEndloop},
    {"endfacet", "", kEndfacet}, {"outer", "loop", kOuterLoop},     {"solid", "", kSolid},
    {"endsolid", "", kEndsolid},
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::size_t skip_blanks(std::string_view s, std::size_t i) {
    while (i < s.size() && is_blank(s[i])) ++i;
    return i;
}

// True when s continues at i with word, letters compared without case.
bool starts_with_nocase(std::string_view s, std::size_t i, std::string_view word) {
    if (s.size() - i < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k) {
        const unsigned char a = static_cast<unsigned char>(s[i + k]);
        if (std::tolower(a) != static_cast<unsigned char>(word[k])) return false;
    }
    return true;
}

// Classifies a line (without its line feed) by the keyword it starts with,
// after any blanks and tabs. The words of a two-word keyword may be apart by
// any run of blanks and tabs.
LineCode classify(std::string_view line) {
    const std::size_t i = skip_blanks(line, 0);
    if (i == line.size() || line[i] == '\r' || line[i] == '#') return kComment;
    for (const Keyword& kw : kKeywords) {
        if (!starts_with_nocase(line, i, kw.first)) continue;
        if (kw.second.empty()) return kw.code;
        const std::size_t j = i + kw.first.size();
        const std::size_t k = skip_blanks(line, j);
        if (k > j && starts_with_nocase(line, k, kw.second)) return kw.code;
    }
    return kBad;
}

// Reads the three numbers that follow the first `words` tokens of the line;
// tokens are split at blanks and tabs and read as strtof reads them. A missing
// number is 0.
void read_numbers(std::string_view line, int words, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    std::size_t i = 0;
    int token = 0;
    std::string text;
    while (token < words + 3) {
        i = skip_blanks(line, i);
        if (i >= line.size()) break;
        std::size_t j = i;
        while (j < line.size() && !is_blank(line[j])) ++j;
        if (token >= words) {
            text.assign(line.substr(i, j - i));
            out[token - words] = std::strtof(text.c_str(), nullptr);
        }
        ++token;
        i = j;
    }
}

// The line without its line end, cut to the shown length.
std::string shown_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return std::string(line.substr(0, std::min(line.size(), kShownLineMax)));
}

// Reads a text file line by line, whatever the line length; a line is
// returned without its line feed.
class LineReader {
public:
    enum Result { kLine, kEnd, kError };

    LineReader() = default;
    ~LineReader() { std::free(buf_); }
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    Result next(File& fp) {
        const ssize_t n = ::getline(&buf_, &cap_, fp.get());
        if (n < 0) return std::ferror(fp.get()) ? kError : kEnd;
        std::size_t len = static_cast<std::size_t>(n);
        if (len > 0 && buf_[len - 1] == '\n') --len;
        line_ = std::string_view(buf_, len);
        return kLine;
    }
    std::string_view line() const { return line_; }

private:
    char* buf_ = nullptr;  // owned; grown by getline
    std::size_t cap_ = 0;
    std::string_view line_;
};

template <typename T>
bool obtain(std::vector<T>& v, std::size_t n, const T& fill = T()) {
    try {
        v.assign(n, fill);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

std::string input_path(const State& st) { return st.Fparam.in_dir + "/" + st.Fparam.geom_file; }

int ascii_failure(State& st, std::size_t p) {
    log_message(st, 0, "ERROR: The stl_ascii_read function did not execute correctly:%lld   .\n",
                static_cast<long long>(p));
    return 255;
}

int binary_allocation_failure(State& st, int64_t count) {
    log_message(st, 0, "Error, allocating memory for the coordinates array size %lld\n", 52LL * static_cast<long long>(count));
    return 255;
}

// After a top-level "endsolid": true when the next line that is not a comment
// starts another solid, so reading goes on.
bool another_solid_follows(File& fp, LineReader& rd, bool& read_error) {
    for (;;) {
        const LineReader::Result r = rd.next(fp);
        if (r == LineReader::kError) {
            read_error = true;
            return false;
        }
        if (r == LineReader::kEnd) return false;
        const LineCode code = classify(rd.line());
        if (code == kComment) continue;
        return code == kSolid;
    }
}

}  // namespace

namespace {

// Reads the body of facet `facet_no` (1-based) into out[0..8].
int read_facet(State& st, File& fp, long long facet_no, float* out) {
    LineReader rd;
    int nvertices = 0;
    for (;;) {
        const LineReader::Result r = rd.next(fp);
        if (r == LineReader::kError) {
            log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
            return 255;
        }
        if (r == LineReader::kEnd) {
            log_message(st, 0, "Unexpected end of file\n");
            return 255;
        }
        switch (classify(rd.line())) {
            case kVertex:
                if (nvertices == 3) {
                    log_message(st, 0, "Facet %lld does not have three vertices\n", facet_no);
                    return 255;
                }
                read_numbers(rd.line(), 1, out + 3 * nvertices);
                ++nvertices;
                break;
            case kEndfacet:
                if (nvertices != 3) {
                    log_message(st, 0, "Facet %lld does not have three vertices\n", facet_no);
                    return 255;
                }
                return 0;
            case kEndsolid:
                log_message(st, 0, "Unexpected 'endsolid'\n");
                return 255;
            default:
                break;  // "outer loop", "endloop", comments and other text
        }
    }
}

// Opens the ASCII file and counts its "facet normal" lines, the facets the
// file may hold; the file is left at its start. 255 after the message.
int open_and_count(State& st, File& fp, int64_t& counted) {
    st.m_filename = input_path(st);
    if (!fp.open(st.m_filename, "r")) {
        log_message(st, 0, "ERROR: Can't open the STL ASCII input file: %s\n", st.m_filename.c_str());
        return ascii_failure(st, 0);
    }
    counted = 0;
    LineReader rd;
    LineReader::Result r;
    while ((r = rd.next(fp)) == LineReader::kLine)
        if (classify(rd.line()) == kFacetNormal) ++counted;
    if (r == LineReader::kError || !fp.seek(0)) {
        log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
        return ascii_failure(st, 0);
    }
    return 0;
}

int ascii_allocation_failure(State& st, int64_t counted) {
    log_message(st, 0, "ERROR: Allocating memory for the coordinates array size in function stl_ascii_read_geom %lld\n",
                static_cast<long long>(52 * counted));
    return ascii_failure(st, 0);
}

// Reads every facet of the file in order, each given to keep(index, 9
// floats); the facets read are counted in `facets`. Reading ends at the end
// of the file or at an "endsolid" that no other solid follows.
template <class Keep>
int scan_facets(State& st, File& fp, int64_t& facets, Keep&& keep) {
    log_message(st, 1, "Preliminary facet Count :%lld   .\n", static_cast<long long>(facets));
    std::size_t p = 0;
    float facet[9];
    LineReader rd;
    for (bool reading = true; reading;) {
        const LineReader::Result r = rd.next(fp);
        if (r == LineReader::kError) {
            log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
            return ascii_failure(st, p);
        }
        if (r == LineReader::kEnd) break;
        switch (classify(rd.line())) {
            case kFacetNormal:
                std::fill(facet, facet + 9, 0.0f);
                if (read_facet(st, fp, static_cast<long long>(p / 9) + 1, facet) != 0) return ascii_failure(st, p);
                keep(static_cast<int64_t>(p / 9), facet);
                p += 9;
                break;
            case kEndsolid: {
                bool read_error = false;
                reading = another_solid_follows(fp, rd, read_error);
                if (read_error) {
                    log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
                    return ascii_failure(st, p);
                }
                break;
            }
            case kBad:
                log_message(st, 1, " Bad STL command in facet  %s.\n", shown_line(rd.line()).c_str());
                return ascii_failure(st, p);
            default:
                break;  // "solid", "outer loop", "endloop", stray "vertex"/"endfacet", comments
        }
    }
    log_message(st, 1, "Extracted %lld facets %lld .\n", static_cast<long long>(p / 9), static_cast<long long>(facets));
    facets = static_cast<int64_t>(p / 9);
    return 0;
}

}  // namespace

int stl_ascii_read(State& st, File& fp, std::size_t place) {
    if (st.m_coords.size() < place + 9) st.m_coords.resize(place + 9, 0.0f);
    return read_facet(st, fp, static_cast<long long>(place / 9) + 1, &st.m_coords[place]);
}

int stl_ascii_read_geom(State& st) {
    File fp;
    int64_t counted = 0;
    if (open_and_count(st, fp, counted) != 0) return 255;
    if (counted > kMaxFacets || !obtain(st.m_coords, static_cast<std::size_t>(counted) * 9, 0.0f))
        return ascii_allocation_failure(st, counted);
    int64_t facets = counted;
    float* coords = st.m_coords.data();
    if (scan_facets(st, fp, facets, [&](int64_t f, const float* v) { std::copy(v, v + 9, coords + 9 * f); }) != 0)
        return 255;
    // The mesh holds the facets actually read; facets counted after the last
    // solid are not part of it.
    st.m_coords.resize(static_cast<std::size_t>(facets) * 9);
    return 0;
}

namespace {

// Opens the binary file and checks its head and length against its facet
// count, as every read of it does. 255 after the message.
int open_binary(State& st, File& fp, int32_t& count) {
    st.m_filename = input_path(st);
    if (!fp.open(st.m_filename, "rb")) {
        log_message(st, 0, "Can't STL Binary input: %s\n", st.m_filename.c_str());
        return 255;
    }
    const int64_t size = fp.size();
    unsigned char head[kBinHeadBytes] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, fp.get());
    const std::size_t header_len = static_cast<std::size_t>(
        std::find(head, head + 80, static_cast<unsigned char>('\0')) - head);
    const std::string header(reinterpret_cast<const char*>(head), header_len);
    count = load_le_i32(head + 80);
    log_message(st, 1, "Header : %s\n", header.c_str());
    log_message(st, 1, "Number of facets : %i \n", count);

    if (got < sizeof head || size < kBinHeadBytes) {
        log_message(st, 0, "unexpected end of file : %s\n", st.m_filename.c_str());
        return 255;
    }
    if (count < 0) {
        log_message(st, 0, "invalid count %d in %s.\n", count, st.m_filename.c_str());
        return 255;
    }
    if (size < kBinHeadBytes + kBinFacetBytes * count) {
        log_message(st, 0, "unexpected end of file : %s\n", st.m_filename.c_str());
        return 255;
    }
    if (count > kMaxFacets) return binary_allocation_failure(st, count);
    return 0;
}

// Reads facets [first, first + n) of a file of `count` facets into out (9
// floats each), in runs of about Fparam.blocksize 4-byte items.
int read_binary_facets(State& st, File& fp, int32_t count, int64_t first, int64_t n, float* out) {
    const int64_t items = st.Fparam.blocksize > 0 ? st.Fparam.blocksize : 1024000;
    const int64_t run = std::clamp<int64_t>(items * 4 / kBinFacetBytes, 1, int64_t{1} << 20);
    std::vector<unsigned char> buf;
    if (!obtain(buf, static_cast<std::size_t>(std::min<int64_t>(run, n) * kBinFacetBytes)))
        return binary_allocation_failure(st, count);
    if (!fp.seek(kBinHeadBytes + kBinFacetBytes * first)) {
        log_message(st, 0, "unexpected end of file : %s\n", st.m_filename.c_str());
        return 255;
    }
    for (int64_t done = 0; done < n;) {
        const int64_t len = std::min<int64_t>(run, n - done);
        if (!fp.read(buf.data(), static_cast<std::size_t>(len * kBinFacetBytes))) {
            log_message(st, 0, "unexpected end of file : %s\n", st.m_filename.c_str());
            return 255;
        }
        for (int64_t f = 0; f < len; ++f) {
            // Skip the 12-byte normal; the 2-byte attribute count follows the vertices.
            const unsigned char* v = buf.data() + f * kBinFacetBytes + 12;
            for (int k = 0; k < 9; ++k) *out++ = load_le_f32(v + 4 * k);
        }
        done += len;
    }
    return 0;
}

}  // namespace

int stl_bin_read_geom(State& st) {
    File fp;
    int32_t count = 0;
    if (open_binary(st, fp, count) != 0) return 255;
    if (!obtain(st.m_coords, static_cast<std::size_t>(count) * 9, 0.0f)) return binary_allocation_failure(st, count);
    return read_binary_facets(st, fp, count, 0, count, st.m_coords.data());
}

int stl_ascii_read_geom_share(State& st, MeshShare& share) {
    File fp;
    int64_t counted = 0;
    if (open_and_count(st, fp, counted) != 0) return 255;
    if (counted > kMaxFacets) return ascii_allocation_failure(st, counted);
    // The ranges follow the facets counted; facets counted after the last
    // solid are not read, and the ranges end with the facets read.
    share.elems = share_range(counted, st.mype, st.numpe);
    if (!obtain(share.coords, static_cast<std::size_t>(share.elems.count()) * 9, 0.0f))
        return ascii_allocation_failure(st, counted);
    int64_t facets = counted;
    float* coords = share.coords.data();
    const ShareRange keep = share.elems;
    if (scan_facets(st, fp, facets, [&](int64_t f, const float* v) {
            if (f >= keep.first && f < keep.end) std::copy(v, v + 9, coords + 9 * (f - keep.first));
        }) != 0)
        return 255;
    share.elems = {std::min(keep.first, facets), std::min(keep.end, facets)};
    share.coords.resize(static_cast<std::size_t>(share.elems.count()) * 9);
    st.m_nelements = static_cast<int32_t>(facets);
    return 0;
}

int stl_bin_read_geom_share(State& st, MeshShare& share) {
    File fp;
    int32_t count = 0;
    if (open_binary(st, fp, count) != 0) return 255;
    share.elems = share_range(count, st.mype, st.numpe);
    if (!obtain(share.coords, static_cast<std::size_t>(share.elems.count()) * 9, 0.0f))
        return binary_allocation_failure(st, count);
    if (read_binary_facets(st, fp, count, share.elems.first, share.elems.count(), share.coords.data()) != 0)
        return 255;
    st.m_nelements = count;
    return 0;
}

namespace {

// The mesh-wide state of nf facets, whole or read in shares.
void set_stl_state(State& st, int32_t nf) {
    const int32_t nnodes = 3 * nf;
    st.Fparam.mult_element_type = 0;
    st.m_nnodes = nnodes;
    st.m_nelements = nf;
    st.m_connectsize = nnodes;
    st.m_elemcoms = 3;
    st.m_element_type = 2;
    st.m_nkinds = 1;
    st.m_elemtype_count = {};
    st.m_elemtype_count[2] = nf;
    // Node ids are 1 to n in order, so no id translation is needed.
    st.Fparam.nodesearch = 0;
}

void log_stl_mesh(State& st) {
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10d\n", st.m_connectsize);
    log_element_census(st);
}

}  // namespace

int setup_stl_geom(State& st) {
    const int64_t facets = std::min<int64_t>(static_cast<int64_t>(st.m_coords.size() / 9), kMaxFacets);
    const int32_t nf = static_cast<int32_t>(facets);
    const int32_t nnodes = 3 * nf;
    set_stl_state(st, nf);
    log_message(st, 1, "Try to allocate %i (m_ids).\n", nnodes);

    if (!obtain(st.m_ids, static_cast<std::size_t>(nnodes), int32_t{0})) {
        log_message(st, 0, "can not allocate memory for m_ids in function setup_stl_geom .\n");
        return 255;
    }

    // Bounding box over all vertices, from vertex 0 with strict comparisons.
    st.m_min = {0.0f, 0.0f, 0.0f};
    st.m_max = {0.0f, 0.0f, 0.0f};
    if (nnodes > 0) {
        for (int a = 0; a < 3; ++a) st.m_min[a] = st.m_max[a] = st.m_coords[static_cast<std::size_t>(a)];
        for (std::size_t i = 1; i < static_cast<std::size_t>(nnodes); ++i) {
            for (std::size_t a = 0; a < 3; ++a) {
                const float c = st.m_coords[3 * i + a];
                if (c < st.m_min[a]) st.m_min[a] = c;
                if (c > st.m_max[a]) st.m_max[a] = c;
            }
        }
    }

    for (int32_t n = 0; n < nnodes; ++n) st.m_ids[static_cast<std::size_t>(n)] = n + 1;
    const std::size_t ne = static_cast<std::size_t>(nf);
    if (!obtain(st.m_elementids, ne, int32_t{0}) || !obtain(st.m_materials, ne, int32_t{0}) ||
        !obtain(st.m_elemtypes, ne, int8_t{2}) || !obtain(st.m_connections, static_cast<std::size_t>(nnodes), int32_t{0})) {
        log_message(st, 0, "Can not allocate memory for m_connections in function setup_stl_geom.\n");
        return 255;
    }
    for (int32_t f = 0; f < nf; ++f) st.m_elementids[static_cast<std::size_t>(f)] = f;
    for (int32_t n = 0; n < nnodes; ++n) st.m_connections[static_cast<std::size_t>(n)] = n + 1;

    log_message(st, 1, "NUMBER OF FACETS: %i\n", nf);
    log_message(st, 1, "|||| max -> %8.2f, %8.2f, %8.2f\n", st.m_max[0], st.m_max[1], st.m_max[2]);
    log_message(st, 1, "|||| min -> %8.2f, %8.2f, %8.2f\n", st.m_min[0], st.m_min[1], st.m_min[2]);
    log_stl_mesh(st);
    return 0;
}

// The elements of a share of facets [first, end): triangles of three nodes
// of their own, numbered as setup_stl_geom numbers them.
int setup_stl_share(State& st, MeshShare& share) {
    const int64_t facets = st.m_nelements;
    set_stl_state(st, st.m_nelements);
    const ShareRange& r = share.elems;
    share.nodes = {3 * r.first, 3 * r.end};
    const auto n = static_cast<std::size_t>(r.count());
    if (!obtain(share.types, n, int8_t{2}) || !obtain(share.materials, n, int32_t{0}) ||
        !obtain(share.elem_ids, n, int32_t{0}) || !obtain(share.connections, 3 * n, int32_t{0})) {
        log_message(st, 0, "Can not allocate memory for m_connections in function setup_stl_geom.\n");
        return 255;
    }
    for (std::size_t f = 0; f < n; ++f) {
        const auto e = static_cast<int32_t>(r.first + static_cast<int64_t>(f));
        share.elem_ids[f] = e;
        for (int k = 0; k < 3; ++k) share.connections[3 * f + static_cast<std::size_t>(k)] = 3 * e + k + 1;
    }
    // Element ids count from 0; the mesh has no element values.
    share.elem_ids_are_positions = facets == 0;
    share.mesh_connections = 3 * facets;
    share.first_type = 2;
    // The steps carry the value ranges of a whole read.
    share.reader_ranges = true;
    log_message(st, 1, "NUMBER OF FACETS: %i\n", st.m_nelements);
    log_stl_mesh(st);
    return 0;
}


}  // namespace ruvo
