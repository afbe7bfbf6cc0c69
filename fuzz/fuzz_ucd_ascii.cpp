// Fuzz target of the UCD ASCII multi-step input: the input is the file named
// by ucd_inp. The target runs what the conversion runs: the control lines,
// the geometry of step 1 with the component survey, the connectivity
// preparation, then steps 1 and 2 as the step phase reads them. Then the
// file is read in shares by 2 and 3 processes, each share against the whole
// read: a file whose mesh the whole read takes never fails a share, and put
// together the shares hold the whole read's nodes, elements and step values.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/log.h"
#include "fuzz_ucd_text.h"
#include "fuzz_util.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_inp.h"
#include "model/mesh_share.h"
#include "model/state.h"

namespace {

using ruvo::State;

void configure(State& st, const ruvo::fuzz::Scratch& scratch) {
    ruvo::FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.ucd_inp = "run.inp";
    fp.start_step = 1;
    fp.end_step = 2;
}

template <typename T>
bool same(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// The shares of `numpe` processes against the whole read `whole` of the
// same file (its geometry as read, before any translation of node ids, and
// the node values of its steps).
void check_shares(const State& whole, const std::vector<std::vector<float>>& node_steps, int numpe,
                  const ruvo::fuzz::Scratch& scratch) {
    using namespace ruvo;
    std::vector<float> coords;
    std::vector<int32_t> materials, connections;
    std::vector<int8_t> types;
    std::vector<std::vector<float>> node_values(node_steps.size());
    for (int mype = 0; mype < numpe; ++mype) {
        scratch.reset_logs();
        State st;
        configure(st, scratch);
        st.numpe = numpe;
        st.mype = mype;
        RUVO_FUZZ_CHECK(read_ucd_inp_file(st) == 0);
        MeshShare share;
        const int rc = kUcdAsciiReader.read_geometry_share(st, share);
        fuzz::check_status(rc, scratch);
        RUVO_FUZZ_CHECK(rc == 0);
        RUVO_FUZZ_CHECK(st.m_nnodes == whole.m_nnodes && st.m_nelements == whole.m_nelements);
        RUVO_FUZZ_CHECK(st.m_nkinds == whole.m_nkinds && st.m_nnodekinds == whole.m_nnodekinds);
        RUVO_FUZZ_CHECK(st.m_elemtype_count == whole.m_elemtype_count && st.m_element_type == whole.m_element_type);
        RUVO_FUZZ_CHECK(st.Fparam.mult_element_type == whole.Fparam.mult_element_type);
        RUVO_FUZZ_CHECK(share.mesh_connections == whole.m_connectsize);
        RUVO_FUZZ_CHECK(share.node_ids_are_positions == (whole.Fparam.nodesearch == 0));
        coords.insert(coords.end(), share.coords.begin(), share.coords.end());
        materials.insert(materials.end(), share.materials.begin(), share.materials.end());
        types.insert(types.end(), share.types.begin(), share.types.end());
        connections.insert(connections.end(), share.connections.begin(), share.connections.end());
        st.m_space.active = true;
        st.m_space.nnodes = st.m_space.file_nodes = st.m_nnodes;
        st.m_space.nelements = st.m_space.file_elements = st.m_nelements;
        st.m_space.file_connections = share.mesh_connections;
        for (std::size_t s = 0; s < node_steps.size(); ++s) {
            StepShare step;
            const int step_rc = kUcdAsciiReader.read_step_share(st, static_cast<int32_t>(s) + 1, step);
            RUVO_FUZZ_CHECK(step_rc == 0);
            node_values[s].insert(node_values[s].end(), step.node_values.begin(), step.node_values.end());
        }
    }
    RUVO_FUZZ_CHECK(same(coords, whole.m_coords) && same(materials, whole.m_materials));
    RUVO_FUZZ_CHECK(same(types, whole.m_elemtypes) && same(connections, whole.m_connections));
    for (std::size_t s = 0; s < node_steps.size(); ++s) RUVO_FUZZ_CHECK(same(node_values[s], node_steps[s]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("run.inp", data, size);

    State st;
    FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.ucd_inp = "run.inp";
    fp.start_step = 1;
    fp.end_step = 2;
    if (read_ucd_inp_file(st) != 0) {
        fuzz::check_status(255, scratch);
        return 0;
    }
    fuzz::run_ucd_text_reader(st, kUcdAsciiReader, scratch, size, false);

    // The whole read again, kept as read, with the node columns of the steps
    // that convert.
    scratch.reset_logs();
    State whole;
    configure(whole, scratch);
    if (read_ucd_inp_file(whole) != 0 || kUcdAsciiReader.read_geometry(whole, 0) != 0) return 0;
    const auto nk = static_cast<std::size_t>(whole.m_nkinds);
    const auto node_kinds = static_cast<std::size_t>(whole.m_nnodekinds);
    State steps;
    configure(steps, scratch);
    if (read_ucd_inp_file(steps) != 0 || kUcdAsciiReader.read_geometry(steps, 0) != 0) return 0;
    const auto table = nk * 2;
    steps.m_value_min.assign(table, 0.0f);
    steps.m_value_max.assign(table, 0.0f);
    steps.mt_nullflag.assign(table, 0);
    steps.mt_nulldata.assign(table, 0.0f);
    steps.m_values.assign(static_cast<std::size_t>(steps.m_nnodes) * nk, 0.0f);
    std::vector<std::vector<float>> node_steps;
    for (int32_t step = 1; step <= 2; ++step) {
        if (kUcdAsciiReader.read_step(steps, step, 0) != 0) break;
        std::vector<float> columns;
        for (std::size_t i = 0; i < static_cast<std::size_t>(steps.m_nnodes); ++i)
            columns.insert(columns.end(), steps.m_values.begin() + static_cast<std::ptrdiff_t>(i * nk),
                           steps.m_values.begin() + static_cast<std::ptrdiff_t>(i * nk + node_kinds));
        node_steps.push_back(std::move(columns));
    }
    for (const int numpe : {2, 3}) check_shares(whole, node_steps, numpe, scratch);
    return 0;
}
