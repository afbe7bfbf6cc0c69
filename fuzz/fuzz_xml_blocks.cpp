// Fuzz target of the check of compressed VTK XML arrays: the input is the
// document. Whatever the bytes, the check ends, reads nothing outside them,
// and a refusal always names what the header declares.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_util.h"
#include "input/vtk/vtk_xml_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    const std::string problem = ruvo::vtk_xml_block_problem(doc);
    RUVO_FUZZ_CHECK(problem.empty() || problem.rfind("a compressed data array declares ", 0) == 0);
    return 0;
}
