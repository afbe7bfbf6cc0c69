// Whole conversions of small FLD fields written by the test: every grid kind
// in two and three dimensions, coordinates from axis files, an interleaved
// file or a grid file, values from the description's files or per-step files.
// With one sub-volume the coordinate file holds every grid point in order and
// the value file every value of the step.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <ostream>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::LogCapture;
using test::TempDir;

// Says where the converter finds the coordinates: extents in the description, one short list per
// axis, one file of x y z triples, one file per axis with a value for every grid point, or a
// separate grid file named by the geom_file parameter. The kind steers both the files write_input
// makes and the grid point() expects, so a new kind needs a branch in each.
enum class Coords { kUniform, kAxes, kInterleaved, kPerAxis, kGridFile };

// The field string goes into the description as it stands and has to agree with coords. An n_layer
// other than 0 limits the checks to the error log and the box in the index file.
struct FldCase {
    const char* name;
    const char* field;
    int ndim;
    Coords coords;
    bool step_files;
    int n_layer;
};

// GoogleTest finds this overload through the namespace of FldCase and prints the case name in
// place of a dump of the object's bytes.
void PrintTo(const FldCase& c, std::ostream* os) { *os << c.name; }

// The header lines, the extents and the divisors in point() spell these sizes out as literals
// (dim1=4, dim2=3, / 3, / 2), so they have to change together.
constexpr int kNx = 4, kNy = 3;

Bytes floats(const std::vector<float>& v) {
    Bytes b;
    for (float f : v) b.f32(f);
    return b;
}

class FldConvert : public ::testing::TestWithParam<FldCase> {
protected:
    LogCapture logs;
    TempDir in, out;
    // A 2D field counts as one plane, which lets the same triple loop serve both dimensions.
    int nz() const { return GetParam().ndim == 3 ? 2 : 1; }
    int points() const { return kNx * kNy * nz(); }

    // Point (i, j, k) of the expected grid.
    std::array<float, 3> point(int i, int j, int k) const {
        // The spacing is extent / (points - 1): 1 in x, 0.5 in y and 5 in z, so point (3, 2, 1) is
        // the max_ext corner (4, 1, 5). In 2D z stays 0, although the description still gives 5 as
        // its upper extent.
        if (GetParam().coords == Coords::kUniform)
            return {1.0f + i * ((4.0f - 1.0f) / 3), j * (1.0f / 2), GetParam().ndim == 3 ? k * 5.0f : 0.0f};
        // x runs 0, 0.5, 2, 4.5, an uneven spacing that extents alone could not reproduce. All
        // terms are exact in binary, so the tests can compare floats with ==.
        const float x = 0.5f * i * i, y = 2.0f + j, z = GetParam().ndim == 3 ? -1.0f + 3.0f * k : 0.0f;
        if (GetParam().coords == Coords::kAxes) return {x, y, z};
        // Each coordinate now depends on more than its own index, so per-axis lists could not
        // describe this grid. Point (2, 1, 1) is (2.25, 3.25, 3).
        return {x + 0.25f * j, y + 0.125f * i, GetParam().ndim == 3 ? z + 0.5f * i : 0.0f};  // irregular
    }
    // Lists x, y, z point by point with i running fastest, then j, then k. write_input takes its
    // coordinate files from the same list, so input and expectation can not drift apart.
    std::vector<float> expected_coords() const {
        std::vector<float> v;
        for (int k = 0; k < nz(); ++k)
            for (int j = 0; j < kNy; ++j)
                for (int i = 0; i < kNx; ++i) {
                    const auto p = point(i, j, k);
                    v.insert(v.end(), p.begin(), p.end());
                }
        return v;
    }
    // Values fall by one per point from 100 * step. With at most 24 points step 2 covers 200 down
    // to 177 and step 3 covers 300 down to 277, so a mix-up of steps or of point order shows.
    std::vector<float> values(int step) const {
        std::vector<float> v;
        for (int n = 0; n < points(); ++n) v.push_back(100.0f * step - n);
        return v;
    }

    // Writes the data files first, gathering the description text on the way, then the description
    // and the parameter file. Returns the path of the parameter file, the one argument the
    // conversion gets.
    std::string write_input() {
        const FldCase& c = GetParam();
        std::string fld = "# test field\nndim=" + std::to_string(c.ndim) + "\ndim1=4\ndim2=3\n";
        if (c.ndim == 3) fld += "dim3=2\n";
        // The interleaved file holds triples even for a 2D field, where the third component is all
        // zeros, so it declares three coordinates. The other kinds declare one per dimension.
        const int nspace = c.coords == Coords::kInterleaved ? 3 : c.ndim;
        fld += "nspace=" + std::to_string(nspace) + "\nveclen=1\ndata=float\nfield=" + c.field + "\n";
        const std::vector<float> xyz = expected_coords();
        // Picks component a of every grid point, giving one value per point and not one per axis
        // position.
        auto plane = [&](int a) {
            std::vector<float> v;
            for (std::size_t n = 0; n < xyz.size() / 3; ++n) v.push_back(xyz[3 * n + a]);
            return v;
        };
        switch (c.coords) {
            case Coords::kUniform:
                fld += "min_ext=1.0 0.0 0.0\nmax_ext= 4.0 1.0 5.0\n";
                break;
            case Coords::kAxes: {
                std::vector<float> axes[3];
                // Walking along the edges from point (0, 0, 0) is enough because each coordinate
                // of this kind depends on its own index alone. The lists have 4, 3 and nz()
                // entries, and in 2D the third is built but not written.
                for (int i = 0; i < kNx; ++i) axes[0].push_back(point(i, 0, 0)[0]);
                for (int j = 0; j < kNy; ++j) axes[1].push_back(point(0, j, 0)[1]);
                for (int k = 0; k < nz(); ++k) axes[2].push_back(point(0, 0, k)[2]);
                for (int a = 0; a < c.ndim; ++a) {
                    const std::string name = "axis" + std::to_string(a) + ".bin";
                    test::write_bytes(in.file(name), floats(axes[a]).bytes());
                    fld += "coord " + std::to_string(a + 1) + " file=" + name + " filetype=binary\n";
                }
                break;
            }
            case Coords::kInterleaved:
                test::write_bytes(in.file("xyz.bin"), floats(xyz).bytes());
                // skip counts bytes while stride counts floats: axis a starts at byte 4 * a and
                // moves on 12 bytes per point. The y of point 2 is therefore at byte 4 + 24 = 28.
                for (int a = 0; a < 3; ++a)
                    fld += "coord " + std::to_string(a + 1) + " file=xyz.bin filetype=binary skip=" +
                           std::to_string(4 * a) + " stride=3\n";
                break;
            case Coords::kPerAxis: {
                // Every axis after a 6-byte header, one value every other float.
                for (int a = 0; a < c.ndim; ++a) {
                    Bytes b;
                    b.text("header", 6);
                    // Value n sits at byte 6 + 8 * n. The -1 fillers would turn up among the
                    // coordinates if the stride were ignored. These coord lines also leave out
                    // filetype, unlike those of the other kinds.
                    for (float f : plane(a)) b.f32(f).f32(-1.0f);
                    const std::string name = "p" + std::to_string(a) + ".bin";
                    test::write_bytes(in.file(name), b.bytes());
                    fld += "coord " + std::to_string(a + 1) + " file=" + name + " skip=6 stride=2\n";
                }
                break;
            }
            case Coords::kGridFile: {
                Bytes b;
                // The three point counts follow the leading text, then come whole x, y and z
                // planes, not triples. All three planes are written in 2D too, with a count of 1
                // and zeros for z.
                b.text("", 160).text("test grid", 80).text("", 404).i32(kNx).i32(kNy).i32(nz());
                for (int a = 0; a < 3; ++a)
                    for (float f : plane(a)) b.f32(f);
                test::write_bytes(in.file("g.grd"), b.bytes());
                break;
            }
        }
        // Per-step files carry the step number itself in their names (step2.dat, step3.dat) and
        // have 244 bytes ahead of the values. The description then has no variable lines.
        if (c.step_files) {
            for (int s = 2; s <= 3; ++s)
                test::write_bytes(in.file("step" + std::to_string(s) + ".dat"),
                                  Bytes().text("", 244).raw(floats(values(s)).bytes()).bytes());
        } else {
            // Steps 2 and 3 are step indices 0 and 1 of the description.
            for (int s = 2; s <= 3; ++s) {
                const std::string name = "v" + std::to_string(s) + ".bin";
                test::write_bytes(in.file(name), floats(values(s)).bytes());
                // EOT closes the block of one step, so the order of the blocks decides which step
                // each file belongs to.
                fld += "variable 1 file=" + name + " filetype=binary close=1\nEOT\n";
            }
        }
        test::write_text(in.file("f.fld"), fld);
        std::string param = "field_file=f.fld\nin_dir=" + in.path() + "\nout_dir=" + out.path() +
                            "\nout_prefix=case\nstart_step=2\nend_step=3\nn_layer=" + std::to_string(c.n_layer) + "\n";
        if (c.coords == Coords::kGridFile) param += "geom_file=g.grd\n";
        // Prefix, format and suffix together give the name of a step file: step 2 becomes
        // step2.dat.
        if (c.step_files) param += "in_prefix=step\nformat=%d\nin_suffix=.dat\n";
        test::write_text(in.file("run.param"), param);
        return in.file("run.param");
    }
};

// Every call starts from a fresh State, so a test can convert twice without carrying anything over
// in it. The local strings own the writable characters argv points to, and have to outlive the
// call.
int run_conversion(const std::string& param) {
    State st;
    std::string prog = "ruvo_filter", arg = param;
    char* argv[] = {prog.data(), arg.data(), nullptr};
    return ruvo_main(st, 2, argv);
}

// Takes the whole file as little-endian floats and drops a tail shorter than four bytes. On the
// index file only the entries that really are floats may be compared.
std::vector<float> floats_of(const std::string& path) {
    const std::vector<unsigned char> b = test::read_bytes(path);
    std::vector<float> v;
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4) v.push_back(test::le_f32(b, at));
    return v;
}

TEST_P(FldConvert, ConvertsCoordinatesAndValues) {
    const std::string param = write_input();
    ASSERT_EQ(run_conversion(param), 0) << logs.err();
    EXPECT_EQ(logs.err(), "");
    // The index file's box is the extents of a uniform grid and the box of
    // the coordinates of any other (these descriptions give no extents).
    const std::vector<float> xyz = expected_coords();
    std::array<float, 3> lo = {xyz[0], xyz[1], xyz[2]}, hi = lo;
    // The list is flat, so n % 3 is the axis of entry n.
    for (std::size_t n = 0; n < xyz.size(); ++n) {
        lo[n % 3] = std::min(lo[n % 3], xyz[n]);
        hi[n % 3] = std::max(hi[n % 3], xyz[n]);
    }
    // Taken from min_ext and max_ext, not from the points: in 2D the box reaches z = 5 while every
    // point has z = 0.
    if (GetParam().coords == Coords::kUniform) {
        lo = {1, 0, 0};
        hi = {4, 1, 5};
    }
    // Floats 9 to 11 are the lower corner and 12 to 14 the upper, hence at least 15 entries (60
    // bytes).
    const std::vector<float> index = floats_of(out.file("case.svi"));
    ASSERT_GE(index.size(), 15u);
    for (std::size_t a = 0; a < 3; ++a) {
        EXPECT_EQ(index[9 + a], lo[a]) << a;
        EXPECT_EQ(index[12 + a], hi[a]) << a;
    }
    // The file names below and their whole-grid contents hold for a single sub-volume, which is
    // what depth 0 gives.
    if (GetParam().n_layer != 0) return;
    EXPECT_EQ(floats_of(out.file("case_0000001_0000001_coord.dat")), expected_coords());
    EXPECT_EQ(floats_of(out.file("case_00002_0000001_0000001_value.dat")), values(2));
    EXPECT_EQ(floats_of(out.file("case_00003_0000001_0000001_value.dat")), values(3));
}

// The case names become part of the test names, so they have to be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    GridKinds, FldConvert,
    ::testing::Values(FldCase{"uniform_2d", "uniform", 2, Coords::kUniform, false, 0},
                      FldCase{"uniform_3d", "uniform", 3, Coords::kUniform, false, 0},
                      FldCase{"rectilinear_2d", "rectilinear", 2, Coords::kAxes, false, 0},
                      FldCase{"rectilinear_3d", "rectilinear", 3, Coords::kAxes, false, 0},
                      FldCase{"irregular_2d_interleaved", "irregular", 2, Coords::kInterleaved, false, 0},
                      FldCase{"irregular_3d_interleaved", "irregular", 3, Coords::kInterleaved, false, 0},
                      FldCase{"irregular_2d_per_axis", "irregular", 2, Coords::kPerAxis, false, 0},
                      FldCase{"irregular_3d_per_axis", "irregular", 3, Coords::kPerAxis, false, 0},
                      FldCase{"irregular_3d_grid_file", "irregular", 3, Coords::kGridFile, false, 0},
                      FldCase{"irregular_2d_grid_file_step_files", "irregular", 2, Coords::kGridFile, true, 0},
                      FldCase{"uniform_3d_step_files", "uniform", 3, Coords::kUniform, true, 0},
                      FldCase{"irregular_3d_depth1", "irregular", 3, Coords::kPerAxis, false, 1},
                      FldCase{"rectilinear_2d_depth2", "rectilinear", 2, Coords::kAxes, false, 2}),
    [](const ::testing::TestParamInfo<FldCase>& info) { return std::string(info.param.name); });

// Failures of the data files end the conversion with the reader's message
// and the stage lines.
TEST(FldConvertFailure, ShortValueFileAndMissingCoordinates) {
    LogCapture logs;
    TempDir in, out;
    test::write_text(in.file("f.fld"),
                     "ndim=2\ndim1=2\ndim2=2\ndata=float\nfield=irregular\ncoord 1 file=x.bin\n"
                     "variable 1 file=v.bin\n");
    // Four values match the 2 x 2 grid, so the first run gets past the coordinates and fails on
    // the three values of v.bin.
    test::write_bytes(in.file("x.bin"), floats({0, 1, 0, 1}).bytes());
    test::write_bytes(in.file("v.bin"), floats({1, 2, 3}).bytes());
    const std::string param = "field_file=f.fld\nin_dir=" + in.path() + "\nout_dir=" + out.path() +
                              "\nout_prefix=case\nstart_step=1\nend_step=1\n";
    test::write_text(in.file("run.param"), param);
    EXPECT_EQ(run_conversion(in.file("run.param")), 1);
    EXPECT_EQ(logs.err(), " read error 3 != 4 .\n read_variables_per_step error.\n");

    // The second run gets its own capture, so the text expected below holds that run's messages
    // alone. Halving x.bin makes it stop at the coordinates, before the value file, still short,
    // is reported.
    LogCapture logs2;
    test::write_bytes(in.file("x.bin"), floats({0, 1}).bytes());
    EXPECT_EQ(run_conversion(in.file("run.param")), 1);
    EXPECT_EQ(logs2.err(), " unexpected end of file : " + in.file("x.bin") +
                               "\n filter_binary error.\n can not read struct grid.).\n");
}

// A veclen of 39 digits is refused before the descriptor echo would list
// that many kinds: the conversion ends at once, with no output file.
TEST(FldConvertFailure, HugeVeclenEndsBeforeTheEcho) {
    LogCapture logs;
    TempDir in, out;
    // Far beyond a 64-bit integer. The digits are kept as a string because the message has to
    // repeat them exactly.
    const std::string veclen = "177777777777777777777777777777777777777";
    std::string fld = "# AVS field file\nndim=3\ndim1=2\ndim2=2\ndim3=2\nnspace=3\nveclen=" + veclen +
                      "\ndata=float\nfield=uniform\nmin_ext=0 0 0\nmax_ext= 1 1 1\n";
    // Pads the description with a comment line to exactly 407 bytes, since the upper limit in the
    // expected message depends on the file size. The text before it has to stay under 407 bytes,
    // or the unsigned subtraction wraps.
    fld += std::string(407 - fld.size() - 1, '#') + "\n";
    ASSERT_EQ(fld.size(), 407u);
    test::write_text(in.file("f.fld"), fld);
    test::write_text(in.file("run.param"), "field_file=f.fld\nin_dir=" + in.path() + "\nout_dir=" + out.path() +
                                                "\nout_prefix=case\nstart_step=1\nend_step=1\n");
    EXPECT_EQ(run_conversion(in.file("run.param")), 1);
    // 407 bytes hold at most 50 kinds.
    EXPECT_EQ(logs.err(), " veclen=" + veclen + " is out of range 0..50 in " + in.file("f.fld") +
                              ".\n read_filter_fld error.\n");
    EXPECT_EQ(logs.log().find("param->stepf["), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

}  // namespace
}  // namespace ruvo
