// AVS UCD ASCII data: the multi-step file named by a UCD control entry, and
// classic single-step files (one per step, or one named by ucd_inp).
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kUcdAsciiReader;
extern const InputReader kUcdClassicReader;

}  // namespace ruvo
