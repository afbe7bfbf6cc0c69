#include "app/filter_convert.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "input/stl/stl.h"
#include "input/ucd_inp.h"
#include "input/ucd_binary/ucdbin_data.h"
#include "input/ucd_binary/ucdbin_geom.h"
#include "core/endian.h"
#include "core/file_io.h"
#include "model/report.h"
#include "model/param.h"
#include "model/state.h"
#include "output/geom_writer.h"
#include "output/kvsml_writer.h"
#include "output/svi_writer.h"
#include "output/value_writer.h"
#include "decompose/collect.h"
#include "decompose/distribution.h"
#include "decompose/nodesearch.h"
#include "decompose/octree.h"

namespace ruvo {

namespace {

constexpr float kFloatMax = 3.4028235e38f;
// Value given to every node of a surface, which carries no variables.
constexpr float kStlValue = 1.1754944e-38f;

// Running values of one conversion run.
struct Run {
    bool first_pass = true;
    int64_t rank_nodes = 0;
    int64_t rank_elems = 0;
};

// Logs a stage line to the error file and yields the failure status.
int stage_failed(State& st, const char* line) {
    log_message(st, 0, "%s", line);
    return 255;
}

bool split_mode(const State& st) { return st.Fparam.struct_grid == 0 && st.m_multi_element == 1; }

// Deals the sub-volumes to out_num consecutive ranges: each file gets
// nvolumes / out_num, the first nvolumes % out_num one more.
void deal_subvolumes(State& st) {
    const int32_t n = st.Fparam.out_num;
    const int32_t each = st.m_nvolumes / n;
    const int32_t extra = st.m_nvolumes % n;
    int32_t start = 0;
    for (int32_t f = 0; f < n; ++f) {
        const int32_t count = each + (f < extra ? 1 : 0);
        st.m_vol_num_start[static_cast<std::size_t>(f)] = start;
        st.m_vol_num_end[static_cast<std::size_t>(f)] = start + count - 1;
        start += count;
    }
}

// Reads the mesh through the reader of the input format (step 6 of the
// geometry phase). 0 on success; on failure the messages are logged.
int read_geometry(State& st) {
    FilterParam& fp = st.Fparam;
    if (fp.struct_grid) {
        // Structured inputs (FLD, PLOT3D, VTK) are converted by readers that
        // this build does not have yet.
        log_message(st, 0, "structured grid input is not supported.\n");
        return stage_failed(st, fp.input_format == 5 ? "vtk_read_dims error.\n" : "read_filter_fld error.\n");
    }
    if (fp.input_format == 2 || fp.input_format == 3) {
        if (fp.input_format == 2) {
            log_message(st, 1, "INPUT IS STL ASCII.\n");
            if (stl_ascii_read_geom(st) != 0) return stage_failed(st, "stl_ascii_read_geom error in filter_convert .\n");
        } else {
            log_message(st, 1, "INPUT IS STL BINARY.\n");
            if (stl_bin_read_geom(st) != 0) return stage_failed(st, "stl_bin_read_geom error in filter_convert .\n");
        }
        log_message(st, 1, "INPUT IS STL.\n");
        return setup_stl_geom(st) == 0 ? 0 : 255;
    }
    if (fp.input_format == 4 || fp.input_format == 5) {
        log_message(st, 0, "input_format %d is not supported.\n", fp.input_format);
        return 255;
    }
    log_message(st, 1, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", fp.ucd_inp.c_str(), st.m_multi_element);
    if (fp.ucd_inp.empty() || st.m_multi_element) {
        log_message(st, 1, "||   read ucd binary data start.\n");
        if (read_ucdbin_geom(st) != 0) return stage_failed(st, "read_ucdbin_geom error.\n");
        log_message(st, 1, "||   read ucd binary data end.\n");
        return 0;
    }
    log_message(st, 1, "||   read ucd ascii data start.\n");
    log_message(st, 0, "UCD ASCII input is not supported.\n");
    return stage_failed(st, "read_ucdbin_geom error.\n");
}

// Geometry phase up to the end of the collection. 0 to go on, 255 to stop.
int geometry_phase(State& st, Run& run) {
    FilterParam& fp = st.Fparam;

    if (read_geometry(st) != 0) return 255;

    // Octree depth from the wanted average element count.
    if (fp.n_layer_given == 0 && fp.elem_ave > 0) {
        for (int32_t d = 0; d <= 8; ++d) {
            if (st.m_nelements / (int64_t{1} << (3 * d)) <= fp.elem_ave) {
                fp.n_layer = d;
                break;
            }
        }
    }
    if (fp.n_layer < 0) {
        log_message(st, 0, "invalid n_layer : %d\n", fp.n_layer);
        return 255;
    }

    st.m_nvolumes = int32_t{1} << (3 * fp.n_layer);
    st.m_nsteps = fp.end_step - fp.start_step + 1;
    st.m_last_step = -1;
    log_message(st, 1, "#### m_nsteps         = %d, m_nvolumes  = %d\n", st.m_nsteps, st.m_nvolumes);
    log_message(st, 1, "#### m_ncomponents    = %d, m_nkinds    = %d\n", st.m_ncomponents, st.m_nkinds);
    log_message(st, 1, "#### m_nnodecomponents= %d, m_nnodekinds= %d\n", st.m_nnodecomponents, st.m_nnodekinds);
    log_message(st, 1, "#### m_nelemcomponents= %d, m_nelemkinds= %d\n", st.m_nelemcomponents, st.m_nelemkinds);

    if (run.first_pass && fp.struct_grid == 0 && fp.nodesearch == 1) {
        if (connect_sort(st) != 0) return stage_failed(st, "connect_osrt error.\n");
        fp.nodesearch = 0;
    }
    run.first_pass = false;
    if (fp.struct_grid == 0 && check_connections(st) != 0) return stage_failed(st, "check_connections error.\n");

    log_message(st, 1, "  total number of grids       : %10d\n", st.m_nnodes);
    log_message(st, 1, "  total number of elements    : %10d\n", st.m_nelements);
    log_message(st, 1, "  total number of sub-volumes : %10d\n", st.m_nvolumes);
    log_message(st, 1, "  total number of steps       : %10d\n", st.m_nsteps);
    log_message(st, 1, "  min.x                       : %f\n", static_cast<double>(st.m_min[0]));
    log_message(st, 1, "  min.y                       : %f\n", static_cast<double>(st.m_min[1]));
    log_message(st, 1, "  min.z                       : %f\n", static_cast<double>(st.m_min[2]));
    log_message(st, 1, "  max.x                       : %f\n", static_cast<double>(st.m_max[0]));
    log_message(st, 1, "  max.y                       : %f\n", static_cast<double>(st.m_max[1]));
    log_message(st, 1, "  max.z                       : %f\n", static_cast<double>(st.m_max[2]));

    const std::array<float, 3> box_min = st.m_min;
    const std::array<float, 3> box_max = st.m_max;
    if (create_tree_struct(st, fp.n_layer, box_min, box_max, st.m_octree_size, st.m_octree) != 0)
        return stage_failed(st, "create_tree_struct error.\n");

    if (fp.file_type == 1) {
        if (fp.out_num < 0) {
            log_message(st, 0, "invalid out_num : %d\n", fp.out_num);
            return 255;
        }
        if (fp.out_num == 0) fp.out_num = st.m_nvolumes;
        const auto n = static_cast<std::size_t>(fp.out_num);
        if (!obtain(st, st.m_vol_num_start, n, "m_vol_num") || !obtain(st, st.m_vol_num_end, n, "m_vol_num"))
            return 255;
        deal_subvolumes(st);
    }

    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    const auto nelements = static_cast<std::size_t>(st.m_nelements);
    const auto nvolumes = static_cast<std::size_t>(st.m_nvolumes);
    if (!obtain(st, st.m_node_subvolume, nnodes, "m_octree") ||
        !obtain(st, st.m_elem_subvolume, nelements, "m_octree") ||
        !obtain(st, st.m_elems_per_subvolume, nvolumes, "m_octree"))
        return 255;

    if (distribution_unstructure(st) != 0) return stage_failed(st, "distribution_unstructure error.\n");
    std::vector<uint32_t>().swap(st.m_node_subvolume);

    int64_t elem_total = 0;
    for (int32_t c : st.m_elems_per_subvolume) elem_total += c;

    // Collection of every sub-volume's nodes and elements.
    if (!obtain(st, st.m_conns_per_subvolume, nvolumes, "m_nodes_per_subvolume") ||
        !obtain(st, st.m_nodes_per_subvolume, nvolumes, "m_nodes_per_subvolume"))
        return 255;
    st.prov_len = st.m_nnodes;
    if (!obtain(st, st.m_subvolume_nodes, nnodes, "m_subvolume_trans") ||
        !obtain(st, st.m_subvolume_trans, nnodes, "m_subvolume_trans"))
        return 255;
    st.prov_len_e = elem_total;
    // Mixed-type meshes keep the element lists too: the geometry output then
    // visits each sub-volume's own elements instead of all elements.
    if (!obtain(st, st.m_subvolume_elems, static_cast<std::size_t>(elem_total), "m_subvolume_elems"))
        return 255;
    if (!obtain(st, st.m_nodes_trans, nnodes, "m_nodes_trans & m_nodeflag") ||
        !obtain(st, st.m_nodeflag, nnodes, "m_nodes_trans & m_nodeflag"))
        return 255;

    log_message(st, 1, "|||| set sub-volume informations start.\n");
    run.rank_nodes = 0;
    run.rank_elems = 0;
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    for (int32_t v = 0; v < st.m_nvolumes; ++v) {
        int32_t elems = 0, nodes = 0, conns = 0;
        if (count_in_subvolume(st, first_leaf + v, elems, nodes, conns, st.prov_len, run.rank_nodes, run.rank_elems) !=
            0)
            return stage_failed(st, "count_in_subvolume error.\n");
        const auto vi = static_cast<std::size_t>(v);
        st.m_elems_per_subvolume[vi] = elems;
        st.m_nodes_per_subvolume[vi] = nodes;
        st.m_conns_per_subvolume[vi] = conns;
        run.rank_elems += elems;
        run.rank_nodes += nodes;
    }
    log_message(st, 1, "     rank_nodes  : %lld, rank_elems  : %lld\n", static_cast<long long>(run.rank_nodes),
                static_cast<long long>(run.rank_elems));
    log_message(st, 1, "|||| set sub-volume informations end.\n");
    std::vector<int8_t>().swap(st.m_nodeflag);
    std::vector<std::vector<int32_t>>().swap(st.m_subvolume_elemlist);

    if (run.rank_nodes > 0 && run.rank_nodes < st.prov_len) {
        if (realloc_work(st, run.rank_nodes) != 0) return stage_failed(st, "realloc_work error.\n");
        st.prov_len = run.rank_nodes;
    }

    if (fp.file_type == 2) {
        if (!obtain(st, st.m_conns_accumulate, nvolumes, "m_nodes_accumulate") ||
            !obtain(st, st.m_nodes_accumulate, nvolumes, "m_nodes_accumulate"))
            return 255;
        int64_t conns = 0, nodes = 0;
        for (std::size_t v = 0; v < nvolumes; ++v) {
            st.m_conns_accumulate[v] = conns;
            st.m_nodes_accumulate[v] = nodes;
            conns += st.m_conns_per_subvolume[v];
            nodes += st.m_nodes_per_subvolume[v];
        }
    }
    return 0;
}

// Writes one sub-volume's connection and coordinate blocks into the open
// files (the same file for layout 1, connections first).
int write_geom_blocks(State& st, int32_t v, int64_t node_offset, int64_t elem_offset, File& conn_file,
                      File& coord_file, bool connections_first) {
    const auto vi = static_cast<std::size_t>(v);
    const int32_t nodes = st.m_nodes_per_subvolume[vi];
    if (set_node_in_subvolume(st, nodes, node_offset) != 0) return stage_failed(st, "set_node_in_subvolume error.\n");
    if (nodes <= 0) return 0;
    const int32_t leaf = st.m_octree_size - st.m_nvolumes + v;
    // The two buffers keep their memory from one sub-volume to the next (they
    // are released after the last one); set_geom overwrites every entry.
    if (!size_buffer(st, st.m_subvolume_coords, 3 * static_cast<std::size_t>(nodes), "m_subvolume_connect") ||
        !size_buffer(st, st.m_subvolume_connect, static_cast<std::size_t>(st.m_conns_per_subvolume[vi]),
                     "m_subvolume_connect"))
        return 255;
    if (set_geom(st, leaf, nodes, st.m_elems_per_subvolume[vi], node_offset, elem_offset) != 0)
        return stage_failed(st, "set_geom error.\n");
    const std::size_t coord_bytes = st.m_subvolume_coords.size() * 4;
    const std::size_t conn_bytes = st.m_subvolume_connect.size() * 4;
    bool ok;
    if (connections_first)
        ok = conn_file.write(st.m_subvolume_connect.data(), conn_bytes) &&
             coord_file.write(st.m_subvolume_coords.data(), coord_bytes);
    else
        ok = coord_file.write(st.m_subvolume_coords.data(), coord_bytes) &&
             conn_file.write(st.m_subvolume_connect.data(), conn_bytes);
    if (!ok) {
        log_message(st, 0, "can not write %s.\n", st.m_filename.c_str());
        return 255;
    }
    return 0;
}

bool open_output(State& st, File& f, const std::string& path, const char* mode) {
    st.m_filename = path;
    if (f.open(path, mode)) return true;
    log_message(st, 0, "can not open %s.\n", path.c_str());
    return false;
}

bool close_output(State& st, File& f, const std::string& path) {
    if (f.close()) return true;
    log_message(st, 0, "can not write %s.\n", path.c_str());
    return false;
}

// Layout-1 container file of output file f (0-based).
std::string container_name(const State& st, int32_t f) {
    return string_printf("%s/%s_%07d_%07ld.dat", st.Fparam.out_dir.c_str(), st.Fparam.out_prefix.c_str(), f + 1,
                         static_cast<long>(st.Fparam.out_num));
}

// Geometry output and the index file. 0 to go on, 255 to stop.
int geometry_output(State& st) {
    FilterParam& fp = st.Fparam;
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;

    if (fp.file_type == 0) {
        log_message(st, 1, "|||| output (file_type=0) start.\n");
        int64_t node_offset = 0, elem_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            const int32_t nodes = st.m_nodes_per_subvolume[vi];
            const int32_t elems = st.m_elems_per_subvolume[vi];
            if (set_node_in_subvolume(st, nodes, node_offset) != 0)
                return stage_failed(st, "set_node_in_subvolume error.\n");
            if (write_geom(st, v + 1, st.m_nvolumes, first_leaf + v, elems, nodes, node_offset, elem_offset) != 0)
                return stage_failed(st, "write_geom error.\n");
            node_offset += nodes;
            elem_offset += elems;
        }
        log_message(st, 1, "|||| output (file_type=0) end.\n");
    } else if (fp.file_type == 2) {
        log_message(st, 1, "|||| output (file_type=2) start.\n");
        const std::string coord_path = string_printf("%s/%s_coord.dat", fp.out_dir.c_str(), fp.out_prefix.c_str());
        const std::string conn_path = string_printf("%s/%s_connect.dat", fp.out_dir.c_str(), fp.out_prefix.c_str());
        File coord_file, conn_file;
        if (!open_output(st, coord_file, coord_path, "wb") || !open_output(st, conn_file, conn_path, "wb")) return 255;
        int64_t node_offset = 0, elem_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            if (write_geom_blocks(st, v, node_offset, elem_offset, conn_file, coord_file, false) != 0) return 255;
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
        }
        if (!close_output(st, coord_file, coord_path) || !close_output(st, conn_file, conn_path)) return 255;
        std::vector<int64_t>().swap(st.m_conns_accumulate);
        log_message(st, 1, "|||| output (file_type=2) end.\n");
    } else if (fp.file_type == 1) {
        log_message(st, 1, "|||| output (file_type=1) start.\n");
        int64_t node_offset = 0, elem_offset = 0;
        for (int32_t f = 0; f < fp.out_num; ++f) {
            const std::string path = container_name(st, f);
            File file;
            if (!open_output(st, file, path, "wb")) return 255;
            const auto fi = static_cast<std::size_t>(f);
            int32_t range[2] = {st.m_vol_num_start[fi], st.m_vol_num_end[fi]};
            to_file_order(range, 2, st.m_big_endian);
            if (!file.write(range, sizeof range)) {
                log_message(st, 0, "can not write %s.\n", path.c_str());
                return 255;
            }
            for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v) {
                if (write_geom_blocks(st, v, node_offset, elem_offset, file, file, true) != 0) return 255;
                node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
                elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
            }
            if (!close_output(st, file, path)) return 255;
        }
        log_message(st, 1, "|||| output (file_type=1) end.\n");
    }

    std::vector<float>().swap(st.m_subvolume_coords);
    std::vector<int32_t>().swap(st.m_subvolume_connect);
    std::vector<int32_t>().swap(st.m_nodes_trans);
    std::vector<int32_t>().swap(st.m_subvolume_trans);
    std::vector<int32_t>().swap(st.m_subvolume_elems);
    if (fp.avsucd == 1 || fp.datasettype == 3) std::vector<int32_t>().swap(st.m_cell_origin);

    if (fp.struct_grid) {
        // Structured grids: each sub-volume's box becomes the box of its grid points.
        const std::size_t n = 3 * static_cast<std::size_t>(st.m_nvolumes);
        if (!obtain(st, st.m_value_min, n, "m_value_min&max", kFloatMax) ||
            !obtain(st, st.m_value_max, n, "m_value_min&max", -kFloatMax))
            return 255;
        int64_t node_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            const int32_t nodes = st.m_nodes_per_subvolume[vi];
            for (int32_t i = 0; i < nodes; ++i) {
                const auto g = static_cast<std::size_t>(st.m_subvolume_nodes[static_cast<std::size_t>(node_offset + i)]);
                for (std::size_t a = 0; a < 3; ++a) {
                    const float c = st.m_coords[3 * g + a];
                    if (c < st.m_value_min[3 * vi + a]) st.m_value_min[3 * vi + a] = c;
                    if (c > st.m_value_max[3 * vi + a]) st.m_value_max[3 * vi + a] = c;
                }
            }
            tree_struct& leaf = st.m_octree[static_cast<std::size_t>(first_leaf + v)];
            for (std::size_t a = 0; a < 3; ++a) {
                leaf.max[a] = st.m_value_max[3 * vi + a];
                leaf.min[a] = st.m_value_min[3 * vi + a];
            }
            node_offset += nodes;
        }
        std::vector<float>().swap(st.m_value_min);
        std::vector<float>().swap(st.m_value_max);
    }

    log_message(st, 1, "|||| output svi file start.\n");
    if (write_svi(st, st.m_min, st.m_max) != 0) return stage_failed(st, "write_svi error.\n");
    log_message(st, 1, "|||| output svi file end.\n");
    return 0;
}

// Loads the values of one step through the reader of the input format.
int read_step(State& st, int32_t step) {
    const FilterParam& fp = st.Fparam;
    if (fp.input_format == 2 || fp.input_format == 3) {
        log_message(st, 1, "ENTER STL BRANCH.\n");
        std::fill(st.m_values.begin(), st.m_values.end(), kStlValue);
        return 0;
    }
    if (fp.ucd_inp.empty() || st.m_multi_element) {
        if (read_ucdbin_data(st, step) != 0) return stage_failed(st, "read_ucdbin_data error.\n");
        return 0;
    }
    log_message(st, 0, "UCD ASCII input is not supported.\n");
    return stage_failed(st, "read_ucdbin_data error.\n");
}

// Writes every sub-volume's values of one step in the layout of file_type.
int write_step(State& st, int32_t step) {
    const FilterParam& fp = st.Fparam;
    const int32_t first_leaf = st.m_octree_size - st.m_nvolumes;
    if (fp.file_type == 0) {
        int64_t node_offset = 0;
        std::string records;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const auto vi = static_cast<std::size_t>(v);
            const int32_t nodes = st.m_nodes_per_subvolume[vi];
            const int32_t elems = st.m_elems_per_subvolume[vi];
            // The five records of a sub-volume in one write.
            log_append(records, " ||| volm_loop    : %d\n", v);
            log_append(records, " ||| subvolume_id : %d\n", first_leaf + v);
            log_append(records, " |||  subvolume_elems : %d\n", elems);
            log_append(records, " |||  subvolume_nodes : %d\n", nodes);
            log_append(records, " |||  subvolume_conns : %d\n", st.m_conns_per_subvolume[vi]);
            log_flush(st, 1, records);
            if (write_kvsml_xmls(st, step, v + 1, st.m_nvolumes, elems, nodes) != 0)
                return stage_failed(st, "write_kvsml_xmls error.\n");
            if (write_kvsml_value(st, step, v + 1, st.m_nvolumes, nodes, node_offset) != 0)
                return stage_failed(st, "write_kvsml_value error.\n");
            node_offset += nodes;
        }
    } else if (fp.file_type == 2) {
        const std::string path =
            string_printf("%s/%s_%05d_value.dat", fp.out_dir.c_str(), fp.out_prefix.c_str(), step);
        File file;
        if (!open_output(st, file, path, "wb")) return 255;
        int64_t node_offset = 0;
        for (int32_t v = 0; v < st.m_nvolumes; ++v) {
            const int32_t nodes = st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            const std::size_t n = static_cast<std::size_t>(nodes) * static_cast<std::size_t>(st.m_nkinds);
            // The buffer keeps its memory across the sub-volumes of the step.
            if (!size_buffer(st, st.m_subvolume_values, n, "m_subvolume_values")) return 255;
            if (set_value(st, nodes, node_offset) != 0) return stage_failed(st, "set_value error.\n");
            const bool ok = file.write(st.m_subvolume_values.data(), n * 4);
            if (!ok) {
                log_message(st, 0, "can not write %s.\n", path.c_str());
                return 255;
            }
            node_offset += nodes;
        }
        std::vector<float>().swap(st.m_subvolume_values);
        if (!close_output(st, file, path)) return 255;
    } else if (fp.file_type == 1) {
        int64_t node_offset = 0;
        for (int32_t f = 0; f < fp.out_num; ++f) {
            const auto fi = static_cast<std::size_t>(f);
            // One open per file and step for the sub-volumes of its range.
            if (write_value_per_file(st, f, st.m_vol_num_start[fi], st.m_vol_num_end[fi], node_offset) != 0)
                return stage_failed(st, "write_value_per_vol error.\n");
        }
    }
    return 0;
}

// The time-step phase. 0 to go on, 255 to stop.
int step_phase(State& st) {
    const FilterParam& fp = st.Fparam;
    const std::size_t table = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nsteps);
    if (!obtain(st, st.m_value_max, table, "m_value_min") || !obtain(st, st.m_value_min, table, "m_value_min") ||
        !obtain(st, st.mt_nulldata, table, "mt_nulldata") || !obtain(st, st.mt_nullflag, table, "mt_nullflag"))
        return 255;
    if (!obtain(st, st.m_values, static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds),
                "values"))
        return 255;

    log_message(st, 1, "|||| m_nelemcomponents.\n");
    if (st.m_nelemcomponents > 0) {
        const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
        if (!obtain(st, st.m_nelem_in_node, nnodes, "m_nelem_in_node") ||
            !obtain(st, st.m_elem_in_node_addr, nnodes, "m_elem_in_node_addr"))
            return 255;
        if (set_element_in_node(st) != 0) return stage_failed(st, "set_element_in_node error.\n");
    }

    for (int32_t step = fp.start_step; step <= fp.end_step; ++step) {
        log_message(st, 1, ":::: time_step %d start.\n", step);
        log_message(st, 1, "|||| read variable data start.\n");
        if (read_step(st, step) != 0) return 255;
        log_message(st, 1, "|||| read variable data end.\n");
        const int rc = write_step(st, step);
        std::vector<float>().swap(st.m_subvolume_values);
        if (rc != 0) return 255;
        log_message(st, 1, ":::: time_step %d end.\n", step);
    }

    if (write_svi_value(st) != 0) return stage_failed(st, "write_svi_value error.\n");
    log_message(st, 1, "Fparam.file_type %d\n", fp.file_type);
    log_message(st, 1, "mpidiv_v         %d\n", st.mpidiv_v);
    return 0;
}

}  // namespace

int filter_convert(State& st, int /*argc*/, char** /*argv*/) {
    init_mesh_state(st);
    st.m_elemtype_count.fill(0);
    st.numpe = 1;
    st.mype = 0;
    st.mpidiv_v = 1;
    st.m_ucd_binary = 1;
    st.m_log_rank = st.mype;
    log_message(st, 1, "\n\n");
    log_message(st, 1, "#### numpe   : %3d, mype   : %3d\n", st.numpe, st.mype);

    if (!st.Fparam.ucd_inp.empty() && read_ucd_inp_file(st) != 0) {
        log_message(st, 0, "read_ucd_inp_file error.\n");
        return 0;
    }
    st.m_multi_element = st.Fparam.mult_element_type;
    if (split_mode(st)) {
        // The conversion by element-type groups is not part of this build.
        log_message(st, 0, "multi_element_type conversion is not supported.\n");
        return 0;
    }

    Run run;
    if (geometry_phase(st, run) != 0) return 0;
    if (geometry_output(st) != 0) return 0;
    if (step_phase(st) != 0) return 0;
    free_mesh_state(st);
    init_mesh_state(st);
    return 0;
}

int ruvo_main(State& st, int argc, char** argv) {
    st.m_block = 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage:%s [paramfile].\n", argc > 0 ? argv[0] : "ruvo_filter");
        return -1;
    }
    if (read_filter_param(st, argv[1]) != 0) {
        log_message(st, 0, "read_filter_param error.\n");
        return -1;
    }
    st.m_big_endian = check_endian();
    log_message(st, 1, "#### %s endian\n", st.m_big_endian ? "Big" : "Little");
    switch (st.Fparam.input_format) {
        case 0:
            st.m_elem_nodes = kUcdElemNodes.data();
            return filter_convert(st, argc, argv);
        case 2:
        case 3:
            return filter_convert(st, argc, argv);
        default:
            log_message(st, 0, "input_format %d is not supported.\n", st.Fparam.input_format);
            return 0;
    }
}

}  // namespace ruvo
