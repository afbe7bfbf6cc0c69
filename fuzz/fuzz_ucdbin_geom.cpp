// Fuzz target of the UCD binary geometry reader: the input is the file of the
// first step. After a successful read the target prepares the connectivity
// as the driver does (node search, connectivity check, element lists per
// node) and checks that every count matches its array.
#include <cstddef>
#include <cstdint>
#include <string>

#include "input/ucd_binary/ucdbin_geom.h"
#include "core/endian.h"
#include "core/log.h"
#include "model/state.h"
#include "fuzz_util.h"
#include "decompose/nodesearch.h"

namespace {

using ruvo::State;

// What the geometry reader leaves: the arrays the connectivity preparation
// relies on, and what is particular to this format. The connectivity entries
// are not checked by the reader (check_connections does that next), so the
// invariants of every mesh are checked once the preparation passed.
void check_geometry_file(const State& st, std::size_t size, int32_t first_word) {
    RUVO_FUZZ_CHECK(st.m_nnodes >= 0 && st.m_nelements >= 0);
    RUVO_FUZZ_CHECK(st.m_coords.size() == 3 * static_cast<std::size_t>(st.m_nnodes));
    RUVO_FUZZ_CHECK(st.m_connections.size() == static_cast<std::size_t>(st.m_connectsize));
    RUVO_FUZZ_CHECK(st.m_filesize == static_cast<int64_t>(size));
    RUVO_FUZZ_CHECK(st.m_headfoot == (first_word == 7 ? 1 : 0));
    const auto nn = static_cast<std::size_t>(st.m_nnodes);
    const auto ne = static_cast<std::size_t>(st.m_nelements);
    RUVO_FUZZ_CHECK(st.m_ids.size() == nn);
    RUVO_FUZZ_CHECK(st.m_elementids.size() == ne && st.m_materials.size() == ne && st.m_elemtypes.size() == ne);

    // Only the supported types, and the mixed flag set exactly when they differ.
    bool mixed = false;
    for (int8_t t : st.m_elemtypes) {
        RUVO_FUZZ_CHECK(t >= 2 && t <= 14 && t != 8 && t != 12 && t != 13);
        mixed = mixed || t != st.m_elemtypes[0];
    }
    RUVO_FUZZ_CHECK(st.Fparam.mult_element_type == (mixed ? 1 : 0));
    if (ne > 0)
        RUVO_FUZZ_CHECK(st.m_element_type == st.m_elemtypes[0]);
    else
        RUVO_FUZZ_CHECK(st.m_element_type == 0 && st.m_connectsize == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("geom_00001.inp", data, size);

    State st;
    st.m_big_endian = check_endian();
    FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.in_prefix = "geom_";
    fp.in_suffix = ".inp";
    fp.start_step = fp.end_step = 1;
    // Short runs for odd sizes, so that reads spanning several runs are covered.
    if (size % 2 == 1) fp.blocksize = 1 + static_cast<int32_t>(size / 2 % 4);

    int rc;
    try {
        rc = read_ucdbin_geom(st);
    } catch (const FatalError&) {
        rc = 255;
    }
    fuzz::check_status(rc, scratch);
    RUVO_FUZZ_CHECK(fuzz::mesh_bytes(st) <= fuzz::allowed_bytes(size));
    if (rc != 0) return 0;
    check_geometry_file(st, size, size >= 4 ? load_le_i32(data) : 0);

    // What the driver holds per step for this mesh (values of every node and
    // kind, the element value table and the null settings) stays in
    // proportion to the file.
    const uint64_t step_bytes = 4 * (static_cast<uint64_t>(st.m_nnodes) * static_cast<uint64_t>(st.m_nkinds) +
                                     static_cast<uint64_t>(st.m_nelements) * static_cast<uint64_t>(st.m_nelemkinds)) +
                                8 * static_cast<uint64_t>(st.m_nkinds);
    if (step_bytes > fuzz::allowed_bytes(size))
        std::fprintf(stderr, "step tables of %llu bytes for a file of %zu bytes\n",
                     static_cast<unsigned long long>(step_bytes), size);
    RUVO_FUZZ_CHECK(step_bytes <= fuzz::allowed_bytes(size));

    // Connectivity preparation of the geometry phase.
    if (fp.nodesearch == 1) {
        const int sort_rc = connect_sort(st);
        RUVO_FUZZ_CHECK(sort_rc == 0 || sort_rc == 255);
        if (sort_rc != 0) {
            RUVO_FUZZ_CHECK(scratch.err_text().find("not found") != std::string::npos);
            return 0;
        }
        RUVO_FUZZ_CHECK(st.m_connections.size() == static_cast<std::size_t>(st.m_connectsize));
        fp.nodesearch = 0;
    }
    const int check_rc = check_connections(st);
    RUVO_FUZZ_CHECK(check_rc == 0 || check_rc == 255);
    RUVO_FUZZ_CHECK((check_rc == 0) == fuzz::connections_in_range(st));
    if (check_rc != 0) return 0;
    RUVO_FUZZ_CHECK_MESH(st);

    // Element lists per node, built before the first step when there are
    // element variables: one entry per connectivity entry.
    if (st.m_nelemcomponents > 0) {
        st.m_nelem_in_node.assign(static_cast<std::size_t>(st.m_nnodes), 0);
        st.m_elem_in_node_addr.assign(static_cast<std::size_t>(st.m_nnodes), 0);
        RUVO_FUZZ_CHECK(set_element_in_node(st) == 0);
        RUVO_FUZZ_CHECK(st.m_elem_in_node.size() == static_cast<std::size_t>(st.m_connectsize));
        for (int32_t e : st.m_elem_in_node) RUVO_FUZZ_CHECK(e >= 1 && e <= st.m_nelements);
    }
    return 0;
}
