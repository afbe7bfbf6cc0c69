/*
 * Splits a mixed-element mesh into single-type UCD binary files by treating each of the 16 type
 * codes as one sub-volume of the decomposition code. split_multi_element reads and checks the
 * mesh, lists the nodes of every type once, then goes through this process's steps, reading the
 * values and writing one file per type present. The stages pass their results through State, so
 * their order is fixed. The remaining functions serve the caller afterwards: naming a group,
 * deleting a converted step's file and cleaning up after a failed split.
 */
#include "app/element_split.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/phases.h"
#include "app/step_share.h"
#include "decompose/collect.h"
#include "decompose/nodesearch.h"
#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "input/ucd_binary/ucdbin_writer.h"
#include "model/param.h"
#include "model/report.h"
#include "model/state.h"
#include "output/svi_writer.h"

namespace ruvo {

namespace {

// Type codes are the groups of the split.
constexpr int32_t kTypes = 16;

// Level 0 makes this an error record, which the program counts to decide its exit status.
// Returning 255 lets a caller report and fail in one statement.
int failed(State& st, const char* line) {
    log_message(st, 0, "%s", line);
    return 255;
}

// The whole mixed mesh, its ids made positions and its connectivity checked.
int read_source_mesh(State& st) {
    log_message(st, 1, "|||| read multi ucd binary data start.\n");
    // The census of the groups comes with the mesh from any form.
    const int rc = st.m_ucd_classic  ? read_ucd_classic_mesh(st)
                   : st.m_ucd_binary ? read_ucdbin_geom(st)
                                     : read_ucd_ascii_mesh(st);
    if (rc != 0) return failed(st, "read_ucd_ascii_geom error.\n");
    log_message(st, 1, "|||| read multi ucd binary data end.\n");
    // Ids have to become positions before check_connections looks at them. The flag is then
    // cleared in Fparam, which outlives the split, so the group conversions that follow see it as
    // 0.
    if (st.Fparam.nodesearch) {
        if (connect_sort(st) != 0) return failed(st, "connect_sort error.\n");
        st.Fparam.nodesearch = 0;
    }
    if (check_connections(st) != 0) return failed(st, "check_connections error.\n");
    return 0;
}

// The node list of every type, built once for the whole run with the
// collection machinery: "sub-volume" t of the count arrays is type t.
int collect_types(State& st) {
    int64_t total = 0;
    // The sum is 64-bit, so sixteen 32-bit counts cannot overflow it.
    for (int32_t c : st.m_elemtype_count) total += c;
    log_message(st, 1, "|||  rank_elems = %lld\n", static_cast<long long>(total));
    const auto types = static_cast<std::size_t>(kTypes);
    if (!obtain(st, st.m_elems_per_subvolume, types, "m_elems_per_subvolume") ||
        !obtain(st, st.m_conns_per_subvolume, types, "m_conns_per_subvolume") ||
        !obtain(st, st.m_nodes_per_subvolume, types, "m_nodes_per_subvolume"))
        return 255;
    // The integer division comes first: 1000 nodes give 62 * 2 = 124 entries, and fewer than 16
    // nodes give 0.
    st.prov_len = (st.m_nnodes / 16) * 2;
    log_message(st, 1, "|||  prov_len = %lld\n", static_cast<long long>(st.prov_len));
    const auto prov = static_cast<std::size_t>(st.prov_len);
    if (!obtain(st, st.m_subvolume_nodes, prov, "m_subvolume_nodes") ||
        !obtain(st, st.m_subvolume_trans, prov, "m_subvolume_trans"))
        return 255;
    // An element has one type, so the element lists of the types together need exactly total
    // entries. Node lists have no such bound, since a node shared by elements of two types is
    // listed under both.
    st.prov_len_e = total;
    log_message(st, 1, "|||  Fparam.mult_element_type   = %d\n", st.Fparam.mult_element_type);
    log_message(st, 1, "|||  prov_len_e = %lld\n", static_cast<long long>(st.prov_len_e));
    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    if (!obtain(st, st.m_subvolume_elems, static_cast<std::size_t>(total), "m_subvolume_elems") ||
        !obtain(st, st.m_nodes_trans, nnodes, "m_nodes_trans") || !obtain(st, st.m_nodeflag, nnodes, "m_nodeflag"))
        return 255;

    log_message(st, 1, "|||  count_in_elements start.\n");
    // The start of each type's node list is the sum of the node counts before it: counts of 8, 0
    // and 20 give starts 0, 8 and 8. split_step rebuilds the same offsets, so both loops must
    // visit the types in the same order.
    int64_t node_offset = 0;
    for (int32_t t = 0; t < kTypes; ++t) {
        int32_t elems = 0, nodes = 0, conns = 0;
        if (count_in_elements(st, t, elems, nodes, conns, st.prov_len, node_offset) != 0)
            return failed(st, "count_in_subvolume error.\n");
        log_message(st, 1, "|||   elem_loop : %7d , subvolume_elems : %7d\n", t, elems);
        const auto ti = static_cast<std::size_t>(t);
        st.m_elems_per_subvolume[ti] = elems;
        st.m_nodes_per_subvolume[ti] = nodes;
        st.m_conns_per_subvolume[ti] = conns;
        node_offset += nodes;
    }
    log_message(st, 1, "|||  count_in_elements ended.\n");
    return 0;
}

// The per-step tables and values the step reader fills, and the elements of
// every node for element components.
int prepare_values(State& st) {
    const FilterParam& fp = st.Fparam;
    // Both ends are included: steps 3 to 5 give 3.
    st.m_nsteps = fp.end_step - fp.start_step + 1;
    // Both factors are widened before multiplying, so the product is not formed in 32 bits.
    const std::size_t table = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nsteps);
    if (!obtain(st, st.m_value_max, table, "m_value_min") || !obtain(st, st.m_value_min, table, "m_value_min") ||
        !obtain(st, st.mt_nulldata, table, "mt_nulldata") || !obtain(st, st.mt_nullflag, table, "mt_nullflag") ||
        !obtain(st, st.m_values, static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nnodes),
                "values"))
        return 255;
    if (st.m_nelemcomponents > 0) {
        const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
        if (!obtain(st, st.m_nelem_in_node, nnodes, "m_nelem_in_node") ||
            !obtain(st, st.m_elem_in_node_addr, nnodes, "m_elem_in_node_addr"))
            return 255;
        log_message(st, 1, "|||  set_element_in_node start.\n");
        if (set_element_in_node(st) != 0) return failed(st, "set_element_in_node error.\n");
        log_message(st, 1, "|||  set_element_in_node ended.\n");
    }
    return 0;
}

// One step: its values, then the file of every type present.
int split_step(State& st, int32_t step) {
    log_message(st, 1, "<><> time_step %d start.\n", step);
    // Without a control file the step files count as binary, but m_ucd_classic is tested first and
    // overrides this.
    const bool binary = st.Fparam.ucd_inp.empty() || st.m_ucd_binary;
    const int rc = st.m_ucd_classic ? read_ucd_classic_step(st, step)
                   : binary         ? read_ucdbin_data(st, step)
                                    : read_ucd_ascii_step(st, step);
    if (rc != 0)
        return failed(st, "read_ucdbin_data error.\n");
    int64_t node_offset = 0;
    for (int32_t t = 0; t < kTypes; ++t) {
        const auto ti = static_cast<std::size_t>(t);
        const int32_t nodes = st.m_nodes_per_subvolume[ti];
        const int32_t elems = st.m_elems_per_subvolume[ti];
        // This runs for absent types too, with a node count of 0; only the writing below depends
        // on the census.
        if (set_node_in_subvolume(st, nodes, node_offset) != 0) return failed(st, "set_node_in_subvolume error.\n");
        if (st.m_elemtype_count[ti] > 0 && write_ucdbin(st, step, t, elems, nodes, node_offset) != 0)
            return failed(st, "write_ucdbin error.\n");
        node_offset += nodes;
        // The translation array is shared by the types, so it is zeroed before the next one;
        // otherwise nodes of this type would keep their entries there.
        std::fill(st.m_nodes_trans.begin(), st.m_nodes_trans.end(), 0);
    }
    log_message(st, 1, "<><> time_step %d ended.\n", step);
    return 0;
}

int run_split(State& st) {
    if (read_source_mesh(st) != 0) return 255;
    // The component is checked after the mesh is read but before any file is written, so a refusal
    // leaves nothing to remove.
    if (check_component(st) != 0) return kSplitRefused;
    if (collect_types(st) != 0 || prepare_values(st) != 0) return 255;
    // Each process writes the split files of its own steps.
    const FilterParam& fp = st.Fparam;
    // The first failing step ends the loop. Files of earlier steps stay on disk until
    // abandon_split deals with them.
    for (int32_t step : rank_steps(fp.start_step, fp.end_step, st.numpe, st.mype, fp.mpi_step_div))
        if (split_step(st, step) != 0) return 255;
    return 0;
}

}  // namespace

// The file list starts empty, so a later abandon_split cannot delete files listed by an earlier
// split. The mesh state is released whatever the result, because the groups are read back into the
// same State.
int split_multi_element(State& st) {
    st.m_split_files.clear();
    const int rc = run_split(st);
    // The groups are found by the census, which survives the reset.
    free_mesh_state(st);
    init_mesh_state(st);
    return rc;
}

void abandon_split(State& st, const std::string& base_prefix, bool withdraw) {
    if (st.Fparam.temp_delete != 0)
        for (const std::string& path : st.m_split_files) std::remove(path.c_str());
    // Swapping with an empty vector also gives back the storage, which clear() would keep.
    std::vector<std::string>().swap(st.m_split_files);
    if (!withdraw || st.mype != 0) return;
    // base_prefix may be out_prefix itself.
    const std::string prefix = st.Fparam.out_prefix, base = base_prefix;
    // withdraw_index finds its file through out_prefix, so the prefix is set for each group in
    // turn, such as "03-run" for type 3 and base "run", and restored after the loop.
    for (int32_t t = 0; t < kTypes; ++t) {
        if (st.m_elemtype_count[static_cast<std::size_t>(t)] == 0) continue;
        st.Fparam.out_prefix = string_printf("%02d-%s", t, base.c_str());
        withdraw_index(st);
    }
    st.Fparam.out_prefix = prefix;
}

// base_prefix has to be the prefix the run started with; passing an already numbered one would
// stack the numbers, as in "03-02-run".
void name_split_group(State& st, int32_t group, const std::string& base_prefix) {
    const std::string prefix = string_printf("%02d-%s", group, base_prefix.c_str());
    st.Fparam.in_prefix = prefix;
    st.Fparam.out_prefix = prefix;
}

// The changes to in_dir, m_stepstr and m_filename remain after the call; filter_convert sets
// in_dir again before each group. The result of the removal is ignored, so a missing file passes
// silently.
void remove_split_file(State& st, int32_t group, const std::string& base_prefix, int32_t step) {
    FilterParam& fp = st.Fparam;
    fp.in_dir = fp.tmp_dir;
    st.m_stepstr = format_step(fp.format, step);
    st.m_filename = string_printf("%s/%02d-%s%s%s", fp.tmp_dir.c_str(), group, base_prefix.c_str(),
                                  st.m_stepstr.c_str(), fp.in_suffix.c_str());
    std::remove(st.m_filename.c_str());
}

}  // namespace ruvo
