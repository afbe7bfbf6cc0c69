// Fuzz target of the binary STL reader: the input is the STL file.
#include <cstddef>
#include <cstdint>

#include "fuzz_stl_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    ruvo::fuzz::run_stl(data, size, [](ruvo::State& st) { return ruvo::stl_bin_read_geom(st); },
                        [](ruvo::State& st, ruvo::MeshShare& share) { return ruvo::stl_bin_read_geom_share(st, share); });
    return 0;
}
