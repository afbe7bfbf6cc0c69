// Fuzz target of the selection by name (vtk_arrays, vtk_blocks). The input's
// first line is a parameter line, read by the parameter file reader from a
// scratch file ("vtk_arrays=" is put before it unless it starts with one of
// the two keys); the following lines are the names a data set has (any
// bytes, empty and repeated names included). The list the reader makes is
// checked against the line, and the selection against the names.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_util.h"
#include "input/vtk/vtk_select.h"
#include "model/param.h"
#include "model/state.h"

namespace {

constexpr std::string_view kArraysKey = "vtk_arrays=";
constexpr std::string_view kBlocksKey = "vtk_blocks=";

// The list the line gives: its value up to a carriage return or a zero byte,
// cut at the commas, each name without the blanks and tabs around it, empty
// names dropped.
std::vector<std::string> expected_list(const std::string& value) {
    const std::string v = value.substr(0, value.find_first_of(std::string("\r\0", 2)));
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (true) {
        const std::size_t comma = v.find(',', begin);
        std::string name = v.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        const std::size_t a = name.find_first_not_of(" \t");
        const std::size_t b = name.find_last_not_of(" \t");
        if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return names;
}

std::size_t first_position(const std::vector<std::string>& v, const std::string& name) {
    return static_cast<std::size_t>(std::find(v.begin(), v.end(), name) - v.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t nl = input.find('\n');
    std::string line = input.substr(0, nl);
    if (line.compare(0, kArraysKey.size(), kArraysKey) != 0 && line.compare(0, kBlocksKey.size(), kBlocksKey) != 0)
        line.insert(0, kArraysKey);
    // One piece of the reader: a longer line would go on as a line of its own.
    if (line.size() > 500) line.resize(500);
    const bool blocks = line.compare(0, kBlocksKey.size(), kBlocksKey) == 0;

    std::vector<std::string> available;
    if (nl != std::string::npos) {
        std::size_t begin = nl + 1;
        while (begin <= input.size()) {
            const std::size_t end = std::min(input.find('\n', begin), input.size());
            available.push_back(input.substr(begin, end - begin));
            begin = end + 1;
        }
    }

    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    const std::string text = line + "\n";
    scratch.write("select.param", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    State st;
    int rc;
    try {
        rc = read_filter_param(st, scratch.path("select.param"));
    } catch (const FatalError&) {
        rc = 255;
    }
    // A name list alone is a valid parameter file.
    RUVO_FUZZ_CHECK(rc == 0);
    const std::vector<std::string>& wanted = blocks ? st.Fparam.vtk_blocks : st.Fparam.vtk_arrays;
    const std::vector<std::string>& other = blocks ? st.Fparam.vtk_arrays : st.Fparam.vtk_blocks;
    RUVO_FUZZ_CHECK(other.empty());
    RUVO_FUZZ_CHECK(wanted == expected_list(line.substr(kArraysKey.size())));

    std::vector<std::size_t> picked = {7};
    std::string missing = "stale";
    const bool ok = select_by_name(wanted, available, picked, missing);
    if (ok) {
        RUVO_FUZZ_CHECK(missing.empty());
        if (wanted.empty()) {
            RUVO_FUZZ_CHECK(picked.size() == available.size());
            for (std::size_t i = 0; i < picked.size(); ++i) RUVO_FUZZ_CHECK(picked[i] == i);
        } else {
            // Every wanted name is picked, at the first position of its
            // name, once, in the order of its first place in the list.
            for (const std::string& w : wanted) {
                const std::size_t at = first_position(available, w);
                RUVO_FUZZ_CHECK(at < available.size());
                RUVO_FUZZ_CHECK(std::count(picked.begin(), picked.end(), at) == 1);
            }
            std::size_t last_place = 0;
            for (std::size_t i = 0; i < picked.size(); ++i) {
                RUVO_FUZZ_CHECK(picked[i] < available.size());
                const std::string& name = available[picked[i]];
                RUVO_FUZZ_CHECK(first_position(available, name) == picked[i]);
                const std::size_t place = first_position(wanted, name);
                RUVO_FUZZ_CHECK(place < wanted.size());
                RUVO_FUZZ_CHECK(i == 0 || place > last_place);
                last_place = place;
            }
        }
    } else {
        // The first wanted name that is not available, and nothing picked.
        RUVO_FUZZ_CHECK(picked.empty());
        const std::size_t place = first_position(wanted, missing);
        RUVO_FUZZ_CHECK(place < wanted.size());
        RUVO_FUZZ_CHECK(first_position(available, missing) == available.size());
        for (std::size_t i = 0; i < place; ++i)
            RUVO_FUZZ_CHECK(first_position(available, wanted[i]) < available.size());
    }

    // The names joined for messages: ", " between them, "none" for none.
    const std::string joined = join_names(available);
    if (available.empty()) {
        RUVO_FUZZ_CHECK(joined == "none");
    } else {
        std::size_t length = 2 * (available.size() - 1);
        for (const std::string& a : available) length += a.size();
        RUVO_FUZZ_CHECK(joined.size() == length);
        RUVO_FUZZ_CHECK(joined.compare(0, available[0].size(), available[0]) == 0);
    }
    return 0;
}
