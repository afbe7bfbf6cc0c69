// What the conversion phases need of an input format: read the mesh, then
// load the values of one step after another. Each reader logs its own
// progress lines, its failure and the stage line that names it, so a phase
// only tests the status.
#pragma once

#include <cstdint>

namespace ruvo {

struct State;

struct InputReader {
    // Short name of the format, for messages and tests.
    const char* name;
    // Fills the mesh state (coordinates, connectivity, element types,
    // components and kinds). 0 on success, 255 on failure.
    int (*read_geometry)(State& st);
    // Fills m_values and the step's value ranges and null settings for one
    // step. 0 on success, 255 on failure.
    int (*read_step)(State& st, int32_t step);
};

}  // namespace ruvo
