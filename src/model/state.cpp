/*
 * Empties the mesh and sub-volume part of the shared state, looks up and stores FLD step
 * descriptors, and picks the process group. Reset and release share one list of arrays, so an
 * array added to the state has to be added there to be dropped by both. The descriptor table is
 * sparse: edit inserts entries, and file reads them or falls back to defaults.
 */
#include "model/state.h"

#include <exception>

namespace ruvo {

namespace {

template <typename T>
void release(std::vector<T>& v) {
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<T>().swap(v);
}

void release_arrays(State& st) {
    release(st.m_coords);
    release(st.m_ids);
    release(st.m_elemtypes);
    release(st.m_elementids);
    release(st.m_materials);
    release(st.m_connections);
    release(st.m_name);
    release(st.m_unit);
    release(st.m_veclen);
    release(st.m_nullflag);
    release(st.m_nulldata);
    release(st.m_values);
    release(st.m_value_min);
    release(st.m_value_max);
    release(st.m_step_base);
    release(st.mt_nullflag);
    release(st.mt_nulldata);
    release(st.m_elem_in_node);
    release(st.m_elem_in_node_addr);
    release(st.m_nelem_in_node);
    release(st.m_cell_origin);
    release(st.m_octree);
    release(st.m_node_subvolume);
    release(st.m_elem_subvolume);
    release(st.m_elem_conn_start);
    release(st.m_subvolume_elemlist);
    release(st.m_elems_per_subvolume);
    release(st.m_nodes_per_subvolume);
    release(st.m_conns_per_subvolume);
    release(st.m_nodes_accumulate);
    release(st.m_conns_accumulate);
    release(st.m_subvolume_nodes);
    release(st.m_subvolume_trans);
    release(st.m_subvolume_elems);
    release(st.m_nodes_trans);
    release(st.m_nodeflag);
    release(st.m_subvolume_coords);
    release(st.m_subvolume_connect);
    release(st.m_subvolume_values);
    release(st.m_vol_num_start);
    release(st.m_vol_num_end);
}

}  // namespace

// Besides the members named at the declaration, m_nvolumes, m_nsteps and the box m_min, m_max also
// keep their values.
void init_mesh_state(State& st) {
    st.m_space = {};
    st.m_octree_size = 0;
    st.m_step_no = 0;
    st.m_step_time = 0.0f;
    st.m_nnodes = 0;
    st.m_nelements = 0;
    st.m_nnodecomponents = 0;
    st.m_nelemcomponents = 0;
    st.m_ncomponents = 0;
    st.m_nnodekinds = 0;
    st.m_nelemkinds = 0;
    st.m_nkinds = 0;
    st.m_elemcoms = 0;
    st.m_desctype = 0;
    st.m_datatype = 0;
    st.m_headfoot = 0;
    st.m_filesize = 0;
    release_arrays(st);
    std::vector<File>().swap(st.m_value_fp);
    st.m_ucd_classic_mesh = State::UcdClassicMesh{};
}

// Leaves the counts as they were, so m_nnodes and the others no longer describe the emptied arrays
// until init_mesh_state or a reader sets them.
void free_mesh_state(State& st) {
    release_arrays(st);
    std::vector<File>().swap(st.m_value_fp);
    st.m_ucd_classic_mesh = State::UcdClassicMesh{};
}

const FldFile& FldStepTable::file(bool coord, int32_t j, int32_t c) const {
    static const FldFile kDefault;
    // With do_step 2, step 7 reads the entry of step 2; at -1 no step is redirected.
    if (do_step >= 0 && j > do_step) j = do_step;
    // find, unlike operator[], adds no entry for a descriptor that was never set.
    const auto it = files_.find({coord, j, c});
    return it == files_.end() ? kDefault : it->second;
}

// Stores under j as given, without the do_step redirection. The pointer stays valid while further
// entries are added, until allocate clears the table.
FldFile* FldStepTable::edit(bool coord, int32_t j, int32_t c) {
    try {
        return &files_[{coord, j, c}];
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace ruvo

namespace ruvo {

ProcessGroup& process_group(State& st) {
    // One object shared by every state that has no group of its own.
    static ProcessGroup alone;
    return st.processes != nullptr ? *st.processes : alone;
}

}  // namespace ruvo
