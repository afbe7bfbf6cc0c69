// Fuzz target of classic single-step UCD ASCII files: the input is the step
// file of a two-step series whose second step repeats the first. The target
// runs what the conversion runs: the detection by the first line, the mesh
// and survey of the first file, the connectivity preparation, then both
// steps as the step phase reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "decompose/nodesearch.h"
#include "fuzz_util.h"
#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_inp.h"
#include "model/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("run_1.inp", data, size);
    scratch.write("run_2.inp", data, size);

    State st;
    FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.in_prefix = "run_";
    fp.format = "%d";
    fp.in_suffix = ".inp";
    fp.start_step = 1;
    fp.end_step = 2;
    detect_ucd_step_files(st);
    if (st.m_ucd_classic == 0) return 0;
    const int rc = kUcdClassicReader.read_geometry(st, 0);
    fuzz::check_status(rc, scratch);
    RUVO_FUZZ_CHECK(fuzz::mesh_bytes(st) <= fuzz::allowed_bytes(size));
    if (rc != 0) {
        RUVO_FUZZ_CHECK(scratch.err_text().find("read_ucdbin_geom error.\n") != std::string::npos);
        return 0;
    }
    RUVO_FUZZ_CHECK(st.m_connections.size() == static_cast<std::size_t>(st.m_connectsize));
    RUVO_FUZZ_CHECK(st.m_nkinds == st.m_nnodekinds + st.m_nelemkinds);
    RUVO_FUZZ_CHECK(st.m_values.empty());

    if (fp.nodesearch == 1) {
        if (connect_sort(st) != 0) {
            RUVO_FUZZ_CHECK(scratch.err_text().find("not found") != std::string::npos);
            return 0;
        }
        fp.nodesearch = 0;
    }
    const int check_rc = check_connections(st);
    RUVO_FUZZ_CHECK((check_rc == 0) == fuzz::connections_in_range(st));
    if (check_rc != 0) return 0;
    RUVO_FUZZ_CHECK_MESH(st);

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
        const int step_rc = kUcdClassicReader.read_step(st, step, 0);
        fuzz::check_status(step_rc, scratch);
        // The survey checked the value ids already, and both step files are
        // the file of the mesh.
        RUVO_FUZZ_CHECK(step_rc == 0);
        RUVO_FUZZ_CHECK(st.m_values.size() == values);
        RUVO_FUZZ_CHECK_MESH(st);
    }
    return 0;
}
