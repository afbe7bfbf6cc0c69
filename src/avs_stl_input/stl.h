// STL surface input, ASCII and binary.
#pragma once

#include <cstdio>

namespace ruvo {

struct State;

int stl_ascii_read_geom(State& st);
int stl_bin_read_geom(State& st);
int setup_stl_geom(State& st);

}  // namespace ruvo
