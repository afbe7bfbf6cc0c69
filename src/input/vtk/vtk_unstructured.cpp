// Unstructured grids and polygon data: the census of cell types, the VTK to
// UCD type mapping, and the geometry and node values of one cell type.
#ifdef RUVO_HAVE_VTK


#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>

#include "core/alloc.h"
#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_linear.h"
#include "input/vtk/vtk_loader.h"
#include "input/vtk/vtk_typed.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Entry k names the VTK point that becomes UCD point k. VTK numbers a pixel row by row, a UCD
// quadrilateral goes round its edge, so points 10, 11, 12, 13 come out as 10, 11, 13, 12.
constexpr int8_t kPixelOrder[] = {0, 1, 3, 2};
// The pixel's swap applied to both faces: points 2 and 3 change places, and so do 6 and 7.
constexpr int8_t kVoxelOrder[] = {0, 1, 3, 2, 4, 5, 7, 6};
// VTK puts the apex last, at index 4, while here it comes first and the four base points follow in
// their own order.
constexpr int8_t kPyramidOrder[] = {4, 0, 1, 2, 3};

}  // namespace

// Indexed by the VTK cell type, so the position of a row is its meaning and no row may be moved or
// dropped. A node count of -1 marks a type that vtk_to_ucd_type refuses, and its code is then not
// returned. A row without an order list keeps the points as VTK gives them.
const std::array<VtkUcdType, 16> kVtkUcdTypeTable = {{
    {100, 0},               // empty cell
    {0, 1},                 // vertex: point
    {102, -1},              // poly vertex
    {1, 2},                 // line
    {104, -1},              // poly line
    {2, 3},                 // triangle
    {106, -1},              // triangle strip
    {107, -1},              // polygon
    {3, 4, kPixelOrder},    // pixel: quadrilateral
    {3, 4},                 // quad
    {4, 4},                 // tetrahedron
    {7, 8, kVoxelOrder},    // voxel: hexahedron
    {7, 8},                 // hexahedron
    {6, 6},                 // wedge: prism
    {5, 5, kPyramidOrder},  // pyramid
    {115, -1},              // pentagonal prism: ten points, no UCD element holds them
}};

namespace {

constexpr const char* kTypeModule = "filter_io_vtk\\filter_io_vtk";
constexpr const char* kUnstructuredModule = "filter_io_vtk\\filter_io_vtk_unstructured";
constexpr const char* kNullPointer = "Memory allocation error, pointer is null at:";

[[noreturn]] void reject_cell_type(State& st, int32_t t) {
    log_message(st, 0, "This version of RUVO filter can not convert VTK cell type %d to UCD element type\n", t);
    if (!st.Fparam.vtk_cells_linear && vtk_linear_converts(t))
        log_message(st, 0, "set vtk_cells=linear to convert them.\n");
    fatal_error(st, "UCD TYPE NOT FOUND", 85, kTypeModule);
}

// For arrays whose loss ends the run: a failed allocation goes to fatal_error instead of coming
// back as a 255 to the caller, as it does with obtain. On success the n entries hold T(), which is
// zero for the number types used here.
template <typename T>
void obtain_or_abort(State& st, std::vector<T>& v, std::size_t n, int line) {
    if (!assign_entries(v, n, T())) fatal_error(st, kNullPointer, line, kUnstructuredModule);
}

// The two data set kinds this code accepts; load_unstructured returns 255 for others before it
// opens a file.
bool unstructured_kind(int32_t kind) { return kind == kVtkPolyData || kind == kVtkUnstructuredGrid; }

// Calls g(offsets, connectivity) with the typed arrays of the cells of an
// unstructured grid; null when the data set is none.
template <typename G>
bool with_grid_cells(vtkDataSet* ds, G&& g) {
    auto* ug = vtkUnstructuredGrid::SafeDownCast(ds);
    vtkCellArray* cells = ug ? ug->GetCells() : nullptr;
    if (cells == nullptr) return false;
    if (cells->IsStorage64Bit())
        g(cells->GetOffsetsArray64()->GetPointer(0), cells->GetConnectivityArray64()->GetPointer(0));
    else
        g(cells->GetOffsetsArray32()->GetPointer(0), cells->GetConnectivityArray32()->GetPointer(0));
    return true;
}

// The census of an unstructured grid on all threads, taken only when every
// cell passes (sound lists, one type per cell, types below 16, points that
// exist); false, with m_elemtype_count untouched, when one does not, and the
// serial census then reports the first as it walks.
bool grid_census(State& st) {
    VtkLoader& L = vtk_loader();
    auto* ug = vtkUnstructuredGrid::SafeDownCast(L.data);
    vtkCellArray* cells = ug ? ug->GetCells() : nullptr;
    vtkUnsignedCharArray* types = ug ? ug->GetCellTypesArray() : nullptr;
    const auto ncells = static_cast<int64_t>(L.cell_types.size());
    if (cells == nullptr || types == nullptr || ncells == 0 || types->GetNumberOfValues() != ncells ||
        vtk_broken_cell(cells) != kVtkListsSound)
        return false;
    const vtkIdType npoints = L.data->GetNumberOfPoints();
    const unsigned char* type = types->GetPointer(0);
    const int64_t pieces = run_parallel() && ncells >= 65536 ? 4 * worker_threads() : 1;
    std::vector<std::array<int64_t, 16>> counts(static_cast<std::size_t>(pieces));
    int bad = 0;
    with_grid_cells(L.data, [&](const auto* off, const auto* ids) {
#pragma omp parallel for schedule(dynamic, 1) reduction(+ : bad) if (pieces > 1)
        for (int64_t piece = 0; piece < pieces; ++piece) {
            std::array<int64_t, 16>& n = counts[static_cast<std::size_t>(piece)];
            n.fill(0);
            const int64_t end = ncells * (piece + 1) / pieces;
            for (int64_t c = ncells * piece / pieces; c < end; ++c) {
                const unsigned char t = type[c];
                if (t >= 16) {
                    ++bad;
                    break;
                }
                L.cell_types[static_cast<std::size_t>(c)] = t;
                ++n[t];
                for (auto k = off[c]; k < off[c + 1]; ++k)
                    if (ids[k] < 0 || ids[k] >= npoints) ++bad;
            }
        }
    });
    if (bad > 0) return false;
    for (const auto& n : counts)
        for (std::size_t t = 0; t < 16; ++t) st.m_elemtype_count[t] += n[t];
    return true;
}

// Census of the current data set into the loader (the type of every cell)
// and m_elemtype_count; a type of 16 or above ends the process.
bool census(State& st) {
    VtkLoader& L = vtk_loader();
    vtkDataSet* ds = L.data;
    if (L.types_generation == L.generation && L.cell_types.size() == static_cast<std::size_t>(ds->GetNumberOfCells()))
        return true;
    const vtkIdType ncells = ds->GetNumberOfCells();
    if (ncells > std::numeric_limits<int32_t>::max()) {
        log_message(st, 0, "%s has too many cells (%lld).\n", L.loaded_file.c_str(), static_cast<long long>(ncells));
        return false;
    }
    if (!assign_entries(L.cell_types, static_cast<std::size_t>(ncells), uint8_t{0}))
        return report_allocation_failure(st, "m_elemtypes");
    st.m_elemtype_count.fill(0);
    const bool ok = grid_census(st) || vtk_for_each_cell(st, ds, [&](vtkIdType c, int type, vtkIdType, const vtkIdType*) {
        if (type < 0 || type >= 16) reject_cell_type(st, type);
        L.cell_types[static_cast<std::size_t>(c)] = static_cast<uint8_t>(type);
        ++st.m_elemtype_count[static_cast<std::size_t>(type)];
        return true;
    });
    if (!ok) {
        L.cell_types.clear();
        return false;
    }
    L.types_generation = L.generation;
    return true;
}

// Loads the step's file through the generic reader and sets the counts of
// the data set; the node list length comes later.
int load_unstructured(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    // The attributes of the previous file are dropped before the first early return, so a step
    // that fails to load leaves no pointers or counts of an older data set behind.
    L.point_data = nullptr;
    L.cell_data = nullptr;
    L.point_arrays = L.point_components = L.point_tuples = 0;
    L.cell_arrays = L.cell_components = L.cell_tuples = 0;
    // The name goes into m_filename, which vtk_load_file is given below, so this has to come
    // first.
    if (vtk_make_filename(st, step) != 0) return 255;
    if (!unstructured_kind(st.Fparam.datasettype)) return 255;
    if (vtk_load_file(st, st.m_filename) != 0) return 255;
    vtk_take_attributes();
    // node_list keeps point positions as int32_t, so the point count must fit one. Both it and the
    // cell limit are tested before any list is built from the data set.
    if (L.data->GetNumberOfPoints() > std::numeric_limits<int32_t>::max()) {
        log_message(st, 0, "%s has too many points (%lld).\n", L.loaded_file.c_str(),
                    static_cast<long long>(L.data->GetNumberOfPoints()));
        return 255;
    }
    return census(st) ? 0 : 255;
}

// True when the census of the current data set checked every cell of an
// unstructured grid (sound lists, a type per cell, points that exist): its
// arrays can then be walked directly.
bool checked_grid() {
    VtkLoader& L = vtk_loader();
    return L.types_generation == L.generation && vtkUnstructuredGrid::SafeDownCast(L.data) != nullptr &&
           L.data->GetNumberOfCells() > 0 && L.cell_types.size() == static_cast<std::size_t>(L.data->GetNumberOfCells());
}

// Gives the pages of [begin, end) that lie wholly inside it back to the
// system: the connectivity the walk has passed, when nothing reads it again.
void release_pages(const void* begin, const void* end) {
    const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) & ~(page - 1);
    const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(end) & ~(page - 1);
    if (e > b) ::madvise(reinterpret_cast<void*>(b), e - b, MADV_DONTNEED);
}

// The node list of type t: the points its cells use, in the order of first
// use (cells in data set order, points in the cell's UCD order), with the
// connectivity in 1-based positions of that list. A position table over the
// data set's points keeps this linear. false with the message when a cell of
// the type does not have the type's point count. With `last_use` (no later
// walk of this data set's cells) the connectivity of a checked grid is given
// back to the system as the walk passes it, and emptied after.
bool node_list(State& st, int32_t t, std::vector<int32_t>& nodes, std::vector<int32_t>* connections,
               bool last_use = false) {
    VtkLoader& L = vtk_loader();
    const int32_t per_cell = st.m_elem_nodes.count(t);
    const int8_t* order = t >= 0 && t < 16 ? kVtkUcdTypeTable[static_cast<std::size_t>(t)].order : nullptr;
    std::vector<int32_t> position;
    if (!assign_entries(position, static_cast<std::size_t>(L.data->GetNumberOfPoints()), int32_t{-1}))
        return report_allocation_failure(st, "node list");
    nodes.clear();
    auto take = [&](vtkIdType c, vtkIdType npts, auto pts) {
        if (npts != per_cell) {
            log_message(st, 0, "cell %lld of %s has %lld points, VTK cell type %d has %d.\n",
                        static_cast<long long>(c), L.loaded_file.c_str(), static_cast<long long>(npts), t, per_cell);
            return false;
        }
        for (vtkIdType k = 0; k < npts; ++k) {
            const auto p = static_cast<std::size_t>(pts[order ? order[k] : k]);
            int32_t& at = position[p];
            if (at < 0) {
                at = static_cast<int32_t>(nodes.size());
                nodes.push_back(static_cast<int32_t>(p));
            }
            if (connections) connections->push_back(at + 1);
        }
        return true;
    };
    if (checked_grid()) {
        bool ok = true;
        with_grid_cells(L.data, [&](const auto* off, const auto* ids) {
            const uint8_t* type = L.cell_types.data();
            const auto ncells = static_cast<vtkIdType>(L.cell_types.size());
            constexpr vtkIdType kReleaseCells = 1 << 16;
            const auto* released = ids;
            for (vtkIdType c = 0; c < ncells && ok; ++c) {
                if (type[c] == t) ok = take(c, static_cast<vtkIdType>(off[c + 1] - off[c]), ids + off[c]);
                if (last_use && c % kReleaseCells == kReleaseCells - 1) {
                    release_pages(released, ids + off[c + 1]);
                    released = ids + off[c + 1];
                }
            }
        });
        if (ok && last_use) {
            // Nothing reads these cells' points again: the group's node list
            // stays for the steps, and the walks that would need them (the
            // census, the point uses) are done or not wanted.
            auto* cells = vtkUnstructuredGrid::SafeDownCast(L.data)->GetCells();
            if (cells->IsStorage64Bit())
                cells->GetConnectivityArray64()->Initialize();
            else
                cells->GetConnectivityArray32()->Initialize();
        }
        return ok;
    }
    return vtk_for_each_cell(st, L.data, [&](vtkIdType c, int type, vtkIdType npts, const vtkIdType* pts) {
        return type != t || take(c, npts, pts);
    });
}

// Value kinds of the group: one scalar kind per array component, all of
// them node components.
int set_components(State& st) {
    // A negative veclen counts as none, since the cast to an unsigned size would otherwise ask for
    // a huge array.
    const auto n = static_cast<std::size_t>(std::max<int32_t>(st.Fparam.veclen, 0));
    static constexpr char kName[] = "VARIABLES       ";
    static constexpr char kUnit[] = "variables       ";
    Text16 name{}, unit{};
    // Sixteen characters are copied, padding included, so the terminating zero of the literal is
    // left out of the text.
    std::copy(kName, kName + 16, name.begin());
    std::copy(kUnit, kUnit + 16, unit.begin());
    if (!obtain(st, st.m_name, n, "m_name", name) || !obtain(st, st.m_unit, n, "m_unit", unit) ||
        !obtain(st, st.m_veclen, n, "m_veclen", int32_t{1}) || !obtain(st, st.m_nullflag, n, "m_nullflag") ||
        !obtain(st, st.m_nulldata, n, "m_nulldata"))
        return 255;
    st.m_ncomponents = st.m_nnodecomponents = st.m_nkinds = st.m_nnodekinds = st.Fparam.veclen;
    st.m_nelemcomponents = st.m_nelemkinds = 0;
    return 0;
}

// The box of the cell corners in [first, last) cells of a checked grid, in
// corner order: a bound moves only to a strictly smaller (larger) value, so
// that the boxes of consecutive ranges fold into the box of one pass.
struct Box {
    double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()};
    double hi[3] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest(),
                    std::numeric_limits<double>::lowest()};
    bool any = false;
    void add(const double x[3]) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], x[a]);
            hi[a] = std::max(hi[a], x[a]);
        }
        any = true;
    }
    void fold(const Box& later) {
        for (int a = 0; a < 3; ++a) {
            lo[a] = std::min(lo[a], later.lo[a]);
            hi[a] = std::max(hi[a], later.hi[a]);
        }
        any = any || later.any;
    }
};

// m_min and m_max: the box of all cells of the data set, every type, so
// that every group is divided by the same octree.
void cell_bounds(State& st) {
    VtkLoader& L = vtk_loader();
    Box box;
    bool done = false;
    if (checked_grid()) {
        with_grid_cells(L.data, [&](const auto* off, const auto* ids) {
            done = vtk_with_values(vtk_point_array(L.data), [&](const auto* xyz) {
                const auto ncells = static_cast<int64_t>(L.cell_types.size());
                const int64_t pieces = run_parallel() && ncells >= 65536 ? 4 * worker_threads() : 1;
                std::vector<Box> boxes(static_cast<std::size_t>(pieces));
#pragma omp parallel for schedule(dynamic, 1) if (pieces > 1)
                for (int64_t piece = 0; piece < pieces; ++piece) {
                    Box& b = boxes[static_cast<std::size_t>(piece)];
                    const int64_t end = ncells * (piece + 1) / pieces;
                    for (int64_t c = ncells * piece / pieces; c < end; ++c)
                        for (auto k = off[c]; k < off[c + 1]; ++k) {
                            const auto* p = xyz + 3 * static_cast<int64_t>(ids[k]);
                            const double x[3] = {static_cast<double>(p[0]), static_cast<double>(p[1]),
                                                 static_cast<double>(p[2])};
                            b.add(x);
                        }
                }
                for (const Box& b : boxes) box.fold(b);
            });
        });
    }
    if (!done) {
        double x[3];
        vtk_for_each_cell(st, L.data, [&](vtkIdType, int, vtkIdType npts, const vtkIdType* pts) {
            for (vtkIdType k = 0; k < npts; ++k) {
                L.data->GetPoint(pts[k], x);
                box.add(x);
            }
            return true;
        });
    }
    for (std::size_t a = 0; a < 3; ++a) {
        st.m_min[a] = box.any ? static_cast<float>(box.lo[a]) : 0.0f;
        st.m_max[a] = box.any ? static_cast<float>(box.hi[a]) : 0.0f;
    }
}

// True when every step of the run reads the file loaded now, and the file has
// no time steps: its points are then never compared with another step's.
bool steps_read_loaded_file(State& st) {
    VtkLoader& L = vtk_loader();
    // The time steps of one file have points of their own.
    if (!L.times.empty()) return false;
    const std::string kept = st.m_filename;
    bool same = true;
    for (int32_t step = st.Fparam.start_step; same && step <= st.Fparam.end_step; ++step)
        same = vtk_make_filename(st, step) == 0 && st.m_filename == L.loaded_file;
    st.m_filename = kept;
    return same;
}

// True when no group after t has cells.
bool last_group(const State& st, int32_t t) {
    for (std::size_t u = static_cast<std::size_t>(t) + 1; u < st.m_elemtype_count.size(); ++u)
        if (st.m_elemtype_count[u] > 0) return false;
    return true;
}

// True when the walk of group t is the last one over the current data set's
// cells: no group follows, and no cell array is averaged onto the nodes.
bool last_cell_walk(const State& st, int32_t t) { return last_group(st, t) && vtk_loader().cell_arrays == 0; }

}  // namespace

// Tells whether the offsets of a cell list agree with its connectivity. The result is the first
// cell whose end lies before its start or past the connectivity, and 0 also when the arrays can
// not be used at all. Offsets 0 3 7 are sound with 7 entries and overlong with 8; offsets 0 3 2
// give cell 1. The point numbers themselves are not looked at.
vtkIdType vtk_broken_cell(vtkCellArray* cells) {
    auto find = [](auto* offsets, auto* connectivity) -> vtkIdType {
        // At least one offset is needed, because off[0] is read below and the cell count is the
        // number of offsets less one.
        if (offsets == nullptr || connectivity == nullptr || offsets->GetNumberOfComponents() != 1 ||
            connectivity->GetNumberOfComponents() != 1 || offsets->GetNumberOfValues() < 1)
            return 0;
        const auto* off = offsets->GetPointer(0);
        const vtkIdType n = offsets->GetNumberOfValues() - 1;
        const vtkIdType size = connectivity->GetNumberOfValues();
        if (off[0] != 0) return 0;
        for (vtkIdType c = 0; c < n; ++c)
            if (off[c + 1] < off[c] || off[c + 1] > size) return c;
        return off[n] == size ? kVtkListsSound : kVtkListsOverlong;
    };
    // The cell array holds its lists in 64-bit or 32-bit form, and only the pair that matches its
    // storage may be asked for; the generic lambda serves both.
    if (cells->IsStorage64Bit()) return find(cells->GetOffsetsArray64(), cells->GetConnectivityArray64());
    return find(cells->GetOffsetsArray32(), cells->GetConnectivityArray32());
}

int vtk_count_cell_types(State& st) {
    VtkLoader& L = vtk_loader();
    if (L.data == nullptr || !census(st)) return 255;
    // The distinct cell types, as VTK's list of them would count them.
    st.m_nkinds = static_cast<int32_t>(
        std::count_if(st.m_elemtype_count.begin(), st.m_elemtype_count.end(), [](auto n) { return n > 0; }));
    const auto ncells = static_cast<std::size_t>(L.cell_types.size());
    if (!assign_entries(st.m_elemtypes, ncells, int8_t{0})) return report_allocation_failure(st, "m_elemtypes");
    std::copy(L.cell_types.begin(), L.cell_types.end(), st.m_elemtypes.begin());
    st.Fparam.mult_element_type = 1;
    st.m_multi_element = 1;
    return 0;
}

int vtk_set_node_components(State& st) { return set_components(st); }

// Type 12 gives 7, the hexahedron, and type 11 gives 7 as well, with its points reordered in
// node_list. Type 7, a polygon, has -1 nodes and ends the run.
int32_t vtk_to_ucd_type(State& st, int32_t t) {
    if (t >= 0 && t < 16 && kVtkUcdTypeTable[static_cast<std::size_t>(t)].nodes >= 0)
        return kVtkUcdTypeTable[static_cast<std::size_t>(t)].ucd_code;
    reject_cell_type(st, t);
}

int vtk_read_structured_points(State& st, int32_t t) {
    FilterParam& fp = st.Fparam;
    // The geometry comes from the file of step 0 (of the start step in a
    // collection).
    if (load_unstructured(st, vtk_geometry_step(st)) != 0) return 255;
    VtkLoader& L = vtk_loader();
    // The points are kept for the comparison with later steps' files only
    // when there are such files.
    const bool one_file = steps_read_loaded_file(st);
    if (!one_file && !vtk_keep_geometry_points(st, vtk_geometry_step(st))) return 255;
    const int32_t ucd = vtk_to_ucd_type(st, t);
    fp.veclen = L.cell_components + L.point_components;
    L.kinds_signature = L.array_signature;

    cell_bounds(st);
    const int32_t per_cell = st.m_elem_nodes.count(t);
    const int64_t cells = st.m_elemtype_count[static_cast<std::size_t>(t)];
    st.m_connections.clear();
    try {
        std::vector<int32_t>().swap(st.m_connections);
        st.m_connections.reserve(static_cast<std::size_t>(cells * per_cell));
        advise_huge_pages(st.m_connections.data(), st.m_connections.capacity() * sizeof(int32_t));
    } catch (const std::exception&) {
        fatal_error(st, kNullPointer, 238, kUnstructuredModule);
    }
    // The node list stays for the group's steps.
    std::vector<int32_t>& nodes = L.group_nodes;
    L.group_generation = 0;
    if (!node_list(st, t, nodes, &st.m_connections, last_cell_walk(st, t))) return 255;
    L.group_type = t;
    L.group_generation = L.generation;

    st.m_nnodes = static_cast<int32_t>(nodes.size());
    st.m_nelements = static_cast<int32_t>(cells);
    st.m_elemcoms = per_cell;
    st.m_connectsize = static_cast<int32_t>(st.m_connections.size());
    st.m_element_type = static_cast<int8_t>(ucd);
    obtain_or_abort(st, st.m_ids, nodes.size(), 101);
    for (std::size_t j = 0; j < nodes.size(); ++j) st.m_ids[j] = static_cast<int32_t>(j + 1);
    obtain_or_abort(st, st.m_elementids, static_cast<std::size_t>(cells), 101);
    obtain_or_abort(st, st.m_materials, static_cast<std::size_t>(cells), 101);
    if (!obtain(st, st.m_elemtypes, static_cast<std::size_t>(cells), "m_elemtypes", static_cast<int8_t>(ucd)))
        return 255;
    if (!obtain(st, st.m_coords, 3 * nodes.size(), "m_coords")) return 255;
    if (vtkDataArray* xyz = vtk_point_array(L.data)) {
        vtk_gather_floats(xyz, static_cast<int64_t>(nodes.size()), [&](int64_t j) { return nodes[static_cast<std::size_t>(j)]; },
                          st.m_coords.data(), 3);
        // The last group of a run that reads no other file has read the
        // points for the last time (its steps read only the arrays): their
        // pages go back to the system, the array keeps its size.
        if (one_file && last_group(st, t))
            vtk_with_values(xyz, [&](const auto* base) { release_pages(base, base + xyz->GetNumberOfValues()); });
    } else {
        double x[3];
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            L.data->GetPoint(nodes[j], x);
            st.m_coords[3 * j] = static_cast<float>(x[0]);
            st.m_coords[3 * j + 1] = static_cast<float>(x[1]);
            st.m_coords[3 * j + 2] = static_cast<float>(x[2]);
        }
    }
    if (set_components(st) != 0) return 255;
    fp.nodesearch = 0;
    // The group is one element type: the decomposition and the writers take
    // it as a mesh of a single type.
    fp.mult_element_type = 0;
    st.m_multi_element = 1;
    log_message(st, 1, "|||| VTK cell type %d (UCD type %d) : %10d cells, %10d nodes\n", t, ucd, st.m_nelements,
                st.m_nnodes);
    return 0;
}

int vtk_read_unstructured_values(State& st, int32_t step, int32_t t) {
    FilterParam& fp = st.Fparam;
    const int32_t nnodes = st.m_nnodes;
    const int32_t nkinds = st.m_nkinds;
    if (load_unstructured(st, step) != 0) return 255;
    VtkLoader& L = vtk_loader();
    // The node list the geometry kept for this data set, else a new one.
    std::vector<int32_t> own_nodes;
    const bool kept = L.group_generation == L.generation && L.group_type == t;
    if (!kept && !node_list(st, t, own_nodes, nullptr)) return 255;
    const std::vector<int32_t>& nodes = kept ? L.group_nodes : own_nodes;
    auto node = [&](int64_t n) { return nodes[static_cast<std::size_t>(n)]; };
    const int32_t components = L.cell_components + L.point_components;
    if (static_cast<int64_t>(nodes.size()) != nnodes || components != nkinds ||
        L.array_signature != L.kinds_signature) {
        log_message(st, 0, "the cells or the arrays of %s differ from those of step %d.\n", L.loaded_file.c_str(),
                    vtk_geometry_step(st));
        return 255;
    }
    vtk_compare_geometry_points(st, step);
    fp.veclen = components;
    const auto stride = static_cast<std::size_t>(components);
    obtain_or_abort(st, st.m_values, nodes.size() * stride, 296);

    const int64_t s = int64_t{step} - fp.start_step;
    std::size_t offset = 0;
    auto set_range = [&](vtkDataArray* a, int c) {
        for (int k = 0; k < c; ++k) {
            double r[2];
            a->GetRange(r, k);
            const auto slot = static_cast<std::size_t>(s * nkinds) + offset + static_cast<std::size_t>(k);
            st.m_value_min[slot] = static_cast<float>(r[0]);
            st.m_value_max[slot] = static_cast<float>(r[1]);
        }
    };
    const vtkIdType npoints = L.data->GetNumberOfPoints();
    for (int32_t i = 0; i < L.point_arrays; ++i) {
        vtkAbstractArray* any = L.point_data->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = L.point_data->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == npoints) {
            vtk_gather_floats(a, static_cast<int64_t>(nodes.size()), node, st.m_values.data() + offset,
                              static_cast<int64_t>(stride));
            set_range(a, c);
        }
        offset += static_cast<std::size_t>(c);
    }
    std::vector<double> average;
    const vtkIdType ncells = L.data->GetNumberOfCells();
    for (int32_t i = 0; i < L.cell_arrays; ++i) {
        vtkAbstractArray* any = L.cell_data->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = L.cell_data->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == ncells) {
            if (!vtk_cell_average_at_nodes(st, a, average)) return 255;
            const auto count = static_cast<int64_t>(nodes.size());
#pragma omp parallel for schedule(static) if (count >= 16384 && run_parallel())
            for (int64_t n = 0; n < count; ++n) {
                float* out = st.m_values.data() + static_cast<std::size_t>(n) * stride + offset;
                const double* v = average.data() + static_cast<std::size_t>(node(n)) * static_cast<std::size_t>(c);
                for (int k = 0; k < c; ++k) out[k] = static_cast<float>(v[k]);
            }
            set_range(a, c);
        }
        offset += static_cast<std::size_t>(c);
    }
    return 0;
}

}  // namespace ruvo

#endif
