// A check of the header of Tecplot ASCII files before VTK's reader sees
// them. VTK 9.1's Tecplot reader runs for ever on a title whose quotation
// never closes or on a file that ends after its zone record, and fills
// gigabytes on a header without a zone or without the variables; the check
// refuses such files and zone sizes the file can not hold. Independent of
// VTK.
#pragma once

#include <string>
#include <string_view>

namespace ruvo {

// Empty when the header of the Tecplot ASCII text `doc` is sound; otherwise
// what is wrong, for a message.
std::string vtk_tecplot_header_problem(std::string_view doc);

// The check of the file at `path`: empty when sound or when it can not be
// read (the reader then reports it), else the message text naming the file.
std::string vtk_tecplot_file_problem(const std::string& path);

}  // namespace ruvo
