// A check of the cell lists of legacy VTK files before VTK's reader sees
// them. In the classic layout a cell list is one array of `size` integers,
// each cell's point count followed by its points; VTK 9.1 trusts the counts
// and walks past the array when a damaged file overstates one, which
// corrupts its heap: the reader may then crash at any later point, or build
// cells from whatever lay beyond. The check walks every cell list of an
// unstructured grid or polygon data set (ASCII or binary) and refuses one
// whose counts do not fill its size exactly, or whose cell type list does not
// match the cells. Independent of VTK.
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// Empty when the cell lists of the legacy file `doc` are sound or the file
// is not one this check understands (other kinds, sections it does not
// know: VTK's reader decides); otherwise what is wrong, for a message.
std::string vtk_legacy_cell_problem(std::string_view doc);

// The check of the file at `path`: empty when sound or when it can not be
// read (the reader then reports it), else the message text naming the file.
std::string vtk_legacy_file_problem(const std::string& path);

}  // namespace ruvo
