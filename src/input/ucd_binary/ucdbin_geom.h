// UCD binary geometry reader.
#pragma once

namespace ruvo {

struct State;

// Reads the mesh and the component headers of the file of Fparam.start_step.
// 0 on success, 255 on failure.
int read_ucdbin_geom(State& st);

}  // namespace ruvo
