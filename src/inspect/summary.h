// What a converted data set holds, from its index file: totals, layout,
// steps, the per sub-volume distribution and the value ranges, as aligned
// text or as one JSON document.
#pragma once

#include <cstdint>
#include <string>

#include "inspect/check.h"
#include "inspect/index_file.h"

namespace ruvo::inspect {

// Minimum, median (the lower middle value for an even count) and maximum.
struct Spread {
    int64_t min = 0, median = 0, max = 0;
};

struct Summary {
    Spread nodes, elements;
    int32_t empty = 0;      // sub-volumes without elements
    int64_t node_sum = 0;   // nodes over all sub-volumes, shared ones repeatedly
    double duplication = 0;  // node_sum / total nodes (0 without nodes)
};

Summary summarize(const IndexFile& ix);

std::string summary_text(const IndexFile& ix, const Summary& s);
// With check, the document has a member "check" with its results.
std::string summary_json(const IndexFile& ix, const Summary& s, const CheckResult* check = nullptr);

}  // namespace ruvo::inspect
