#include "input/vtk/vtk_tecplot_check.h"

#include <cctype>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "core/mapped_file.h"

namespace ruvo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts_nocase(std::string_view text, std::size_t at, std::string_view key) {
    if (text.size() - at < key.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[at + i])) != key[i]) return false;
    return true;
}

// The header records begin with these words (the zone record ends the
// header); a record's word stands at the start of a line, after blanks.
constexpr std::string_view kRecords[] = {"TITLE", "VARIABLES", "FILETYPE", "DATASETAUXDATA", "VARAUXDATA",
                                         "ZONE", "TEXT", "GEOMETRY", "#"};

}  // namespace

std::string vtk_tecplot_header_problem(std::string_view doc) {
    std::size_t p = 0;
    bool zone = false, variables = false;
    // The records up to and including the first zone record, line by line.
    while (p < doc.size() && !zone) {
        while (p < doc.size() && is_space(doc[p])) ++p;
        if (p >= doc.size()) break;
        std::string_view record;
        for (std::string_view r : kRecords)
            if (starts_nocase(doc, p, r)) {
                record = r;
                break;
            }
        if (record == "#") {
            const std::size_t nl = doc.find('\n', p);
            p = nl == npos ? doc.size() : nl + 1;
            continue;
        }
        if (record == "ZONE") zone = true;
        // The variables' record is the word and then '=' (a longer word is
        // not it).
        if (record == "VARIABLES") {
            std::size_t eq = p + record.size();
            while (eq < doc.size() && (doc[eq] == ' ' || doc[eq] == '\t')) ++eq;
            variables = variables || (eq < doc.size() && doc[eq] == '=');
        }
        // The rest of the record's line, with quoted text, which may not
        // end the file or hold a line break.
        while (p < doc.size() && doc[p] != '\n') {
            if (doc[p] == '"') {
                const std::size_t close = doc.find_first_of("\"\n", p + 1);
                if (close == npos || doc[close] != '"') return "a quotation mark of its header is never closed";
                p = close + 1;
                continue;
            }
            ++p;
        }
        if (zone) break;
    }
    if (!zone) return "the file holds no zone record";
    // Without the variables VTK's reader knows no coordinates, and on such
    // files it runs for ever or fills all memory (found by fuzzing).
    if (!variables) return "its header holds no VARIABLES record";
    // The sizes of the zones: N, E (or Nodes, Elements) and I, J, K, each at
    // most the bytes of the file (every value takes one).
    for (std::size_t z = doc.find_first_of("zZ"); z != npos; z = doc.find_first_of("zZ", z + 1)) {
        if (!starts_nocase(doc, z, "ZONE") || (z > 0 && !is_space(doc[z - 1]))) continue;
        std::size_t end = doc.find('\n', z);
        if (end == npos) end = doc.size();
        const std::string_view line = doc.substr(z, end - z);
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            if (line[i] != '=' || i == 0) continue;
            std::size_t k = i;
            while (k > 0 && is_space(line[k - 1])) --k;
            std::size_t b = k;
            while (b > 0 && std::isalpha(static_cast<unsigned char>(line[b - 1]))) --b;
            const std::string_view key = line.substr(b, k - b);
            static constexpr std::string_view kSizes[] = {"N", "E", "I", "J", "K", "NODES", "ELEMENTS"};
            bool size_key = false;
            for (std::string_view s : kSizes)
                if (key.size() == s.size() && starts_nocase(key, 0, s)) size_key = true;
            if (!size_key) continue;
            std::size_t v = i + 1;
            while (v < line.size() && is_space(line[v])) ++v;
            uint64_t n = 0;
            const auto r = std::from_chars(line.data() + v, line.data() + line.size(), n);
            if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && n > doc.size())) {
                char text[160];
                std::size_t digits = 0;
                while (v + digits < line.size() && std::isdigit(static_cast<unsigned char>(line[v + digits])))
                    ++digits;
                std::snprintf(text, sizeof text, "zone size %.*s=%.*s is more than the file can hold",
                              static_cast<int>(key.size()), key.data(),
                              static_cast<int>(std::min<std::size_t>(digits, 40)), line.data() + v);
                return text;
            }
        }
    }
    // VTK's reader waits for ever for the values of a zone when no number
    // follows its record: the file ends after it, or holds only words
    // (found by fuzzing). A number begins with a digit, '-' or '.', not
    // within a word.
    while (p < doc.size() && is_space(doc[p])) ++p;
    if (p >= doc.size()) return "the file ends after its first zone record";
    for (std::size_t i = p; i < doc.size(); ++i) {
        const auto c = static_cast<unsigned char>(doc[i]);
        const bool in_word = i > p && std::isalnum(static_cast<unsigned char>(doc[i - 1]));
        if ((std::isdigit(c) || c == '-' || c == '.') && !in_word) return "";
    }
    return "no number follows its first zone record";
}

std::string vtk_tecplot_file_problem(const std::string& path) {
    const MappedFile mapped(path);
    if (mapped.text().empty()) return "";
    const std::string problem = vtk_tecplot_header_problem(mapped.text());
    if (problem.empty()) return "";
    return "can not read " + path + " (" + problem + ").\n";
}

}  // namespace ruvo
