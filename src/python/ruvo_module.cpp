// The Python module's native part, _ruvo: the conversion of meshes held in
// memory and the reading of converted sets. The package ruvo (python/ruvo/)
// brings what users pass (meshio meshes, dictionaries of arrays, VTK data
// sets) into the plain form taken here.
//
// Conversion: the arguments become parameter lines read by the parameter
// file's own reader (read_filter_lines), so the record is the one a file
// with those lines gives. The mesh reaches the VTK input through
// State::m_memory_input (input/vtk/vtk_memory.h): for every step it loads,
// the input asks for a new vtkUnstructuredGrid built from the arrays here,
// typed as a .vtu file of the same arrays reads back (points and arrays
// keep their element types, connectivity is 64-bit), or for a copy of a VTK
// data set the caller gave. The GIL is released while converting; the
// arrays are held by the call until it returns. The loader and the progress
// display serve one conversion at a time in a process, so conversions from
// several Python threads take turns.
//
// Reading: IndexSet holds the inspector's IndexFile and reads sub-volumes
// with its SetReader, the reading the VTK export of ruvo_inspect uses.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdTypeArray.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>
#include <vtkUnsignedCharArray.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "app/progress.h"
#include "input/registry.h"
#include "input/vtk/vtk_memory.h"
#include "inspect/check.h"
#include "inspect/index_file.h"
#include "inspect/set_reader.h"
#include "inspect/summary.h"
#include "model/param.h"
#include "model/state.h"

namespace py = pybind11;

namespace {

// The VTK element type of a numpy dtype, as VTK's XML reader types the
// array a .vtu file of that dtype holds; -1 for a dtype it has none for.
int vtk_type_of(const py::dtype& dt) {
    const char kind = dt.kind();
    const auto size = dt.itemsize();
    if (kind == 'f') return size == 4 ? VTK_FLOAT : size == 8 ? VTK_DOUBLE : -1;
    if (kind == 'i') {
        switch (size) {
            case 1: return VTK_TYPE_INT8;
            case 2: return VTK_TYPE_INT16;
            case 4: return VTK_TYPE_INT32;
            case 8: return VTK_TYPE_INT64;
        }
    }
    if (kind == 'u') {
        switch (size) {
            case 1: return VTK_TYPE_UINT8;
            case 2: return VTK_TYPE_UINT16;
            case 4: return VTK_TYPE_UINT32;
            case 8: return VTK_TYPE_UINT64;
        }
    }
    return -1;
}

// A C-contiguous array of native byte order: its bytes, VTK type, tuples and
// components. Taken while the GIL is held; the array object is kept by the
// call's holder.
struct RawArray {
    const void* data = nullptr;
    int vtk_type = -1;
    int64_t tuples = 0;
    int components = 1;
    std::size_t bytes = 0;
};

RawArray take_array(const py::array& a, const std::string& what) {
    if (!(a.flags() & py::array::c_style)) throw py::value_error(what + " is not a C-contiguous array");
    if (a.dtype().byteorder() == '>') throw py::value_error(what + " is not in native byte order");
    RawArray r;
    r.vtk_type = vtk_type_of(a.dtype());
    if (r.vtk_type < 0)
        throw py::value_error(what + " has dtype " + std::string(py::str(a.dtype())) + ", which is not numeric");
    if (a.ndim() < 1 || a.ndim() > 2) throw py::value_error(what + " must have 1 or 2 dimensions");
    r.tuples = a.shape(0);
    r.components = a.ndim() == 2 ? static_cast<int>(a.shape(1)) : 1;
    if (r.components < 1) throw py::value_error(what + " has no components");
    r.data = a.data();
    r.bytes = static_cast<std::size_t>(a.nbytes());
    return r;
}

vtkSmartPointer<vtkDataArray> make_array(const RawArray& r, const std::string& name) {
    vtkSmartPointer<vtkDataArray> a;
    a.TakeReference(vtkDataArray::CreateDataArray(r.vtk_type));
    a->SetNumberOfComponents(r.components);
    a->SetNumberOfTuples(r.tuples);
    if (r.bytes > 0) std::memcpy(a->GetVoidPointer(0), r.data, r.bytes);
    if (!name.empty()) a->SetName(name.c_str());
    return a;
}

struct NamedArrays {
    std::string name;
    std::vector<RawArray> steps;  // one per step
};

// The mesh as taken from the arguments: points, cells (block by block) and
// the arrays of every step.
struct MemoryMesh {
    RawArray points;
    std::vector<std::pair<int, RawArray>> blocks;  // VTK cell type, (cells, corners) int64
    int64_t ncells = 0;
    std::vector<NamedArrays> point_arrays, cell_arrays;
};

vtkSmartPointer<vtkDataSet> build_grid(const MemoryMesh& m, int32_t step) {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> points;
    points->SetData(make_array(m.points, "Points"));
    grid->SetPoints(points);
    vtkNew<vtkIdTypeArray> offsets, connectivity;
    vtkNew<vtkUnsignedCharArray> types;
    int64_t corners = 0;
    for (const auto& [type, conn] : m.blocks) corners += conn.tuples * conn.components;
    offsets->SetNumberOfValues(m.ncells + 1);
    connectivity->SetNumberOfValues(corners);
    types->SetNumberOfValues(m.ncells);
    vtkIdType* off = offsets->GetPointer(0);
    vtkIdType* ids = connectivity->GetPointer(0);
    unsigned char* t = types->GetPointer(0);
    int64_t cell = 0, at = 0;
    off[0] = 0;
    for (const auto& [type, conn] : m.blocks) {
        const auto* src = static_cast<const int64_t*>(conn.data);
        const int64_t n = conn.tuples * conn.components;
        std::copy(src, src + n, ids + at);
        for (int64_t c = 0; c < conn.tuples; ++c) {
            at += conn.components;
            off[cell + 1] = at;
            t[cell] = static_cast<unsigned char>(type);
            ++cell;
        }
    }
    vtkNew<vtkCellArray> cells;
    cells->SetData(offsets, connectivity);
    grid->SetCells(types, cells);
    for (const NamedArrays& a : m.point_arrays) grid->GetPointData()->AddArray(make_array(a.steps[step], a.name));
    for (const NamedArrays& a : m.cell_arrays) grid->GetCellData()->AddArray(make_array(a.steps[step], a.name));
    return grid;
}

std::mutex g_conversion;

// One conversion of the data sets `steps`, with the parameter lines; the
// GIL is released while it runs. Returns (ok, totals, errors, log).
py::tuple run_conversion(std::shared_ptr<ruvo::VtkMemorySteps> steps, const std::vector<std::string>& lines,
                         const std::string& out_dir, bool progress) {
    bool ok = false;
    ruvo::RunTotals totals;
    std::vector<std::string> errors, log;
    {
        py::gil_scoped_release released;
        std::lock_guard<std::mutex> turn(g_conversion);
        ruvo::State st;
        st.logger.keep_in_memory(true);
        if (ruvo::read_filter_lines(st, lines) == 0) {
            // Paths are taken as given: a parameter file line drops blanks.
            st.Fparam.out_dir = out_dir;
            st.Fparam.tmp_dir = out_dir;
            st.Fparam.input_format = ruvo::kVtkMemoryFormat;
            st.m_memory_input = steps;
            std::FILE* shown = progress ? ruvo::progress_stream() : nullptr;
            ok = ruvo::convert_record(st, steps->name, shown) == 0;
            ruvo::vtk_forget_memory_input();
            st.m_memory_input.reset();
            totals = ruvo::run_totals();
        }
        errors = st.logger.kept(0);
        log = st.logger.kept(1);
        if (!ok && errors.empty()) errors.push_back(" the parameters were refused.\n");
    }
    py::dict t;
    t["elements"] = totals.elements;
    t["nodes"] = totals.nodes;
    t["subvolumes"] = totals.subvolumes;
    t["empty"] = totals.empty;
    t["files"] = totals.files;
    t["bytes"] = totals.bytes;
    t["index_files"] = totals.index_files;
    return py::make_tuple(ok, t, errors, log);
}

// _convert(points, blocks, point_arrays, cell_arrays, nsteps, lines, out_dir,
// name, progress): blocks are (VTK type, int64 array of (cells, corners)),
// the arrays (name, [one array per step]).
py::tuple convert_arrays(py::array points, const std::vector<std::pair<int, py::array>>& blocks,
                         const std::vector<std::pair<std::string, std::vector<py::array>>>& point_arrays,
                         const std::vector<std::pair<std::string, std::vector<py::array>>>& cell_arrays,
                         int32_t nsteps, const std::vector<std::string>& lines, const std::string& out_dir,
                         const std::string& name, bool progress) {
    auto mesh = std::make_shared<MemoryMesh>();
    mesh->points = take_array(points, "points");
    if (mesh->points.components != 3 || (mesh->points.vtk_type != VTK_FLOAT && mesh->points.vtk_type != VTK_DOUBLE))
        throw py::value_error("points must be a float32 or float64 array of shape (n, 3)");
    const int64_t npoints = mesh->points.tuples;
    for (const auto& [type, conn] : blocks) {
        RawArray c = take_array(conn, "the cells of VTK type " + std::to_string(type));
        if (c.vtk_type != VTK_TYPE_INT64) throw py::value_error("cell connectivity must be int64");
        const auto* ids = static_cast<const int64_t*>(c.data);
        for (int64_t i = 0; i < c.tuples * c.components; ++i)
            if (ids[i] < 0 || ids[i] >= npoints)
                throw py::value_error("a cell of VTK type " + std::to_string(type) + " uses point " +
                                      std::to_string(ids[i]) + ", the mesh has " + std::to_string(npoints) +
                                      " points");
        mesh->ncells += c.tuples;
        mesh->blocks.emplace_back(type, c);
    }
    auto take_named = [&](const auto& given, int64_t tuples, const char* kind, std::vector<NamedArrays>& out) {
        for (const auto& [array_name, arrays] : given) {
            if (static_cast<int32_t>(arrays.size()) != nsteps)
                throw py::value_error(std::string(kind) + " array " + array_name + " has " +
                                      std::to_string(arrays.size()) + " steps, the mesh " + std::to_string(nsteps));
            NamedArrays n{array_name, {}};
            for (const py::array& a : arrays) {
                RawArray r = take_array(a, std::string(kind) + " array " + array_name);
                if (r.tuples != tuples)
                    throw py::value_error(std::string(kind) + " array " + array_name + " has " +
                                          std::to_string(r.tuples) + " values, the mesh has " +
                                          std::to_string(tuples) + " " + kind + "s");
                n.steps.push_back(r);
            }
            out.push_back(std::move(n));
        }
    };
    take_named(point_arrays, npoints, "point", mesh->point_arrays);
    take_named(cell_arrays, mesh->ncells, "cell", mesh->cell_arrays);
    auto steps = std::make_shared<ruvo::VtkMemorySteps>();
    steps->name = name;
    steps->count = nsteps;
    steps->make = [mesh](int32_t step, std::string&) { return build_grid(*mesh, step); };
    // The arrays stay referenced by the arguments of this call while it runs.
    return run_conversion(steps, lines, out_dir, progress);
}

// _convert_vtk(addresses, lines, out_dir, name, progress): the VTK data sets
// at the addresses (one per step, from their Python objects), each copied
// for the load that takes it.
py::tuple convert_vtk(const std::vector<std::uintptr_t>& addresses, const std::vector<std::string>& lines,
                      const std::string& out_dir, const std::string& name, bool progress) {
    std::vector<vtkSmartPointer<vtkDataSet>> sets;
    for (std::uintptr_t a : addresses) {
        auto* object = reinterpret_cast<vtkObjectBase*>(a);
        auto* ds = vtkDataSet::SafeDownCast(object);
        if (ds == nullptr) throw py::value_error("the VTK object is not a vtkDataSet");
        sets.emplace_back(ds);
    }
    auto steps = std::make_shared<ruvo::VtkMemorySteps>();
    steps->name = name;
    steps->count = static_cast<int32_t>(sets.size());
    steps->make = [sets](int32_t step, std::string&) {
        vtkSmartPointer<vtkDataSet> copy;
        copy.TakeReference(sets[static_cast<std::size_t>(step)]->NewInstance());
        copy->DeepCopy(sets[static_cast<std::size_t>(step)]);
        return copy;
    };
    return run_conversion(steps, lines, out_dir, progress);
}

// A converted set read back through its index file.
class IndexSet {
public:
    explicit IndexSet(const std::string& path) {
        std::string error;
        if (!ruvo::inspect::read_index_file(path, ix_, error)) throw py::value_error(error);
    }

    const ruvo::inspect::IndexFile& index() const { return ix_; }

    std::string summary() const { return ruvo::inspect::summary_text(ix_, ruvo::inspect::summarize(ix_)); }

    py::list check() {
        const ruvo::inspect::CheckResult& r = shape();
        py::list out;
        for (const auto& p : r.problems) out.append(py::make_tuple(p.file, p.what));
        return out;
    }

    // Every sub-volume of the step: (coordinates (n, 3), connectivity
    // (elements, nodes per element), values (n, width)), empty ones included.
    py::list read_step(int32_t step) {
        if (step < ix_.start_step || step > ix_.end_step)
            throw py::value_error("step " + std::to_string(step) + " is not converted (steps " +
                                  std::to_string(ix_.start_step) + " to " + std::to_string(ix_.end_step) + ")");
        const int32_t per = ix_.nodes_per_element();
        if (per < 0) throw py::value_error("element type " + std::to_string(ix_.element_type) + " is not known");
        if (ix_.layout < 0 || ix_.layout > 2 || (ix_.layout == 1 && ix_.out_num <= 0))
            throw py::value_error("layout " + std::to_string(ix_.layout) + " can not be read");
        const ruvo::inspect::CheckResult& r = shape();
        std::vector<ruvo::inspect::Piece> pieces(static_cast<std::size_t>(ix_.nvolumes));
        std::string error;
        bool ok = true;
        {
            py::gil_scoped_release released;
            ruvo::inspect::SetReader reader(ix_, r.value_width, r.planar);
            ok = reader.open(step - ix_.start_step, error);
            for (int32_t s = 0; ok && s < ix_.nvolumes; ++s) ok = reader.read(s, pieces[static_cast<std::size_t>(s)], error);
        }
        if (!ok) throw py::value_error(error);
        py::list out;
        const int32_t width = r.value_width;
        for (int32_t s = 0; s < ix_.nvolumes; ++s) {
            const ruvo::inspect::Piece& p = pieces[static_cast<std::size_t>(s)];
            const auto n = static_cast<py::ssize_t>(ix_.nodes[s]);
            py::array_t<float> coords({n, py::ssize_t{3}});
            std::memcpy(coords.mutable_data(), p.coords.data(), p.coords.size() * sizeof(float));
            const auto elems = static_cast<py::ssize_t>(per > 0 ? p.conn.size() / static_cast<std::size_t>(per) : 0);
            py::array_t<int32_t> conn({elems, static_cast<py::ssize_t>(per)});
            std::memcpy(conn.mutable_data(), p.conn.data(), p.conn.size() * sizeof(int32_t));
            py::array_t<float> values({n, static_cast<py::ssize_t>(width)});
            float* v = values.mutable_data();
            for (py::ssize_t i = 0; i < n; ++i)
                for (int32_t k = 0; k < width; ++k)
                    v[i * width + k] = r.planar ? p.values[static_cast<std::size_t>(k) * n + i]
                                                : p.values[static_cast<std::size_t>(i) * width + k];
            out.append(py::make_tuple(coords, conn, values));
        }
        return out;
    }

private:
    // The value width and order of the set, as the check finds them (once).
    const ruvo::inspect::CheckResult& shape() {
        if (!checked_) {
            py::gil_scoped_release released;
            shape_ = ruvo::inspect::check_output_set(ix_);
            checked_ = true;
        }
        return shape_;
    }

    ruvo::inspect::IndexFile ix_;
    ruvo::inspect::CheckResult shape_;
    bool checked_ = false;
};

template <typename T>
py::array_t<T> as_array(const std::vector<T>& v) {
    return py::array_t<T>(static_cast<py::ssize_t>(v.size()), v.data());
}

}  // namespace

PYBIND11_MODULE(_ruvo, m) {
    m.doc() = "Native part of ruvo: conversion of meshes in memory and reading of converted sets.";
    m.def("_convert", &convert_arrays);
    m.def("_convert_vtk", &convert_vtk);
    m.def("_vtk_memory_format", [] { return ruvo::kVtkMemoryFormat; });
    py::class_<IndexSet>(m, "_IndexSet")
        .def(py::init<const std::string&>())
        .def_property_readonly("path", [](const IndexSet& s) { return s.index().path; })
        .def_property_readonly("dir", [](const IndexSet& s) { return s.index().dir; })
        .def_property_readonly("prefix", [](const IndexSet& s) { return s.index().prefix; })
        .def_property_readonly("nodes", [](const IndexSet& s) { return s.index().nnodes; })
        .def_property_readonly("elements", [](const IndexSet& s) { return s.index().nelements; })
        .def_property_readonly("element_type", [](const IndexSet& s) { return s.index().element_type; })
        .def_property_readonly("element_type_name",
                               [](const IndexSet& s) { return ruvo::inspect::element_type_name(s.index().element_type); })
        .def_property_readonly("nodes_per_element", [](const IndexSet& s) { return s.index().nodes_per_element(); })
        .def_property_readonly("layout", [](const IndexSet& s) { return s.index().layout; })
        .def_property_readonly("layout_name", [](const IndexSet& s) { return ruvo::inspect::layout_name(s.index().layout); })
        .def_property_readonly("file_number", [](const IndexSet& s) { return s.index().out_num; })
        .def_property_readonly("kinds", [](const IndexSet& s) { return s.index().nkinds; })
        .def_property_readonly("start_step", [](const IndexSet& s) { return s.index().start_step; })
        .def_property_readonly("end_step", [](const IndexSet& s) { return s.index().end_step; })
        .def_property_readonly("subvolumes", [](const IndexSet& s) { return s.index().nvolumes; })
        .def_property_readonly("box_min", [](const IndexSet& s) { return s.index().min; })
        .def_property_readonly("box_max", [](const IndexSet& s) { return s.index().max; })
        .def_property_readonly("subvolume_nodes", [](const IndexSet& s) { return as_array(s.index().nodes); })
        .def_property_readonly("subvolume_elements", [](const IndexSet& s) { return as_array(s.index().elems); })
        .def_property_readonly("subvolume_boxes",
                               [](const IndexSet& s) {
                                   const auto& b = s.index().boxes;
                                   py::array_t<float> out({static_cast<py::ssize_t>(b.size()), py::ssize_t{6}});
                                   if (!b.empty()) std::memcpy(out.mutable_data(), b.data(), b.size() * sizeof(b[0]));
                                   return out;
                               })
        .def_property_readonly("ranges",
                               [](const IndexSet& s) {
                                   const auto& ix = s.index();
                                   // (steps, kinds, 2); the part the file holds, the rest NaN.
                                   const py::ssize_t steps = ix.steps(), kinds = ix.nkinds;
                                   py::array_t<float> out({steps, kinds, py::ssize_t{2}});
                                   float* o = out.mutable_data();
                                   for (py::ssize_t i = 0; i < steps * kinds * 2; ++i)
                                       o[i] = i < 2 * ix.ranges_read ? ix.ranges[static_cast<std::size_t>(i)]
                                                                     : std::numeric_limits<float>::quiet_NaN();
                                   return out;
                               })
        .def("summary", &IndexSet::summary)
        .def("check", &IndexSet::check)
        .def("read_step", &IndexSet::read_step);
}
