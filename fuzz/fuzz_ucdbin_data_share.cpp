// Fuzz target of the UCD binary step reader in shares, against the whole
// read of the same step file. The geometry is the fixed file of
// fuzz_ucdbin_data (8 nodes, 6 tetrahedra, node ids and element ids that
// are their positions, a node scalar, a node 3-vector, an element scalar);
// the input is the file of the second step. For process counts 1 to 4 and
// one more taken from the input, every process reads its share of the step
// after its share of the geometry, and:
// - a share read fails exactly when the whole read does;
// - the shares' node values, in rank order, are the whole read's node
//   columns;
// - the shares' element values, in rank order, are the same for every
//   process count, and averaged onto the nodes they give the whole read's
//   element columns;
// - names, units and null settings are the whole read's.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/node_values.h"
#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "core/endian.h"
#include "core/log.h"
#include "model/mesh_share.h"
#include "model/state.h"
#include "fuzz_ucdbin_fixture.h"
#include "fuzz_util.h"
#include "decompose/nodesearch.h"

namespace {

using ruvo::MeshShare;
using ruvo::ShareRange;
using ruvo::State;
using ruvo::StepShare;


void configure(State& st, const ruvo::fuzz::Scratch& scratch) {
    ruvo::FilterParam& fp = st.Fparam;
    st.m_big_endian = ruvo::check_endian();
    fp.in_dir = scratch.dir();
    fp.in_prefix = "geom_";
    fp.in_suffix = ".inp";
    fp.start_step = 1;
    fp.end_step = 2;
}

// The whole read's state before the first step, as in fuzz_ucdbin_data.
void prepare_whole(State& st, const ruvo::fuzz::Scratch& scratch) {
    configure(st, scratch);
    RUVO_FUZZ_CHECK(ruvo::read_ucdbin_geom(st) == 0);
    RUVO_FUZZ_CHECK(st.Fparam.nodesearch == 0 && ruvo::check_connections(st) == 0);
    st.m_nsteps = st.Fparam.end_step - st.Fparam.start_step + 1;
    const std::size_t table = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nsteps);
    st.m_value_max.assign(table, 0.0f);
    st.m_value_min.assign(table, 0.0f);
    st.mt_nulldata.assign(table, 0.0f);
    st.mt_nullflag.assign(table, 0);
    st.m_values.assign(static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds), 0.0f);
    st.m_nelem_in_node.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    st.m_elem_in_node_addr.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    RUVO_FUZZ_CHECK(ruvo::set_element_in_node(st) == 0);
    st.Fparam.in_prefix = "step_";
}

// A process's state after its share of the geometry, with the whole mesh's
// counts kept as the conversion keeps them for the steps.
void prepare_share(State& st, const ruvo::fuzz::Scratch& scratch, int numpe, int mype) {
    configure(st, scratch);
    st.numpe = numpe;
    st.mype = mype;
    MeshShare share;
    RUVO_FUZZ_CHECK(ruvo::read_ucdbin_geom_share(st, share) == 0);
    RUVO_FUZZ_CHECK(share.node_ids_are_positions && share.elem_ids_are_positions && share.connections_in_range);
    st.m_space.active = true;
    st.m_space.nnodes = st.m_space.file_nodes = st.m_nnodes;
    st.m_space.nelements = st.m_space.file_elements = st.m_nelements;
    st.m_space.file_connections = share.mesh_connections;
    st.Fparam.in_prefix = "step_";
}

template <typename T>
bool same_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

int read_step(State& st, int step, StepShare* share) {
    try {
        return ruvo::read_ucdbin_data(st, step, share);
    } catch (const ruvo::FatalError&) {
        return 255;
    }
}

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

    // The processes' states after their geometry shares, made once: a share
    // read of a step changes only the names, units and null settings, which
    // every successful read sets again. The whole read changes the mesh when
    // the step file has one, so it starts from the geometry every time.
    static std::map<std::pair<int, int>, std::unique_ptr<State>> processes;
    static State averaged;
    static const int32_t default_blocksize = [&] {
        scratch.reset_logs();
        prepare_whole(averaged, scratch);
        return averaged.Fparam.blocksize;
    }();

    State whole;
    scratch.reset_logs();
    prepare_whole(whole, scratch);
    const int step = 2;
    scratch.reset_logs();
    scratch.write("step_00002.inp", data, size);
    // Short runs for odd sizes, so that reads spanning several runs are covered.
    const int32_t blocksize = size % 2 == 1 ? 1 + static_cast<int32_t>(size / 2 % 4) : default_blocksize;
    whole.Fparam.blocksize = blocksize;
    const int whole_rc = read_step(whole, step, nullptr);
    fuzz::check_status(whole_rc, scratch);

    const auto nk = static_cast<std::size_t>(whole.m_nkinds);
    const auto nnk = static_cast<std::size_t>(whole.m_nnodekinds);
    const auto nek = static_cast<std::size_t>(whole.m_nelemkinds);
    // Process counts 1 to 4, and one from the input, up to above the node and
    // element counts.
    const int extra = 5 + (size > 0 ? data[size - 1] % 6 : 0);
    // The element values of the first process count, in rank order.
    std::vector<float> first_elem_values;
    bool first_count = true;
    for (const int numpe : {1, 2, 3, 4, extra}) {
        std::vector<float> elem_values;
        for (int mype = 0; mype < numpe; ++mype) {
            std::unique_ptr<State>& made = processes[{numpe, mype}];
            if (!made) {
                made = std::make_unique<State>();
                scratch.reset_logs();
                prepare_share(*made, scratch, numpe, mype);
            }
            State& st = *made;
            scratch.reset_logs();
            const int32_t nnodes = st.m_nnodes, nelements = st.m_nelements;
            const std::size_t nvalues = st.m_values.size();
            st.Fparam.blocksize = blocksize;
            StepShare share;
            const int rc = read_step(st, step, &share);
            fuzz::check_status(rc, scratch);
            if (rc != whole_rc)
                std::fprintf(stderr, "share %d of %d read with %d, the whole step with %d\n", mype, numpe, rc,
                             whole_rc);
            RUVO_FUZZ_CHECK(rc == whole_rc);
            // The mesh a share holds stays as its geometry read left it.
            RUVO_FUZZ_CHECK(st.m_nnodes == nnodes && st.m_nelements == nelements && st.m_values.size() == nvalues);
            if (rc != 0) continue;

            const ShareRange nodes = share_range(whole.m_nnodes, mype, numpe);
            const ShareRange elems = share_range(whole.m_nelements, mype, numpe);
            RUVO_FUZZ_CHECK(share.node_values.size() == static_cast<std::size_t>(nodes.count()) * nnk);
            RUVO_FUZZ_CHECK(share.elem_values.size() == static_cast<std::size_t>(elems.count()) * nek);
            for (int64_t i = 0; i < nodes.count(); ++i) {
                const float* mine = share.node_values.data() + static_cast<std::size_t>(i) * nnk;
                const float* theirs = whole.m_values.data() + static_cast<std::size_t>(nodes.first + i) * nk;
                RUVO_FUZZ_CHECK(nnk == 0 || std::memcmp(mine, theirs, nnk * sizeof(float)) == 0);
            }
            elem_values.insert(elem_values.end(), share.elem_values.begin(), share.elem_values.end());
            RUVO_FUZZ_CHECK(st.m_name == whole.m_name && st.m_unit == whole.m_unit);
            RUVO_FUZZ_CHECK(st.m_nullflag == whole.m_nullflag && same_bytes(st.m_nulldata, whole.m_nulldata));
        }
        if (whole_rc != 0) continue;
        RUVO_FUZZ_CHECK(elem_values.size() == static_cast<std::size_t>(whole.m_nelements) * nek);
        if (!first_count) {
            RUVO_FUZZ_CHECK(same_bytes(elem_values, first_elem_values));
            continue;
        }
        first_elem_values = elem_values;
        first_count = false;
        // The element table the shares make up, averaged as the whole read
        // averages its own, gives the whole read's node values.
        averaged.m_values = whole.m_values;
        averaged.m_nullflag = whole.m_nullflag;
        averaged.m_nulldata = whole.m_nulldata;
        average_element_values(averaged, elem_values);
        RUVO_FUZZ_CHECK(same_bytes(averaged.m_values, whole.m_values));
    }
    return 0;
}
