/*
 * Turns an index file into a short report. summarize reduces the per sub-volume counts to a
 * Summary, and summary_text and summary_json print it with the fields of the same IndexFile, so
 * both arguments must belong together. The text goes through one table helper that lines up
 * columns, the JSON through a JsonWriter whose objects and arrays are opened and closed by hand.
 * Both walk the value ranges as one flat list, step by step and kind by kind, and stop at the last
 * range read.
 */
#include "inspect/summary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "inspect/json_writer.h"

namespace ruvo::inspect {

namespace {

// Takes the vector by value because nth_element reorders it; the caller's counts must keep their
// order, as their position is the sub-volume number. An empty vector gives all zeros.
Spread spread_of(std::vector<int32_t> v) {
    Spread s;
    if (v.empty()) return s;
    // The index of the lower middle: 4 values give (4 - 1) / 2 = 1, the second smallest, and 5
    // values give 2. nth_element puts just that value in its sorted place, which is cheaper than a
    // full sort.
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>((v.size() - 1) / 2);
    std::nth_element(v.begin(), mid, v.end());
    s.median = *mid;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    s.min = *lo;
    s.max = *hi;
    return s;
}

// Seven significant digits suit values that were floats: 0.1f widened to double still prints as
// 0.1 and not as 0.1000000015. The longest result is far below 40 characters.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.7g", v);
    return buf;
}

std::string triple(const std::array<float, 3>& v) {
    std::string t = "(";
    t.append(num(v[0])).append(", ").append(num(v[1])).append(", ").append(num(v[2])).append(")");
    return t;
}

// Rows of cells printed with every column as wide as its widest cell, two
// blanks apart; align holds 'l' or 'r' per column.
std::string table(const std::vector<std::vector<std::string>>& rows, const std::string& indent,
                  const std::string& align) {
    // The widths need a full pass over the rows before the first line can be padded. Rows may
    // differ in length; a short one just ends early.
    std::vector<std::size_t> width;
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) {
            // One push is enough, as c rises from 0 and never skips a column.
            if (width.size() <= c) width.push_back(0);
            width[c] = std::max(width[c], r[c].size());
        }
    std::string out;
    for (const auto& r : rows) {
        std::string line = indent;
        for (std::size_t c = 0; c < r.size(); ++c) {
            if (c > 0) line += "  ";
            const std::string pad(width[c] - r[c].size(), ' ');
            // Blanks go after the text for 'l' and before it otherwise, also for columns beyond
            // the end of align. In a column 6 wide, "42" gets 4 blanks.
            line += c < align.size() && align[c] == 'l' ? r[c] + pad : pad + r[c];
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + '\n';
    }
    return out;
}

}  // namespace

// Walks nodes and elems in parallel, so elems needs an entry for each entry of nodes. Both hold
// one count per sub-volume.
Summary summarize(const IndexFile& ix) {
    Summary s;
    s.nodes = spread_of(ix.nodes);
    s.elements = spread_of(ix.elems);
    for (std::size_t v = 0; v < ix.nodes.size(); ++v) {
        if (ix.elems[v] == 0) ++s.empty;
        s.node_sum += ix.nodes[v];
    }
    // The cast makes this a floating-point division: 1200 sub-volume nodes over 1000 mesh nodes
    // give 1.2, that is, 200 repeated nodes. Without nodes the result is 0 instead of a division
    // by zero.
    s.duplication = ix.nnodes > 0 ? static_cast<double>(s.node_sum) / ix.nnodes : 0.0;
    return s;
}

// Builds three sections in turn: the totals, the spread per sub-volume and the value ranges. Each
// has its own table call, so column widths are not shared between them.
std::string summary_text(const IndexFile& ix, const Summary& s) {
    std::string out;
    const std::string steps = std::to_string(ix.start_step) + " to " + std::to_string(ix.end_step) + " (" +
                              std::to_string(ix.steps()) + (ix.steps() == 1 ? " step)" : " steps)");
    std::string layout = std::to_string(ix.layout) + ", " + layout_name(ix.layout);
    // The number of files is told for layout 1 alone, while the JSON gives out_num for every
    // layout.
    if (ix.layout == 1) layout += ", " + std::to_string(ix.out_num) + " files";
    char dup[32];
    std::snprintf(dup, sizeof dup, "%.4f", s.duplication);
    out += table({{"index file", ix.path},
                  {"layout", layout},
                  {"element type", std::to_string(ix.element_type) + ", " + element_type_name(ix.element_type)},
                  {"nodes", std::to_string(ix.nnodes)},
                  {"elements", std::to_string(ix.nelements)},
                  {"sub-volumes", std::to_string(ix.nvolumes) + " (" + std::to_string(s.empty) + " empty)"},
                  {"steps", steps},
                  {"kinds", std::to_string(ix.nkinds)},
                  {"bounding box", "min " + triple(ix.min) + "  max " + triple(ix.max)},
                  {"node duplication", std::string(dup) + " (" + std::to_string(s.node_sum) +
                                           " sub-volume nodes / " + std::to_string(ix.nnodes) + ")"}},
                 "", "ll");
    out += "\nper sub-volume\n";
    out += table({{"", "min", "median", "max"},
                  {"nodes", std::to_string(s.nodes.min), std::to_string(s.nodes.median), std::to_string(s.nodes.max)},
                  {"elements", std::to_string(s.elements.min), std::to_string(s.elements.median),
                   std::to_string(s.elements.max)}},
                 "  ", "lrrr");
    out += "\nvalue ranges\n";
    if (ix.range_count() == 0) {
        out += "  none\n";
        return out;
    }
    // One row per range the file holds; the missing ones are always the
    // tail of the section and are told in one line, however many they are.
    if (ix.ranges_read > 0) {
        std::vector<std::vector<std::string>> rows = {{"step", "kind", "min", "max"}};
        for (int64_t i = 0; i < ix.ranges_read; ++i) {
            // Splits the flat index into step offset p and kind q: with 3 kinds, i = 7 is p = 2, q
            // = 1. p counts from start_step, so it is added back for printing.
            const auto p = static_cast<int32_t>(i / ix.nkinds), q = static_cast<int32_t>(i % ix.nkinds);
            rows.push_back({std::to_string(ix.start_step + p), std::to_string(q), num(ix.range_min(p, q)),
                            num(ix.range_max(p, q))});
        }
        out += table(rows, "  ", "rrrr");
    }
    if (!ix.ranges_complete()) {
        // Ranges are stored in order, so the first missing index equals the number read. With 12
        // ranges, 3 kinds and 7 read, the gap runs from index 7 (offset 2, kind 1) to 11 (offset
        // 3, kind 2), 5 of 12.
        const int64_t first = ix.ranges_read, last = ix.range_count() - 1;
        auto at = [&](int64_t i) {
            return "step " + std::to_string(ix.start_step + i / ix.nkinds) + " kind " + std::to_string(i % ix.nkinds);
        };
        out += "  missing from " + at(first) + " to " + at(last) + " (" + std::to_string(last - first + 1) + " of " +
               std::to_string(ix.range_count()) + " ranges)\n";
    }
    return out;
}

std::string summary_json(const IndexFile& ix, const Summary& s, const CheckResult* check) {
    // Each begin call below needs its matching end in the right order, also those made inside the
    // loops and the two lambdas.
    JsonWriter j;
    auto vec3 = [&](const std::array<float, 3>& v) {
        j.begin_array();
        for (const float c : v) j.value(static_cast<double>(c));
        j.end_array();
    };
    auto spread = [&](const Spread& sp) {
        j.begin_object().key("min").value(sp.min).key("median").value(sp.median).key("max").value(sp.max).end_object();
    };
    j.begin_object();
    j.key("index_file").value(ix.path);
    j.key("layout").value(ix.layout);
    j.key("layout_name").value(layout_name(ix.layout));
    j.key("out_num").value(ix.out_num);
    j.key("element_type").value(ix.element_type);
    j.key("element_type_name").value(element_type_name(ix.element_type));
    j.key("nodes").value(ix.nnodes);
    j.key("elements").value(ix.nelements);
    j.key("subvolumes").value(ix.nvolumes);
    j.key("empty_subvolumes").value(s.empty);
    j.key("start_step").value(ix.start_step);
    j.key("end_step").value(ix.end_step);
    j.key("kinds").value(ix.nkinds);
    j.key("bounding_box").begin_object();
    j.key("min");
    vec3(ix.min);
    j.key("max");
    vec3(ix.max);
    j.end_object();
    j.key("per_subvolume").begin_object();
    j.key("nodes");
    spread(s.nodes);
    j.key("elements");
    spread(s.elements);
    j.end_object();
    j.key("subvolume_nodes_total").value(s.node_sum);
    j.key("node_duplication").value(s.duplication);
    // The ranges the file holds, step by step; the missing ones are the
    // tail of the section, counted after them.
    j.key("value_ranges").begin_array();
    for (int64_t i = 0; i < ix.ranges_read; ++i) {
        const auto p = static_cast<int32_t>(i / ix.nkinds), q = static_cast<int32_t>(i % ix.nkinds);
        // A step's object opens at its first kind and closes at its last, or at the last range
        // read if the step is cut short. With 3 kinds and 5 ranges, the second step opens at i = 3
        // and closes at i = 4 with two kinds.
        if (q == 0) j.begin_object().key("step").value(ix.start_step + p).key("kinds").begin_array();
        j.begin_object().key("kind").value(q);
        j.key("min").value(static_cast<double>(ix.range_min(p, q)))
            .key("max")
            .value(static_cast<double>(ix.range_max(p, q)));
        j.end_object();
        if (q + 1 == ix.nkinds || i + 1 == ix.ranges_read) j.end_array().end_object();
    }
    j.end_array();
    // Written in all cases, so a reader sees 0 when the section is complete.
    j.key("value_ranges_missing").value(ix.range_count() - ix.ranges_read);
    // A null check leaves the member out altogether, which differs from a check that found no
    // problems.
    if (check) {
        j.key("check").begin_object();
        j.key("ok").value(check->problems.empty());
        j.key("files").value(check->files);
        j.key("bytes").value(check->bytes);
        j.key("problems").begin_array();
        for (const auto& p : check->problems)
            j.begin_object().key("file").value(p.file).key("problem").value(p.what).end_object();
        j.end_array();
        j.end_object();
    }
    j.end_object();
    return j.str();
}

}  // namespace ruvo::inspect
