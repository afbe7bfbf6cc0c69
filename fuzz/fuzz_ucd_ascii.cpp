// Fuzz target of the UCD ASCII multi-step input: the input is the file named
// by ucd_inp. The target runs what the conversion runs: the control lines,
// the geometry of step 1 with the component survey, the connectivity
// preparation, then steps 1 and 2 as the step phase reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "fuzz_ucd_text.h"
#include "fuzz_util.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_inp.h"
#include "model/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("run.inp", data, size);

    State st;
    FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.ucd_inp = "run.inp";
    fp.start_step = 1;
    fp.end_step = 2;
    if (read_ucd_inp_file(st) != 0) {
        fuzz::check_status(255, scratch);
        return 0;
    }
    fuzz::run_ucd_text_reader(st, kUcdAsciiReader, scratch, size, false);
    return 0;
}
