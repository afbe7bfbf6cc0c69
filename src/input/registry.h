// The choice of the input reader: the only place that tests input_format.
#pragma once

#include <cstdint>

#include "input/reader.h"

namespace ruvo {

struct FilterParam;

// The reader of the data set the record describes. multi_element is the
// mixed-element mark of the run (m_multi_element): a UCD data set split by
// element type is read back as UCD binary files. nullptr when this build has
// no reader for the input format.
const InputReader* select_reader(const FilterParam& p, int8_t multi_element);

}  // namespace ruvo
