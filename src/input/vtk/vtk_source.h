// The reader of a format of the table that a VTK reader of its own reads:
// it reads a time step of the file and makes one data set of what the reader
// gives (a composite output becomes one unstructured grid of its blocks).
#pragma once

#ifdef RUVO_HAVE_VTK

#include <vtkAlgorithm.h>
#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "input/vtk/vtk_formats.h"

namespace ruvo {

// Holds the format's VTK reader and the data set made from its output. It is
// a vtkAlgorithm only to take the place of the legacy and XML readers in the
// loader; it runs no pipeline of its own.
class VtkFormatSource : public vtkAlgorithm {
public:
    static VtkFormatSource* New();
    vtkTypeMacro(VtkFormatSource, vtkAlgorithm);

    // The row and the file; the reader is made at the first read.
    void set_file(const VtkFormat& format, const std::string& path);
    bool reads(const std::string& path) const { return format_ != nullptr && path_ == path; }

    // Reads step `step` (1 to the number of time steps; any step of a file
    // with one time step or none reads the file) and makes the data set of the
    // blocks `wanted` names (all volume blocks, or all surface blocks when
    // there are none, when it is empty). Returns "<reader class>: <VTK's
    // first error>" when VTK reported one, else "" (see step_missing,
    // missing_block and result for what came of it).
    std::string read(int32_t step, const std::vector<std::string>& wanted);

    const VtkFormat* format() const { return format_; }
    // The time values of the reader's steps in ascending order; empty when
    // the file has none.
    const std::vector<double>& times() const { return times_; }

    // Set by read: the step is not one of the file's; a wanted block that
    // the output does not have; the names of the blocks found and taken (in
    // block order; empty for an output that is no composite); the arrays
    // left out because some taken blocks lack them.
    bool step_missing = false;
    std::string missing_block;
    std::vector<std::string> blocks_found, blocks_taken, arrays_left_out;
    // The data set of the last read; null when nothing was read.
    vtkSmartPointer<vtkDataSet> result;

protected:
    VtkFormatSource();
    ~VtkFormatSource() override = default;

private:
    const VtkFormat* format_ = nullptr;
    std::string path_;
    vtkSmartPointer<vtkAlgorithm> reader_;
    std::vector<double> times_;

    VtkFormatSource(const VtkFormatSource&) = delete;
    void operator=(const VtkFormatSource&) = delete;
};

// VTK's first error (or error warning) since the capture was last cleared,
// and the clearing; the capture lives with the loader.
const std::string& vtk_first_error();
void vtk_clear_first_error();

}  // namespace ruvo

#endif
