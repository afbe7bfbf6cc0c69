// vtk_cells=linear: the cells the converter cannot take (poly vertices, poly
// lines, triangle strips, polygons, pentagonal and hexagonal prisms,
// quadratic, Lagrange and Bezier cells, polyhedra) become linear cells in a
// data set of the same kind that replaces the loaded one, so that every later
// phase sees only linear cells. Only the VTK input includes this.
#pragma once

#ifdef RUVO_HAVE_VTK

namespace ruvo {

struct State;

// True for the VTK cell types the conversion turns into linear cells.
bool vtk_linear_converts(int type);

// With Fparam.vtk_cells_linear set and a current data set that holds cells
// of vtk_linear_converts, replaces the loader's data set by its linear form:
//  - poly vertices become vertices, poly lines lines;
//  - triangle strips become triangles, every second one turned so that all
//    keep the strip's orientation (triangles with a repeated point dropped);
//  - polygons (and the corners of quadratic polygons) become triangles by
//    VTK's ear cut, a fan where that fails, each facing as the polygon does;
//  - quadratic, bi-/tri-quadratic, cubic, Lagrange and Bezier cells become
//    the linear cell of their corner points;
//  - a pentagonal prism becomes a hexahedron and a wedge, a hexagonal prism
//    two hexahedra;
//  - a polyhedron becomes tetrahedra: cones from its first corner that sees
//    every face it does not lie on, or else cones from a new point at the
//    mean of its points, whose point values are the mean of theirs.
// Every piece takes the cell values of its cell; the points and their values
// stay. Data sets whose cell lists are damaged are left for the census to
// report. 0, or 255 with the message.
int vtk_make_cells_linear(State& st);

}  // namespace ruvo

#endif
