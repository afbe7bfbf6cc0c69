// The time-step phase: per step the reader loads the values and the layout
// writes them; the value ranges go to the index file after the last step.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/agreement.h"
#include "app/element_split.h"
#include "app/phases.h"
#include "app/progress.h"
#include "app/shared_mesh.h"
#include "app/space_share.h"
#include "app/step_share.h"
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
    // A mesh read in shares carries element values onto the nodes as they
    // are exchanged.
    if (st.m_nelemcomponents > 0 && !st.m_space.active) {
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

int read_step(State& st, ConversionRun& run, int32_t step) {
    log_message(st, 1, ":::: time_step %d start.\n", step);
    progress_phase(st, "values", step - st.Fparam.start_step + 1);
    log_message(st, 1, "|||| read variable data start.\n");
    if (st.m_space.active) return read_step_in_shares(st, run, step);
    if (run.reader->read_step(st, step, run.group) != 0) return 255;
    log_message(st, 1, "|||| read variable data end.\n");
    return 0;
}

int write_step(State& st, ConversionRun& run, int32_t step) {
    const int rc = run.layout->write_step ? run.layout->write_step(st, step) : 0;
    std::vector<float>().swap(st.m_subvolume_values);
    if (rc != 0) return 255;
    if (run.remove_split_files) remove_split_file(st, run.group, run.base_prefix, step);
    log_message(st, 1, ":::: time_step %d end.\n", step);
    return 0;
}

// One entry from each of the four tables, 16 bytes together; with 5 kinds a step travels as 80
// bytes. It must match the four visits of kinds * 4 bytes in for_each_row, or packing would run
// past its buffer.
constexpr std::size_t kRowEntryBytes = 3 * sizeof(float) + sizeof(int32_t);

// Calls visit(entries, bytes) for the rows of the given steps of the four
// per-step tables in turn: the layout in which the rows travel between
// processes, one step after the other.
template <typename Visit>
void for_each_row(State& st, const std::vector<int32_t>& steps, Visit visit) {
    // A negative count is taken as 0, since converting it to size_t would give a huge row length.
    const auto kinds = static_cast<std::size_t>(std::max<int32_t>(st.m_nkinds, 0));
    for (int32_t step : steps) {
        // Rows are indexed from start_step: with start_step 10 and 3 kinds, the row of step 12
        // begins at entry 6.
        const std::size_t at = static_cast<std::size_t>(step - st.Fparam.start_step) * kinds;
        visit(st.m_value_min.data() + at, kinds * 4);
        visit(st.m_value_max.data() + at, kinds * 4);
        visit(st.mt_nulldata.data() + at, kinds * 4);
        visit(st.mt_nullflag.data() + at, kinds * 4);
    }
}

// The buffer is sized for exactly the bytes for_each_row visits, so p ends at its end. A process
// without steps sends an empty buffer.
std::vector<unsigned char> pack_rows(State& st, const std::vector<int32_t>& steps) {
    const auto kinds = static_cast<std::size_t>(std::max<int32_t>(st.m_nkinds, 0));
    std::vector<unsigned char> out(steps.size() * kinds * kRowEntryBytes);
    unsigned char* p = out.data();
    for_each_row(st, steps, [&](void* row, std::size_t bytes) {
        std::memcpy(p, row, bytes);
        p += bytes;
    });
    return out;
}

// The inverse of pack_rows: the same walk with the copy turned round, so both sides must use the
// same step list and the same number of kinds.
void unpack_rows(State& st, const std::vector<int32_t>& steps, const std::vector<unsigned char>& in) {
    const auto kinds = static_cast<std::size_t>(std::max<int32_t>(st.m_nkinds, 0));
    // A part of unexpected size is dropped whole, which leaves the tables as they were.
    if (in.size() != steps.size() * kinds * kRowEntryBytes) return;
    const unsigned char* p = in.data();
    for_each_row(st, steps, [&](void* row, std::size_t bytes) {
        std::memcpy(row, p, bytes);
        p += bytes;
    });
}

// The steps process `rank` converts: its share of them, or every step
// when the processes divide the space alone.
std::vector<int32_t> process_steps(const State& st, const ConversionRun& run, int rank) {
    const FilterParam& fp = st.Fparam;
    if (steps_by_space(st, run.split_files)) return rank_steps(fp.start_step, fp.end_step, 1, 0, 0);
    return rank_steps(fp.start_step, fp.end_step, st.numpe, rank, fp.mpi_step_div);
}

// The index file's value ranges: the first process receives the rows of
// every other one's steps, then appends them all. When every process
// converted every step the first has all rows.
int write_ranges(State& st, const ConversionRun& run) {
    ProcessGroup& group = process_group(st);
    if (group.size() > 1 && !steps_by_space(st, run.split_files)) {
        const std::vector<std::vector<unsigned char>> parts =
            group.gather(pack_rows(st, process_steps(st, run, group.rank())));
        for (std::size_t r = 1; r < parts.size(); ++r)
            unpack_rows(st, process_steps(st, run, static_cast<int>(r)), parts[r]);
    }
    if (group.rank() != 0) return 0;
    if (write_svi_value(st) != 0) {
        log_message(st, 0, "write_svi_value error.\n");
        return 255;
    }
    return 0;
}

// m_moved_geometry as bytes, for the exchange between processes.
std::vector<unsigned char> pack_moved(const State::MovedGeometry& m) {
    // The fields are copied one by one to fixed offsets: step at 0, geometry_step at 4 and largest
    // at 8, 16 bytes in all.
    std::vector<unsigned char> out(2 * sizeof(int32_t) + sizeof(double));
    std::memcpy(out.data(), &m.step, sizeof(int32_t));
    std::memcpy(out.data() + sizeof(int32_t), &m.geometry_step, sizeof(int32_t));
    std::memcpy(out.data() + 2 * sizeof(int32_t), &m.largest, sizeof(double));
    return out;
}

State::MovedGeometry unpack_moved(const std::vector<unsigned char>& in) {
    State::MovedGeometry m;
    if (in.size() != 2 * sizeof(int32_t) + sizeof(double)) return m;
    std::memcpy(&m.step, in.data(), sizeof(int32_t));
    std::memcpy(&m.geometry_step, in.data() + sizeof(int32_t), sizeof(int32_t));
    std::memcpy(&m.largest, in.data() + 2 * sizeof(int32_t), sizeof(double));
    return m;
}

// The first step noted by any process, known to all of them.
State::MovedGeometry first_moved_step(State& st) {
    ProcessGroup& group = process_group(st);
    State::MovedGeometry first = st.m_moved_geometry;
    if (group.size() == 1) return first;
    for (const std::vector<unsigned char>& part : group.gather(pack_moved(first))) {
        const State::MovedGeometry m = unpack_moved(part);
        if (m.step >= 0 && (first.step < 0 || m.step < first.step)) {
            first = m;
        } else if (m.step >= 0 && m.step == first.step && !std::isnan(first.largest)) {
            // Processes that compared parts of the same step's points: the
            // largest difference of them all (not a number once one is).
            if (std::isnan(m.largest) || m.largest > first.largest) first.largest = m.largest;
        }
    }
    int64_t shared[3] = {first.step, first.geometry_step, 0};
    std::memcpy(&shared[2], &first.largest, sizeof(double));
    group.broadcast(shared, 3);
    first.step = static_cast<int32_t>(shared[0]);
    first.geometry_step = static_cast<int32_t>(shared[1]);
    std::memcpy(&first.largest, &shared[2], sizeof(double));
    return first;
}

}  // namespace

// The exchange inside first_moved_step involves the whole group, so every process has to make this
// call, and the rank is tested only afterwards. All of them set the reported flag, so they also
// agree on skipping a later exchange. When no step was noted the flag stays unset.
void report_moved_geometry(State& st) {
    if (st.m_moved_geometry.reported) return;
    const State::MovedGeometry first = first_moved_step(st);
    if (first.step < 0) return;
    st.m_moved_geometry = first;
    st.m_moved_geometry.reported = true;
    if (process_group(st).rank() != 0) return;
    const std::string line = string_printf(
        "ruvo_filter: the coordinates of step %d differ from those of step %d (largest difference %g); the output "
        "keeps the geometry of step %d.\n",
        first.step, first.geometry_step, first.largest, first.geometry_step);
    progress_note(line);
    log_message(st, 1, "%s", line.c_str());
}

int step_phase(State& st, ConversionRun& run) {
    if (st.m_space.active) note_memory(st, "after the geometry output");
    if (!all_processes(st, [&] { return prepare_steps(st); })) return 255;
    // Each process converts its share of the steps (every step, for its own
    // sub-volumes, when the processes divide the space alone); they compare
    // their outcomes after every round, so that a failure stops them all.
    // Steps shared out: each process writes every sub-volume of its steps.
    if (!steps_by_space(st, run.split_files)) {
        st.m_own_first = 0;
        st.m_own_end = st.m_nvolumes;
        st.m_parts_in_place = false;
    }
    const std::vector<int32_t> mine = process_steps(st, run, st.mype);
    const std::size_t rounds = process_steps(st, run, 0).size();
    // Parts written in place: every process reads the step, the first
    // creates its file, and only then does each write its parts.
    const bool create_first = st.m_parts_in_place && run.layout->create_step;
    bool converted = true;
    for (std::size_t i = 0; i < rounds && converted; ++i) {
        if (i >= mine.size()) {
            converted = all_processes(st, [] { return 0; });
            if (converted && create_first) converted = all_processes(st, [] { return 0; });
            continue;
        }
        const int32_t step = mine[i];
        if (st.m_space.active) {
            // The shares are read, then their values exchanged.
            converted = all_processes(st, [&] { return read_step(st, run, step); });
            if (!converted) break;
            exchange_step_values(st, run, step);
            log_message(st, 1, "|||| read variable data end.\n");
            if (create_first)
                converted = all_processes(st, [&] { return st.mype == 0 ? run.layout->create_step(st, step) : 0; });
            if (converted) converted = all_processes(st, [&] { return write_step(st, run, step); });
            if (i == 0) note_memory(st, "after the first step");
            continue;
        }
        if (create_first) {
            converted = all_processes(st, [&] {
                if (read_step(st, run, step) != 0) return 255;
                return st.mype == 0 ? run.layout->create_step(st, step) : 0;
            });
            if (converted) converted = all_processes(st, [&] { return write_step(st, run, step); });
        } else {
            converted =
                all_processes(st, [&] { return read_step(st, run, step) != 0 ? 255 : write_step(st, run, step); });
        }
    }
    report_moved_geometry(st);
    if (!converted) return 255;

    if (!all_processes(st, [&] { return write_ranges(st, run); })) return 255;
    log_message(st, 1, "Fparam.file_type %d\n", st.Fparam.file_type);
    log_message(st, 1, "mpidiv_v         %d\n", st.mpidiv_v);
    return 0;
}

}  // namespace ruvo
