// The VTK side of the VTK input: the one reader, its data set, the attribute
// counts of the last load and what is derived from the data set once per
// load (cell types, point use counts). Only the VTK input includes this.
#pragma once

#ifdef RUVO_HAVE_VTK

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDataSet.h>
#include <vtkAlgorithm.h>
#include <vtkDataSetReader.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkSmartPointer.h>
#include <vtkUnsignedCharArray.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ruvo {

struct State;
struct VtkMemorySteps;

struct VtkLoader {
    // Fparam.in_dir as the parameter file gave it.
    std::string in_dir;
    // A vtkDataSetReader for legacy files, a vtkXMLGenericDataObjectReader
    // for XML files, a VtkFormatSource for the other formats of the table.
    vtkSmartPointer<vtkAlgorithm> reader;
    // The step the next load reads of a file with time steps (set with the
    // file name; 0 for the per-step and collection forms, whose files are
    // read whole), and the blocks it takes (Fparam.vtk_blocks).
    int32_t want_step = 0;
    std::vector<std::string> blocks;
    // The time values of vtk_file when its reader reports several time
    // steps (one time step is read for every step, as a file without any).
    std::vector<double> times;
    // Which step of its file `data` is (0 for a file without time steps),
    // and the first file whose blocks and notes the log has (once per run).
    int32_t loaded_step = 0;
    std::string noted_file;
    // The data sets of a .pvd or .series collection in time order (paths as the
    // collection names them, relative to its folder), and the collection
    // they were read from; empty when vtk_file is not a collection.
    std::string collection;
    std::vector<std::string> collection_files;
    // The reader's output, or its linear form; valid while the reader lives.
    vtkDataSet* data = nullptr;
    // The linear form of the reader's output (vtk_cells=linear), when made.
    vtkSmartPointer<vtkDataSet> linear;
    // The file `data` was read from; empty when no data set is current.
    std::string loaded_file;
    // Increased at every load, so that what is derived from a data set is
    // derived again for the next one.
    uint64_t generation = 0;

    vtkPointData* point_data = nullptr;
    vtkCellData* cell_data = nullptr;
    int32_t point_arrays = 0, point_components = 0, point_tuples = 0;
    int32_t cell_arrays = 0, cell_components = 0, cell_tuples = 0;
    // The names and component counts of the point, then the cell arrays of
    // the last load, and those of the load that set the value kinds.
    std::string array_signature;
    std::string kinds_signature;

    // The points of the file the geometry was read from (the file of
    // geometry_step), as floats, for the comparison with later steps' files.
    std::string geometry_file;
    int32_t geometry_step = 0;
    // The loaded_step of the geometry's data set.
    int32_t geometry_time_step = 0;
    std::vector<float> geometry_points;

    // Per loaded data set: the VTK type of every cell, and how many cell
    // corners every point is (the divisor of the cell-to-node average).
    uint64_t types_generation = 0;
    std::vector<uint8_t> cell_types;
    uint64_t uses_generation = 0;
    std::vector<int32_t> point_uses;

    // The node list of the group whose geometry was read last (cell type
    // group_type of the data set of group_generation), for its steps.
    uint64_t group_generation = 0;
    int32_t group_type = -1;
    std::vector<int32_t> group_nodes;

    // The data set is read in shares (a .pvtu, or a .vtm of .vtu leaves,
    // under space division): the load read only its header, and each process
    // reads its run of pieces (of leaves).
    bool pieces_pending = false;
    // Why a data set of pieces is not read in shares although the processes
    // divide the space (a multi-block file the whole read would take
    // otherwise than the shares); null when none.
    const char* pieces_refused = nullptr;

    // The data sets handed over in memory (the VTK input's in-memory form,
    // vtk_memory.h), while such a run goes on; null for files. The step
    // vtk_make_filename named last, and the data set made for the load.
    const VtkMemorySteps* memory = nullptr;
    int32_t memory_step = 0;
    vtkSmartPointer<vtkDataSet> memory_data;
};

VtkLoader& vtk_loader();

// The loader as a run starts: no reader, no data set, nothing derived, the
// element table of VTK cell types and the input folder of the record.
void vtk_reset_loader(State& st);

// The kind (VtkKind) of a data set, kVtkUnknown for none of the five; the
// test of one kind; the group mode and struct_grid the kind sets.
int32_t vtk_kind_of(vtkDataSet* ds);
bool vtk_holds_kind(vtkDataSet* ds, int32_t kind);
void vtk_set_kind_modes(State& st, int32_t kind);

// Runs `read` in a child process first (see vtk_load_file): false, with the
// signal or exit status, when VTK crashed there.
bool vtk_survives_trial(const std::function<void()>& read, int& signal_number, int& exit_status);

// The node kinds of an unstructured group (Fparam.veclen of them), as its
// geometry sets them.
int vtk_set_node_components(State& st);

// Reads `path` with the current reader unless it is the data set already
// current; checks that VTK read it without error and that it holds the kind
// of Fparam.datasettype, and keeps the arrays of Fparam.vtk_arrays alone
// (vtk_select_arrays). 255 with the message otherwise.
int vtk_load_file(State& st, const std::string& path);

// Prepares a legacy reader (every SCALARS, VECTORS and FIELD array) and reads
// the file. Errors VTK met go to the returned text (empty when none).
std::string vtk_open_reader(vtkDataSetReader* reader, const std::string& path);

// True when the path names a VTK XML data set file (.vtu, .vtp, .vts, .vtr,
// .vti or their parallel forms), which the XML readers read.
bool vtk_is_xml_file(const std::string& path);

// True when the path names a .pvd or .series collection.
bool vtk_is_collection(const std::string& path);

// The step whose file holds the geometry of an unstructured data set: 0, or
// the start step for a collection, whose steps count from 1.
int32_t vtk_geometry_step(const State& st);

// Keeps the points of the current data set, the file of `step`, as those of
// the geometry. false with the message when there is no room for them.
bool vtk_keep_geometry_points(State& st, int32_t step);

// The points of the current data set, the file of `step`, against those of
// the geometry: the step is noted in m_moved_geometry when one differs.
// Nothing is compared when the data set is the geometry's own (its file at
// the same time step), when the point counts differ, or once a step has been
// noted.
void vtk_compare_geometry_points(State& st, int32_t step);

// Takes the point and cell attributes of the current data set and their
// counts (arrays, components summed over the arrays, tuples).
void vtk_take_attributes();

// Where the point lists of a cell array break: -1 when they are sound (the
// first offset 0, none smaller than the one before, the last the
// connectivity's size), -2 when the connectivity holds entries after the
// last list, else the first cell whose list is broken.
constexpr vtkIdType kVtkListsSound = -1;
constexpr vtkIdType kVtkListsOverlong = -2;
vtkIdType vtk_broken_cell(vtkCellArray* cells);

// Calls f(cell, type, npts, pts) for every cell of the data set in order.
// false with the message when the cell arrays are damaged (see
// vtk_broken_cell; an unstructured grid needs one cell type per cell), a
// cell names a point the data set does not have, or f returns false.
template <typename F>
bool vtk_for_each_cell(State& st, vtkDataSet* ds, F&& f);

// Counts the cell corners at every point of the current data set (once per
// load) and checks every cell's points; false with the message when a cell
// names a point that does not exist.
bool vtk_count_point_uses(State& st);

// The average of the cell array over the cells that use each point: c values
// per point of the data set, point-major; 0 for a point no cell uses. Needs
// vtk_count_point_uses.
bool vtk_cell_average_at_nodes(State& st, vtkDataArray* array, std::vector<double>& out);

}  // namespace ruvo

#include <vtkPolyData.h>
#include <vtkUnstructuredGrid.h>

#include <type_traits>

#include "model/report.h"

namespace ruvo {

// Walks the point lists of a cell array straight from its offsets and
// connectivity: g(first + i, npts, pts) for its cell i, in order. The arrays
// must be sound (vtk_broken_cell -1).
template <typename G>
bool vtk_walk_cell_array(vtkCellArray* cells, vtkIdType first, G&& g) {
    auto walk = [&](auto* offsets, auto* connectivity) {
        using Id = std::remove_pointer_t<decltype(connectivity->GetPointer(0))>;
        const auto* off = offsets->GetPointer(0);
        const Id* ids = connectivity->GetPointer(0);
        const vtkIdType n = offsets->GetNumberOfValues() - 1;
        std::vector<vtkIdType> copy;
        for (vtkIdType c = 0; c < n; ++c) {
            const vtkIdType begin = static_cast<vtkIdType>(off[c]);
            const vtkIdType npts = static_cast<vtkIdType>(off[c + 1]) - begin;
            const vtkIdType* pts = nullptr;
            if constexpr (std::is_same_v<Id, vtkIdType>) {
                pts = ids + begin;
            } else {
                copy.assign(ids + begin, ids + begin + npts);
                pts = copy.data();
            }
            if (!g(first + c, npts, pts)) return false;
        }
        return true;
    };
    if (cells->IsStorage64Bit()) return walk(cells->GetOffsetsArray64(), cells->GetConnectivityArray64());
    return walk(cells->GetOffsetsArray32(), cells->GetConnectivityArray32());
}

template <typename F>
bool vtk_for_each_cell(State& st, vtkDataSet* ds, F&& f) {
    const vtkIdType ncells = ds->GetNumberOfCells();
    const vtkIdType npoints = ds->GetNumberOfPoints();
    const std::string& file = vtk_loader().loaded_file;
    auto check = [&](vtkIdType cell, vtkIdType npts, const vtkIdType* pts) {
        for (vtkIdType k = 0; k < npts; ++k)
            if (pts[k] < 0 || pts[k] >= npoints) {
                log_message(st, 0, "cell %lld of %s uses point %lld, the data set has %lld points.\n",
                            static_cast<long long>(cell), file.c_str(), static_cast<long long>(pts[k]),
                            static_cast<long long>(npoints));
                return false;
            }
        return true;
    };
    // The point lists of a damaged file can point anywhere: every cell array
    // is checked whole before a cell of it is visited.
    auto sound = [&](vtkCellArray* cells, vtkIdType first) {
        const vtkIdType broken = vtk_broken_cell(cells);
        if (broken == kVtkListsSound) return true;
        if (broken == kVtkListsOverlong)
            log_message(st, 0, "the point lists of %s hold entries after their last cell.\n", file.c_str());
        else
            log_message(st, 0, "cell %lld of %s has a broken point list.\n", static_cast<long long>(first + broken),
                        file.c_str());
        return false;
    };
    if (auto* ug = vtkUnstructuredGrid::SafeDownCast(ds)) {
        vtkCellArray* cells = ug->GetCells();
        if (cells == nullptr || ncells == 0) return true;
        if (!sound(cells, 0)) return false;
        vtkUnsignedCharArray* types = ug->GetCellTypesArray();
        const vtkIdType ntypes = types ? types->GetNumberOfValues() : 0;
        if (ntypes != ncells) {
            log_message(st, 0, "%s has %lld cells and %lld cell types.\n", file.c_str(),
                        static_cast<long long>(ncells), static_cast<long long>(ntypes));
            return false;
        }
        const unsigned char* type = types->GetPointer(0);
        return vtk_walk_cell_array(cells, 0, [&](vtkIdType c, vtkIdType npts, const vtkIdType* pts) {
            return check(c, npts, pts) && f(c, static_cast<int>(type[c]), npts, pts);
        });
    }
    if (auto* pd = vtkPolyData::SafeDownCast(ds)) {
        // Cells are numbered through the vertices, lines, polygons and
        // strips in this order.
        vtkCellArray* lists[] = {pd->GetVerts(), pd->GetLines(), pd->GetPolys(), pd->GetStrips()};
        vtkIdType first = 0;
        for (vtkCellArray* cells : lists) {
            if (cells == nullptr) continue;
            if (!sound(cells, first)) return false;
            first += cells->GetNumberOfCells();
        }
        first = 0;
        for (vtkCellArray* cells : lists) {
            if (cells == nullptr) continue;
            const bool walked = vtk_walk_cell_array(cells, first, [&](vtkIdType c, vtkIdType npts, const vtkIdType* pts) {
                return check(c, npts, pts) && f(c, pd->GetCellType(c), npts, pts);
            });
            if (!walked) return false;
            first += cells->GetNumberOfCells();
        }
        return true;
    }
    vtkNew<vtkIdList> ids;
    for (vtkIdType c = 0; c < ncells; ++c) {
        ds->GetCellPoints(c, ids);
        const vtkIdType npts = ids->GetNumberOfIds();
        const vtkIdType* pts = ids->GetPointer(0);
        if (!check(c, npts, pts) || !f(c, ds->GetCellType(c), npts, pts)) return false;
    }
    return true;
}

}  // namespace ruvo

#endif
