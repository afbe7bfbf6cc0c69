// The in-memory form of the VTK input (see vtk_memory.h).
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_memory.h"

#include <new>

#include "input/vtk/vtk_arrays.h"
#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_input.h"
#include "input/vtk/vtk_linear.h"
#include "input/vtk/vtk_loader.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

const VtkMemorySteps* memory_steps(const State& st) {
    return static_cast<const VtkMemorySteps*>(st.m_memory_input.get());
}

}  // namespace

int vtk_memory_step_name(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    if (step < 0 || step >= L.memory->count) {
        log_message(st, 0, "step %d is not in %s (%d steps).\n", step, L.memory->name.c_str(), L.memory->count);
        return 255;
    }
    L.memory_step = step;
    st.m_filename = string_printf("%s step %d", L.memory->name.c_str(), step);
    return 0;
}

int vtk_load_memory_step(State& st, const std::string& path) {
    VtkLoader& L = vtk_loader();
    L.data = nullptr;
    L.linear = nullptr;
    L.memory_data = nullptr;
    L.loaded_file.clear();
    ++L.generation;
    std::string error;
    vtkSmartPointer<vtkDataSet> ds;
    try {
        ds = L.memory->make(L.memory_step, error);
    } catch (const std::bad_alloc&) {
        error = "out of memory";
    }
    if (ds == nullptr) {
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), error.empty() ? "no data set" : error.c_str());
        return 255;
    }
    if (st.Fparam.datasettype != kVtkUnknown && !vtk_holds_kind(ds, st.Fparam.datasettype)) {
        log_message(st, 0, "%s does not hold the data set kind of the first step (%d).\n", path.c_str(),
                    st.Fparam.datasettype);
        return 255;
    }
    L.memory_data = ds;
    L.data = ds;
    L.loaded_file = path;
    L.loaded_step = 0;
    if (vtk_select_arrays(st) != 0) return 255;
    return vtk_make_cells_linear(st);
}

void vtk_forget_memory_input() {
    vtk_release_reader();
    VtkLoader& L = vtk_loader();
    L.memory = nullptr;
    L.group_nodes.clear();
    L.geometry_file.clear();
}

namespace {

// The load of a run on data sets in memory: every step of the range must be
// one of them, and the start step's data set gives the kind.
int vtk_load_memory(State& st) {
    FilterParam& fp = st.Fparam;
    vtk_reset_loader(st);
    const VtkMemorySteps* steps = memory_steps(st);
    if (steps == nullptr || !steps->make) {
        log_message(st, 0, "no data sets were handed over.\n");
        return 255;
    }
    VtkLoader& L = vtk_loader();
    L.memory = steps;
    fp.datasettype = kVtkUnknown;
    if (vtk_make_filename(st, fp.end_step) != 0 || vtk_make_filename(st, fp.start_step) != 0 ||
        vtk_load_file(st, st.m_filename) != 0) {
        vtk_release_reader();
        return 255;
    }
    const int32_t kind = vtk_kind_of(L.data);
    log_message(st, 1, "param->datasettype: %d\n", kind);
    if (kind == kVtkUnknown) {
        log_message(st, 0, "Dataset type of ( %s) is unknown \n", st.m_filename.c_str());
        vtk_release_reader();
        return 255;
    }
    fp.datasettype = kind;
    vtk_set_kind_modes(st, kind);
    return 0;
}

}  // namespace

// The file form's row with the in-memory load: the data sets need no child
// process, since no damaged file can be behind them.
const InputReader kVtkMemoryReader = [] {
    InputReader r = kVtkReader;
    r.name = "vtk memory";
    r.isolated = false;
    r.load_dataset = vtk_load_memory;
    return r;
}();

}  // namespace ruvo

#endif
