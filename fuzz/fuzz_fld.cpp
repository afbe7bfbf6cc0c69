// Fuzz target of the FLD field description and its data readers. The input
// is the description; the target provides a few data files (floats, an
// interleaved coordinate file, a grid file and a per-step file) that a
// description may name. When the description is read and its grid is small,
// the coordinates and the values of the first two steps are loaded the way
// the conversion phases load them.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/endian.h"
#include "input/fld/fld_data.h"
#include "input/fld/fld_desc.h"
#include "model/state.h"
#include "fuzz_util.h"

namespace {

using ruvo::State;

// Grids and kind counts the target loads data for; larger ones are only
// described.
constexpr int64_t kMaxPoints = 4096;
constexpr int32_t kMaxKinds = 8;

void write_files(const ruvo::fuzz::Scratch& scratch) {
    std::vector<unsigned char> floats;
    for (int n = 0; n < 3 * 64; ++n) ruvo::append_le_f32(floats, 0.5f * static_cast<float>(n % 37) - 3.0f);
    scratch.write("v.bin", floats.data(), floats.size());
    scratch.write("xyz.bin", floats.data(), floats.size());
    std::vector<unsigned char> grid(644, 0);
    const char title[] = "fuzz grid";
    std::copy(title, title + sizeof title, grid.begin() + 160);
    for (int32_t c : {2, 2, 2}) ruvo::append_le_i32(grid, c);
    grid.insert(grid.end(), floats.begin(), floats.begin() + 3 * 8 * 4);
    scratch.write("g.grd", grid.data(), grid.size());
    std::vector<unsigned char> step(244, 0);
    step.insert(step.end(), floats.begin(), floats.end());
    scratch.write("s1.dat", step.data(), step.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const ruvo::fuzz::Scratch& scratch = ruvo::fuzz::Scratch::get();
    static const bool files = (write_files(scratch), true);
    (void)files;
    scratch.write("f.fld", data, size);
    scratch.reset_logs();

    State st;
    st.Fparam.in_dir = scratch.dir();
    st.Fparam.field_file = "f.fld";
    st.Fparam.geom_file = "g.grd";
    st.Fparam.struct_grid = 1;
    st.Fparam.blocksize = 5;
    const int rc = ruvo::read_filter_fld(st);
    // An open failure goes to standard output only; the description exists.
    ruvo::fuzz::check_status(rc, scratch);
    if (rc != 0) return 0;
    RUVO_FUZZ_CHECK(st.m_nnodes >= 1);
    RUVO_FUZZ_CHECK(st.m_nkinds == st.Fparam.veclen && st.m_nkinds >= 0);
    if (st.m_nnodes > kMaxPoints || st.m_nkinds > kMaxKinds) return 0;

    st.m_coords.assign(3 * static_cast<std::size_t>(st.m_nnodes), 0.0f);
    st.m_ids.assign(static_cast<std::size_t>(st.m_nnodes), 0);
    const bool grid_file = st.Fparam.coordfile[0].empty();
    const int crc = grid_file ? ruvo::read_fld_geom_file(st) : ruvo::read_fld_coords(st, 0);
    ruvo::fuzz::check_status(crc, scratch);
    RUVO_FUZZ_CHECK(st.m_coords.size() == 3 * static_cast<std::size_t>(st.m_nnodes));
    // Two processes reading the halves of the grid by range fail when the
    // whole read fails, and read its coordinates otherwise.
    const int64_t half_nodes = st.m_nnodes / 2;
    for (const auto& [first, count] :
         {std::pair<int64_t, int64_t>{0, half_nodes}, {half_nodes, st.m_nnodes - half_nodes}}) {
        std::vector<float> part;
        const int prc = grid_file ? ruvo::read_fld_geom_file_range(st, st.m_nnodes, first, count, part)
                                  : ruvo::read_fld_coords_range(st, 0, st.m_nnodes, first, count, part);
        ruvo::fuzz::check_status(prc, scratch);
        RUVO_FUZZ_CHECK((prc == 0) == (crc == 0));
        if (prc == 0) {
            RUVO_FUZZ_CHECK(part.size() == 3 * static_cast<std::size_t>(count));
            RUVO_FUZZ_CHECK(part.empty() ||
                            std::memcmp(part.data(), st.m_coords.data() + 3 * first, part.size() * sizeof(float)) == 0);
        }
    }
    scratch.reset_logs();

    constexpr int32_t kSteps = 2;
    st.Fparam.start_step = 1;
    st.Fparam.end_step = kSteps;
    st.m_nsteps = kSteps;
    const auto table = static_cast<std::size_t>(st.m_nkinds) * kSteps;
    st.m_value_min.assign(table, 0.0f);
    st.m_value_max.assign(table, 0.0f);
    st.m_values.assign(static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(st.m_nkinds), 0.0f);
    st.m_last_step = -1;
    // Per-step files for a description whose first byte is odd.
    if (size > 0 && (data[0] & 1)) {
        st.Fparam.in_prefix = "s";
        st.Fparam.format = "%d";
        st.Fparam.in_suffix = ".dat";
    }
    const auto nkinds = static_cast<std::size_t>(st.m_nkinds);
    for (int32_t step = 1; step <= kSteps; ++step) {
        const int vrc = st.Fparam.in_prefix.empty() ? ruvo::read_variables_per_step(st, step - 1)
                                                    : ruvo::read_fld_step_file(st, step);
        ruvo::fuzz::check_status(vrc, scratch);
        RUVO_FUZZ_CHECK(st.m_values.size() == static_cast<std::size_t>(st.m_nnodes) * nkinds);
        // Two processes reading the halves of the step by range fail when the
        // whole read fails, and read its values otherwise.
        const int64_t half = st.m_nnodes / 2;
        for (const auto& [first, count] : {std::pair<int64_t, int64_t>{0, half}, {half, st.m_nnodes - half}}) {
            std::vector<float> part;
            const int prc = st.Fparam.in_prefix.empty()
                                ? ruvo::read_variables_range(st, step - 1, st.m_nnodes, first, count, part)
                                : ruvo::read_fld_step_file_range(st, step, st.m_nnodes, first, count, part);
            ruvo::fuzz::check_status(prc, scratch);
            RUVO_FUZZ_CHECK((prc == 0) == (vrc == 0));
            if (prc == 0) {
                const std::size_t width = st.Fparam.in_prefix.empty() ? nkinds : 1;
                RUVO_FUZZ_CHECK(part.size() == static_cast<std::size_t>(count) * width);
                for (std::size_t n = 0; n < static_cast<std::size_t>(count); ++n)
                    for (std::size_t k = 0; k < width; ++k)
                        RUVO_FUZZ_CHECK(std::memcmp(&part[n * width + k],
                                                    &st.m_values[(static_cast<std::size_t>(first) + n) * nkinds + k],
                                                    sizeof(float)) == 0);
            }
        }
        if (vrc != 0) break;
    }
    return 0;
}
