// Consistency of the mesh the geometry phase hands on: what every reader
// leaves, with the connectivity checked (check_connections), so that every
// entry names a node unless the node search is still to translate ids.
#pragma once

#include <string>

#include "model/state.h"

namespace ruvo {

// Empty when st holds a consistent mesh; otherwise the first broken invariant, in words.
std::string check_mesh(const State& st);

}  // namespace ruvo
