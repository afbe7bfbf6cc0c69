// Fuzz target of the check of Tecplot ASCII headers: the input is the file.
// Whatever the bytes, the check ends, reads nothing outside them, and a
// refusal names what is wrong with the header.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "input/vtk/vtk_tecplot_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    const std::string problem = ruvo::vtk_tecplot_header_problem(doc);
    RUVO_FUZZ_CHECK(problem.empty() || problem.find("zone") != std::string::npos ||
                    problem.find("quotation mark") != std::string::npos ||
                    problem.find("VARIABLES") != std::string::npos);
    return 0;
}
