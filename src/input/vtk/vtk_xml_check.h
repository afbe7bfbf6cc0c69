// A check of VTK XML files before VTK's reader sees them. VTK sizes the
// block table of a compressed data array from the block count its header
// declares, before it reads a single block: a damaged or hostile header of a
// few bytes makes it allocate and fill gigabytes. The check reads the header
// of every compressed array (inline or appended, raw or base64) and refuses
// a block count the file cannot hold. Independent of VTK.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo {

// Empty when every compressed array of the XML document `doc` declares no
// more blocks than the document holds; otherwise what is wrong, for a
// message. Piece files that a parallel document names are not read here.
std::string vtk_xml_block_problem(std::string_view doc);

// The check of the file at `path`, and of the piece files it names when it is
// a parallel document (relative to its folder). Empty when sound or when
// the file can not be mapped (the reader then reports it); otherwise the
// message text naming the file.
std::string vtk_xml_file_problem(const std::string& path);

}  // namespace ruvo
