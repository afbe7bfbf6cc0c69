// Fuzz target of the UCD binary geometry reader in shares, against the whole
// read of the same file (the input, as the file of the first step). For
// process counts 1 to 4 and one more taken from the input, every process's
// share is read and compared with the whole read:
// - a file the whole read takes never makes a share read fail;
// - each share's flags say exactly what its ranges hold (node ids, element
//   ids, node numbers);
// - the shares' ranges tile the mesh and hold the whole read's coordinates,
//   materials, element ids, types and connectivity, of one element type or
//   of several;
// - a usable share has the whole read's mesh-wide counts and components;
// - when every share of a process count is read and usable, the whole read
//   took the file, with node ids that are positions and node numbers in
//   range.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "input/ucd_binary/ucdbin_geom.h"
#include "core/endian.h"
#include "core/log.h"
#include "model/mesh_share.h"
#include "model/state.h"
#include "fuzz_util.h"

namespace {

using ruvo::MeshShare;
using ruvo::ShareRange;
using ruvo::State;

void configure(State& st, const ruvo::fuzz::Scratch& scratch, std::size_t size) {
    st.m_big_endian = ruvo::check_endian();
    ruvo::FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.in_prefix = "geom_";
    fp.in_suffix = ".inp";
    fp.start_step = fp.end_step = 1;
    // Short runs for odd sizes, so that reads spanning several runs are covered.
    if (size % 2 == 1) fp.blocksize = 1 + static_cast<int32_t>(size / 2 % 4);
}

template <typename T>
bool same_bytes(const T* a, const T* b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(T)) == 0;
}

// Entries [first, first + count) of `whole` hold the same bytes as `part`.
template <typename T>
bool same_range(const std::vector<T>& whole, int64_t first, int64_t count, const std::vector<T>& part) {
    const auto f = static_cast<std::size_t>(first), n = static_cast<std::size_t>(count);
    return part.size() == n && f + n <= whole.size() && same_bytes(whole.data() + f, part.data(), n);
}

bool positions(const std::vector<int32_t>& ids, ShareRange r) {
    for (int64_t i = r.first; i < r.end; ++i)
        if (ids[static_cast<std::size_t>(i)] != i + 1) return false;
    return true;
}

// What a usable share gives of the mesh as a whole: the whole read's.
void check_mesh_wide(const State& whole, const State& st) {
    RUVO_FUZZ_CHECK(st.m_headfoot == whole.m_headfoot && st.m_filesize == whole.m_filesize);
    RUVO_FUZZ_CHECK(st.m_title == whole.m_title && st.m_step_no == whole.m_step_no);
    RUVO_FUZZ_CHECK(same_bytes(&st.m_step_time, &whole.m_step_time, 1));
    RUVO_FUZZ_CHECK(st.m_nnodes == whole.m_nnodes && st.m_desctype == whole.m_desctype);
    RUVO_FUZZ_CHECK(st.m_nelements == whole.m_nelements && st.m_connectsize == whole.m_connectsize);
    RUVO_FUZZ_CHECK(st.m_element_type == whole.m_element_type && st.m_elemcoms == whole.m_elemcoms);
    RUVO_FUZZ_CHECK(st.Fparam.mult_element_type == whole.Fparam.mult_element_type &&
                    st.m_elemtype_count == whole.m_elemtype_count);
    RUVO_FUZZ_CHECK(st.m_nnodecomponents == whole.m_nnodecomponents &&
                    st.m_nelemcomponents == whole.m_nelemcomponents && st.m_ncomponents == whole.m_ncomponents);
    RUVO_FUZZ_CHECK(st.m_nnodekinds == whole.m_nnodekinds && st.m_nelemkinds == whole.m_nelemkinds &&
                    st.m_nkinds == whole.m_nkinds && st.m_datatype == whole.m_datatype);
    RUVO_FUZZ_CHECK(st.m_name == whole.m_name && st.m_unit == whole.m_unit && st.m_veclen == whole.m_veclen);
    RUVO_FUZZ_CHECK(st.m_nullflag == whole.m_nullflag);
    RUVO_FUZZ_CHECK(st.m_nulldata.size() == whole.m_nulldata.size() &&
                    same_bytes(st.m_nulldata.data(), whole.m_nulldata.data(), st.m_nulldata.size()));
}

// One share of a file the whole read took.
void check_share_of_read_mesh(const State& whole, const State& st, const MeshShare& share, int numpe, int mype) {
    const ShareRange nodes = ruvo::share_range(whole.m_nnodes, mype, numpe);
    const ShareRange elems = ruvo::share_range(whole.m_nelements, mype, numpe);
    RUVO_FUZZ_CHECK(share.nodes.first == nodes.first && share.nodes.end == nodes.end);
    RUVO_FUZZ_CHECK(share.elems.first == elems.first && share.elems.end == elems.end);
    RUVO_FUZZ_CHECK(same_range(whole.m_coords, 3 * nodes.first, 3 * nodes.count(), share.coords));
    RUVO_FUZZ_CHECK(same_range(whole.m_materials, elems.first, elems.count(), share.materials));
    RUVO_FUZZ_CHECK(same_range(whole.m_elementids, elems.first, elems.count(), share.elem_ids));
    RUVO_FUZZ_CHECK(share.node_ids_are_positions == positions(whole.m_ids, nodes));
    // The ids of the range are kept when one is not its position.
    if (share.node_ids_are_positions)
        RUVO_FUZZ_CHECK(share.node_ids.empty());
    else
        RUVO_FUZZ_CHECK(same_range(whole.m_ids, nodes.first, nodes.count(), share.node_ids));
    RUVO_FUZZ_CHECK(share.elem_ids_are_positions == positions(whole.m_elementids, elems));

    // The types and the connectivity of the range as the whole read has
    // them, and the share usable exactly when its node numbers are in range.
    RUVO_FUZZ_CHECK(same_range(whole.m_elemtypes, elems.first, elems.count(), share.types));
    int64_t from = 0, count = 0;
    for (int64_t e = 0; e < elems.end; ++e) {
        const int32_t n = ruvo::kUcdElemNodes[static_cast<std::size_t>(whole.m_elemtypes[static_cast<std::size_t>(e)])];
        (e < elems.first ? from : count) += n;
    }
    RUVO_FUZZ_CHECK(share.mesh_connections == whole.m_connectsize);
    RUVO_FUZZ_CHECK(same_range(whole.m_connections, from, count, share.connections));
    bool in_range = true;
    for (const int32_t m : share.connections)
        if (m < 1 || m > whole.m_nnodes) in_range = false;
    RUVO_FUZZ_CHECK(share.connections_in_range == in_range);
    check_mesh_wide(whole, st);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("geom_00001.inp", data, size);

    State whole;
    configure(whole, scratch, size);
    int whole_rc;
    try {
        whole_rc = read_ucdbin_geom(whole);
    } catch (const FatalError&) {
        whole_rc = 255;
    }
    fuzz::check_status(whole_rc, scratch);
    // The whole read as the conversion would use the shares: node ids that
    // are positions, node numbers in range.
    const bool whole_usable = whole_rc == 0 && whole.Fparam.nodesearch == 0 && fuzz::connections_in_range(whole);

    // Process counts 1 to 4, and one from the input that often exceeds the
    // node and element counts.
    const int extra = 5 + (size > 0 ? data[size - 1] % 12 : 0);
    for (const int numpe : {1, 2, 3, 4, extra}) {
        bool all_usable = true;
        for (int mype = 0; mype < numpe; ++mype) {
            scratch.reset_logs();
            State st;
            configure(st, scratch, size);
            st.numpe = numpe;
            st.mype = mype;
            MeshShare share;
            int rc;
            try {
                rc = read_ucdbin_geom_share(st, share);
            } catch (const FatalError&) {
                rc = 255;
            }
            fuzz::check_status(rc, scratch);
            const std::size_t share_bytes = fuzz::mesh_bytes(st) + fuzz::bytes_of(share.coords) +
                                            fuzz::bytes_of(share.materials) + fuzz::bytes_of(share.elem_ids) +
                                            fuzz::bytes_of(share.types) + fuzz::bytes_of(share.connections) +
                                            fuzz::bytes_of(share.node_ids);
            RUVO_FUZZ_CHECK(share_bytes <= fuzz::allowed_bytes(size));
            if (whole_rc == 0) {
                if (rc != 0)
                    std::fprintf(stderr, "share %d of %d not read, the whole read took the file\n", mype, numpe);
                RUVO_FUZZ_CHECK(rc == 0);
                check_share_of_read_mesh(whole, st, share, numpe, mype);
            }
            all_usable = all_usable && rc == 0 && share.node_ids_are_positions && share.connections_in_range;
        }
        if (whole_usable) RUVO_FUZZ_CHECK(all_usable);
        if (all_usable) RUVO_FUZZ_CHECK(whole_usable);
    }
    return 0;
}
