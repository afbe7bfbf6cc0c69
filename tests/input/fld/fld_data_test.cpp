/*
 * Checks how coordinates and variable values described by an FLD text are read from binary files
 * into the node-major arrays of a State. A test writes small data files into a temporary
 * directory, lets read_filter_fld parse the description, sizes the arrays and then calls the
 * reader for coordinates, a grid file, described values or per-step files. Parsing has to come
 * first, because the array sizes come from the node and kind counts it leaves in the State.
 * Failing reads return 255 and append to a captured error log, so a test with several failures
 * expects the messages joined in call order.
 */
#include "input/fld/fld_data.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/fld/fld_desc.h"
#include "input/fld/fld_fixture.h"

namespace ruvo {
namespace {

using test::Bytes;
using test::FldFixture;

// Adds the array sizing to the fixture. A test may call describe() again to start over with a new
// description and zeroed arrays.
class FldData : public ::testing::Test, public FldFixture {
protected:
    // Reads the description and sizes the arrays as the conversion phases do
    // for steps 1 .. nsteps.
    void describe(const std::string& text, int32_t nsteps = 1) {
        field(text);
        // A failed ASSERT returns from this helper only; the calling test still runs on.
        ASSERT_EQ(read_filter_fld(st), 0) << logs.err();
        st.m_coords.assign(3 * static_cast<std::size_t>(st.m_nnodes), 0.0f);
        st.Fparam.start_step = 1;
        st.Fparam.end_step = nsteps;
        st.m_nsteps = nsteps;
        // One range entry per step and kind, the kind running fastest: with 2 kinds, kind 1 of
        // step 1 is entry 1 * 2 + 1 = 3.
        const auto table = static_cast<std::size_t>(st.m_nkinds * nsteps);
        st.m_value_min.assign(table, 0.0f);
        st.m_value_max.assign(table, 0.0f);
        // Room for a single step, so reading the next step replaces the values of the one before.
        st.m_values.assign(static_cast<std::size_t>(st.m_nnodes * st.m_nkinds), 0.0f);
        // -1 lies before the first step index, 0; a read of step index 3 leaves 3 here.
        st.m_last_step = -1;
    }
    // Picks one axis out of the interleaved x, y, z triples, for a = 0, 1 or 2.
    std::vector<float> axis(int a) const {
        std::vector<float> v;
        for (std::size_t n = 0; n < st.m_coords.size() / 3; ++n) v.push_back(st.m_coords[3 * n + a]);
        return v;
    }
};

// 3 x 2 points, each point at (n, 10 n, 100 n).
std::vector<float> triples(int n) {
    std::vector<float> v;
    for (int p = 0; p < n; ++p) v.insert(v.end(), {float(p), 10.0f * p, 100.0f * p});
    return v;
}

TEST_F(FldData, InterleavedFloatTriplesAreReadInRuns) {
    data("xyz.bin", floats(triples(6)));
    // skip counts bytes and stride counts values: y starts 4 bytes in, one float after x, and the
    // next y follows 3 floats later.
    describe("ndim=2\ndim1=3\ndim2=2\nnspace=3\ndata=float\nfield=irregular\n"
             "coord 1 file=xyz.bin filetype=binary skip=0 stride=3\n"
             "coord 2 file=xyz.bin filetype=binary skip=4 stride=3\n"
             "coord 3 file=xyz.bin filetype=binary skip=8 stride=3\n");
    st.Fparam.blocksize = 4;  // runs that end inside a triple
    ASSERT_EQ(read_fld_coords(st, 0), 0) << logs.err();
    EXPECT_EQ(st.m_coords, triples(6));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{5, 50, 500}));
    EXPECT_NE(logs.log().find("  max ->     5.00,    50.00,   500.00\n"), std::string::npos);
}

// The same layout with the type "double" takes the per-axis path, with
// skips and strides in values of the type; a large stride reads value by
// value, a stride of one in runs.
TEST_F(FldData, PerAxisPathWithSkipAndStride) {
    Bytes d;
    for (float f : triples(6)) {
        double v = f;
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        for (unsigned char c : b) d.u8(c);
    }
    data("xyz.bin", d);
    // A double takes 8 bytes, so the skips grow to 8 and 16 while the stride stays at 3 values.
    describe("ndim=2\ndim1=3\ndim2=2\nnspace=3\ndata=double\nfield=irregular\n"
             "coord 1 file=xyz.bin filetype=binary skip=0 stride=3\n"
             "coord 2 file=xyz.bin filetype=binary skip=8 stride=3\n"
             "coord 3 file=xyz.bin filetype=binary skip=16 stride=3\n");
    ASSERT_EQ(read_fld_coords(st, 0), 0) << logs.err();
    EXPECT_EQ(st.m_coords, triples(6));

    Bytes big;
    // A point's record is its x followed by 1500 fillers, which makes the stride 1501. A wrong
    // stride would bring a filler -1 into the result.
    for (int p = 0; p < 6; ++p) {
        big.i32(7 * p);
        for (int q = 0; q < 1500; ++q) big.i32(-1);
    }
    // The two bytes in front are what skip=2 passes over, so the integers start at an odd multiple
    // of 2 in the file.
    data("x.bin", Bytes().u8(9).u8(9).raw(big.bytes()));
    // skip=4 drops the leading 3. Without a stride option the remaining six values are taken one
    // after another.
    data("y.bin", Bytes().i32(3).i32(4).i32(5).i32(6).i32(7).i32(8).i32(9));
    describe("ndim=2\ndim1=3\ndim2=2\nnspace=2\ndata=int\nfield=irregular\n"
             "coord 1 file=x.bin skip=2 stride=1501\n"
             "coord 2 file=y.bin skip=4\n");
    ASSERT_EQ(read_fld_coords(st, 0), 0) << logs.err();
    EXPECT_EQ(axis(0), (std::vector<float>{0, 7, 14, 21, 28, 35}));
    EXPECT_EQ(axis(1), (std::vector<float>{4, 5, 6, 7, 8, 9}));
    // With nspace=2 the third coordinate is not read and keeps the zeros set by describe().
    EXPECT_EQ(axis(2), (std::vector<float>(6, 0.0f)));
}

// Rectilinear axes hold the points along the axis only.
TEST_F(FldData, RectilinearAxesSpreadOverTheGridLines) {
    data("x.bin", floats({0.5f, 1.5f, 4.0f}));
    data("y.bin", floats({0.0f, 3.0f}));
    data("z.bin", floats({-2.0f, 2.0f}));
    describe("ndim=3\ndim1=3\ndim2=2\ndim3=2\nnspace=3\ndata=float\nfield=rectilinear\n"
             "coord 1 file=x.bin filetype=binary\ncoord 2 file=y.bin\ncoord 3 file=z.bin\n");
    ASSERT_EQ(read_fld_coords(st, 0), 0) << logs.err();
    // The first dimension runs fastest: the three x values repeat for each of the 2 * 2 grid
    // lines.
    EXPECT_EQ(axis(0), (std::vector<float>{0.5f, 1.5f, 4, 0.5f, 1.5f, 4, 0.5f, 1.5f, 4, 0.5f, 1.5f, 4}));
    // A z value holds for a whole layer of 3 * 2 = 6 points before the next one applies.
    EXPECT_EQ(axis(2), (std::vector<float>{-2, -2, -2, -2, -2, -2, 2, 2, 2, 2, 2, 2}));
    EXPECT_EQ(st.m_min, (std::array<float, 3>{0.5f, 0.0f, -2.0f}));
}

TEST_F(FldData, CoordinateFailures) {
    data("x.bin", floats({1, 2}));
    describe("ndim=2\ndim1=3\ndim2=1\nnspace=1\ndata=float\nfield=rectilinear\ncoord 1 file=x.bin\n");
    // The axis needs 3 values for dim1=3 but the file ends after 2.
    EXPECT_EQ(read_fld_coords(st, 0), 255);
    EXPECT_EQ(logs.err(), " unexpected end of file : " + dir.file("x.bin") + "\n");

    // Separate fixtures keep the error logs apart, so a message can be compared alone. These two
    // skip describe(), as their reads fail on the type or the file.
    FldFixture other;
    // "integer" is refused for coordinates, though "int" is read above and "integer" is a valid
    // type for variable values. No x.bin is written for this fixture, yet only the type is
    // reported.
    other.field("ndim=2\ndim1=2\ndim2=1\ndata=integer\nfield=irregular\ncoord 1 file=x.bin\n");
    ASSERT_EQ(read_filter_fld(other.st), 0);
    EXPECT_EQ(read_fld_coords(other.st, 0), 255);
    EXPECT_EQ(other.logs.err(), " Not support coordinate data type : integer\n");

    FldFixture missing;
    missing.field("ndim=2\ndim1=2\ndim2=1\ndata=float\nfield=irregular\ncoord 1 file=none.bin\n");
    ASSERT_EQ(read_filter_fld(missing.st), 0);
    EXPECT_EQ(read_fld_coords(missing.st, 0), 255);
    EXPECT_EQ(missing.logs.err(), " can not open " + missing.dir.file("none.bin") + ".\n");
}

// Builds a grid file with the title after the first 160 bytes, the dimensions i, j, k further on,
// and then the coordinates as whole planes: every x, then every y, then every z.
Bytes grid_file(int32_t i, int32_t j, int32_t k, const std::vector<float>& xyz_planes) {
    Bytes b;
    b.text("", 160).text("grid title", 80).text("", 240).i32(0).text("", 160).i32(i).i32(j).i32(k);
    for (float f : xyz_planes) b.f32(f);
    return b;
}

TEST_F(FldData, GridFileGivesPlanesTitleAndIds) {
    // The planes are x = 0 1 0 1, y = 0 0 1 1 and z = 5 5 5 6. The reader must turn them into
    // triples, so the last point is (1, 1, 6).
    data("g.grd", grid_file(2, 2, 1, {0, 1, 0, 1, 0, 0, 1, 1, 5, 5, 5, 6}));
    describe("ndim=2\ndim1=2\ndim2=2\nfield=irregular\n");
    st.Fparam.geom_file = "g.grd";
    st.m_ids.assign(4, 0);
    ASSERT_EQ(read_fld_geom_file(st), 0) << logs.err();
    EXPECT_EQ(st.m_coords, (std::vector<float>{0, 0, 5, 1, 0, 5, 0, 1, 5, 1, 1, 6}));
    EXPECT_EQ(std::string(st.m_title.data()), "grid title");
    // Node ids count from 1.
    EXPECT_EQ(st.m_ids, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(st.m_max, (std::array<float, 3>{1, 1, 6}));

    // Dimensions 3 x 1 x 1 differ from the described 2 x 2, which is reported as a mismatch
    // although the file is also short of planes.
    data("g.grd", grid_file(3, 1, 1, {0, 1, 0}));
    EXPECT_EQ(read_fld_geom_file(st), 255);
    // The dimensions match here, but only the x plane is present: 4 of 12 floats.
    data("g.grd", grid_file(2, 2, 1, {0, 1, 0, 1}));
    EXPECT_EQ(read_fld_geom_file(st), 255);
    EXPECT_EQ(logs.err(), " grid file " + dir.file("g.grd") + " does not match the field description.\n" +
                              " unexpected end of file : " + dir.file("g.grd") + "\n");
}

// Every value type, least significant byte first.
struct TypeCase {
    // Goes into the data= line and also names the test, so it may hold only letters, digits and
    // underscores.
    const char* data;
    Bytes bytes;
    std::vector<float> values;
};

// GoogleTest prints a parameter through this overload; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.data; }

class FldValueTypes : public ::testing::TestWithParam<TypeCase>, public FldFixture {};

TEST_P(FldValueTypes, DecodeToFloats) {
    const TypeCase& c = GetParam();
    data("v.bin", c.bytes);
    field(std::string("ndim=2\ndim1=3\ndim2=1\ndata=") + c.data + "\nvariable 1 file=v.bin skip=1\n");
    ASSERT_EQ(read_filter_fld(st), 0);
    // Sized by hand for 3 points, one kind and one step, since this suite does not have
    // describe().
    st.m_values.assign(3, 0.0f);
    st.m_value_min.assign(1, 0.0f);
    st.m_value_max.assign(1, 0.0f);
    st.m_nsteps = 1;
    ASSERT_EQ(read_variables_per_step(st, 0), 0) << logs.err();
    EXPECT_EQ(st.m_values, c.values);
}

// One byte in front, matched by skip=1, puts the wider values at odd file offsets.
Bytes with_pad(const Bytes& b) { return Bytes().u8(0x55).raw(b.bytes()); }

Bytes doubles(const std::vector<double>& v) {
    Bytes b;
    for (double d : v) {
        uint64_t u;
        std::memcpy(&u, &d, 8);
        // Shifting writes the least significant byte first whatever the byte order of the host.
        for (int k = 0; k < 8; ++k) b.u8(static_cast<unsigned char>(u >> (8 * k)));
    }
    return b;
}

// The cases sit at the edges of their types. Bytes are signed, so 0xFF gives -1; the short 01 02
// is 0x0201 = 513; 16777217 is 2^24 + 1, which a float cannot hold and rounds to 16777216.
INSTANTIATE_TEST_SUITE_P(
    All, FldValueTypes,
    ::testing::Values(TypeCase{"byte", with_pad(Bytes().u8(0xFF).u8(0x7F).u8(0x80)), {-1, 127, -128}},
                      TypeCase{"short", with_pad(Bytes().u8(0x01).u8(0x02).u8(0xFF).u8(0xFF).u8(0x00).u8(0x80)),
                               {513, -1, -32768}},
                      TypeCase{"integer", with_pad(Bytes().i32(70000).i32(-3).i32(16777217)), {70000, -3, 16777216}},
                      TypeCase{"float", with_pad(Bytes().f32(0.25f).f32(-8).f32(1e30f)), {0.25f, -8, 1e30f}},
                      TypeCase{"double", with_pad(doubles({0.1, -2.5, 1e300})),
                               {static_cast<float>(0.1), -2.5f, static_cast<float>(1e300)}}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.data); });

// One value file for three steps read as a chain of kept streams (close=0)
// with a skip per step, starting at a step index above 0: the earlier steps
// are passed over by seeking, with their skips.
TEST_F(FldData, CloseZeroChainPassesOverEarlierStepsWithTheirSkips) {
    // A step takes 4 + 2 * 4 = 12 bytes. Step index 2 therefore starts at byte 24 and its values
    // at byte 28; a header read by mistake would show up as -99.
    Bytes v;
    for (int s = 0; s < 4; ++s) {
        v.i32(-99);  // 4-byte step header
        for (int n = 0; n < 2; ++n) v.f32(10.0f * s + n);
    }
    data("v.bin", v);
    describe("nstep=4\nndim=2\ndim1=2\ndim2=1\nveclen=1\ndata=float\n"
             "DO\nvariable 1 file=v.bin filetype=binary skip=4 close=0\nEOT\nENDDO\n",
             4);
    ASSERT_EQ(read_variables_per_step(st, 2), 0) << logs.err();
    EXPECT_EQ(st.m_values, (std::vector<float>{20, 21}));
    // The stream kept from step 2 stands at byte 36, so only the skip of 4 is needed to reach 30
    // and 31.
    ASSERT_EQ(read_variables_per_step(st, 3), 0) << logs.err();
    EXPECT_EQ(st.m_values, (std::vector<float>{30, 31}));
    EXPECT_EQ(st.m_value_min[3], 30);
    EXPECT_EQ(st.m_value_max[3], 31);
    EXPECT_EQ(st.m_last_step, 3);
    EXPECT_TRUE(st.m_value_fp[0].is_open());
}

// Two kinds in files of their own per step, each closed after its step.
TEST_F(FldData, CloseOneValueFilesPerStepAndKind) {
    for (int s = 0; s < 2; ++s) {
        data("a" + std::to_string(s), floats({1.0f + s, 5, -3}));
        data("b" + std::to_string(s), floats({7, 8.0f * s, 9}));
    }
    describe("ndim=2\ndim1=3\ndim2=1\nveclen=2\ndata=float\n"
             "variable 1 file=a0\nvariable 2 file=b0\nEOT\nvariable 1 file=a1\nvariable 2 file=b1\nEOT\n",
             2);
    ASSERT_EQ(read_variables_per_step(st, 0), 0) << logs.err();
    ASSERT_EQ(read_variables_per_step(st, 1), 0) << logs.err();
    // Only step 1 remains, interleaved by kind: a1 holds 2, 5, -3 and b1 holds 7, 8, 9.
    EXPECT_EQ(st.m_values, (std::vector<float>{2, 7, 5, 8, -3, 9}));
    // Ranges start at value 0 of each kind.
    EXPECT_EQ(st.m_value_min, (std::vector<float>{-3, 0, -3, 7}));
    EXPECT_EQ(st.m_value_max, (std::vector<float>{5, 9, 5, 9}));
    EXPECT_FALSE(st.m_value_fp[0].is_open());
}

TEST_F(FldData, ValueFailures) {
    data("v.bin", floats({1, 2}));
    describe("nstep=2\nndim=2\ndim1=3\ndim2=1\nveclen=1\ndata=float\nDO\nvariable 1 file=v.bin\nEOT\nENDDO\n", 2);
    EXPECT_EQ(read_variables_per_step(st, 0), 255);
    // Step indexes count from 0, so with nstep=2 index 2 is the first one refused.
    EXPECT_EQ(read_variables_per_step(st, 2), 255);
    st.Fparam.data = "int";
    EXPECT_EQ(read_variables_per_step(st, 1), 255);
    EXPECT_EQ(logs.err(), " read error 2 != 3 .\n"
                          " step index 2 is not described in the field file (nstep 2).\n"
                          " read error 0 != 3 .\n");
}

TEST_F(FldData, PerStepFiles) {
    describe("ndim=2\ndim1=2\ndim2=2\n", 2);
    st.Fparam.in_prefix = "step_";
    st.Fparam.in_suffix = ".dat";
    st.Fparam.format = "%03d";
    // This reader takes a step number counted from start_step = 1, not an index. Step 2 becomes
    // "002" in the file name and fills range entry 1.
    data("step_002.dat", Bytes().text("", 244).f32(4).f32(-1).f32(3).f32(2));
    ASSERT_EQ(read_fld_step_file(st, 2), 0) << logs.err();
    EXPECT_EQ(st.m_values, (std::vector<float>{4, -1, 3, 2}));
    EXPECT_EQ(st.m_value_min[1], -1);
    EXPECT_EQ(st.m_value_max[1], 4);

    data("step_001.dat", Bytes().text("", 244).f32(4));
    EXPECT_EQ(read_fld_step_file(st, 1), 255);
    // The file of step 2 is complete and was read above, so the vector length alone causes this
    // refusal.
    st.Fparam.veclen = 2;
    EXPECT_EQ(read_fld_step_file(st, 2), 255);
    EXPECT_EQ(logs.err(), " read error 1 != 4 .\n veclen 2 is not supported with per-step files.\n");
}

}  // namespace
}  // namespace ruvo
