// Layout 1: out_num container files, each holding a consecutive range of
// sub-volumes: the range's first and last index, the connection and
// coordinate blocks of its sub-volumes, then their values step after step.
#pragma once

#include <cstdint>

#include "output/layout.h"

namespace ruvo {

struct State;

extern const OutputLayout kContainerLayout;

// Deals the sub-volumes to Fparam.out_num consecutive ranges in
// m_vol_num_start and m_vol_num_end: each file gets nvolumes / out_num, the
// first nvolumes % out_num one more; trailing files of more files than
// sub-volumes get empty ranges (last = first - 1).
void deal_subvolumes(State& st);

}  // namespace ruvo
