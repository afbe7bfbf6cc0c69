// STL surface input, ASCII and binary.
//
// The readers put nine reals per facet (three vertices) into m_coords, exactly
// as many as the facets read; setup_stl_geom then builds the mesh of
// independent triangles from them. All return 0 on success and 255 on failure,
// with the message of the failure logged.
#pragma once

#include <cstddef>
#include <cstdio>

namespace ruvo {

struct State;
class File;

// Reads the ASCII STL file Fparam.in_dir/Fparam.geom_file into m_coords.
int stl_ascii_read_geom(State& st);

// Reads the body of one facet, from the line after its "facet normal" line up
// to its "endfacet", storing its three vertices at m_coords[place .. place+8].
// 0 when the facet ended with "endfacet" after exactly three vertex lines,
// 255 otherwise (the reason is logged to the error file).
int stl_ascii_read(State& st, File& fp, std::size_t place);

// Reads the binary STL file Fparam.in_dir/Fparam.geom_file into m_coords.
int stl_bin_read_geom(State& st);

// Turns the facets in m_coords into the mesh state: three nodes per facet, one
// triangle per facet.
int setup_stl_geom(State& st);

}  // namespace ruvo
