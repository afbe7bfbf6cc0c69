// Export of a converted data set as VTK XML, for ParaView: a multi-block
// file with one unstructured grid per non-empty sub-volume (with the values
// of one step and a sub-volume id cell array) and a block of the sub-volume
// boxes.
#pragma once

#include <string>

#include "inspect/index_file.h"

namespace ruvo::inspect {

// false when the inspector was built without VTK.
bool vtk_export_available();

// Writes the export of step `step` to file (".vtm" appended when missing)
// and the folder named like it without ".vtm"; written receives the name of
// the multi-block file. The folder holding it must exist. false with a
// message; when a file can not be written: "can not write <file>: <why>".
bool export_vtk(const IndexFile& ix, int32_t step, const std::string& file, std::string& written,
                std::string& error);

}  // namespace ruvo::inspect
