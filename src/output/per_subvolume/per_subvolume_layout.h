// Layout 0: per sub-volume a coordinate and a connectivity file, and per
// sub-volume and step a value file and a KVSML document.
#pragma once

#include "output/layout.h"

namespace ruvo {

extern const OutputLayout kPerSubvolumeLayout;

}  // namespace ruvo
