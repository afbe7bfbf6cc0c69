// KVSML documents.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo {

struct State;

// The text of the document of sub-volume s1 at step.
std::string kvsml_document(const State& st, int32_t step, int32_t s1, int32_t nvolumes, long ncells, long nnodes);

int write_kvsml_xmls(State& st, int32_t step, int32_t s1, int32_t nvolumes, int32_t ncells, int32_t nnodes);

}  // namespace ruvo
