// The index file.
#pragma once

#include <array>

namespace ruvo {

struct State;

int write_svi(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max);

int write_svi_value(State& st);

}  // namespace ruvo
