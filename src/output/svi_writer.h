// The index file.
#pragma once

#include <array>
#include <string>

namespace ruvo {

struct State;

int write_svi(State& st, const std::array<float, 3>& min, const std::array<float, 3>& max);

int write_svi_value(State& st);

// Both write the index file under its temporary name (index_part_path).

// Gives the complete index file its name: a set is published by its index
// file. 255 with the message when the rename fails.
int publish_index(State& st);

// Before a set is written: removes the index file of an earlier set under
// the same names, and its temporary file, so that a failed run leaves no
// index file naming files it overwrote.
void withdraw_index(State& st);

// After a failure: removes the temporary index file.
void discard_index_part(State& st);

// Appends v as printf "%20.8f" of (double)v formats it: the decimal value
// rounded to 8 fractional digits (ties to even, the sign kept for values that
// round to zero), right-aligned in 20 columns. The box table of a deep octree
// logs tens of millions of these numbers.
void append_fixed_20_8(std::string& out, float v);

}  // namespace ruvo
