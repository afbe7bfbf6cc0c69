// Fuzz target of the UCD binary step reader. The geometry comes from a fixed
// file written by the target (the 1-cell tetrahedral mesh of
// `gen_ucd DIR PREFIX 1 --tet --elem`: 8 nodes, 6 tetrahedra, a node scalar,
// a node 3-vector and an element scalar); the input is the file of the
// second step, variables only or complete.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "core/endian.h"
#include "core/log.h"
#include "model/state.h"
#include "fuzz_ucdbin_fixture.h"
#include "fuzz_util.h"
#include "decompose/nodesearch.h"

namespace {

using ruvo::State;

// The state as the driver has it before the first step: geometry read,
// connectivity checked, per-step tables and element lists allocated.
void prepare(State& st, const ruvo::fuzz::Scratch& scratch) {
    ruvo::FilterParam& fp = st.Fparam;
    st.m_big_endian = ruvo::check_endian();
    fp.in_dir = scratch.dir();
    fp.in_prefix = "geom_";
    fp.in_suffix = ".inp";
    fp.start_step = 1;
    fp.end_step = 2;
    RUVO_FUZZ_CHECK(ruvo::read_ucdbin_geom(st) == 0);
    RUVO_FUZZ_CHECK(fp.nodesearch == 0 && ruvo::check_connections(st) == 0);
    st.m_nsteps = fp.end_step - fp.start_step + 1;
    const std::size_t table = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nsteps);
    st.m_value_max.assign(table, 0.0f);
    st.m_value_min.assign(table, 0.0f);
    st.mt_nulldata.assign(table, 0.0f);
    st.mt_nullflag.assign(table, 0);
    st.m_values.assign(static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds), 0.0f);
    st.m_nelem_in_node.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    st.m_elem_in_node_addr.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    RUVO_FUZZ_CHECK(ruvo::set_element_in_node(st) == 0);
    // The step file is looked up under its own prefix.
    fp.in_prefix = "step_";
}

bool is_nan(float v) { return v != v; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    static const bool geometry_written = [&] {
        const std::vector<unsigned char> g = ruvo::fuzz::geometry_file();
        scratch.write("geom_00001.inp", g.data(), g.size());
        return true;
    }();
    (void)geometry_written;

    State st;
    scratch.reset_logs();
    prepare(st, scratch);
    scratch.reset_logs();
    const int step = 2;
    scratch.write("step_00002.inp", data, size);
    // Short runs for odd sizes, so that reads spanning several runs are covered.
    if (size % 2 == 1) st.Fparam.blocksize = 1 + static_cast<int32_t>(size / 2 % 4);

    const std::size_t before = fuzz::mesh_bytes(st);
    const std::vector<int32_t> veclen = st.m_veclen;
    const std::vector<float> coords = st.m_coords;
    const std::vector<int32_t> connections = st.m_connections;
    const auto nn = static_cast<std::size_t>(st.m_nnodes);
    const auto nk = static_cast<std::size_t>(st.m_nkinds);
    const std::size_t table = nk * static_cast<std::size_t>(st.m_nsteps);

    int rc;
    try {
        rc = read_ucdbin_data(st, step);
    } catch (const FatalError&) {
        rc = 255;
    }
    fuzz::check_status(rc, scratch);
    RUVO_FUZZ_CHECK(fuzz::mesh_bytes(st) <= before + fuzz::allowed_bytes(size));

    // The shape of the state is the geometry's whatever the step file says.
    RUVO_FUZZ_CHECK(st.m_values.size() == nn * nk);
    RUVO_FUZZ_CHECK(st.m_value_min.size() == table && st.m_value_max.size() == table);
    RUVO_FUZZ_CHECK(st.mt_nullflag.size() == table && st.mt_nulldata.size() == table);
    RUVO_FUZZ_CHECK(st.m_nullflag.size() == nk && st.m_nulldata.size() == nk);
    RUVO_FUZZ_CHECK(st.m_veclen == veclen);
    RUVO_FUZZ_CHECK(st.m_name.size() == veclen.size() && st.m_unit.size() == veclen.size());
    RUVO_FUZZ_CHECK(st.m_coords.size() == coords.size() && st.m_ids.size() == nn);
    RUVO_FUZZ_CHECK(st.m_connections == connections);
    if (rc != 0) return 0;
    RUVO_FUZZ_CHECK_MESH(st);

    // The step's null settings and ranges: every value that counts lies in
    // its kind's range.
    const std::size_t first = static_cast<std::size_t>(step - st.Fparam.start_step) * nk;
    for (std::size_t k = 0; k < nk; ++k) {
        RUVO_FUZZ_CHECK(st.mt_nullflag[first + k] == st.m_nullflag[k]);
        RUVO_FUZZ_CHECK(std::memcmp(&st.mt_nulldata[first + k], &st.m_nulldata[k], sizeof(float)) == 0);
        const float lo = st.m_value_min[first + k], hi = st.m_value_max[first + k];
        if (is_nan(lo) || is_nan(hi)) continue;
        for (std::size_t i = 0; i < nn; ++i) {
            const float v = st.m_values[i * nk + k];
            if (is_nan(v) || (st.m_nullflag[k] != 0 && v == st.m_nulldata[k])) continue;
            RUVO_FUZZ_CHECK(lo <= v && v <= hi);
        }
    }
    return 0;
}
