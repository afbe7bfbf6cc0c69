// Fuzz target of classic single-step UCD ASCII files: the input is the step
// file of a two-step series whose second step repeats the first. The target
// runs what the conversion runs: the detection by the first line, the mesh
// and survey of the first file, the connectivity preparation, then both
// steps as the step phase reads them. Then the series is read in shares by
// 2 and 3 processes, each share against the whole read: a file whose mesh
// the whole read takes never fails a share, a file it refuses fails a usable
// share, and put together the usable shares hold the whole read's nodes,
// elements and step values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "fuzz_ucd_text.h"
#include "fuzz_util.h"
#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_inp.h"
#include "model/mesh_share.h"
#include "model/state.h"

namespace {

using ruvo::State;

void configure(State& st, const ruvo::fuzz::Scratch& scratch) {
    ruvo::FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.in_prefix = "run_";
    fp.format = "%d";
    fp.in_suffix = ".inp";
    fp.start_step = 1;
    fp.end_step = 2;
    ruvo::detect_ucd_step_files(st);
}

template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The shares of `numpe` processes against the whole read `whole` of the
// same files (its geometry as read, before any translation of node ids, and
// the node values of its steps; `whole_rc` the status of its mesh read).
void check_shares(const State& whole, int whole_rc, const std::vector<std::vector<float>>& node_steps, int numpe,
                  const ruvo::fuzz::Scratch& scratch) {
    using namespace ruvo;
    std::vector<float> coords;
    std::vector<int32_t> materials, elem_ids, connections;
    std::vector<int8_t> types;
    std::vector<State> states(static_cast<std::size_t>(numpe));
    std::vector<MeshShare> shares(static_cast<std::size_t>(numpe));
    bool failed = false, usable = true;
    for (int mype = 0; mype < numpe; ++mype) {
        scratch.reset_logs();
        State& st = states[static_cast<std::size_t>(mype)];
        configure(st, scratch);
        st.numpe = numpe;
        st.mype = mype;
        MeshShare& share = shares[static_cast<std::size_t>(mype)];
        const int rc = kUcdClassicReader.read_geometry_share(st, share);
        fuzz::check_status(rc, scratch);
        if (whole_rc == 0) RUVO_FUZZ_CHECK(rc == 0);
        failed = failed || rc != 0;
        if (rc != 0) continue;
        usable = usable && share.node_ids_are_positions && share.connections_in_range &&
                 (share.elem_ids_are_positions || st.m_nelemcomponents == 0);
        if (whole_rc != 0) continue;
        RUVO_FUZZ_CHECK(st.m_nnodes == whole.m_nnodes && st.m_nelements == whole.m_nelements);
        RUVO_FUZZ_CHECK(st.m_nkinds == whole.m_nkinds && st.m_nnodekinds == whole.m_nnodekinds);
        RUVO_FUZZ_CHECK(st.m_nelemcomponents == whole.m_nelemcomponents && st.m_veclen == whole.m_veclen);
        RUVO_FUZZ_CHECK(st.m_elemtype_count == whole.m_elemtype_count && st.m_element_type == whole.m_element_type);
        RUVO_FUZZ_CHECK(st.Fparam.mult_element_type == whole.Fparam.mult_element_type);
        RUVO_FUZZ_CHECK(share.mesh_connections == whole.m_connectsize);
        RUVO_FUZZ_CHECK(share.node_ids_are_positions == (whole.Fparam.nodesearch == 0));
        RUVO_FUZZ_CHECK(whole.m_nelements == 0 || share.first_type == whole.m_elemtypes[0]);
        coords.insert(coords.end(), share.coords.begin(), share.coords.end());
        materials.insert(materials.end(), share.materials.begin(), share.materials.end());
        elem_ids.insert(elem_ids.end(), share.elem_ids.begin(), share.elem_ids.end());
        types.insert(types.end(), share.types.begin(), share.types.end());
        connections.insert(connections.end(), share.connections.begin(), share.connections.end());
    }
    // A mesh the whole read refuses is refused by usable shares too.
    if (whole_rc != 0) {
        RUVO_FUZZ_CHECK(failed || !usable);
        return;
    }
    RUVO_FUZZ_CHECK(same(coords, whole.m_coords) && same(materials, whole.m_materials));
    RUVO_FUZZ_CHECK(same(elem_ids, whole.m_elementids) && same(types, whole.m_elemtypes));
    RUVO_FUZZ_CHECK(same(connections, whole.m_connections));
    if (!usable) return;
    std::vector<std::vector<float>> node_values(node_steps.size());
    for (int mype = 0; mype < numpe; ++mype) {
        State& st = states[static_cast<std::size_t>(mype)];
        st.m_space.active = true;
        st.m_space.nnodes = st.m_space.file_nodes = st.m_nnodes;
        st.m_space.nelements = st.m_space.file_elements = st.m_nelements;
        st.m_space.file_connections = shares[static_cast<std::size_t>(mype)].mesh_connections;
        for (std::size_t s = 0; s < node_steps.size(); ++s) {
            scratch.reset_logs();
            StepShare step;
            const int step_rc = kUcdClassicReader.read_step_share(st, static_cast<int32_t>(s) + 1, step);
            fuzz::check_status(step_rc, scratch);
            RUVO_FUZZ_CHECK(step_rc == 0);
            RUVO_FUZZ_CHECK(step.elem_values.size() ==
                            static_cast<std::size_t>(shares[static_cast<std::size_t>(mype)].elems.count()) *
                                static_cast<std::size_t>(st.m_nelemkinds));
            node_values[s].insert(node_values[s].end(), step.node_values.begin(), step.node_values.end());
        }
        // The second step repeats the first: no coordinate moved.
        RUVO_FUZZ_CHECK(st.m_moved_geometry.step < 0);
    }
    for (std::size_t s = 0; s < node_steps.size(); ++s) RUVO_FUZZ_CHECK(same(node_values[s], node_steps[s]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("run_1.inp", data, size);
    scratch.write("run_2.inp", data, size);

    State st;
    configure(st, scratch);
    if (st.m_ucd_classic == 0) return 0;
    fuzz::run_ucd_text_reader(st, kUcdClassicReader, scratch, size, true);

    // The whole read again, kept as read, with the node columns of the steps
    // that convert.
    scratch.reset_logs();
    State whole;
    configure(whole, scratch);
    const int whole_rc = kUcdClassicReader.read_geometry(whole, 0);
    std::vector<std::vector<float>> node_steps;
    if (whole_rc == 0) {
        State steps;
        configure(steps, scratch);
        RUVO_FUZZ_CHECK(kUcdClassicReader.read_geometry(steps, 0) == 0);
        const auto nk = static_cast<std::size_t>(steps.m_nkinds);
        const auto node_kinds = static_cast<std::size_t>(steps.m_nnodekinds);
        const auto table = nk * 2;
        steps.m_value_min.assign(table, 0.0f);
        steps.m_value_max.assign(table, 0.0f);
        steps.mt_nullflag.assign(table, 0);
        steps.mt_nulldata.assign(table, 0.0f);
        steps.m_values.assign(static_cast<std::size_t>(steps.m_nnodes) * nk, 0.0f);
        for (int32_t step = 1; step <= 2; ++step) {
            if (kUcdClassicReader.read_step(steps, step, 0) != 0) break;
            std::vector<float> columns;
            for (std::size_t i = 0; i < static_cast<std::size_t>(steps.m_nnodes); ++i)
                columns.insert(columns.end(), steps.m_values.begin() + static_cast<std::ptrdiff_t>(i * nk),
                               steps.m_values.begin() + static_cast<std::ptrdiff_t>(i * nk + node_kinds));
            node_steps.push_back(std::move(columns));
        }
    }
    for (const int numpe : {2, 3}) check_shares(whole, whole_rc, node_steps, numpe, scratch);
    return 0;
}
