// AVS FLD structured fields.
#pragma once

#include "input/reader.h"

namespace ruvo {

extern const InputReader kFldReader;

}  // namespace ruvo
