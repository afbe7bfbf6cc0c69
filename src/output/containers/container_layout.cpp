#include "output/containers/container_layout.h"

#include <string>

#include "core/endian.h"
#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"
#include "output/file_names.h"
#include "output/geom_blocks.h"
#include "output/geom_writer.h"
#include "output/output_file.h"
#include "output/value_writer.h"

namespace ruvo {

namespace {

int plan(State& st) {
    FilterParam& fp = st.Fparam;
    if (fp.out_num < 0) {
        log_message(st, 0, "invalid out_num : %d\n", fp.out_num);
        return 255;
    }
    if (fp.out_num == 0) fp.out_num = st.m_nvolumes;
    const auto n = static_cast<std::size_t>(fp.out_num);
    if (!obtain(st, st.m_vol_num_start, n, "m_vol_num") || !obtain(st, st.m_vol_num_end, n, "m_vol_num")) return 255;
    deal_subvolumes(st);
    return 0;
}

int write_geometry(State& st) {
    log_message(st, 1, "|||| output (file_type=1) start.\n");
    int64_t node_offset = 0, elem_offset = 0;
    GeomBlocks blocks;
    if (!obtain(st, st.m_step_base, static_cast<std::size_t>(st.Fparam.out_num), "m_step_base")) return 255;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const std::string path = container_path(st.Fparam, f);
        File file;
        if (!open_output_file(st, file, path, "wb")) return 255;
        const auto fi = static_cast<std::size_t>(f);
        int32_t range[2] = {st.m_vol_num_start[fi], st.m_vol_num_end[fi]};
        to_file_order(range, 2, st.m_big_endian);
        if (!write_output_bytes(st, file, range, sizeof range)) return 255;
        for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v) {
            if (write_geom_blocks(st, v, node_offset, elem_offset, file, file, BlockOrder::kConnectionsFirst,
                                  &blocks) != 0)
                return 255;
            node_offset += st.m_nodes_per_subvolume[static_cast<std::size_t>(v)];
            elem_offset += st.m_elems_per_subvolume[static_cast<std::size_t>(v)];
        }
        st.m_step_base[fi] = file.tell();
        if (!close_output_file(st, file, path)) return 255;
    }
    log_message(st, 1, "|||| output (file_type=1) end.\n");
    return 0;
}

// Where the values of a step begin in file f when several processes write
// the steps: every step takes the same number of bytes after the geometry.
int64_t step_position(const State& st, int32_t f, int32_t step) {
    const auto fi = static_cast<std::size_t>(f);
    int64_t bytes = 0;
    for (int32_t v = st.m_vol_num_start[fi]; v <= st.m_vol_num_end[fi]; ++v)
        bytes += value_block_bytes(st, st.m_nodes_per_subvolume[static_cast<std::size_t>(v)]);
    const int64_t base = fi < st.m_step_base.size() ? st.m_step_base[fi] : 0;
    return base + bytes * (static_cast<int64_t>(step) - st.Fparam.start_step);
}

int write_step(State& st, int32_t step) {
    int64_t node_offset = 0;
    ValueBlocks blocks(ValueBlocks::Form::kFile);
    // One process appends the steps in order; several write each step at its
    // place.
    const bool placed = st.numpe > 1;
    for (int32_t f = 0; f < st.Fparam.out_num; ++f) {
        const auto fi = static_cast<std::size_t>(f);
        const int64_t position = placed ? step_position(st, f, step) : -1;
        // One open per file and step for the sub-volumes of its range.
        if (write_value_per_file(st, f, st.m_vol_num_start[fi], st.m_vol_num_end[fi], node_offset, &blocks, position) !=
            0) {
            log_message(st, 0, "write_value_per_vol error.\n");
            return 255;
        }
    }
    return 0;
}

}  // namespace

void deal_subvolumes(State& st) {
    const int32_t n = st.Fparam.out_num;
    const int32_t each = st.m_nvolumes / n;
    const int32_t extra = st.m_nvolumes % n;
    int32_t start = 0;
    for (int32_t f = 0; f < n; ++f) {
        const int32_t count = each + (f < extra ? 1 : 0);
        st.m_vol_num_start[static_cast<std::size_t>(f)] = start;
        st.m_vol_num_end[static_cast<std::size_t>(f)] = start + count - 1;
        start += count;
    }
}

const OutputLayout kContainerLayout = {"containers", 1, plan, nullptr, write_geometry, write_step, false};

}  // namespace ruvo
