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

int stl_ascii_read(State& st, File& fp, std::size_t place) {
    const long long facet_no = static_cast<long long>(place / 9) + 1;
    if (st.m_coords.size() < place + 9) st.m_coords.resize(place + 9, 0.0f);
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
                read_numbers(rd.line(), 1, &st.m_coords[place + 3 * static_cast<std::size_t>(nvertices)]);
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

int stl_ascii_read_geom(State& st) {
    st.m_filename = input_path(st);
    File fp;
    if (!fp.open(st.m_filename, "r")) {
        log_message(st, 0, "ERROR: Can't open the STL ASCII input file: %s\n", st.m_filename.c_str());
        return ascii_failure(st, 0);
    }

    // Counting pass: the facets are the "facet normal" lines.
    int64_t counted = 0;
    {
        LineReader rd;
        LineReader::Result r;
        while ((r = rd.next(fp)) == LineReader::kLine)
            if (classify(rd.line()) == kFacetNormal) ++counted;
        if (r == LineReader::kError) {
            log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
            return ascii_failure(st, 0);
        }
    }
    if (counted > kMaxFacets || !obtain(st.m_coords, static_cast<std::size_t>(counted) * 9, 0.0f)) {
        log_message(st, 0, "ERROR: Allocating memory for the coordinates array size in function stl_ascii_read_geom %lld\n",
                    static_cast<long long>(52 * counted));
        return ascii_failure(st, 0);
    }
    if (!fp.seek(0)) {
        log_message(st, 0, "can not read %s.\n", st.m_filename.c_str());
        return ascii_failure(st, 0);
    }
    log_message(st, 1, "Preliminary facet Count :%lld   .\n", static_cast<long long>(counted));

    std::size_t p = 0;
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
                if (stl_ascii_read(st, fp, p) != 0) return ascii_failure(st, p);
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
    log_message(st, 1, "Extracted %lld facets %lld .\n", static_cast<long long>(p / 9), static_cast<long long>(counted));
    // The mesh holds the facets actually read; facets counted after the last
    // solid are not part of it.
    st.m_coords.resize(p);
    return 0;
}

int stl_bin_read_geom(State& st) {
    st.m_filename = input_path(st);
    File fp;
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
    const int32_t count = load_le_i32(head + 80);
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
    if (count > kMaxFacets || !obtain(st.m_coords, static_cast<std::size_t>(count) * 9, 0.0f)) {
        log_message(st, 0, "Error, allocating memory for the coordinates array size %lld\n",
                    52LL * static_cast<long long>(count));
        return 255;
    }

    // Facets are read in runs of about Fparam.blocksize 4-byte items.
    const int64_t items = st.Fparam.blocksize > 0 ? st.Fparam.blocksize : 1024000;
    const int64_t run = std::clamp<int64_t>(items * 4 / kBinFacetBytes, 1, int64_t{1} << 20);
    std::vector<unsigned char> buf;
    if (!obtain(buf, static_cast<std::size_t>(std::min<int64_t>(run, count) * kBinFacetBytes))) {
        log_message(st, 0, "Error, allocating memory for the coordinates array size %lld\n",
                    52LL * static_cast<long long>(count));
        return 255;
    }
    float* out = st.m_coords.data();
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(run, count - done);
        if (!fp.read(buf.data(), static_cast<std::size_t>(n * kBinFacetBytes))) {
            log_message(st, 0, "unexpected end of file : %s\n", st.m_filename.c_str());
            return 255;
        }
        for (int64_t f = 0; f < n; ++f) {
            // Skip the 12-byte normal; the 2-byte attribute count follows the vertices.
            const unsigned char* v = buf.data() + f * kBinFacetBytes + 12;
            for (int k = 0; k < 9; ++k) *out++ = load_le_f32(v + 4 * k);
        }
        done += n;
    }
    return 0;
}

int setup_stl_geom(State& st) {
    const int64_t facets = std::min<int64_t>(static_cast<int64_t>(st.m_coords.size() / 9), kMaxFacets);
    const int32_t nf = static_cast<int32_t>(facets);
    const int32_t nnodes = 3 * nf;

    st.Fparam.mult_element_type = 0;
    st.m_nnodes = nnodes;
    st.m_nelements = nf;
    st.m_connectsize = nnodes;
    st.m_elemcoms = 3;
    st.m_element_type = 2;
    st.m_nkinds = 1;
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
    st.m_elemtype_count[2] = nf;

    log_message(st, 1, "NUMBER OF FACETS: %i\n", nf);
    // Node ids are 1 to n in order, so no id translation is needed.
    st.Fparam.nodesearch = 0;

    log_message(st, 1, "|||| max -> %8.2f, %8.2f, %8.2f\n", st.m_max[0], st.m_max[1], st.m_max[2]);
    log_message(st, 1, "|||| min -> %8.2f, %8.2f, %8.2f\n", st.m_min[0], st.m_min[1], st.m_min[2]);
    log_message(st, 1, "|||| m_nelements       : %10d\n", st.m_nelements);
    log_message(st, 1, "|||| m_connectsize     : %10d\n", st.m_connectsize);
    log_element_census(st);
    return 0;
}

}  // namespace ruvo
