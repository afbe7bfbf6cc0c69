// Fuzz target of the .series parser: the input is the .series text. Beyond
// the sanitizers it checks what the parser promises about its result, and
// that the entries it returns, written out again as a .series text, parse to
// the same entries (the escapes and UTF-8 decoding agree with the writing).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "input/vtk/vtk_series.h"
#include "fuzz_util.h"

namespace {

// A JSON string of the text, which is valid UTF-8.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const SeriesList list = parse_series(text);

    if (!list.error.empty()) {
        RUVO_FUZZ_CHECK(list.entries.empty() && list.bad_entry == 0);
        RUVO_FUZZ_CHECK(list.error.size() < 160);
        return 0;
    }
    if (list.bad_entry != 0) {
        RUVO_FUZZ_CHECK(list.entries.empty() && list.bad_entry > 0);
        RUVO_FUZZ_CHECK(static_cast<std::size_t>(list.bad_entry) <= kSeriesMaxEntries);
        return 0;
    }
    RUVO_FUZZ_CHECK(list.entries.size() <= kSeriesMaxEntries);
    std::size_t name_bytes = 0;
    std::string again = "{\"file-series-version\":\"1.0\",\"files\":[";
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const SeriesEntry& e = list.entries[i];
        RUVO_FUZZ_CHECK(!e.name.empty() && e.name.size() <= kSeriesMaxName);
        RUVO_FUZZ_CHECK(e.name.find('\0') == std::string::npos);
        RUVO_FUZZ_CHECK(std::isfinite(e.time));
        name_bytes += e.name.size();
        char time[40];
        std::snprintf(time, sizeof time, "%.17g", e.time);
        again += std::string(i ? "," : "") + "{\"name\":" + quoted(e.name) + ",\"time\":" + time + "}";
    }
    // A decoded name is never longer than its text.
    RUVO_FUZZ_CHECK(name_bytes <= size);
    again += "]}";
    const SeriesList back = parse_series(again);
    if (!back.error.empty()) std::fprintf(stderr, "written again: %s\n", back.error.c_str());
    RUVO_FUZZ_CHECK(back.error.empty() && back.bad_entry == 0);
    RUVO_FUZZ_CHECK(back.entries.size() == list.entries.size());
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        RUVO_FUZZ_CHECK(back.entries[i].name == list.entries[i].name);
        // The same bits, so that -0 stays -0.
        RUVO_FUZZ_CHECK(std::signbit(back.entries[i].time) == std::signbit(list.entries[i].time));
        RUVO_FUZZ_CHECK(back.entries[i].time == list.entries[i].time);
    }
    return 0;
}
