// Fuzz target of the parameter file reader: the input is the parameter file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/param.h"
#include "model/state.h"
#include "fuzz_util.h"

namespace {

// A stored text value: a piece of one line after "=", without blanks and line ends.
bool clean_text(const std::string& s) {
    return s.size() <= 511 && s.find_first_of(" \n\r") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using namespace ruvo;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    scratch.write("in.param", data, size);

    int rc;
    {
        State st;
        try {
            rc = read_filter_param(st, scratch.path("in.param"));
        } catch (const FatalError&) {
            rc = 255;
        }
        const FilterParam& p = st.Fparam;
        fuzz::check_status(rc, scratch);
        for (const std::string* s : {&p.in_dir, &p.in_prefix, &p.in_suffix, &p.out_dir, &p.out_prefix, &p.out_suffix,
                                     &p.field_file, &p.geom_file, &p.format, &p.ucd_inp, &p.plot3d_config_file})
            RUVO_FUZZ_CHECK(clean_text(*s));
        RUVO_FUZZ_CHECK(p.tmp_dir == p.out_dir);
        RUVO_FUZZ_CHECK(!p.in_dir.empty() && !p.out_dir.empty());
        RUVO_FUZZ_CHECK(p.n_layer <= 8);
        RUVO_FUZZ_CHECK(p.struct_grid == 0 || p.struct_grid == 1);
        if (rc == 0) {
            RUVO_FUZZ_CHECK(p.start_step <= p.end_step);
            RUVO_FUZZ_CHECK(p.file_type >= 0 && p.file_type <= 2);
            RUVO_FUZZ_CHECK(p.n_layer >= 0 && p.elem_ave >= 0);
            RUVO_FUZZ_CHECK(is_valid_step_format(p.format));
            // Every accepted format gives a step text of bounded length.
            const std::string step_text = format_step(p.format, p.start_step);
            RUVO_FUZZ_CHECK(step_text.size() <= 2 * 4096 + p.format.size() + 16);
        }
    }
    return 0;
}
