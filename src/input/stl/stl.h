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
struct MeshShare;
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

// Reading in shares: this process's range of the facets (share.elems, by
// share_range over the facets, and their three nodes each) into
// share.coords, every facet of the file checked as a whole read checks
// them; m_nelements is set to the facet count of the file.
int stl_ascii_read_geom_share(State& st, MeshShare& share);
int stl_bin_read_geom_share(State& st, MeshShare& share);

// The mesh state of a share read: the counts of the whole mesh (from
// m_nelements) and the share's triangles, numbered as setup_stl_geom numbers
// them.
int setup_stl_share(State& st, MeshShare& share);

// Turns the facets in m_coords into the mesh state: three nodes per facet, one
// triangle per facet.
int setup_stl_geom(State& st);

}  // namespace ruvo
