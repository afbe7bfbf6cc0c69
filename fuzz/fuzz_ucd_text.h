// The part of the UCD text fuzz targets that follows the reader's set-up:
// the geometry phase's mesh read, the connectivity preparation, then steps 1
// and 2 as the step phase reads them, with the checks each stage must meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decompose/nodesearch.h"
#include "fuzz_util.h"
#include "input/reader.h"
#include "model/state.h"

namespace ruvo::fuzz {

// `steps_convert`: every step must convert once the mesh did (the classic
// target's steps repeat the file of the mesh).
inline void run_ucd_text_reader(State& st, const InputReader& reader, const Scratch& scratch, std::size_t size,
                                bool steps_convert) {
    FilterParam& fp = st.Fparam;
    const int rc = reader.read_geometry(st, 0);
    check_status(rc, scratch);
    RUVO_FUZZ_CHECK(mesh_bytes(st) <= allowed_bytes(size));
    if (rc != 0) {
        RUVO_FUZZ_CHECK(scratch.err_text().find("read_ucdbin_geom error.\n") != std::string::npos);
        return;
    }
    RUVO_FUZZ_CHECK(st.m_connections.size() == static_cast<std::size_t>(st.m_connectsize));
    RUVO_FUZZ_CHECK(st.m_nkinds == st.m_nnodekinds + st.m_nelemkinds);
    RUVO_FUZZ_CHECK(st.m_values.empty());

    // Connectivity preparation of the geometry phase.
    if (fp.nodesearch == 1) {
        if (connect_sort(st) != 0) {
            RUVO_FUZZ_CHECK(scratch.err_text().find("not found") != std::string::npos);
            return;
        }
        fp.nodesearch = 0;
    }
    const int check_rc = check_connections(st);
    RUVO_FUZZ_CHECK((check_rc == 0) == connections_in_range(st));
    if (check_rc != 0) return;
    RUVO_FUZZ_CHECK_MESH(st);

    // What the step phase sets up, then the steps.
    const auto table = static_cast<std::size_t>(st.m_nkinds) * 2;
    st.m_value_min.assign(table, 0.0f);
    st.m_value_max.assign(table, 0.0f);
    st.mt_nullflag.assign(table, 0);
    st.mt_nulldata.assign(table, 0.0f);
    st.m_values.assign(static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds), 0.0f);
    if (st.m_nelemcomponents > 0) {
        st.m_nelem_in_node.assign(static_cast<std::size_t>(st.m_nnodes), 0);
        st.m_elem_in_node_addr.assign(static_cast<std::size_t>(st.m_nnodes), 0);
        RUVO_FUZZ_CHECK(set_element_in_node(st) == 0);
    }
    const std::size_t values = st.m_values.size();
    for (int32_t step = 1; step <= 2; ++step) {
        scratch.reset_logs();
        const int step_rc = reader.read_step(st, step, 0);
        check_status(step_rc, scratch);
        if (steps_convert) RUVO_FUZZ_CHECK(step_rc == 0);
        if (step_rc != 0) {
            RUVO_FUZZ_CHECK(scratch.err_text().find("read_ucdbin_data error.\n") != std::string::npos);
            break;
        }
        // A step that converts has the survey's layout.
        RUVO_FUZZ_CHECK(st.m_values.size() == values);
        RUVO_FUZZ_CHECK_MESH(st);
    }
}

}  // namespace ruvo::fuzz
