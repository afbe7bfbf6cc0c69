// Element-by-element access to the connectivity, shared by the decomposition
// routines. Every routine that uses connectivity entries as indices goes
// through these checks first.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "model/report.h"
#include "model/state.h"

namespace ruvo {

// Entries of m_connections that hold data: m_connectsize, bounded by the
// array actually held.
inline int64_t connectivity_length(const State& st) {
    const int64_t declared = std::max<int64_t>(st.m_connectsize, 0);
    return std::min<int64_t>(declared, static_cast<int64_t>(st.m_connections.size()));
}

inline int32_t element_count(const State& st) { return std::max<int32_t>(st.m_nelements, 0); }

// Node count of element type code `type` in the table m_elem_nodes; -1 for a
// code outside that table.
inline int32_t element_node_count(const State& st, int32_t type) { return st.m_elem_nodes.count(type); }

// Calls f(e, start, count) for every element e in ascending order, where the
// element's connectivity is m_connections[start .. start + count). With
// `by_type` the node counts come from the element types (meshes of mixed
// types), otherwise every element has m_elemcoms nodes. Stops with 255 and a
// message when an element type is invalid or the connectivity ends inside an
// element; a non-zero result of f stops the walk and is returned.
template <typename F>
int walk_elements(State& st, bool by_type, F&& f) {
    const int64_t length = connectivity_length(st);
    const int32_t nelem = element_count(st);
    int64_t start = 0;
    for (int32_t e = 0; e < nelem; ++e) {
        int32_t count = st.m_elemcoms;
        if (by_type) {
            if (static_cast<std::size_t>(e) >= st.m_elemtypes.size()) {
                log_message(st, 0, "element type missing for element %d.\n", e + 1);
                return 255;
            }
            count = element_node_count(st, st.m_elemtypes[static_cast<std::size_t>(e)]);
            if (count < 0) {
                log_message(st, 0, "invalid element type %d in element %d.\n",
                            static_cast<int>(st.m_elemtypes[static_cast<std::size_t>(e)]), e + 1);
                return 255;
            }
        } else if (count < 0) {
            log_message(st, 0, "invalid element type %d in element %d.\n", static_cast<int>(st.m_element_type), e + 1);
            return 255;
        }
        if (start + count > length) {
            log_message(st, 0, "connectivity too short for element %d.\n", e + 1);
            return 255;
        }
        if (const int rc = f(e, start, count); rc != 0) return rc;
        start += count;
    }
    return 0;
}

// The connectivity entry for node number m (1-based) of element e (0-based)
// must name a node; 255 with the message otherwise.
inline int check_node_number(State& st, int32_t m, int32_t e) {
    if (m < 1 || m > st.m_nnodes) {
        log_message(st, 0, "node number %d out of range in element %d.\n", m, e + 1);
        return 255;
    }
    return 0;
}

}  // namespace ruvo
