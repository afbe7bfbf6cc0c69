/*
 * Writes the element counts of a mesh to the log, one record per table row, using the row's type
 * code as index into m_elemtype_count.
 */
#include "input/census.h"

#include <cstddef>

#include "model/report.h"
#include "model/state.h"

namespace ruvo {

void log_element_census(State& st) {
    // Each format takes exactly one int, the count. Code 8 has no row, so a count held there is
    // not logged.
    static constexpr struct {
        const char* format;
        int code;
    } kCensus[] = {
        {"|||| Trai    (type 2)  : %10d\n", 2},  {"|||| Quad    (type 3)  : %10d\n", 3},
        {"|||| Tetra   (type 4)  : %10d\n", 4},  {"|||| Pyramid (type 5)  : %10d\n", 5},
        {"|||| Prism   (type 6)  : %10d\n", 6},  {"|||| Hexa    (type 7)  : %10d\n", 7},
        {"|||| Trai2   (type 9)  : %10d\n", 9},  {"|||| Quad2   (type10)  : %10d\n", 10},
        {"|||| Tetra2  (type11)  : %10d\n", 11}, {"|||| Pyramid2(type12)  : %10d\n", 12},
        {"|||| Prism2  (type13)  : %10d\n", 13}, {"|||| Hexa2   (type14)  : %10d\n", 14},
    };
    for (const auto& line : kCensus)
        log_message(st, 1, line.format, st.m_elemtype_count[static_cast<std::size_t>(line.code)]);
}

}  // namespace ruvo
