// Fuzz target of the PLOT3D input: the first byte chooses the encoding of
// the files (markers, byte order, precision, block-count record, iblanks,
// text), the next two where the input splits into a grid file and a
// solution or function file of one step. The data set is loaded as the
// conversion loads it; a bad input must end with its error record (a
// FatalError), never with a crash, and keep no more memory than the files
// back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/endian.h"
#include "core/log.h"
#include "fuzz_util.h"
#include "input/plot3d/plot3d_dataset.h"
#include "model/state.h"

namespace {

using namespace ruvo;

std::size_t dataset_bytes(const plot3d::Dataset& ds) {
    std::size_t n = 0;
    for (const plot3d::GridBlock& g : ds.grid_blocks) {
        n += sizeof g;
        for (int32_t j = 0; j < g.coordinates.count(); ++j)
            n += const_cast<plot3d::GridBlock&>(g).coordinates[j].storage().capacity();
    }
    return n + 16 * (ds.solution_blocks.size() + ds.function_blocks.size()) +
           8 * (ds.solution_offsets.size() + ds.function_offsets.size());
}

void configure(plot3d::Params& p, uint8_t flags, const std::string& prefix, const std::string& suffix) {
    p.file_prefix = prefix;
    p.file_suffix = suffix;
    p.given = true;
    p.read_mode = (flags & 1) ? 0 : 1;
    p.use_bytecount = (flags & 2) == 0;
    p.endian = (flags & 4) ? 1 : 0;
    p.precision = (flags & 8) ? plot3d::kFloat32 : plot3d::kFloat64;
    p.use_blockcount = (flags & 16) == 0;
    p.has_iblanks = (flags & 32) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.reset_logs();
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    const std::size_t rest = size - 3;
    const std::size_t split = rest == 0 ? 0 : (static_cast<std::size_t>(data[1]) | std::size_t{data[2]} << 8) % (rest + 1);
    scratch.write("g.xyz", data + 3, split);
    scratch.write("s.q", data + 3 + split, rest - split);

    State st;
    st.m_big_endian = check_endian();
    st.Fparam.in_dir = scratch.dir();
    plot3d::Dataset ds;
    ds.config = plot3d::default_config();
    configure(ds.config.coordinate, flags, "g", "xyz");
    // Bit 6 makes the second file a function file, bit 7 gives it the grid's
    // encoding in binary form; otherwise it is a plain little-endian solution.
    plot3d::Params& second = (flags & 64) ? ds.config.function : ds.config.solution;
    configure(second, (flags & 128) ? (flags & ~1) : 0, "s", "q");
    ds.nsteps = 1;

    bool failed = false;
    try {
        plot3d::read_grid(st, ds);
        plot3d::grid_bounds(st, ds);
        if (ds.config.solution.given) plot3d::index_solutions(st, ds);
        if (ds.config.function.given) plot3d::index_functions(st, ds);
        // Every block of the step, as the step phase reads them.
        const int32_t kinds = ds.solution_kinds() + ds.function_kinds();
        st.m_nkinds = kinds;
        st.m_value_min.assign(static_cast<std::size_t>(kinds), 0.0f);
        st.m_value_max.assign(static_cast<std::size_t>(kinds), 0.0f);
        for (int32_t b = 0; b < ds.nblocks; ++b) {
            const auto n = static_cast<std::size_t>(ds.grid_blocks[static_cast<std::size_t>(b)].N);
            // A text grid whose run stopped at a token that is not a number
            // keeps its dimensions; its values are not what is fuzzed here.
            if (n * 16 > fuzz::allowed_bytes(size)) continue;
            std::vector<float> values(n * static_cast<std::size_t>(kinds));
            if (ds.config.function.given)
                plot3d::read_function_block(st, ds, values.data(), 0, b, ds.solution_kinds());
            if (ds.config.solution.given)
                plot3d::read_solution_block(st, ds, values.data(), 0, b, ds.function_kinds());
        }
    } catch (const FatalError&) {
        failed = true;
    }
    const std::string err = scratch.err_text();
    RUVO_FUZZ_CHECK(failed ? !err.empty() : err.empty());
    RUVO_FUZZ_CHECK(dataset_bytes(ds) <= 2 * fuzz::allowed_bytes(size));
    if (!failed) {
        RUVO_FUZZ_CHECK(ds.nblocks >= 1 && static_cast<std::size_t>(ds.nblocks) == ds.grid_blocks.size());
        for (const plot3d::GridBlock& g : ds.grid_blocks) RUVO_FUZZ_CHECK(g.I >= 1 && g.J >= 1 && g.K >= 1);
    }
    return 0;
}
