#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_arrays.h"

#include <vtkAbstractArray.h>
#include <vtkDataArray.h>
#include <vtkDataSetAttributes.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input/vtk/vtk_loader.h"
#include "input/vtk/vtk_select.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The load (VtkLoader::generation) whose file the selection refused; every
// load counts the generation up, so an older refusal never matches.
bool refused = false;
uint64_t refused_generation = 0;

// The name of every array of the attributes, "" for an unnamed one (which
// no list names).
void append_names(vtkDataSetAttributes* attributes, std::vector<std::string>& names) {
    for (int i = 0; i < attributes->GetNumberOfArrays(); ++i) {
        const char* name = attributes->GetArrayName(i);
        names.emplace_back(name != nullptr ? name : "");
    }
}

// The attributes again with the arrays at `positions` alone, in that order;
// the arrays themselves are shared, not copied.
void keep_arrays(vtkDataSetAttributes* attributes, const std::vector<int>& positions) {
    vtkSmartPointer<vtkDataSetAttributes> kept;
    kept.TakeReference(attributes->NewInstance());
    for (int at : positions) kept->AddArray(attributes->GetAbstractArray(at));
    attributes->ShallowCopy(kept);
}

int refuse() {
    VtkLoader& L = vtk_loader();
    L.data = nullptr;
    L.loaded_file.clear();
    refused = true;
    refused_generation = L.generation;
    return 255;
}

}  // namespace

int vtk_select_arrays(State& st) {
    const std::vector<std::string>& wanted = st.Fparam.vtk_arrays;
    if (wanted.empty()) return 0;
    VtkLoader& L = vtk_loader();
    vtkDataSetAttributes* point_data = L.data->GetPointData();
    vtkDataSetAttributes* cell_data = L.data->GetCellData();
    // Point arrays first: a name of both kinds of array finds its point array.
    std::vector<std::string> names;
    append_names(point_data, names);
    const std::size_t npoint = names.size();
    append_names(cell_data, names);

    std::vector<std::size_t> picked;
    std::string missing;
    if (!select_by_name(wanted, names, picked, missing)) {
        std::vector<std::string> has;
        for (const std::string& n : names)
            if (!n.empty() && std::find(has.begin(), has.end(), n) == has.end()) has.push_back(n);
        log_message(st, 0, "array %s is not in %s (it has: %s).\n", missing.c_str(), L.loaded_file.c_str(),
                    join_names(has).c_str());
        return refuse();
    }
    std::vector<int> point_positions, cell_positions;
    for (std::size_t at : picked) {
        const bool point = at < npoint;
        vtkDataSetAttributes* attributes = point ? point_data : cell_data;
        const int position = static_cast<int>(point ? at : at - npoint);
        vtkAbstractArray* array = attributes->GetAbstractArray(position);
        if (vtkDataArray::SafeDownCast(array) == nullptr) {
            log_message(st, 0, "array %s of %s holds no numbers (a %s), only numeric arrays are converted.\n",
                        names[at].c_str(), L.loaded_file.c_str(), array != nullptr ? array->GetClassName() : "null");
            return refuse();
        }
        (point ? point_positions : cell_positions).push_back(position);
    }
    keep_arrays(point_data, point_positions);
    keep_arrays(cell_data, cell_positions);
    return 0;
}

bool vtk_arrays_refused() { return refused && refused_generation == vtk_loader().generation; }

}  // namespace ruvo

#endif
