// Fuzz target of the PLOT3D input: the first byte chooses the encoding of
// the files (markers, byte order, precision, block-count record, iblanks,
// text), the next two where the input splits into a grid file and a
// solution or function file of one step. The data set is loaded as the
// conversion loads it; a bad input must end with its error record (a
// FatalError), never with a crash, and keep no more memory than the files
// back. A binary data set is also read as processes dividing the space read
// it, every block by range in two halves: that read must fail exactly where
// the whole read fails, with its error record, and otherwise give its
// coordinates and values bit for bit.
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// What a read of the data set gave: the coordinates and values of the
// blocks read, up to a failure, and the error record of the failure.
struct Outcome {
    bool failed = false;
    std::string err;
    std::vector<std::vector<float>> coords, values;
};

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

// Reads the data set whole (by_range false) or by range in two halves, the
// blocks small enough for the input's memory allowance only.
Outcome read_dataset(const fuzz::Scratch& scratch, State& st, plot3d::Dataset& ds, bool by_range, std::size_t allowed) {
    scratch.reset_logs();
    Outcome out;
    try {
        if (by_range) {
            plot3d::index_grid(st, ds);
        } else {
            plot3d::read_grid(st, ds);
            plot3d::grid_bounds(st, ds);
        }
        if (ds.config.solution.given) plot3d::index_solutions(st, ds);
        if (ds.config.function.given) plot3d::index_functions(st, ds);
        // Every block of the step, as the step phase reads them.
        const int32_t kinds = ds.solution_kinds() + ds.function_kinds();
        st.m_nkinds = kinds;
        st.m_value_min.assign(static_cast<std::size_t>(kinds), 0.0f);
        st.m_value_max.assign(static_cast<std::size_t>(kinds), 0.0f);
        const int32_t ns = ds.solution_kinds(), nf = ds.function_kinds();
        for (int32_t b = 0; b < ds.nblocks; ++b) {
            const int64_t n = ds.grid_blocks[static_cast<std::size_t>(b)].N;
            // A text grid whose run stopped at a token that is not a number
            // keeps its dimensions; its values are not what is fuzzed here.
            if (static_cast<std::size_t>(n) * 16 > allowed) continue;
            std::vector<float> coords(3 * static_cast<std::size_t>(n));
            std::vector<float> values(static_cast<std::size_t>(n) * static_cast<std::size_t>(kinds));
            if (!by_range) {
                plot3d::grid_to_coords(ds, b, coords.data());
                out.coords.push_back(coords);
                if (ds.config.function.given) plot3d::read_function_block(st, ds, values.data(), 0, b, ns);
                if (ds.config.solution.given) plot3d::read_solution_block(st, ds, values.data(), 0, b, nf);
            } else {
                const int64_t half = n / 2;
                for (const int64_t first : {int64_t{0}, half}) {
                    const int64_t count = first == 0 ? half : n - half;
                    plot3d::read_grid_range(st, ds, b, first, count, coords.data() + 3 * first);
                }
                out.coords.push_back(coords);
                for (const int64_t first : {int64_t{0}, half}) {
                    const int64_t count = first == 0 ? half : n - half;
                    float* at = values.data() + first * kinds;
                    if (ds.config.function.given) plot3d::read_function_range(st, ds, at, 0, b, ns, first, count);
                    if (ds.config.solution.given) plot3d::read_solution_range(st, ds, at, 0, b, nf, first, count);
                }
            }
            out.values.push_back(std::move(values));
        }
    } catch (const FatalError&) {
        out.failed = true;
    }
    out.err = scratch.err_text();
    return out;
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

    const Outcome whole = read_dataset(scratch, st, ds, false, fuzz::allowed_bytes(size));
    RUVO_FUZZ_CHECK(whole.failed ? !whole.err.empty() : whole.err.empty());
    RUVO_FUZZ_CHECK(dataset_bytes(ds) <= 2 * fuzz::allowed_bytes(size));
    if (!whole.failed) {
        RUVO_FUZZ_CHECK(ds.nblocks >= 1 && static_cast<std::size_t>(ds.nblocks) == ds.grid_blocks.size());
        for (const plot3d::GridBlock& g : ds.grid_blocks) RUVO_FUZZ_CHECK(g.I >= 1 && g.J >= 1 && g.K >= 1);
    }
    // A grid in text is read whole only.
    if (ds.config.coordinate.read_mode != 0) {
        plot3d::Dataset indexed;
        indexed.config = ds.config;
        indexed.nsteps = ds.nsteps;
        const Outcome ranges = read_dataset(scratch, st, indexed, true, fuzz::allowed_bytes(size));
        RUVO_FUZZ_CHECK(ranges.failed == whole.failed);
        RUVO_FUZZ_CHECK(ranges.err == whole.err);
        RUVO_FUZZ_CHECK(ranges.coords.size() == whole.coords.size());
        RUVO_FUZZ_CHECK(ranges.values.size() == whole.values.size());
        for (std::size_t b = 0; b < ranges.coords.size() && b < whole.coords.size(); ++b)
            RUVO_FUZZ_CHECK(same_bits(ranges.coords[b], whole.coords[b]));
        for (std::size_t b = 0; b < ranges.values.size() && b < whole.values.size(); ++b)
            RUVO_FUZZ_CHECK(same_bits(ranges.values[b], whole.values[b]));
    }
    return 0;
}
