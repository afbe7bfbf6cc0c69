// Fuzz target of the check of legacy VTK cell lists: the input is the file.
// Whatever the bytes, the check ends, reads nothing outside them, and a
// refusal names a cell list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "input/vtk/vtk_legacy_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    const std::string problem = ruvo::vtk_legacy_cell_problem(doc);
    RUVO_FUZZ_CHECK(problem.empty() || problem.find(" lists ") != std::string::npos ||
                    problem.find(" declares ") != std::string::npos);
    return 0;
}
