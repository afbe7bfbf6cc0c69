// AVS UCD ASCII data named by a UCD control file.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kUcdAsciiReader;

}  // namespace ruvo
