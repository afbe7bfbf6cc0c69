/*
 * Reports failure, 255, for every parameter file, leaving the state untouched.
 */
#include "driver/param.h"

#include "driver/state.h"

namespace ruvo {

int read_filter_param(State&, const std::string&) { return 255; }

}  // namespace ruvo
