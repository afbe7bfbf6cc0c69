// STL surfaces, ASCII and binary.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kStlAsciiReader;
extern const InputReader kStlBinaryReader;

}  // namespace ruvo
