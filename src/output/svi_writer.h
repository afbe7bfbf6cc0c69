// The index file.
#pragma once

#include <array>
#include <string>

namespace ruvo {

struct State;

int write_svi(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max);

int write_svi_value(State& st);

// Appends v as printf "%20.8f" of (double)v formats it: the decimal value
// rounded to 8 fractional digits (ties to even, the sign kept for values that
// round to zero), right-aligned in 20 columns. The box table of a deep octree
// logs tens of millions of these numbers.
void append_fixed_20_8(std::string& out, float v);

}  // namespace ruvo
