#include "input/vtk/vtk_legacy_check.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "core/mapped_file.h"

namespace ruvo {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// VTK's legacy reader takes words of at most 255 characters and knows a
// keyword or type name by its first letters, whatever follows them.
constexpr std::size_t kMaxWord = 255;

bool same_word(std::string_view w, std::string_view key) {
    if (w.size() < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(w[i])) != std::tolower(static_cast<unsigned char>(key[i])))
            return false;
    return true;
}

// Bytes per value of a legacy data type name; 0 for names without a fixed
// size (strings, variants), which end the check.
std::size_t type_size(std::string_view type) {
    // Longer names first where one begins another.
    static constexpr std::pair<std::string_view, std::size_t> kTypes[] = {
        {"bit", 0},           {"unsigned_char", 1},  {"unsigned_short", 2}, {"unsigned_int", 4},
        {"unsigned_long", 8}, {"signed_char", 1},    {"char", 1},           {"short", 2},
        {"int", 4},           {"long", 8},           {"float", 4},          {"double", 8},
        {"vtkidtype", 4},     {"vtktypeint8", 1},    {"vtktypeuint8", 1},   {"vtktypeint16", 2},
        {"vtktypeuint16", 2}, {"vtktypeint32", 4},   {"vtktypeuint32", 4},  {"vtktypeint64", 8},
        {"vtktypeuint64", 8},
    };
    for (const auto& [name, size] : kTypes)
        if (same_word(type, name)) return size;
    return 0;
}

// Reads a legacy file: keywords and counts as blank-separated words, data as
// words (ASCII) or as big-endian bytes after the keyword's line (binary).
class Cursor {
public:
    Cursor(std::string_view doc, bool binary) : d_(doc), binary_(binary) {}

    bool word(std::string_view& w) {
        while (p_ < d_.size() && is_space(d_[p_])) ++p_;
        const std::size_t start = p_;
        while (p_ < d_.size() && !is_space(d_[p_]) && p_ - start < kMaxWord) ++p_;
        w = d_.substr(start, p_ - start);
        return !w.empty();
    }
    bool integer(int64_t& v) {
        std::string_view w;
        if (!word(w)) return false;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        return r.ec == std::errc() && r.ptr == w.data() + w.size();
    }
    // The next word without taking it.
    std::string_view peek() {
        const std::size_t keep = p_;
        std::string_view w;
        word(w);
        p_ = keep;
        return w;
    }
    bool skip_line() {
        const std::size_t nl = d_.find('\n', p_);
        if (nl == std::string_view::npos) return false;
        p_ = nl + 1;
        return true;
    }
    // Skips `count` values of `size` bytes: words in ASCII, bytes after the
    // current line in binary.
    bool skip_values(uint64_t count, std::size_t size) {
        if (!binary_) {
            std::string_view w;
            for (uint64_t i = 0; i < count; ++i)
                if (!word(w)) return false;
            return true;
        }
        if (!skip_line()) return false;
        if (size == 0 || count > (d_.size() - p_) / size) return false;
        p_ += static_cast<std::size_t>(count * size);
        return true;
    }
    // Starts reading values of a list: in binary, after the current line.
    bool begin_values() { return !binary_ || skip_line(); }
    // One 32-bit value of a cell list.
    bool value(int64_t& v) {
        if (!binary_) return integer(v);
        if (d_.size() - p_ < 4) return false;
        const auto* b = reinterpret_cast<const unsigned char*>(d_.data() + p_);
        v = static_cast<int32_t>((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]);
        p_ += 4;
        return true;
    }
    // Skips `count` values of a cell list.
    bool skip_list_values(uint64_t count) {
        if (!binary_) {
            std::string_view w;
            for (uint64_t i = 0; i < count; ++i)
                if (!word(w)) return false;
            return true;
        }
        if (count > (d_.size() - p_) / 4) return false;
        p_ += static_cast<std::size_t>(count * 4);
        return true;
    }

private:
    std::string_view d_;
    std::size_t p_ = 0;
    bool binary_;
};

std::string text_of(const char* fmt, long long a, long long b, long long c = 0) {
    char text[200];
    std::snprintf(text, sizeof text, fmt, a, b, c);
    return text;
}

// Walks one classic cell list of `cells` cells in `size` values.
std::string walk_cell_list(Cursor& c, std::string_view keyword, int64_t cells, int64_t size) {
    if (!c.begin_values()) return "";
    int64_t used = 0;
    for (int64_t i = 0; i < cells; ++i) {
        int64_t npts = 0;
        if (used >= size) {
            return std::string(keyword) + text_of(" lists %lld cells in %lld values; they end at cell %lld", cells, size, i);
        }
        if (!c.value(npts)) return "";  // the file ends: VTK reports it
        if (npts < 0 || npts > size - used - 1)
            return std::string(keyword) +
                   text_of(" cell %lld declares %lld points, more than its list holds", i, npts);
        if (!c.skip_list_values(static_cast<uint64_t>(npts))) return "";
        used += 1 + npts;
    }
    if (used != size)
        return std::string(keyword) + text_of(" lists %lld cells in %lld values, of which they use %lld", cells, size, used);
    return "";
}

bool is_cell_list(std::string_view w) {
    return same_word(w, "CELLS") || same_word(w, "VERTICES") || same_word(w, "LINES") || same_word(w, "POLYGONS") ||
           same_word(w, "TRIANGLE_STRIPS");
}

}  // namespace

std::string vtk_legacy_cell_problem(std::string_view doc) {
    if (doc.substr(0, 14) != "# vtk DataFile") return "";
    // The version line and the title line.
    const std::size_t first = doc.find('\n');
    const std::size_t second = first == std::string_view::npos ? first : doc.find('\n', first + 1);
    if (second == std::string_view::npos) return "";
    Cursor head(doc.substr(second + 1), false);
    std::string_view encoding, dataset, kind;
    if (!head.word(encoding) || !head.word(dataset) || !same_word(dataset, "DATASET") || !head.word(kind)) return "";
    if (!same_word(kind, "UNSTRUCTURED_GRID") && !same_word(kind, "POLYDATA")) return "";
    const bool binary = same_word(encoding, "BINARY");
    if (!binary && !same_word(encoding, "ASCII")) return "";
    Cursor c(doc.substr(second + 1), binary);
    std::string_view w;
    c.word(w);
    c.word(w);
    c.word(w);
    int64_t cells = -1;
    while (c.word(w)) {
        if (same_word(w, "POINTS")) {
            int64_t n = 0;
            std::string_view type;
            if (!c.integer(n) || n < 0 || !c.word(type) || !c.skip_values(static_cast<uint64_t>(n) * 3, type_size(type)))
                return "";
        } else if (same_word(w, "FIELD")) {
            std::string_view name;
            int64_t arrays = 0;
            if (!c.word(name) || !c.integer(arrays) || arrays < 0) return "";
            for (int64_t a = 0; a < arrays; ++a) {
                int64_t ncomp = 0, ntuples = 0;
                std::string_view type;
                if (!c.word(name) || !c.integer(ncomp) || !c.integer(ntuples) || !c.word(type) || ncomp < 0 ||
                    ntuples < 0 || ncomp > INT32_MAX || ntuples > INT32_MAX)
                    return "";
                if (!c.skip_values(static_cast<uint64_t>(ncomp) * static_cast<uint64_t>(ntuples), type_size(type)))
                    return "";
                if (same_word(c.peek(), "METADATA")) return "";
            }
        } else if (is_cell_list(w)) {
            const std::string_view keyword = w;
            int64_t n = 0, size = 0;
            if (!c.integer(n) || !c.integer(size) || n < 0 || size < 0) return "";
            if (same_word(c.peek(), "OFFSETS")) {
                // The layout of offsets and connectivity, whose arrays VTK
                // reads as they are; the conversion checks them.
                std::string_view type;
                c.word(w);
                if (!c.word(type) || !c.skip_values(static_cast<uint64_t>(n), type_size(type))) return "";
                if (!c.word(w) || !same_word(w, "CONNECTIVITY") || !c.word(type) ||
                    !c.skip_values(static_cast<uint64_t>(size), type_size(type)))
                    return "";
                if (same_word(keyword, "CELLS")) cells = n > 0 ? n - 1 : 0;
                continue;
            }
            const std::string problem = walk_cell_list(c, keyword, n, size);
            if (!problem.empty()) return problem;
            if (same_word(keyword, "CELLS")) cells = n;
        } else if (same_word(w, "CELL_TYPES")) {
            int64_t n = 0;
            if (!c.integer(n) || n < 0) return "";
            if (cells >= 0 && n != cells)
                return text_of("CELL_TYPES lists %lld types for %lld cells", n, cells);
            if (!c.skip_values(static_cast<uint64_t>(n), 4)) return "";
        } else {
            // Attributes and sections this check does not walk: the cell
            // lists, which come first, are done.
            return "";
        }
    }
    return "";
}

std::string vtk_legacy_file_problem(const std::string& path) {
    const MappedFile mapped(path);
    const std::string problem = vtk_legacy_cell_problem(mapped.text());
    if (problem.empty()) return "";
    return "can not read " + path + " (" + problem + ").\n";
}

}  // namespace ruvo
