// PLOT3D multi-block structured grids with solution and function files per
// step, converted block by block into the same sub-volumes.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kPlot3dReader;

}  // namespace ruvo
