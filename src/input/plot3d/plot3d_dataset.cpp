/*
 * Turns PLOT3D grid, solution and function files into interleaved float arrays, locating blocks
 * first and reading them on demand. The grid pass (read_grid or index_grid) comes first: it sets
 * the block count and the block sizes in the Dataset, which the solution and function indexing
 * compare their own files with. Indexing works out a byte offset per block from the first step's
 * file, and the block and range readers open the file of the wanted step, seek to that offset and
 * read. Solution and function values can share one target row, kept apart by lead and trail slots,
 * and whole-block reads also record the step's value ranges in State. Errors end the run instead
 * of being returned to the caller.
 */
#include "input/plot3d/plot3d_dataset.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "input/plot3d/record_reader.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo::plot3d {

namespace {

constexpr const char* kModuleGrid = "filter_io_plot3d\\filter_io_plot3d_dataSetG";
constexpr const char* kModuleCoords = "filter_io_plot3d\\filter_io_plot3d_coordinateBlock";
constexpr const char* kModuleSolution = "filter_io_plot3d\\filter_io_plot3d_dataSetS";
constexpr const char* kModuleSolutionBlock = "filter_io_plot3d\\filter_io_plot3d_solutionBlock";
constexpr const char* kModuleFunction = "filter_io_plot3d\\filter_io_plot3d_dataSetF";

// Variables a function block may have: the room of an array list.
constexpr int32_t kMaxFunctionVars = ArrayList::kMaxArrays;

// Logs the one record of a data set that cannot be converted and ends the run.
[[noreturn]] __attribute__((format(printf, 2, 3))) void stop(State& st, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string message = string_vprintf(fmt, ap);
    va_end(ap);
    // The finished text goes through "%s" so that a percent sign in it, from a path for instance,
    // is not taken as a conversion. The same text then travels in the exception.
    log_message(st, 0, "%s", message.c_str());
    throw FatalError(message);
}

// Opens a file of a kind and applies the kind's encoding.
int open_kind(State& st, Reader& r, const Params& p, const std::string& path) {
    if (r.open(path, p.read_mode) != 0) return 255;
    // Bytes are swapped when the host and the declared file order differ: a little-endian host
    // (m_big_endian 0) with endian 1 gives 0 != 1, so it swaps. Any non-zero endian counts as
    // big-endian.
    r.swap = st.m_big_endian != (p.endian != 0 ? 1 : 0);
    r.precision = p.precision;
    r.use_bytecount = p.use_bytecount;
    return 0;
}

// Bytes of one record marker: 4 with byte counts, 0 without.
int64_t marker_bytes(const Params& p) { return p.use_bytecount ? 4 : 0; }

// Where the dimensions record of a step file ends: after the block-count
// record (when the file has one) and the dimensions of every block, `words`
// integers each, with the markers of both records.
int64_t first_block_offset(const Params& p, int32_t nblocks, int64_t words) {
    // With byte counts, a block count, two blocks and three words each, the count record takes 4 +
    // 8 = 12 bytes and the dimensions record 24 + 8 = 32, so the first block starts at byte 44.
    const int64_t m = marker_bytes(p);
    const int64_t count_record = p.use_blockcount ? 4 + 2 * m : 0;
    return count_record + 4 * words * nblocks + 2 * m;
}

// The block count record of a step file, when the kind has one: the count
// must be the grid's.
void check_block_count(State& st, Reader& r, const Dataset& ds, const char* what_failed, int line,
                       const char* module) {
    // The count is a record of its own, so closing it leaves the reader at the dimensions record,
    // where read_step_dims continues.
    r.fblock_open();
    int32_t n = 0;
    if (r.read_tuple(&n, kInt32) != 0) {
        r.fblock_close();
        fatal_error(st, what_failed, line, module);
    }
    if (n != ds.nblocks) stop(st, "ERROR: Number of blocks not matching: %i != %i \n", ds.nblocks, n);
    r.fblock_close();
}

// Reads the dimensions record of step file `path` (already positioned after
// the block count): `words` integers per block.
Array read_step_dims(State& st, Reader& r, const Dataset& ds, int64_t words, const std::string& path) {
    r.fblock_open();
    // The result is laid out block after block, so word w of block b is at index words * b + w,
    // which is how the indexing functions pick out the sizes.
    Array dims(kInt32, words * ds.nblocks);
    if (r.read_array(dims) != 0) stop(st, "can not read the block dimensions of %s.\n", path.c_str());
    r.fblock_close();
    return dims;
}

// Ends the run unless block b has the grid's I, J and K one by one; an equal point total is not
// enough, since 2 x 3 x 4 and 4 x 3 x 2 order their points differently. The grid blocks must be
// filled before, and the message counts blocks from 1.
void check_same_points(State& st, const Dataset& ds, const char* kind, int32_t b, const std::string& path,
                       int32_t I, int32_t J, int32_t K) {
    const GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(b)];
    if (I == g.I && J == g.J && K == g.K) return;
    stop(st, "%s block %d of %s has %d x %d x %d points, the grid block %d x %d x %d.\n", kind, b + 1, path.c_str(),
         I, J, K, g.I, g.J, g.K);
}

// The step's slots of m_value_min and m_value_max for `count` kinds from
// `first`, and room for the block's values in the target.
bool value_room(State& st, int32_t s, int32_t first, int32_t count) {
    // The product is taken in 64 bits so that it cannot wrap before the size check. Step index 2
    // with 7 kinds, first 5 and count 2 ends at 14 + 7 = 21, so both tables need at least 21
    // entries. m_nkinds must therefore be set before any read that records ranges.
    const int64_t end = static_cast<int64_t>(s) * st.m_nkinds + first + count;
    if (s < 0 || end > static_cast<int64_t>(st.m_value_min.size()) ||
        end > static_cast<int64_t>(st.m_value_max.size())) {
        log_message(st, 0, "inconsistent m_value_min.\n");
        return false;
    }
    return true;
}

}  // namespace

std::string grid_path(const State& st, const Params& p) {
    return st.Fparam.in_dir + "/" + p.file_prefix + "." + p.file_suffix;
}

// s is an index from the start step, not a step number: with start_step 10, index 2 gives the
// digits 000012. When start and end step add up to 0 or less the name has no digits, so every
// index leads to the same file.
std::string step_path(const State& st, const Params& p, int32_t s) {
    const FilterParam& fp = st.Fparam;
    if (static_cast<int64_t>(fp.start_step) + fp.end_step <= 0)
        return fp.in_dir + "/" + p.file_prefix + "." + p.file_suffix;
    return fp.in_dir + "/" + p.file_prefix + string_printf("%06ld", static_cast<long>(s) + fp.start_step) + "." +
           p.file_suffix;
}

namespace {

// The grid file, block by block: the coordinates read into every block, or
// (`coordinates` false, binary files) their offsets kept and the checks of
// the read made without reading them.
void walk_grid(State& st, Dataset& ds, bool coordinates) {
    const Params& p = ds.config.coordinate;
    log_message(st, 1, "=====================================================\n");
    log_message(st, 1, "==========       Reading Grid File    G    ==========\n");
    log_message(st, 1, "=====================================================\n");

    const std::string path = grid_path(st, p);
    Reader r(st);
    if (open_kind(st, r, p, path) != 0) fatal_error(st, "Failed to open grid file", 231, kModuleGrid);

    // Stays 1 when the file has no block-count record: such a file is read as a single block.
    int32_t nblocks = 1;
    if (p.use_blockcount) {
        r.fblock_open();
        const int rc = r.read_tuple(&nblocks, kInt32);
        r.fblock_close();
        if (rc != 0) fatal_error(st, "Failed to read grid file block dimensions", 234, kModuleGrid);
    }
    if (nblocks < 1) stop(st, "invalid block count %d in %s.\n", nblocks, path.c_str());

    // One run for the dimensions of all blocks; a count that the file cannot
    // hold ends as a short read.
    r.fblock_open();
    Array dims(kInt32, 3 * static_cast<int64_t>(nblocks));
    const int rc = r.read_array(dims);
    r.fblock_close();
    if (rc != 0) fatal_error(st, "Failed to read block dimensions", 135, kModuleGrid);
    for (int32_t b = 0; b < nblocks; ++b) {
        const int32_t I = dims.int_value(3 * b), J = dims.int_value(3 * b + 1), K = dims.int_value(3 * b + 2);
        // The plane is checked before it is multiplied by K, so the second product is below 2^62
        // and cannot overflow 64 bits. A block of 2048 x 2048 x 512 points is 2^31, one more than
        // INT32_MAX, and is refused.
        const int64_t plane = static_cast<int64_t>(I) * J;
        if (I < 1 || J < 1 || K < 1 || plane > INT32_MAX || plane * K > INT32_MAX)
            stop(st, "invalid dimensions %d x %d x %d of block %d in %s.\n", I, J, K, b + 1, path.c_str());
    }
    ds.nblocks = nblocks;
    ds.grid_blocks.resize(static_cast<std::size_t>(nblocks));

    // Reads an array whole, or checks that the file holds it and passes it.
    const auto take = [&](Array& a) {
        if (coordinates) return r.read_array(a);
        // A target of length 0 asks for none of the a.length() values, so the reader moves to the
        // end of the array without storing them.
        Array none(a.type(), 0);
        return r.read_array_range(none, a.length(), 0);
    };
    for (int32_t b = 0; b < nblocks; ++b) {
        GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(b)];
        g.I = dims.int_value(3 * b);
        g.J = dims.int_value(3 * b + 1);
        g.K = dims.int_value(3 * b + 2);
        g.N = static_cast<int64_t>(g.I) * g.J * g.K;
        // The three coordinate arrays and the optional iblanks share one record, so it is opened
        // once here and closed after the last of them.
        r.fblock_open();
        ArrayList read(g.N);
        read.append_n(r.precision, 3);
        g.has_iblanks = p.has_iblanks;
        int status = 0;
        for (int32_t j = 0; j < 3 && status == 0; ++j) {
            // Taken after the record was opened, so the offset is that of the first value of the
            // array and not of a marker. read_grid_range relies on this and seeks to it without
            // opening a record.
            g.offsets[static_cast<std::size_t>(j)] = r.tell();
            status = take(read[j]);
        }
        // Without coordinates the block's list is left untouched; the offsets are then what later
        // reads work from.
        if (coordinates) g.coordinates = std::move(read);
        if (status != 0) fatal_error(st, "Failed to read coordinates", 100, kModuleCoords);
        if (p.has_iblanks) {
            // The iblank values are dropped at the end of this scope. They are still passed over
            // because the record's end, and with it the next block, lies behind them.
            Array iblanks(kInt32, g.N);
            if (take(iblanks) != 0) fatal_error(st, "Failed to read Iblank information", 106, kModuleCoords);
        }
        r.fblock_close();
    }
    r.close();
}

}  // namespace

void read_grid(State& st, Dataset& ds) { walk_grid(st, ds, true); }

// Enough for read_grid_range, which needs the sizes and offsets; grid_bounds and grid_to_coords
// use the stored coordinates and need read_grid.
void index_grid(State& st, Dataset& ds) { walk_grid(st, ds, false); }

// Reads `count` points of block b from point `first` on, with a reader of its own, so calls share
// no file position. The target starts with point `first`, not with point 0 of the block, and takes
// 3 * count floats as x, y, z per point.
void read_grid_range(State& st, const Dataset& ds, int32_t b, int64_t first, int64_t count, float* target) {
    const Params& p = ds.config.coordinate;
    const GridBlock& g = ds.grid_blocks[static_cast<std::size_t>(b)];
    Reader r(st);
    if (open_kind(st, r, p, grid_path(st, p)) != 0) fatal_error(st, "Failed to open grid file", 231, kModuleGrid);
    ArrayList read(count);
    read.append_n(r.precision, 3);
    int status = 0;
    for (int32_t j = 0; j < 3 && status == 0; ++j) {
        status = r.seek(g.offsets[static_cast<std::size_t>(j)]);
        // g.N tells the reader the full length of the array in the file, while the length of
        // read[j] says how many values to keep.
        if (status == 0) status = r.read_array_range(read[j], g.N, first);
    }
    if (status != 0) fatal_error(st, "Failed to read coordinates", 100, kModuleCoords);
    read.interleave(target, 0, 0);
}

void grid_bounds(State& st, Dataset& ds) {
    for (std::size_t b = 0; b < ds.grid_blocks.size(); ++b) {
        GridBlock& g = ds.grid_blocks[b];
        // min() and max() below return stored results, so they must be computed first.
        g.coordinates.minmax();
        for (int32_t a = 0; a < 3; ++a) g.range[a] = {g.coordinates[a].min(), g.coordinates[a].max()};
        log_message(st, 1, "## block =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf]   \n",
                    static_cast<double>(g.range[0][0]), static_cast<double>(g.range[1][0]),
                    static_cast<double>(g.range[2][0]));
        log_message(st, 1, "## block =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf]   \n",
                    static_cast<double>(g.range[0][1]), static_cast<double>(g.range[1][1]),
                    static_cast<double>(g.range[2][1]));
        for (std::size_t a = 0; a < 3; ++a) {
            // Block 0 seeds the overall bounds whatever they held before; later blocks can only
            // widen them.
            if (b == 0 || g.range[a][0] < ds.min[a]) ds.min[a] = g.range[a][0];
            if (b == 0 || g.range[a][1] > ds.max[a]) ds.max[a] = g.range[a][1];
        }
    }
    log_message(st, 1, "## All blocks  =>[ min_x:%+.5lf   min_y:%+.5lf   min_z:%+.5lf] \t \n",
                static_cast<double>(ds.min[0]), static_cast<double>(ds.min[1]), static_cast<double>(ds.min[2]));
    log_message(st, 1, "## All blocks  =>[ max_x:%+.5lf   max_y:%+.5lf   max_z:%+.5lf] \t \n",
                static_cast<double>(ds.max[0]), static_cast<double>(ds.max[1]), static_cast<double>(ds.max[2]));
}

void grid_to_coords(const Dataset& ds, int32_t b, float* target) {
    ds.grid_blocks[static_cast<std::size_t>(b)].coordinates.interleave(target, 0, 0);
}

// A fatal-error description and its line number.
struct FatalSite {
    const char* description;
    int line;
};

// Solution and function files: with block counts, every step's file must
// open and hold the grid's block count; then the dimensions record of the
// first step's file (`words` per block), past its block count.
Array read_first_step_dims(State& st, const Dataset& ds, const Params& p, int64_t words, FatalSite open_failed,
                           FatalSite count_failed, const char* module) {
    if (p.use_blockcount) {
        // Opens the file of each of the ds.nsteps steps, so a missing file or a wrong block count
        // shows up before any values are read. The dimensions are compared for the first step
        // alone.
        for (int32_t s = 0; s < ds.nsteps; ++s) {
            Reader r(st);
            if (open_kind(st, r, p, step_path(st, p, s)) != 0)
                fatal_error(st, open_failed.description, open_failed.line, module);
            check_block_count(st, r, ds, count_failed.description, count_failed.line, module);
        }
    }
    const std::string path = step_path(st, p, 0);
    Reader r(st);
    if (open_kind(st, r, p, path) != 0) fatal_error(st, open_failed.description, open_failed.line, module);
    if (p.use_blockcount) {
        // Read again just to move this new reader past the count record; the comparison with the
        // grid is made in the loop above.
        r.fblock_open();
        int32_t n = 0;
        if (r.read_tuple(&n, kInt32) != 0) stop(st, "can not read the block dimensions of %s.\n", path.c_str());
        r.fblock_close();
    }
    return read_step_dims(st, r, ds, words, path);
}

// Needs the grid blocks and ds.nsteps. The offsets come from the first step's file but serve every
// step, so all step files must share its block sizes and encoding.
void index_solutions(State& st, Dataset& ds) {
    const Params& p = ds.config.solution;
    if (p.num_vars != 5) stop(st, "unsupported solution num_vars : %d\n", p.num_vars);
    // The offsets below are computed from fixed value sizes, which text does not have.
    if (p.read_mode == 0) stop(st, "ASCII solution files are not supported.\n");

    ds.solution_blocks.assign(static_cast<std::size_t>(ds.nblocks), SolutionBlock{});
    // Offsets from the file of the first step: each block is a header record
    // of four reals and a data record of 5 N reals.
    const std::string path = step_path(st, p, 0);
    const Array dims = read_first_step_dims(st, ds, p, 3, {"Failed to open solution step file", 26},
                                            {"Failed to read solution file block counts", 122}, kModuleSolution);
    const int64_t m = marker_bytes(p);
    const int64_t e = type_info(p.precision).file_size;
    int64_t position = first_block_offset(p, ds.nblocks, 3);
    ds.solution_offsets.assign(static_cast<std::size_t>(ds.nblocks), 0);
    for (int32_t b = 0; b < ds.nblocks; ++b) {
        SolutionBlock& sb = ds.solution_blocks[static_cast<std::size_t>(b)];
        sb.I = dims.int_value(3 * b);
        sb.J = dims.int_value(3 * b + 1);
        sb.K = dims.int_value(3 * b + 2);
        check_same_points(st, ds, "solution", b, path, sb.I, sb.J, sb.K);
        sb.N = static_cast<int64_t>(sb.I) * sb.J * sb.K;
        // This is the start of the header record, its opening marker included, so read_solution
        // opens the record after seeking here.
        ds.solution_offsets[static_cast<std::size_t>(b)] = position;
        // Four header reals, 5 N data reals and the two markers of each of the two records. With
        // 4-byte reals, byte counts and N = 1000 that is 4 * 5004 + 16 = 20032 bytes.
        position += e * (5 * sb.N + 4) + 4 * m;
    }
}

namespace {

// The points first .. first + count of solution block b of step index s;
// the ranges of step s too when `ranges`.
void read_solution(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t trail, int64_t first,
                   int64_t count, bool ranges) {
    const Params& p = ds.config.solution;
    SolutionBlock& sb = ds.solution_blocks[static_cast<std::size_t>(b)];
    if (ranges && !value_room(st, s, 0, 5)) throw FatalError("inconsistent m_value_min");
    Reader r(st);
    if (open_kind(st, r, p, step_path(st, p, s)) != 0)
        fatal_error(st, "Failed to open solution step file", 26, kModuleSolution);
    r.seek(ds.solution_offsets[static_cast<std::size_t>(b)]);

    r.fblock_open();
    ArrayList list(count);
    list.append_n(r.precision, 5);
    // The header is stored in the block and not per step, so it holds the values of whichever step
    // was read last. Range reads replace it too.
    double* header[4] = {&sb.mach, &sb.alpha, &sb.reyn, &sb.time};
    int status = 0;
    for (double* h : header) {
        unsigned char v[8] = {};
        status = r.read_tuple(v, r.precision);
        if (status != 0) break;
        // The buffer has room for either precision; an 8-byte real is copied as it is, a 4-byte
        // one goes through a float to be widened to double.
        if (r.precision == kFloat64) {
            std::memcpy(h, v, 8);
        } else {
            float f;
            std::memcpy(&f, v, 4);
            *h = f;
        }
    }
    r.fblock_close();
    if (status != 0)
        fatal_error(st, "Failed to read solution block header (mach,alpha,reyn,time", 90, kModuleSolutionBlock);

    r.fblock_open();
    // The five variables follow one another in the record, N values each. Every call is given the
    // full N, so the next variable is read from its own start even when only part of this one is
    // kept.
    for (int32_t j = 0; j < 5 && status == 0; ++j) status = r.read_array_range(list[j], sb.N, first);
    if (status != 0) fatal_error(st, "Failed to read solution block data", 103, kModuleSolutionBlock);
    r.fblock_close();

    // Each point's row has 5 + trail floats. With trail 2, value 1 of point 3 goes to 3 * 7 + 1 =
    // 22, and slots 5 and 6 of the row stay free for function values.
    list.interleave(target, 0, trail);
    if (ranges) list.ranges(st.m_value_min.data(), st.m_value_max.data(), static_cast<int64_t>(s) * st.m_nkinds);
    r.close();
}

// The points first .. first + count of function block b of step index s;
// the ranges of step s too when `ranges`.
void read_function(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t lead, int64_t first,
                   int64_t count, bool ranges) {
    const Params& p = ds.config.function;
    const FunctionBlock& fb = ds.function_blocks[static_cast<std::size_t>(b)];
    // Checked before the file is opened, so the target is still unwritten when the tables are too
    // small. value_room has already logged the reason.
    if (ranges && !value_room(st, s, lead, fb.nvars)) throw FatalError("inconsistent m_value_min");
    Reader r(st);
    if (open_kind(st, r, p, step_path(st, p, s)) != 0)
        fatal_error(st, "Failed to open function step data file", 110, kModuleFunction);
    r.seek(ds.function_offsets[static_cast<std::size_t>(b)]);
    log_message(st, 1, "#### Read function block  %i step %i  into m_values[]\n", b, s);

    r.fblock_open();
    ArrayList list(count);
    list.append_n(r.precision, fb.nvars);
    int status = 0;
    for (int32_t j = 0; j < fb.nvars && status == 0; ++j) status = r.read_array_range(list[j], fb.N, first);
    r.fblock_close();
    if (status != 0) fatal_error(st, "Failed to read function block", 357, kModuleFunction);

    // The counterpart of the solution's trail: with lead 5 and two variables, value 1 of point 3
    // goes to 3 * 7 + 5 + 1 = 27. Lead must equal the number of solution values per row for both
    // to fit one target.
    list.interleave(target, lead, 0);
    if (ranges)
        list.ranges(st.m_value_min.data(), st.m_value_max.data(), static_cast<int64_t>(s) * st.m_nkinds + lead);
    r.close();
}

}  // namespace

void read_solution_block(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t trail) {
    read_solution(st, ds, target, s, b, trail, 0, ds.solution_blocks[static_cast<std::size_t>(b)].N, true);
}

void read_solution_range(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t trail,
                         int64_t first, int64_t count) {
    // No ranges here: the minimum and maximum of a part of the block would be stored as if they
    // were the step's.
    read_solution(st, ds, target, s, b, trail, first, count, false);
}

// Works like index_solutions, with a fourth word per block, the variable count, and a single data
// record per block. It has the same needs: the grid blocks and ds.nsteps set, and step files laid
// out like the first.
void index_functions(State& st, Dataset& ds) {
    const Params& p = ds.config.function;
    if (p.read_mode == 0) stop(st, "ASCII function files are not supported.\n");

    ds.function_blocks.assign(static_cast<std::size_t>(ds.nblocks), FunctionBlock{});
    const std::string path = step_path(st, p, 0);
    const Array dims = read_first_step_dims(st, ds, p, 4, {"Failed to open function step data file", 110},
                                            {"Failed to read function file block counts", 129}, kModuleFunction);
    const int64_t m = marker_bytes(p);
    const int64_t e = type_info(p.precision).file_size;
    int64_t position = first_block_offset(p, ds.nblocks, 4);
    ds.function_offsets.assign(static_cast<std::size_t>(ds.nblocks), 0);
    for (int32_t b = 0; b < ds.nblocks; ++b) {
        FunctionBlock& fb = ds.function_blocks[static_cast<std::size_t>(b)];
        fb.I = dims.int_value(4 * b);
        fb.J = dims.int_value(4 * b + 1);
        fb.K = dims.int_value(4 * b + 2);
        fb.nvars = dims.int_value(4 * b + 3);
        check_same_points(st, ds, "function", b, path, fb.I, fb.J, fb.K);
        // The upper limit keeps append_n in read_function within the room of an ArrayList. A count
        // of 0 is accepted; its data record is then empty and the read loop does not run.
        if (fb.nvars < 0 || fb.nvars > kMaxFunctionVars)
            stop(st, "function block %d of %s has %d variables (0 to %d supported).\n", b + 1, path.c_str(), fb.nvars,
                 kMaxFunctionVars);
        // One output data set has one number of value kinds.
        if (fb.nvars != ds.function_blocks[0].nvars)
            stop(st, "function block %d of %s has %d variables, block 1 has %d.\n", b + 1, path.c_str(), fb.nvars,
                 ds.function_blocks[0].nvars);
        fb.N = static_cast<int64_t>(fb.I) * fb.J * fb.K;
        ds.function_offsets[static_cast<std::size_t>(b)] = position;
        // With N = 1000, two variables, 8-byte reals and byte counts, the next block starts 16000
        // + 8 = 16008 bytes further on.
        position += fb.N * fb.nvars * e + 2 * m;
    }
}

void read_function_block(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t lead) {
    read_function(st, ds, target, s, b, lead, 0, ds.function_blocks[static_cast<std::size_t>(b)].N, true);
}

// As for solutions, the target starts with point `first` and the step's ranges are left as they
// are.
void read_function_range(State& st, Dataset& ds, float* target, int32_t s, int32_t b, int32_t lead,
                         int64_t first, int64_t count) {
    read_function(st, ds, target, s, b, lead, first, count, false);
}

}  // namespace ruvo::plot3d
