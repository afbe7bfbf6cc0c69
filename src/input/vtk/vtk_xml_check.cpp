#include "input/vtk/vtk_xml_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/mapped_file.h"

namespace ruvo {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of the tag that starts at `at` (from '<' to its '>', quotes
// respected); empty when it does not end before `limit`.
std::string_view tag_at(std::string_view doc, std::size_t at, std::size_t limit) {
    char quote = 0;
    for (std::size_t i = at; i < limit; ++i) {
        const char c = doc[i];
        if (quote != 0) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return doc.substr(at, i + 1 - at);
        }
    }
    return {};
}

// The value of the attribute `name` of a tag; false when it has none.
bool attribute(std::string_view tag, std::string_view name, std::string_view& value) {
    for (std::size_t i = tag.find(name); i != npos; i = tag.find(name, i + 1)) {
        if (i == 0 || !is_space(tag[i - 1])) continue;
        std::size_t j = i + name.size();
        while (j < tag.size() && is_space(tag[j])) ++j;
        if (j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && is_space(tag[j])) ++j;
        if (j >= tag.size() || (tag[j] != '"' && tag[j] != '\'')) return false;
        const std::size_t end = tag.find(tag[j], j + 1);
        if (end == npos) return false;
        value = tag.substr(j + 1, end - j - 1);
        return true;
    }
    return false;
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The first `n` bytes that the base64 text decodes to, blanks skipped;
// false when the text ends or breaks first.
bool base64_prefix(std::string_view text, std::size_t n, std::vector<unsigned char>& out) {
    out.clear();
    uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < text.size() && out.size() < n; ++i) {
        if (is_space(text[i])) continue;
        const int v = base64_value(text[i]);
        if (v < 0) return false;
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<unsigned char>((bits >> held) & 0xffu));
        }
    }
    return out.size() == n;
}

uint64_t header_word(const unsigned char* b, std::size_t size, bool big_endian) {
    uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t k = big_endian ? i : size - 1 - i;
        v = (v << 8) | b[k];
    }
    return v;
}

// No compressor VTK offers expands a block by more than this factor (zlib
// stays near 1032, LZ4 near 255; LZMA on constant data near 7000).
constexpr uint64_t kMaxExpansion = 16384;
constexpr uint64_t kExpansionSlack = uint64_t{1} << 20;

// The header of one compressed array: its block count against the bytes
// that can follow it (`available`), then its block sizes against the
// compressed sizes. `read(n, out)` gives the header's first n bytes.
template <typename Read>
std::string judge_header(std::size_t word, bool big_endian, uint64_t available, Read&& read) {
    std::vector<unsigned char> head;
    if (!read(word, head)) return "";
    const uint64_t blocks = header_word(head.data(), word, big_endian);
    const uint64_t words = available / word;
    char text[200];
    if (words < 3 || blocks > words - 3) {
        std::snprintf(text, sizeof text, "a compressed data array declares %llu blocks, more than the file holds",
                      static_cast<unsigned long long>(blocks));
        return text;
    }
    if (blocks == 0 || !read(static_cast<std::size_t>((3 + blocks) * word), head)) return "";
    const uint64_t block_size = header_word(head.data() + word, word, big_endian);
    const uint64_t last_size = header_word(head.data() + 2 * word, word, big_endian);
    // The compressed blocks follow the header: together they fit in what is
    // left of the file.
    const uint64_t room = available - (3 + blocks) * word;
    uint64_t largest = 0, total = 0;
    for (uint64_t b = 0; b < blocks; ++b) {
        const uint64_t size = header_word(head.data() + (3 + b) * word, word, big_endian);
        largest = std::max(largest, size);
        total = size > room - std::min(total, room) ? room + 1 : total + size;
        if (total > room) {
            std::snprintf(text, sizeof text,
                          "a compressed data array declares %llu compressed bytes in block %llu, more than the file "
                          "holds",
                          static_cast<unsigned long long>(size), static_cast<unsigned long long>(b + 1));
            return text;
        }
    }
    const uint64_t bound = largest > (UINT64_MAX - kExpansionSlack) / kMaxExpansion
                               ? UINT64_MAX
                               : largest * kMaxExpansion + kExpansionSlack;
    if (block_size > bound || last_size > bound) {
        std::snprintf(text, sizeof text,
                      "a compressed data array declares blocks of %llu bytes from at most %llu compressed bytes",
                      static_cast<unsigned long long>(std::max(block_size, last_size)),
                      static_cast<unsigned long long>(largest));
        return text;
    }
    return "";
}

}  // namespace

std::string vtk_xml_block_problem(std::string_view doc) {
    const std::size_t root_at = doc.find("<VTKFile");
    if (root_at == npos) return "";
    // Appended data may hold any byte: tags are looked for before it only.
    const std::size_t appended_at = doc.find("<AppendedData", root_at);
    const std::size_t xml_end = appended_at == npos ? doc.size() : appended_at;
    const std::string_view root = tag_at(doc, root_at, xml_end);
    std::string_view compressor, header_type, byte_order;
    if (root.empty() || !attribute(root, "compressor", compressor) || compressor.empty()) return "";
    const std::size_t word = attribute(root, "header_type", header_type) && header_type == "UInt64" ? 8 : 4;
    const bool big_endian = attribute(root, "byte_order", byte_order) && byte_order == "BigEndian";

    std::size_t data_at = npos;
    bool appended_base64 = false;
    if (appended_at != npos) {
        const std::string_view tag = tag_at(doc, appended_at, doc.size());
        std::string_view encoding;
        appended_base64 = attribute(tag, "encoding", encoding) && encoding == "base64";
        const std::size_t mark = tag.empty() ? npos : doc.find('_', appended_at + tag.size());
        if (mark != npos) data_at = mark + 1;
    }

    // Searches stay in the XML part: appended data can be most of the file.
    const std::string_view xml = doc.substr(0, xml_end);
    for (std::size_t at = xml.find("<DataArray", root_at); at < xml_end; at = xml.find("<DataArray", at + 1)) {
        const std::string_view tag = tag_at(doc, at, xml_end);
        if (tag.empty()) break;
        std::string_view format;
        if (!attribute(tag, "format", format)) continue;
        std::string problem;
        auto from_base64 = [](std::string_view text) {
            return [text](std::size_t n, std::vector<unsigned char>& out) { return base64_prefix(text, n, out); };
        };
        if (format == "binary") {
            const std::size_t begin = at + tag.size();
            std::size_t end = xml.find('<', begin);
            if (end == npos) end = xml_end;
            const std::string_view text = doc.substr(begin, end - begin);
            problem = judge_header(word, big_endian, text.size() / 4 * 3, from_base64(text));
            at = end - 1;
        } else if (format == "appended" && data_at != npos) {
            std::string_view offset_text;
            if (!attribute(tag, "offset", offset_text)) continue;
            uint64_t offset = 0;
            bool digits = !offset_text.empty();
            for (char c : offset_text) {
                if (c < '0' || c > '9' || offset > (UINT64_MAX - 9) / 10) {
                    digits = false;
                    break;
                }
                offset = offset * 10 + static_cast<uint64_t>(c - '0');
            }
            if (!digits || offset >= doc.size() - data_at) continue;
            const std::string_view rest = doc.substr(data_at + offset);
            if (appended_base64) {
                problem = judge_header(word, big_endian, rest.size() / 4 * 3, from_base64(rest));
            } else {
                problem = judge_header(word, big_endian, rest.size(),
                                       [rest](std::size_t n, std::vector<unsigned char>& out) {
                                           if (rest.size() < n) return false;
                                           out.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(n));
                                           return true;
                                       });
            }
        }
        if (!problem.empty()) return problem;
    }
    return "";
}

namespace {

// The files a parallel document names as pieces (Piece Source) and a
// multi-block document as blocks (DataSet file), relative to its folder.
void named_files(std::string_view doc, const std::string& folder, std::vector<std::string>& out) {
    static constexpr std::pair<std::string_view, std::string_view> kRefs[] = {{"<Piece", "Source"},
                                                                              {"<DataSet", "file"}};
    // Only parallel documents (P...) and multi-block ones (vtkMultiBlockDataSet)
    // name other files; they hold no data, so a data file is not searched.
    const std::size_t root_at = doc.find("<VTKFile");
    if (root_at == npos) return;
    std::string_view type;
    const std::string_view root = tag_at(doc, root_at, doc.size());
    if (root.empty() || !attribute(root, "type", type) || type.empty() ||
        (type.front() != 'P' && type.substr(0, 3) != "vtk"))
        return;
    const std::size_t appended_at = doc.find("<AppendedData");
    const std::size_t xml_end = appended_at == npos ? doc.size() : appended_at;
    const std::string_view xml = doc.substr(0, xml_end);
    for (const auto& [element, key] : kRefs) {
        for (std::size_t at = xml.find(element); at < xml_end; at = xml.find(element, at + 1)) {
            const std::string_view tag = tag_at(doc, at, xml_end);
            std::string_view name;
            if (tag.empty() || !attribute(tag, key, name) || name.empty()) continue;
            out.push_back(name.front() == '/' ? std::string(name) : folder + std::string(name));
        }
    }
}

}  // namespace

std::string vtk_xml_file_problem(const std::string& path) {
    // Documents that name other documents are followed a few levels deep;
    // the count of files is bounded so that a hostile document can not make
    // the check the slow part.
    constexpr int kMaxDepth = 4;
    constexpr std::size_t kMaxFiles = 100000;
    std::vector<std::pair<std::string, int>> pending = {{path, 0}};
    std::size_t seen = 0;
    while (!pending.empty() && seen < kMaxFiles) {
        auto [file, depth] = pending.back();
        pending.pop_back();
        ++seen;
        const MappedFile mapped(file);
        const std::string problem = vtk_xml_block_problem(mapped.text());
        if (!problem.empty()) return "can not read " + file + " (" + problem + ").\n";
        if (depth >= kMaxDepth) continue;
        const std::size_t slash = file.find_last_of('/');
        const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
        std::vector<std::string> named;
        named_files(mapped.text(), folder, named);
        for (std::string& n : named) {
            if (pending.size() >= kMaxFiles) break;
            pending.emplace_back(std::move(n), depth + 1);
        }
    }
    return "";
}

}  // namespace ruvo
