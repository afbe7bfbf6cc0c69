// The choice of the input reader: the only place that tests input_format.
#pragma once

#include <cstdint>

#include "input/reader.h"

namespace ruvo {

struct FilterParam;

// The input_format of data sets handed over in memory to the VTK input
// (input/vtk/vtk_memory.h); no parameter file key sets it.
inline constexpr int32_t kVtkMemoryFormat = 6;

// The reader of the data set the record describes. multi_element is the
// mixed-element mark of the run (m_multi_element): a UCD data set split by
// element type is read back as UCD binary files. ucd_classic is the mark of
// classic UCD ASCII input (m_ucd_classic). nullptr when this build has no
// reader for the input format.
const InputReader* select_reader(const FilterParam& p, int8_t multi_element, int8_t ucd_classic = 0);

// Whether the record names UCD input by the per-step file naming (in_prefix,
// format, in_suffix), whose first file decides between classic ASCII and
// binary.
bool reads_ucd_step_files(const FilterParam& p);

}  // namespace ruvo
