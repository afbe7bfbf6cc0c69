// The choice of the output layout: the only place that tests file_type.
#pragma once

#include <cstdint>

#include "output/layout.h"

namespace ruvo {

// Layout 0 (files per sub-volume and step with KVSML documents), 1 (out_num
// container files), 2 (one coordinate, one connectivity and one value file
// per step); any other number writes only the index file.
const OutputLayout& select_layout(int8_t file_type);

}  // namespace ruvo
