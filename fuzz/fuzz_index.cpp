// Fuzz target of the inspector's index file reader: the input is the index
// file <dir>/in.svi. After a successful read the target checks that every
// array matches the header's counts and the bytes of the file, then runs the
// summary (text and JSON) and, for small sets, the check of the set, whose
// other files are all missing, and bounds what they produce by the input
// size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "inspect/check.h"
#include "inspect/index_file.h"
#include "inspect/summary.h"
#include "fuzz_util.h"

namespace {

uint32_t le_word(const uint8_t* data, std::size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

template <typename T>
uint32_t bits(T v) {
    static_assert(sizeof(T) == 4);
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return u;
}

// Every field as the file's bytes hold it; the arrays as long as the counts.
void check_index(const ruvo::inspect::IndexFile& ix, const uint8_t* data, std::size_t size) {
    RUVO_FUZZ_CHECK(ix.file_size == static_cast<int64_t>(size));
    const int32_t head[9] = {ix.nnodes,     ix.nelements, ix.element_type, ix.layout,  ix.out_num,
                             ix.nkinds,     ix.start_step, ix.end_step,    ix.nvolumes};
    for (std::size_t k = 0; k < 9; ++k) RUVO_FUZZ_CHECK(bits(head[k]) == le_word(data, 4 * k));
    for (std::size_t k = 0; k < 3; ++k) {
        RUVO_FUZZ_CHECK(bits(ix.min[k]) == le_word(data, 36 + 4 * k));
        RUVO_FUZZ_CHECK(bits(ix.max[k]) == le_word(data, 48 + 4 * k));
    }
    RUVO_FUZZ_CHECK(ix.nnodes >= 0 && ix.nelements >= 0 && ix.nkinds >= 0);
    RUVO_FUZZ_CHECK(ix.steps() >= 1 && ix.steps() == int64_t{ix.end_step} - ix.start_step + 1);
    RUVO_FUZZ_CHECK(ruvo::inspect::is_octree_leaf_count(ix.nvolumes));

    const auto n = static_cast<std::size_t>(ix.nvolumes);
    const std::size_t table = 60 + 32 * n;
    RUVO_FUZZ_CHECK(table <= size);
    RUVO_FUZZ_CHECK(ix.nodes.size() == n && ix.elems.size() == n && ix.boxes.size() == n);
    for (std::size_t s = 0; s < n; ++s) {
        RUVO_FUZZ_CHECK(bits(ix.nodes[s]) == le_word(data, 60 + 4 * s));
        RUVO_FUZZ_CHECK(bits(ix.elems[s]) == le_word(data, 60 + 4 * n + 4 * s));
        for (std::size_t k = 0; k < 6; ++k)
            RUVO_FUZZ_CHECK(bits(ix.boxes[s][k]) == le_word(data, 60 + 8 * n + 24 * s + 4 * k));
    }

    // The ranges: as many as the file holds, at most the header's S K.
    const auto present = static_cast<int64_t>((size - table) / 8);
    RUVO_FUZZ_CHECK(ix.ranges_read == std::min(present, ix.range_count()));
    RUVO_FUZZ_CHECK(ix.ranges.size() == 2 * static_cast<std::size_t>(ix.ranges_read));
    for (std::size_t k = 0; k < ix.ranges.size(); ++k)
        RUVO_FUZZ_CHECK(bits(ix.ranges[k]) == le_word(data, table + 4 * k));
    RUVO_FUZZ_CHECK(ix.ranges_complete() == (present >= ix.range_count()));
    RUVO_FUZZ_CHECK(ix.expected_size() >= static_cast<int64_t>(table));

    using ruvo::fuzz::bytes_of;
    const std::size_t held = bytes_of(ix.nodes) + bytes_of(ix.elems) + bytes_of(ix.boxes) + bytes_of(ix.ranges);
    RUVO_FUZZ_CHECK(held <= ruvo::fuzz::allowed_bytes(size));
}

// Files of the set the check looks for, which are all missing here.
int64_t files_looked_for(const ruvo::inspect::IndexFile& ix) {
    switch (ix.layout) {
        case 0: return int64_t{ix.nvolumes} * (2 + 2 * int64_t{ix.steps()});
        case 1: return ix.out_num;
        case 2: return 2 + int64_t{ix.steps()};
        default: return 0;
    }
}

// What the summary and the check write: a bounded multiple of the input (a
// JSON range takes about a hundred bytes for the file's eight).
std::size_t allowed_text(std::size_t size) { return 64 * size + (std::size_t{1} << 16); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.write("in.svi", data, size);

    inspect::IndexFile ix;
    std::string error;
    if (!inspect::read_index_file(scratch.path("in.svi"), ix, error)) {
        // One line, naming the file.
        RUVO_FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        RUVO_FUZZ_CHECK(error.find("in.svi") != std::string::npos);
        return 0;
    }
    RUVO_FUZZ_CHECK(error.empty());
    check_index(ix, data, size);

    const inspect::Summary summary = inspect::summarize(ix);
    RUVO_FUZZ_CHECK(summary.empty >= 0 && summary.empty <= ix.nvolumes);
    const std::string text = inspect::summary_text(ix, summary);
    RUVO_FUZZ_CHECK(text.size() <= allowed_text(size));

    // The check looks for every file of the set; it runs on the headers of
    // small sets (a unit test covers its stop after 1000 problems).
    inspect::CheckResult result;
    const bool checked = files_looked_for(ix) <= 64;
    if (checked) {
        result = inspect::check_output_set(ix);
        RUVO_FUZZ_CHECK(!result.problems.empty() && result.problems.size() <= 1001);
        for (const auto& p : result.problems) RUVO_FUZZ_CHECK(!p.file.empty() && !p.what.empty());
    }
    const std::string json = inspect::summary_json(ix, summary, checked ? &result : nullptr);
    RUVO_FUZZ_CHECK(json.size() <= allowed_text(size) + 512 * result.problems.size());
    RUVO_FUZZ_CHECK(json.front() == '{' && json.back() == '\n');
    return 0;
}
