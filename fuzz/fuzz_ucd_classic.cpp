// Fuzz target of classic single-step UCD ASCII files: the input is the step
// file of a two-step series whose second step repeats the first. The target
// runs what the conversion runs: the detection by the first line, the mesh
// and survey of the first file, the connectivity preparation, then both
// steps as the step phase reads them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/log.h"
#include "fuzz_ucd_text.h"
#include "fuzz_util.h"
#include "input/ucd_ascii/ucd_ascii.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_inp.h"
#include "model/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("run_1.inp", data, size);
    scratch.write("run_2.inp", data, size);

    State st;
    FilterParam& fp = st.Fparam;
    fp.in_dir = scratch.dir();
    fp.in_prefix = "run_";
    fp.format = "%d";
    fp.in_suffix = ".inp";
    fp.start_step = 1;
    fp.end_step = 2;
    detect_ucd_step_files(st);
    if (st.m_ucd_classic == 0) return 0;
    fuzz::run_ucd_text_reader(st, kUcdClassicReader, scratch, size, true);
    return 0;
}
