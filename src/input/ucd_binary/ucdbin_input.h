// AVS UCD binary files, one per step.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kUcdBinaryReader;

}  // namespace ruvo
