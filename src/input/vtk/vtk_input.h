// The VTK legacy data set reader (input_format 5): structured points,
// rectilinear and structured grids, polygon data and unstructured grids, read
// through the VTK library. Unstructured data convert one group per VTK cell
// type. A build without VTK has a reader that reports so.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kVtkReader;

// The same input from data sets held in memory (input/vtk/vtk_memory.h).
extern const InputReader kVtkMemoryReader;

// False when this build was made without VTK.
bool vtk_input_available();

}  // namespace ruvo
