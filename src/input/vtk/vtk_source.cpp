// Reading through the format table's VTK readers: time steps, and composite
// outputs made into one data set.
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_source.h"

#include <vtkAppendFilter.h>
#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkCellTypes.h>
#include <vtkCompositeDataSet.h>
#include <vtkGenericCell.h>
#include <vtkInformation.h>
#include <vtkMultiBlockDataSet.h>
#include <vtkObjectFactory.h>
#include <vtkPartitionedDataSet.h>
#include <vtkPartitionedDataSetCollection.h>
#include <vtkPointData.h>
#include <vtkStreamingDemandDrivenPipeline.h>
#include <vtkUnstructuredGrid.h>

#include <algorithm>
#include <memory>
#include <set>

#include "input/vtk/vtk_select.h"

namespace ruvo {

// Reads one time step of a file through the format's VTK reader and leaves a single data set in
// result. After set_file, the first read makes the reader and stores its sorted times; later reads
// reuse both. A plain data set is passed on as it is, while a composite is flattened by Tree into
// leaves grouped under block names, from which blocks are picked by name or by highest cell
// dimension and joined. Errors come from the capture shared with the loader, which read looks at
// but does not clear, so one left from earlier would be returned as its own.
vtkStandardNewMacro(VtkFormatSource);

VtkFormatSource::VtkFormatSource() {
    SetNumberOfInputPorts(0);
    SetNumberOfOutputPorts(0);
}

void VtkFormatSource::set_file(const VtkFormat& format, const std::string& path) {
    // Only the address is kept, so the format must outlive its use here.
    format_ = &format;
    path_ = path;
    // Without a reader the next read sets one up again. The times go too, because read fills them
    // only when the new file has some.
    reader_ = nullptr;
    times_.clear();
    result = nullptr;
}

namespace {

// The highest dimension of the data set's cells (0 for points only, -1 for
// no cells).
int cell_dimension(vtkDataSet* ds) {
    if (ds->GetNumberOfCells() == 0) return -1;
    vtkNew<vtkCellTypes> types;
    // Gives each cell type once, so one sample cell per type is enough, however large the mesh:
    // tetrahedra with triangles give max(3, 2) = 3.
    ds->GetCellTypes(types);
    int dim = -1;
    for (vtkIdType i = 0; i < types->GetNumberOfTypes(); ++i) {
        // The new cell belongs to the caller and must be released with Delete; a type VTK can not
        // instantiate gives null and is passed over.
        std::unique_ptr<vtkCell, void (*)(vtkCell*)> cell(vtkGenericCell::InstantiateCell(types->GetCellType(i)),
                                                         [](vtkCell* c) {
                                                             if (c) c->Delete();
                                                         });
        if (cell) dim = std::max(dim, cell->GetCellDimension());
    }
    return dim;
}

// A data set with cells and the index of its block in Tree::names. The pointer is borrowed from
// the reader's output and holds no reference.
struct Leaf {
    vtkDataSet* ds;
    std::size_t block;
};

// The flattened composite. names and dims run in parallel, and several leaves may share one block.
struct Tree {
    std::vector<std::string> names;
    std::vector<int> dims;
    std::vector<Leaf> leaves;
    int unnamed = 0;

    void add(vtkDataSet* ds, std::string name) {
        // Also catches a leaf that is no vtkDataSet, which walk hands over as null. Leaving before
        // the counter moves means that empty leaves use up no "block N" number.
        if (ds == nullptr || ds->GetNumberOfCells() == 0) return;
        if (name.empty()) name = "block " + std::to_string(++unnamed);
        std::size_t at = std::find(names.begin(), names.end(), name) - names.begin();
        if (at == names.size()) {
            names.push_back(name);
            dims.push_back(-1);
        }
        // Leaves of one name form one block with the highest dimension among them: "wall" with a
        // triangle piece and a line piece has 2.
        dims[at] = std::max(dims[at], cell_dimension(ds));
        leaves.push_back({ds, at});
    }

    // A child's name is its own when the composite names it, else the one
    // of the block it lies in (pieces of a block belong to the block).
    static std::string child_name(vtkInformation* meta, const std::string& outer) {
        if (meta != nullptr && meta->Has(vtkCompositeDataSet::NAME())) {
            const char* n = meta->Get(vtkCompositeDataSet::NAME());
            if (n != nullptr && *n != '\0') return n;
        }
        return outer;
    }

    // Goes depth first and hands the name down, so two unnamed pieces inside "fluid" both end up
    // in block "fluid".
    void walk(vtkDataObject* obj, const std::string& name) {
        if (obj == nullptr) return;
        if (auto* mb = vtkMultiBlockDataSet::SafeDownCast(obj)) {
            // HasMetaData is asked first because GetMetaData would create the missing entry in the
            // reader's output.
            for (unsigned i = 0; i < mb->GetNumberOfBlocks(); ++i)
                walk(mb->GetBlock(i), child_name(mb->HasMetaData(i) ? mb->GetMetaData(i) : nullptr, name));
        } else if (auto* pc = vtkPartitionedDataSetCollection::SafeDownCast(obj)) {
            for (unsigned i = 0; i < pc->GetNumberOfPartitionedDataSets(); ++i)
                walk(pc->GetPartitionedDataSet(i), child_name(pc->HasMetaData(i) ? pc->GetMetaData(i) : nullptr, name));
        } else if (auto* pd = vtkPartitionedDataSet::SafeDownCast(obj)) {
            for (unsigned i = 0; i < pd->GetNumberOfPartitions(); ++i)
                walk(pd->GetPartitionAsDataObject(i),
                     child_name(pd->HasMetaData(i) ? pd->GetMetaData(i) : nullptr, name));
        } else {
            add(vtkDataSet::SafeDownCast(obj), name);
        }
    }
};

std::vector<std::string> array_names(vtkFieldData* fd) {
    std::vector<std::string> names;
    for (int i = 0; i < fd->GetNumberOfArrays(); ++i) {
        const char* n = fd->GetArrayName(i);
        // A std::string can not be made from a null pointer, so an unnamed array counts as "".
        names.emplace_back(n ? n : "");
    }
    return names;
}

}  // namespace

std::string VtkFormatSource::read(int32_t step, const std::vector<std::string>& wanted) {
    // Cleared first, so that an early return leaves nothing of the previous read behind. An empty
    // return value alone does not mean that there is a result.
    step_missing = false;
    missing_block.clear();
    blocks_found.clear();
    blocks_taken.clear();
    arrays_left_out.clear();
    result = nullptr;
    auto failed = [&]() -> std::string {
        if (vtk_first_error().empty()) return "";
        return std::string(reader_->GetClassName()) + ": " + vtk_first_error();
    };
    if (reader_ == nullptr) {
        reader_ = format_->make(path_);
        reader_->UpdateInformation();
        if (std::string e = failed(); !e.empty()) return e;
        if (format_->configure != nullptr) {
            format_->configure(reader_);
            // Marks the reader as changed, so that the second UpdateInformation runs again with
            // the configured settings.
            reader_->Modified();
            reader_->UpdateInformation();
            if (std::string e = failed(); !e.empty()) return e;
        }
        vtkInformation* info = reader_->GetOutputInformation(0);
        auto* key = vtkStreamingDemandDrivenPipeline::TIME_STEPS();
        if (info != nullptr && info->Has(key)) {
            const double* t = info->Get(key);
            times_.assign(t, t + info->Length(key));
            // Steps count distinct times in ascending order: 0.5, 0, 0.5 becomes 0, 0.5, and step
            // 2 reads 0.5.
            std::sort(times_.begin(), times_.end());
            times_.erase(std::unique(times_.begin(), times_.end()), times_.end());
        }
    }
    if (times_.size() == 1) {
        // One time step: the file is the same for every step.
        reader_->UpdateTimeStep(times_.front());
    } else if (!times_.empty()) {
        // With three times, step 3 takes times_[2], while 0 and 4 set step_missing and leave
        // result null.
        if (step < 1 || static_cast<std::size_t>(step) > times_.size()) {
            step_missing = true;
            return "";
        }
        reader_->UpdateTimeStep(times_[static_cast<std::size_t>(step - 1)]);
    } else {
        reader_->Update();
    }
    if (std::string e = failed(); !e.empty()) return e;
    vtkDataObject* out = reader_->GetOutputDataObject(0);
    if (auto* ds = vtkDataSet::SafeDownCast(out)) {
        result = ds;
        return "";
    }
    Tree tree;
    tree.walk(out, "");
    // Stored before the selection, so the names are there even when a wanted block is missing.
    blocks_found = tree.names;
    std::vector<std::size_t> picked;
    if (!wanted.empty()) {
        if (!select_by_name(wanted, tree.names, picked, missing_block)) return "";
    } else {
        // Volume blocks when there are any, else surface blocks, ...: the
        // boundary faces a solver writes beside its volume mesh are left out.
        const int top = tree.dims.empty() ? -1 : *std::max_element(tree.dims.begin(), tree.dims.end());
        // With dimensions 3, 2, 3 the highest is 3, and blocks 0 and 2 are picked.
        for (std::size_t b = 0; b < tree.names.size(); ++b)
            if (tree.dims[b] == top) picked.push_back(b);
    }
    // Flags bring the picked blocks back into tree order and count a repeated one once: picked 2,
    // 0 gives blocks 0, 2.
    std::vector<bool> take(tree.names.size(), false);
    for (std::size_t b : picked) take[b] = true;
    std::vector<vtkDataSet*> parts;
    for (const Leaf& leaf : tree.leaves)
        if (take[leaf.block]) parts.push_back(leaf.ds);
    for (std::size_t b = 0; b < tree.names.size(); ++b)
        if (take[b]) blocks_taken.push_back(tree.names[b]);
    if (parts.empty()) return "";
    // Counts leaves, not blocks: a single block of two pieces is still appended.
    if (parts.size() == 1) {
        // One block stays the data set it is (a structured block stays
        // structured).
        result = parts.front();
        return "";
    }
    // The blocks one after the other, points of shared borders once per
    // block; the point and cell arrays kept are those all blocks have.
    vtkNew<vtkAppendFilter> append;
    append->MergePointsOff();
    for (vtkDataSet* p : parts) append->AddInputData(p);
    append->Update();
    if (std::string e = failed(); !e.empty()) return e;
    // The smart pointer's reference keeps the output alive after the filter is gone.
    result = append->GetOutput();
    std::set<std::string> kept;
    // The prefix keeps a point array and a cell array of the same name apart.
    for (const std::string& n : array_names(result->GetPointData())) kept.insert("point " + n);
    for (const std::string& n : array_names(result->GetCellData())) kept.insert("cell " + n);
    std::set<std::string> seen;
    for (vtkDataSet* p : parts) {
        for (const char* kind : {"point", "cell"}) {
            vtkFieldData* fd = std::string(kind) == "point" ? static_cast<vtkFieldData*>(p->GetPointData())
                                                            : static_cast<vtkFieldData*>(p->GetCellData());
            for (const std::string& n : array_names(fd)) {
                const std::string key = std::string(kind) + " " + n;
                // An array is listed once, however many parts have it: if two of three parts hold
                // point array T, "point T" appears a single time.
                if (!kept.count(key) && seen.insert(key).second) arrays_left_out.push_back(key);
            }
        }
    }
    return "";
}

}  // namespace ruvo

#endif
