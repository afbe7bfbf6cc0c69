/*
 * Checks the command line, loads the parameters, records the host byte order in the State and
 * passes filter_convert's result back. The parameters must be read before the switch, which
 * depends on Fparam.input_format.
 */
#include "driver/filter_convert.h"

#include <cstdio>

#include "driver/endian.h"
#include "driver/log.h"
#include "driver/param.h"
#include "driver/state.h"

namespace ruvo {

int filter_convert(State& st, int /*argc*/, char** /*argv*/) {
    (void)st;
    return 0;
}

int ruvo_main(State& st, int argc, char** argv) {
    st.m_block = 0;
    if (argc != 2) {
        std::fprintf(stderr, "usage:%s [paramfile].\n", argc > 0 ? argv[0] : "ruvo_filter");
        return -1;
    }
    if (read_filter_param(st, argv[1]) != 0) {
        log_message(st, 0, "read_filter_param error.\n");
        return -1;
    }
    st.m_big_endian = check_endian();
    log_message(st, 1, "#### %s endian\n", st.m_big_endian ? "Big" : "Little");
    switch (st.Fparam.input_format) {
        case 0:
            // Format 0 is the only one that sets m_elem_nodes here; every other format leaves it
            // as it was.
            st.m_elem_nodes = kUcdElemNodes.data();
            return filter_convert(st, argc, argv);
        case 2:
        case 3:
            return filter_convert(st, argc, argv);
        default:
            return filter_convert(st, argc, argv);
    }
}

}  // namespace ruvo
