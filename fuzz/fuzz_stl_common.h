// The part of the STL fuzz targets that follows the reader: the mesh build of
// the driver, the invariants of every mesh and those of a mesh of independent
// triangles; then the reads in shares of 2 and 3 processes, which fail as the
// whole read fails and put together hold its triangles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "input/stl/stl.h"
#include "core/log.h"
#include "model/mesh_share.h"
#include "model/state.h"
#include "fuzz_util.h"
#include "decompose/nodesearch.h"

namespace ruvo::fuzz {

// Runs `read` (one of the two STL readers) on the input file in.stl of the
// scratch directory, then, as the driver does, setup_stl_geom and the
// connectivity check, and checks every invariant of the result.
template <typename ShareReader>
void check_stl_shares(const State& whole, int whole_rc, int numpe, std::size_t size, ShareReader read_share) {
    const Scratch& scratch = Scratch::get();
    std::vector<float> coords;
    std::vector<int32_t> connections, elem_ids;
    int64_t next = 0;
    for (int mype = 0; mype < numpe; ++mype) {
        scratch.reset_logs();
        State st;
        st.Fparam.in_dir = scratch.dir();
        st.Fparam.geom_file = "in.stl";
        if (size % 2 == 1) st.Fparam.blocksize = 1 + static_cast<int32_t>(size / 2 % 40);
        st.numpe = numpe;
        st.mype = mype;
        MeshShare share;
        int rc;
        try {
            rc = read_share(st, share);
            if (rc == 0) rc = setup_stl_share(st, share);
        } catch (const FatalError&) {
            rc = 255;
        }
        check_status(rc, scratch);
        RUVO_FUZZ_CHECK(rc == whole_rc);
        if (rc != 0) return;
        RUVO_FUZZ_CHECK(st.m_nelements == whole.m_nelements && st.m_nnodes == whole.m_nnodes);
        RUVO_FUZZ_CHECK(share.elems.first == next && share.elems.end >= share.elems.first);
        RUVO_FUZZ_CHECK(share.nodes.first == 3 * share.elems.first && share.nodes.end == 3 * share.elems.end);
        RUVO_FUZZ_CHECK(share.mesh_connections == whole.m_connectsize && share.first_type == 2);
        next = share.elems.end;
        coords.insert(coords.end(), share.coords.begin(), share.coords.end());
        connections.insert(connections.end(), share.connections.begin(), share.connections.end());
        elem_ids.insert(elem_ids.end(), share.elem_ids.begin(), share.elem_ids.end());
        for (const int8_t t : share.types) RUVO_FUZZ_CHECK(t == 2);
    }
    RUVO_FUZZ_CHECK(next == whole.m_nelements);
    // Bit for bit: a coordinate may be a NaN.
    RUVO_FUZZ_CHECK(coords.size() == whole.m_coords.size() &&
                    (coords.empty() || std::memcmp(coords.data(), whole.m_coords.data(), coords.size() * 4) == 0));
    RUVO_FUZZ_CHECK(connections == whole.m_connections && elem_ids == whole.m_elementids);
}

template <typename Reader, typename ShareReader>
void run_stl(const uint8_t* data, std::size_t size, Reader read, ShareReader read_share) {
    const Scratch& scratch = Scratch::get();
    scratch.reset_logs();
    scratch.write("in.stl", data, size);

    State st;
    st.Fparam.in_dir = scratch.dir();
    st.Fparam.geom_file = "in.stl";
    // Short runs for odd sizes, so that binary reads spanning several runs are covered.
    if (size % 2 == 1) st.Fparam.blocksize = 1 + static_cast<int32_t>(size / 2 % 40);
    int rc;
    try {
        rc = read(st);
        if (rc == 0) rc = setup_stl_geom(st);
    } catch (const FatalError&) {
        rc = 255;
    }
    check_status(rc, scratch);
    RUVO_FUZZ_CHECK(mesh_bytes(st) <= allowed_bytes(size));
    for (const int numpe : {2, 3}) check_stl_shares(st, rc, numpe, size, read_share);
    if (rc != 0) return;

    RUVO_FUZZ_CHECK_MESH(st);

    // Three nodes and one triangle per facet; ids from 1 (nodes) and 0 (elements).
    const int64_t facets = st.m_nelements;
    RUVO_FUZZ_CHECK(st.m_nnodes == 3 * facets && st.m_connectsize == 3 * facets);
    RUVO_FUZZ_CHECK(st.m_ids.size() == static_cast<std::size_t>(st.m_nnodes));
    RUVO_FUZZ_CHECK(st.m_elementids.size() == static_cast<std::size_t>(facets));
    RUVO_FUZZ_CHECK(st.m_materials.size() == static_cast<std::size_t>(facets));
    RUVO_FUZZ_CHECK(st.m_elemtypes.size() == static_cast<std::size_t>(facets));
    RUVO_FUZZ_CHECK(st.m_elemtype_count[2] == facets);
    RUVO_FUZZ_CHECK(st.m_elemcoms == 3 && st.m_element_type == 2);
    RUVO_FUZZ_CHECK(st.Fparam.nodesearch == 0 && st.Fparam.mult_element_type == 0);
    for (std::size_t n = 0; n < st.m_ids.size(); ++n) RUVO_FUZZ_CHECK(st.m_ids[n] == static_cast<int32_t>(n) + 1);
    for (std::size_t f = 0; f < st.m_elementids.size(); ++f) RUVO_FUZZ_CHECK(st.m_elementids[f] == static_cast<int32_t>(f));
    RUVO_FUZZ_CHECK(check_connections(st) == 0);
}

}  // namespace ruvo::fuzz
