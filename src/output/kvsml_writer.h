// KVSML documents.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

int write_kvsml_xmls(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t ncells, int32_t nnodes);

}  // namespace ruvo
