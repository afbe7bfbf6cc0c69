// ParaView's .series files: a JSON object that lists the data set files of a
// time series with their times,
//   {"file-series-version": "1.0",
//    "files": [{"name": "a_0.vtp", "time": 0}, {"name": "a_1.vtp", "time": 0.5}]}
// read by a strict JSON parser of its own (RFC 8259; a leading UTF-8 byte
// order mark is skipped). It needs no VTK, so every build has it. Inputs are
// untrusted: the file size, the nesting depth, the entry count, the length of
// a file name and of a number are bounded, and every pass is linear in the
// size of the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruvo {

inline constexpr std::size_t kSeriesMaxBytes = std::size_t{64} << 20;
// Arrays and objects inside one another; a .series file needs three.
inline constexpr int kSeriesMaxDepth = 64;
inline constexpr std::size_t kSeriesMaxEntries = 1000000;
// Bytes of a file name after its escapes are decoded.
inline constexpr std::size_t kSeriesMaxName = 4096;
// Characters of a number as written.
inline constexpr std::size_t kSeriesMaxNumber = 1024;

struct SeriesEntry {
    std::string name;
    double time = 0.0;
};

// What a .series text holds. When `error` is not empty the text is no
// .series file and the rest is meaningless; otherwise, when `bad_entry` is
// not 0, that entry of "files" (counting from 1) is not an object with a
// non-empty string "name" and a finite number "time"; otherwise `entries`
// holds every entry in file order.
struct SeriesList {
    std::vector<SeriesEntry> entries;
    std::string error;  // what is wrong, and where: "... at line L, column C"
    int32_t bad_entry = 0;
};

// Parses a .series text. Keys other than "file-series-version" and "files"
// (and, in an entry, "name" and "time") are checked as JSON and skipped.
// "file-series-version" must be the string "1.0". A key the parser uses may
// appear once in its object. A file name may not hold a zero character.
SeriesList parse_series(std::string_view text);

// Reads and parses the file at `path`; a file that can not be opened or read,
// or is larger than kSeriesMaxBytes, gives the error text.
SeriesList read_series_file(const std::string& path);

}  // namespace ruvo
