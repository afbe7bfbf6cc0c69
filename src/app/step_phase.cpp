// The time-step phase: per step the reader loads the values and the layout
// writes them; the value ranges go to the index file after the last step.
#include <vector>

#include "app/element_split.h"
#include "app/phases.h"
#include "app/progress.h"
#include "decompose/nodesearch.h"
#include "input/reader.h"
#include "model/report.h"
#include "model/state.h"
#include "output/layout.h"
#include "output/svi_writer.h"

namespace ruvo {

namespace {

// The per-step tables, the value array and, for element components, the
// elements of every node, which the readers use to carry element values
// onto nodes.
int prepare_steps(State& st) {
    const std::size_t table = static_cast<std::size_t>(st.m_nkinds) * static_cast<std::size_t>(st.m_nsteps);
    if (!obtain(st, st.m_value_max, table, "m_value_min") || !obtain(st, st.m_value_min, table, "m_value_min") ||
        !obtain(st, st.mt_nulldata, table, "mt_nulldata") || !obtain(st, st.mt_nullflag, table, "mt_nullflag"))
        return 255;
    if (!obtain(st, st.m_values, static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds),
                "values"))
        return 255;

    log_message(st, 1, "|||| m_nelemcomponents.\n");
    if (st.m_nelemcomponents > 0) {
        const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
        if (!obtain(st, st.m_nelem_in_node, nnodes, "m_nelem_in_node") ||
            !obtain(st, st.m_elem_in_node_addr, nnodes, "m_elem_in_node_addr"))
            return 255;
        if (set_element_in_node(st) != 0) {
            log_message(st, 0, "set_element_in_node error.\n");
            return 255;
        }
    }
    return 0;
}

int convert_step(State& st, ConversionRun& run, int32_t step) {
    log_message(st, 1, ":::: time_step %d start.\n", step);
    progress_phase(st, "values", step - st.Fparam.start_step + 1);
    log_message(st, 1, "|||| read variable data start.\n");
    if (run.reader->read_step(st, step, run.group) != 0) return 255;
    log_message(st, 1, "|||| read variable data end.\n");
    const int rc = run.layout->write_step ? run.layout->write_step(st, step) : 0;
    std::vector<float>().swap(st.m_subvolume_values);
    if (rc != 0) return 255;
    if (run.remove_split_files) remove_split_file(st, run.group, run.base_prefix, step);
    log_message(st, 1, ":::: time_step %d end.\n", step);
    return 0;
}

}  // namespace

int step_phase(State& st, ConversionRun& run) {
    if (prepare_steps(st) != 0) return 255;
    for (int32_t step = st.Fparam.start_step; step <= st.Fparam.end_step; ++step)
        if (convert_step(st, run, step) != 0) return 255;

    if (write_svi_value(st) != 0) {
        log_message(st, 0, "write_svi_value error.\n");
        return 255;
    }
    log_message(st, 1, "Fparam.file_type %d\n", st.Fparam.file_type);
    log_message(st, 1, "mpidiv_v         %d\n", st.mpidiv_v);
    return 0;
}

}  // namespace ruvo
