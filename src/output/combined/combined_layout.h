// Layout 2: one coordinate file and one connectivity file for all
// sub-volumes, and one value file per step.
#pragma once

#include "output/layout.h"

namespace ruvo {

extern const OutputLayout kCombinedLayout;

}  // namespace ruvo
