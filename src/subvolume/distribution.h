// Assignment of every element to one sub-volume.
#pragma once

namespace ruvo {

struct State;

// Unstructured meshes: each element goes to the leaf holding its first node.
int distribution_unstructure(State& st);

}  // namespace ruvo
