// The shared conversion state: the parameter record and every mesh, sub-volume
// and run-wide item the readers, the decomposition and the writers exchange.
// One instance is created by main (or by a test) and passed explicitly.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/file_io.h"
#include "core/log.h"
#include "core/processes.h"
#include "model/mesh_share.h"
#include "model/node_set.h"

namespace ruvo {

// Nodes per AVS UCD element type code 0..15 (15 has no element).
inline constexpr std::array<int32_t, 16> kUcdElemNodes = {1, 2, 3, 4, 4, 5, 6, 8, 3, 6, 8, 10, 13, 15, 20, 0};

// Nodes per VTK cell type 0..19.
inline constexpr std::array<int32_t, 20> kVtkElemNodes = {0, 1, 0, 2, 0, 3, 0, 0, 4, 4, 4, 8, 8, 6, 5, 3, 6, 8, 10, 20};

// The node-count table of the input format's element type codes, held with
// its length so that a type code is bounded by the table it is looked up in.
class ElemNodeTable {
public:
    template <std::size_t N>
    constexpr ElemNodeTable(const std::array<int32_t, N>& table) : nodes_(table) {}
    // A table whose entries outlive every state that uses it.
    explicit constexpr ElemNodeTable(std::span<const int32_t> table) : nodes_(table) {}

    // Nodes of element type code `type`; -1 for a code the table does not have.
    constexpr int32_t count(int32_t type) const {
        return type >= 0 && static_cast<std::size_t>(type) < nodes_.size() ? nodes_[static_cast<std::size_t>(type)]
                                                                            : -1;
    }
    constexpr std::span<const int32_t> entries() const { return nodes_; }

private:
    std::span<const int32_t> nodes_;
};

// A fixed 16-byte text (component name or unit); not necessarily NUL-terminated.
using Text16 = std::array<char, 16>;

// Text of a fixed-width field up to its first zero byte.
template <std::size_t N>
std::string fixed_text(const std::array<char, N>& field) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field.data(), n);
}

// One data file of an FLD field description: name (relative to in_dir),
// file type, bytes skipped before the data, offset (kept, not used), stride
// in values (coordinates) and close (1: closed after the step, else kept open
// for the next one).
struct FldFile {
    std::string fname;
    std::string ftype;
    int32_t skip = 0;
    int32_t offset = 0;
    int32_t stride = 1;
    int32_t close = 1;
};

// The per-step descriptor table of an FLD field description: nstep steps of
// nspace coordinate and veclen value descriptors. Only the descriptors that
// descriptor lines set are held; every other one reads as the defaults, and
// after a DO line every step after do_step reads as step do_step. The table
// thus costs memory by the lines of the description, not by its counts.
class FldStepTable {
public:
    bool allocated = false;
    int32_t nstep = 0;
    int32_t nspace = 0;
    int32_t veclen = 0;
    int32_t do_step = -1;

    void allocate(int32_t steps, int32_t space, int32_t vec) {
        allocated = true;
        nstep = steps;
        nspace = space;
        veclen = vec;
        files_.clear();
    }
    // Descriptor c (0-based) of step j: a coordinate or a value file.
    const FldFile& file(bool coord, int32_t j, int32_t c) const;
    // The same for a descriptor line to set; nullptr when it cannot be held.
    FldFile* edit(bool coord, int32_t j, int32_t c);

private:
    std::map<std::tuple<bool, int32_t, int32_t>, FldFile> files_;
};

// The parameter record, filled by read_filter_param.
struct FilterParam {
    std::string in_dir = ".";
    std::string in_prefix;
    std::string in_suffix;
    std::string out_dir = ".";
    std::string out_prefix;
    std::string out_suffix;
    std::string field_file;
    std::string geom_file;
    std::string format = "%05d";
    std::string ucd_inp;
    std::string tmp_dir;
    int32_t start_step = 0;
    int32_t end_step = 0;
    int32_t n_layer = 0;
    int32_t elem_ave = 0;
    int32_t component = -1;
    int32_t out_num = 0;
    int8_t file_type = 0;
    int32_t nstep = 0;
    // FLD field description
    int32_t ndim = 0;
    int32_t dim1 = 0, dim2 = 0, dim3 = 0;
    int32_t nspace = 0;
    int32_t veclen = 0;
    std::string data;
    std::string field;
    std::array<std::string, 3> coordfile;
    std::array<std::string, 3> coordtype;
    std::array<int32_t, 3> coordskip{};
    std::array<int32_t, 3> coordstride{};
    std::string valuefile;
    std::string valuetype;
    int32_t valueskip = 0;
    FldStepTable stepf;
    int8_t avsucd = 0;
    int8_t struct_grid = 0;
    int8_t n_layer_given = 0;
    int8_t nodesearch = 0;
    int8_t headfoot = 0;
    int8_t mult_element_type = 0;
    int8_t temp_delete = 1;
    int32_t mpi_volume_div = -1;
    int32_t mpi_step_div = -1;
    int8_t mpi_div = 2;
    int32_t blocksize = 1024000;
    std::array<float, 3> min_ext{};
    std::array<float, 3> max_ext{};
    int32_t input_format = 0;
    std::string plot3d_config_file;
    int32_t datasettype = 0;
    // VTK input: the blocks and the point and cell arrays to take, by name
    // in the order given (empty: all), and whether cells the renderer cannot
    // take are converted into linear ones (vtk_cells=linear) or refused.
    std::vector<std::string> vtk_blocks;
    std::vector<std::string> vtk_arrays;
    int8_t vtk_cells_linear = 0;
};

// One octree node: its box, its children and its parent.
struct tree_struct {
    std::array<float, 3> max{};
    std::array<float, 3> min{};
    int32_t nchild = 0;
    std::array<int32_t, 8> child{};
    int32_t parent = -1;
};

// What the writers accumulate over the blocks of a multi-block data set
// (PLOT3D), which are converted one after another into the same sub-volumes
// and completed at the last block.
struct BlockAccumulators {
    // Index file: totals, bounding box, per sub-volume counts and boxes
    // (minimum x, y, z, maximum x, y, z), per step and kind the value range.
    int64_t nnodes = 0;
    int64_t nelements = 0;
    std::array<float, 3> min{}, max{};
    std::vector<int64_t> subvolume_nodes;
    std::vector<int64_t> subvolume_elems;
    std::vector<std::array<float, 6>> subvolume_boxes;
    std::vector<float> value_min, value_max;
    // KVSML documents: node and cell totals per sub-volume, and per
    // sub-volume the block (plus one) whose counts were added last.
    std::vector<int64_t> kvsml_nodes, kvsml_cells;
    std::vector<int32_t> kvsml_counted;
    // Processes dividing the space: the sub-volumes this process writes for
    // every block of the set, chosen at the first block (own_end < 0: not
    // chosen yet).
    int32_t own_first = 0;
    int32_t own_end = -1;
    // A mesh read in shares: the sub-volume ranges of all processes chosen
    // at the first block (first and end of each, in rank order), to which
    // the later blocks' elements go.
    std::vector<int32_t> space_ranges;
    // Grids of several blocks whose points every process reads by range:
    // the box of the points of all blocks, folded before the first block,
    // and this process's points of every block read for it, which the
    // block's conversion takes.
    bool blocks_box = false;
    std::array<float, 3> blocks_min{}, blocks_max{};
    std::vector<std::vector<float>> block_points;
};

struct State {
    FilterParam Fparam;

    // Mesh state
    int32_t m_nnodes = 0;
    std::vector<float> m_coords;
    std::vector<int32_t> m_ids;
    int32_t m_nelements = 0;
    std::vector<int8_t> m_elemtypes;
    std::vector<int32_t> m_elementids;
    std::vector<int32_t> m_materials;
    std::vector<int32_t> m_connections;
    int32_t m_connectsize = 0;
    int32_t m_elemcoms = 0;
    int8_t m_element_type = 0;
    std::array<int32_t, 16> m_elemtype_count{};
    int8_t m_multi_element = 0;
    std::array<float, 3> m_min{};
    std::array<float, 3> m_max{};
    int32_t m_nnodecomponents = 0;
    int32_t m_nelemcomponents = 0;
    int32_t m_ncomponents = 0;
    int32_t m_nnodekinds = 0;
    int32_t m_nelemkinds = 0;
    int32_t m_nkinds = 0;
    std::vector<Text16> m_name;
    std::vector<Text16> m_unit;
    std::vector<int32_t> m_veclen;
    std::vector<int32_t> m_nullflag;
    std::vector<float> m_nulldata;
    std::vector<float> m_values;
    std::vector<float> m_value_min;
    std::vector<float> m_value_max;
    std::vector<int32_t> mt_nullflag;
    std::vector<float> mt_nulldata;
    int32_t m_nsteps = 0;
    int8_t m_headfoot = 0;
    int64_t m_filesize = 0;
    int32_t m_desctype = 0;
    int32_t m_datatype = 0;
    std::array<char, 70> m_title{};
    int32_t m_step_no = 0;
    float m_step_time = 0.0f;
    std::vector<int32_t> m_elem_in_node;
    std::vector<int32_t> m_elem_in_node_addr;
    std::vector<int32_t> m_nelem_in_node;
    std::vector<int32_t> m_cell_origin;

    // Sub-volume state
    int32_t m_nvolumes = 0;
    std::vector<tree_struct> m_octree;
    int32_t m_octree_size = 0;
    std::vector<uint32_t> m_node_subvolume;
    std::vector<uint32_t> m_elem_subvolume;
    // Mixed-type meshes: connectivity start of every element (m_nelements + 1
    // entries, the last one the total), built by distribution_unstructure for
    // the collection.
    std::vector<int64_t> m_elem_conn_start;
    std::vector<std::vector<int32_t>> m_subvolume_elemlist;
    std::vector<int32_t> m_elems_per_subvolume;
    std::vector<int32_t> m_nodes_per_subvolume;
    std::vector<int32_t> m_conns_per_subvolume;
    std::vector<int64_t> m_nodes_accumulate;
    std::vector<int64_t> m_conns_accumulate;
    std::vector<int32_t> m_subvolume_nodes;
    std::vector<int32_t> m_subvolume_trans;
    std::vector<int32_t> m_subvolume_elems;
    int64_t prov_len = 0;
    int64_t prov_len_e = 0;
    std::vector<int32_t> m_nodes_trans;
    std::vector<int8_t> m_nodeflag;
    std::vector<float> m_subvolume_coords;
    std::vector<int32_t> m_subvolume_connect;
    std::vector<float> m_subvolume_values;
    std::vector<int32_t> m_vol_num_start;
    std::vector<int32_t> m_vol_num_end;

    // Run-wide values
    int8_t m_big_endian = 0;
    ElemNodeTable m_elem_nodes = kUcdElemNodes;
    int32_t numpe = 1;
    int32_t mype = 0;
    int32_t m_log_rank = 0;
    int32_t mpidiv_v = 1;
    std::string m_stepstr;
    std::string m_filename;
    int8_t m_ucd_binary = 1;
    int8_t m_ucd_cycle = 0;
    File m_ucd_ascii_fp;
    // 1: the UCD input is classic single-step ASCII files (one per step, or
    // the one file named by ucd_inp).
    int8_t m_ucd_classic = 0;
    // The mesh of the first classic file as read (ids before any mapping to
    // positions), which every step file must repeat and whose ids place the
    // value lines, and the file it was read from.
    struct UcdClassicMesh {
        std::vector<int32_t> node_ids;
        std::vector<int32_t> elem_ids;
        std::vector<int8_t> types;
        std::vector<int32_t> connections;
        std::string file;
        // Read in shares: the ids, types and connections above are those of
        // the element range from elem_first, the node ids are the positions
        // and coords holds the coordinates of the node range from node_first;
        // elem_digest is that of every element line of the mesh.
        int64_t node_first = 0;
        int64_t elem_first = 0;
        std::vector<float> coords;
        uint64_t elem_digest = 0;
    } m_ucd_classic_mesh;
    // FLD value files kept open between steps (close other than 1), one slot
    // per kind.
    std::vector<File> m_value_fp;
    int32_t m_last_step = -1;
    // The first step whose file gave other coordinates than the file the
    // geometry came from; the output keeps the geometry. Noted by the reader
    // that reads the step's coordinates anyway, said once per run.
    struct MovedGeometry {
        int32_t step = -1;  // -1: none noted
        int32_t geometry_step = 0;
        double largest = 0.0;  // the largest absolute coordinate difference
        bool reported = false;
        // Nothing more to compare: a step was noted or the run has said so.
        bool settled() const { return reported || step >= 0; }
        void note(int32_t s, int32_t geometry, double difference) {
            if (settled()) return;
            step = s;
            geometry_step = geometry;
            largest = difference;
        }
    } m_moved_geometry;
    // Layouts that append every step to the geometry files: the size of each
    // file after its geometry, where the first step's values begin.
    std::vector<int64_t> m_step_base;
    int32_t m_block = 0;
    int32_t m_nblocks = 0;
    // A group or block of the set being written failed: its index file is
    // not published (the blocks of a multi-block set make one set).
    bool m_set_failed = false;
    // The warning of an octree with more sub-volumes than elements is given
    // once per run.
    bool m_sparse_octree_warned = false;
    // The split files this process wrote in this run (complete, under their
    // final names), for removal when the split fails.
    std::vector<std::string> m_split_files;
    std::vector<int32_t> m_block_nodes_accumulate;
    BlockAccumulators m_block_acc;
    // The sub-volumes from m_own_first up to (not including) m_own_end whose
    // files (layout 0) or parts of the shared files (layouts 1, 2) this
    // process writes: all of them unless the processes divide the space.
    int32_t m_own_first = 0;
    int32_t m_own_end = INT32_MAX;
    // Layouts 1 and 2 divided by space: the first process creates the shared
    // files and each process writes the parts of its own sub-volumes in
    // place.
    bool m_parts_in_place = false;
    // A mesh read in shares by processes that divide the space: each holds
    // only the elements of its own sub-volumes and their nodes, which
    // m_nnodes, m_nelements and m_connectsize count; these are the counts of
    // the whole mesh. The sub-volume counts are those of the whole mesh,
    // while the node and element lists of the sub-volumes hold only the own
    // ones: the whole mesh's lists would have them from the bases on.
    struct SpaceShare {
        bool active = false;
        int64_t nnodes = 0;
        int64_t nelements = 0;
        // The counts of the data set file read in shares, which the mesh
        // converted is (or, converted group by group, holds a group of).
        int64_t file_nodes = 0;
        int64_t file_elements = 0;
        int64_t file_connections = 0;
        int64_t node_list_base = 0;
        int64_t elem_list_base = 0;
        // The type of the mesh's first element, which the index file names.
        int8_t first_type = 0;
        // A structured grid handed out as its cells, and the nodes of the
        // whole grid that this process holds (its corners of its cells),
        // which give their local numbers: m_cell_origin holds node numbers
        // of the whole grid.
        GridShare grid;
        std::shared_ptr<const NodeSet> grid_nodes;
    } m_space;
    // The data set a reader keeps for the whole run (PLOT3D), owned here so
    // that it ends with the run.
    std::shared_ptr<void> m_input_dataset;
    // Data sets handed over in memory instead of files (the Python module),
    // for the reader of input_format 6; opaque here, the VTK input defines
    // what it holds (input/vtk/vtk_memory.h). Set by the caller, which keeps
    // what it refers to alive for the run.
    std::shared_ptr<void> m_memory_input;
    // Processes dividing the space on a data set that can only be read
    // whole: the first process alone loads it and reads the mesh and every
    // step, and hands each process its share; the others never open it.
    bool m_handed_out = false;

    // SIGINT or SIGTERM that stopped the conversion in its child process (0
    // for none): the program ends by the same signal once it has reported.
    int m_stop_signal = 0;
    // Whether a reader marked isolated converts in a child process. The VTK
    // fuzz target turns it off so that the fuzzer sees the conversion's
    // coverage; the trial read of each file still runs VTK's reader in a
    // child first.
    bool m_isolate_readers = true;

    // Log and error file sinks.
    Logger logger;
    // The processes converting this data set together; none means this
    // process alone.
    ProcessGroup* processes = nullptr;
};


// The process group of the state: its own, or a group of one.
ProcessGroup& process_group(State& st);

// Reset counts to 0 and every mesh and sub-volume array to empty; keeps
// m_connectsize, m_element_type, m_multi_element and m_elemtype_count.
void init_mesh_state(State& st);

// Release every mesh and sub-volume array.
void free_mesh_state(State& st);

}  // namespace ruvo
