// Assignment of every element to one sub-volume.
#pragma once

#include <cstdint>
#include <vector>

namespace ruvo {

struct State;
struct tree_struct;

// Leaf of the octree `tree` (complete, depth n_layer) whose box holds the
// point (x, y, z): a descent of n_layer steps from the root. A coordinate on
// a mid-plane, or one that does not compare, goes to the lower half; points
// outside the root box land in the boundary box on that side.
int32_t locate_leaf(const std::vector<tree_struct>& tree, int32_t n_layer, float x, float y, float z);

// Unstructured meshes: each element goes to the leaf holding its first node.
int distribution_unstructure(State& st);

// Structured grids of Fparam.dim1 x dim2 x dim3 points (hexahedral cells),
// and of dim1 x dim2 points (quadrilateral cells): each cell goes to the leaf
// holding its lowest grid point; m_cell_origin receives that point (1-based).
int distribution_structure_3d(State& st);
int distribution_structure_2d(State& st);

// The own cells of a grid handed out in shares (m_space.active): each by
// its lowest grid point, m_cell_origin (a point of the whole grid, which
// the held nodes' set numbers locally), to the leaf that holds the point.
int distribution_structure_shared(State& st);

}  // namespace ruvo
