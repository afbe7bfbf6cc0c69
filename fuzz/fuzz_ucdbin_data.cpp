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
#include "fuzz_util.h"
#include "decompose/nodesearch.h"

namespace {

using ruvo::State;

// Unframed UCD binary records, little-endian.
struct Writer {
    std::vector<unsigned char> b;
    void i32(int32_t v) { ruvo::append_le_i32(b, v); }
    void f32(float v) { ruvo::append_le_f32(b, v); }
    void text(const char* s, std::size_t n) {
        const std::size_t len = std::strlen(s);
        for (std::size_t k = 0; k < n; ++k) b.push_back(k < len ? static_cast<unsigned char>(s[k]) : 0);
    }
    void component(const char* name, const char* unit, int32_t veclen) {
        text(name, 16);
        text(unit, 16);
        i32(veclen);
        i32(0);
        f32(0.0f);
    }
};

std::vector<unsigned char> geometry_file() {
    Writer w;
    w.text("AVS UCD", 7);
    w.f32(1.0f);
    w.text("ruvo benchmark block mesh", 70);
    w.i32(1);
    w.f32(0.5f);
    // The corners of the unit cube, x fastest.
    w.i32(8);
    w.i32(1);
    for (int p = 0; p < 8; ++p) {
        w.i32(p + 1);
        w.f32(static_cast<float>(p % 2));
        w.f32(static_cast<float>(p / 2 % 2));
        w.f32(static_cast<float>(p / 4));
    }
    // Six tetrahedra around the diagonal from corner 0 to corner 6 of the cell.
    static const int kCell[8] = {0, 1, 3, 2, 4, 5, 7, 6};
    static const int kTets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
    w.i32(6);
    for (int e = 0; e < 6; ++e) w.i32(e + 1);
    for (int e = 0; e < 6; ++e) w.i32(1 + e % 3);
    for (int e = 0; e < 6; ++e) w.b.push_back(4);
    for (const auto& t : kTets)
        for (int v : t) w.i32(kCell[v] + 1);
    // Node variables (data type 1), then element variables (data type 2).
    w.i32(2);
    w.i32(1);
    w.component("pressure", "Pa", 1);
    w.component("velocity", "m/s", 3);
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 4; ++k) w.f32(static_cast<float>(p + k));
    w.i32(1);
    w.i32(2);
    w.component("density", "kg/m3", 1);
    for (int e = 0; e < 6; ++e) w.f32(1.0f + 0.001f * static_cast<float>(e));
    return w.b;
}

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
        const std::vector<unsigned char> g = geometry_file();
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
