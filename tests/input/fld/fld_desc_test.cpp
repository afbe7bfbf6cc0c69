/*
 * Checks how read_filter_fld turns the text of an FLD description into parameters, a table of file
 * descriptors per step and the grid counts of the State. A test writes the text through the
 * fixture, parses it and looks at the resulting fields, the echo in the log or the error message.
 * Step and component numbers are zero-based in the table, while components in the text count from
 * 1. Reading again on the same State starts from defaults, which lets one test try several
 * descriptions.
 */
#include "input/fld/fld_desc.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input/fld/fld_fixture.h"

namespace ruvo {
namespace {

using test::FldFixture;

// A 2 x 2 x 2 grid with two kinds. It has no nstep line, so a test decides whether to put one in
// front or to let the EOT lines count the steps.
const char kHead[] = "ndim=3\ndim1=2\ndim2=2\ndim3=2\nnspace=3\nveclen=2\ndata=float\nfield=irregular\n";

class FldDesc : public ::testing::Test, public FldFixture {
protected:
    int read(const std::string& text) {
        field(text);
        return read_filter_fld(st);
    }
    // The flag of file() selects the coordinate descriptors when true and the variable descriptors
    // when false.
    const FldFile& value(int32_t step, int32_t c) const { return st.Fparam.stepf.file(false, step, c); }
    const FldFile& coord(int32_t step, int32_t c) const { return st.Fparam.stepf.file(true, step, c); }
};

TEST_F(FldDesc, DoLoopAfterAnNstepLineGivesEveryStepTheSameFiles) {
    ASSERT_EQ(read(std::string("nstep = 3\n") + kHead +
                   "coord 1 file=xyz.bin filetype=binary skip=0 stride=3\n"
                   "DO\n"
                   "variable 1 file=a.bin filetype=binary skip=8 close=0\n"
                   "variable 2 file=b.bin filetype=binary offset=5\n"
                   "EOT\n"
                   "ENDDO\n"),
              0);
    EXPECT_EQ(st.Fparam.nstep, 3);
    // do_step is the zero-based step at which DO was met; no EOT comes before it here.
    EXPECT_EQ(st.Fparam.stepf.do_step, 0);
    for (int32_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(value(j, 0).fname, "a.bin");
        EXPECT_EQ(value(j, 0).skip, 8);
        EXPECT_EQ(value(j, 0).close, 0);
        EXPECT_EQ(value(j, 1).fname, "b.bin");
        EXPECT_EQ(value(j, 1).offset, 5);
        // close stays 1 when the line does not set it.
        EXPECT_EQ(value(j, 1).close, 1);
    }
    // The coord line stands before the DO and belongs to step 0.
    EXPECT_EQ(coord(0, 0).stride, 3);
    EXPECT_EQ(st.m_nnodes, 8);
    // One hexahedron: (2 - 1) * (2 - 1) * (2 - 1) cells with 8 corners each, hence 8 connectivity
    // entries.
    EXPECT_EQ(st.m_nelements, 1);
    EXPECT_EQ(st.m_elemcoms, 8);
    EXPECT_EQ(st.m_element_type, 7);
    EXPECT_EQ(st.m_connectsize, 8);
    EXPECT_EQ(st.m_nkinds, 2);
    EXPECT_EQ(st.m_ncomponents, 2);
}

// Without an nstep line the EOT lines before the first DO count the steps;
// a DO after explicit steps copies only from its step on; ENDDO is no DO.
TEST_F(FldDesc, StepsFromEotCountsAndDoLoopAfterExplicitSteps) {
    ASSERT_EQ(read(std::string(kHead) +
                   "variable 1 file=s0.bin\nEOT\n"
                   "variable 1 file=s1.bin\nEOT\n"
                   "variable 1 file=s2.bin\nEOT\n"
                   "ENDDO\n"),
              0);
    EXPECT_EQ(st.Fparam.nstep, 3);
    // -1 means that no DO line was met.
    EXPECT_EQ(st.Fparam.stepf.do_step, -1);
    EXPECT_EQ(value(0, 0).fname, "s0.bin");
    EXPECT_EQ(value(2, 0).fname, "s2.bin");
    // No descriptor line for kind 2: defaults.
    EXPECT_EQ(value(1, 1).fname, "");
    EXPECT_EQ(value(1, 1).close, 1);

    ASSERT_EQ(read(std::string("nstep=5\n") + kHead +
                   "variable 1 file=s0.bin\nEOT\n"
                   "variable 1 file=s1.bin\nEOT\n"
                   "DO\nvariable 1 file=loop.bin close=0\nEOT\nENDDO\n"),
              0);
    // Two EOT lines came first, so the loop starts at index 2 and fills indexes 2 to 4 of the 5
    // steps, leaving s0.bin and s1.bin in place.
    EXPECT_EQ(st.Fparam.stepf.do_step, 2);
    EXPECT_EQ(value(0, 0).fname, "s0.bin");
    EXPECT_EQ(value(1, 0).fname, "s1.bin");
    for (int32_t j = 2; j < 5; ++j) EXPECT_EQ(value(j, 0).fname, "loop.bin") << j;
    EXPECT_EQ(value(4, 0).close, 0);
}

// Tokens: the line feed is no part of the last token; blanks around '='
// hide an option; the first option name found in a token decides; a key
// line without a value sets the empty text; data and field keep 15 bytes.
TEST_F(FldDesc, TokenRules) {
    // The later data and field lines replace those in kHead. The coord 2 line puts filetype before
    // file, which shows that the order of the options is free.
    ASSERT_EQ(read(std::string(kHead) +
                   "data=abcdefghijklmnopqrstuvwxyz\n"
                   "field\n"
                   "field=\n"
                   "coord 2 filetype=binary file=y.bin\n"
                   "variable 1 file = values.bin\n"
                   "variable 2 close=0 skip=file=12\n"
                   "min_ext=1.5 2.5 3.5\n"
                   "max_ext= 4.5 5.5 6.5\n"),
              0);
    // The first 15 of the 26 letters remain.
    EXPECT_EQ(st.Fparam.data, "abcdefghijklmno");
    EXPECT_EQ(st.Fparam.field, "");
    EXPECT_EQ(coord(0, 1).fname, "y.bin");
    EXPECT_EQ(coord(0, 1).ftype, "binary");
    // The file name and type of a coordinate are also kept outside the step table, under the same
    // component index.
    EXPECT_EQ(st.Fparam.coordfile[1], "y.bin");
    EXPECT_EQ(st.Fparam.coordtype[1], "binary");
    // "file = values.bin" splits into three tokens, and none of them contains "file=".
    EXPECT_EQ(value(0, 0).fname, "");
    // "skip=file=12" holds "file=", tested first: it names the file "file=12".
    EXPECT_EQ(value(0, 1).fname, "file=12");
    EXPECT_EQ(value(0, 1).skip, 0);
    EXPECT_EQ(value(0, 1).close, 0);
    // min_ext joined to its first number takes the tokens that follow it. max_ext with a blank
    // after '=' has its numbers in the second to fourth tokens.
    EXPECT_EQ(st.Fparam.min_ext, (std::array<float, 3>{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(st.Fparam.max_ext, (std::array<float, 3>{4.5f, 5.5f, 6.5f}));
}

TEST_F(FldDesc, MaxExtentsJoinedToTheKeyTakeTheThirdAndFourthTokens) {
    ASSERT_EQ(read(std::string(kHead) + "max_ext=1 2 3 4\nmin_ext=0.1\n"), 0);
    // The tokens are "max_ext=1", "2", "3" and "4". The first value comes from the joined token
    // and the others from the third and fourth, so 2 is passed over.
    EXPECT_EQ(st.Fparam.max_ext, (std::array<float, 3>{1.0f, 3.0f, 4.0f}));
    // Extents without a token stay 0.
    EXPECT_EQ(st.Fparam.min_ext, (std::array<float, 3>{static_cast<float>(0.1), 0.0f, 0.0f}));
}

TEST_F(FldDesc, EchoListsTheFieldsAndTheFirstFourStepsNumberedFromZero) {
    // Six steps are described, so a missing step 4 in the echo is due to its limit of four and not
    // to the table.
    ASSERT_EQ(read(std::string("nstep=6\n") + kHead + "DO\nvariable 2 file=v.bin\nEOT\nENDDO\n"), 0);
    const std::string log = logs.log();
    EXPECT_NE(log.find(" param->nstep    : 6\n"), std::string::npos);
    EXPECT_NE(log.find(" param->field    : irregular\n"), std::string::npos);
    EXPECT_NE(log.find(" do_step            : 0\n"), std::string::npos);
    EXPECT_NE(log.find(" param->max_ext[2]  : 0.000000\n"), std::string::npos);
    EXPECT_NE(log.find(" param->stepf[  0].coord[ 0].fname : \n"), std::string::npos);
    // The loop copied the descriptor to step 3, and "variable 2" appears as index 1.
    EXPECT_NE(log.find(" param->stepf[  3].value[ 1].fname : v.bin\n"), std::string::npos);
    EXPECT_EQ(log.find("param->stepf[  4]"), std::string::npos);
}

TEST_F(FldDesc, TwoDimensionalGridCountsQuadrilaterals) {
    // dim3 has no part in a two-dimensional grid: 4 * 3 = 12 points and 3 * 2 = 6 cells. Without a
    // veclen line there is one kind.
    ASSERT_EQ(read("ndim=2\ndim1=4\ndim2=3\ndim3=9\nfield=uniform\n"), 0);
    EXPECT_EQ(st.m_nnodes, 12);
    EXPECT_EQ(st.m_nelements, 6);
    EXPECT_EQ(st.m_elemcoms, 4);
    EXPECT_EQ(st.m_element_type, 3);
    EXPECT_EQ(st.m_nkinds, 1);
}

// A description of 24 bytes may give 3 kinds, one of 8 bytes 1; the echo
// lists a value descriptor for each kind.
TEST_F(FldDesc, OneKindPerEightBytesOfTheDescriptionIsAccepted) {
    // The lines take 7 + 9 + 8 = 24 bytes, and 24 / 8 allows exactly 3 kinds; the '#' line only
    // adds length.
    ASSERT_EQ(read("ndim=3\nveclen=3\n#######\n"), 0);
    EXPECT_EQ(st.m_nkinds, 3);
    const std::string log = logs.log();
    EXPECT_NE(log.find(" param->stepf[  0].value[ 2].close : 1\n"), std::string::npos);
    EXPECT_EQ(log.find("value[ 3]"), std::string::npos);

    // Eight bytes allow one kind, so veclen passes and the dimension is what fails. It is 1 again,
    // not the 3 of the first text, because parsing resets it.
    ASSERT_EQ(read("veclen=1"), 255);
    EXPECT_EQ(st.Fparam.veclen, 1);
    EXPECT_EQ(logs.err(), " Not support dimension : 1\n");
}

// This failure goes to standard output instead of the captured error log, so the capture has to
// start before the call.
TEST_F(FldDesc, MissingFieldFileIsReportedOnStandardOutput) {
    st.Fparam.field_file = "none.fld";
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(read_filter_fld(st), 255);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Can't open file : " + dir.file("none.fld") + "\n");
}

struct Refusal {
    // Becomes part of the test name, so only letters, digits and underscores fit.
    const char* name;
    std::string text;
    // The expected error text without its leading blank, which the test adds.
    std::string message;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class FldDescRefusal : public ::testing::TestWithParam<Refusal>, public FldFixture {};

// "@" in a message stands for the path of the description.
TEST_P(FldDescRefusal, FailsWithItsMessage) {
    field(GetParam().text);
    std::string message = GetParam().message;
    // Only the first '@' is replaced. The path is known only at run time, when the fixture has
    // made its directory.
    if (const std::size_t at = message.find('@'); at != std::string::npos)
        message.replace(at, 1, dir.file("f.fld"));
    EXPECT_EQ(read_filter_fld(st), 255);
    EXPECT_EQ(logs.err(), " " + message);
}

// Valid dimensions, so that in the ndim cases nothing but ndim can be refused.
const std::string kGrid = "dim1=2\ndim2=2\ndim3=2\n";

// The veclen limit is the text length divided by 8: "veclen=2147483647" and its line feed are 18
// bytes, giving 0..2. The "changed" cases show that nstep, nspace and veclen are fixed once the
// step table exists, and a veclen line after nstep is enough to create it. Before that nstep may
// still change, as in descriptor_beyond_nstep, where two EOT lines have already led to step 2.
// dim3 is checked even in two dimensions. 2048 * 1024 * 1024 is 2^31, one more than a 32-bit count
// can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, FldDescRefusal,
    ::testing::Values(
        Refusal{"ascii", "ndim=3\ncoord 1 file=x filetype=ascii\n", "Not support file_type=ascii .\n"},
        Refusal{"unformatted", "ndim=3\nvariable 1 filetype=unformatted\n", "Not support file_type=unformatted .\n"},
        Refusal{"ndim_default_1", kGrid, "Not support dimension : 1\n"},
        Refusal{"ndim_4", "ndim=4\n" + kGrid, "Not support dimension : 4\n"},
        Refusal{"nstep_0", "nstep=0\nndim=3\n", "invalid nstep : 0\n"},
        Refusal{"nstep_negative_after_eot", "EOT\nndim=3\nnstep=-2\n", "invalid nstep : -2\n"},
        Refusal{"nspace_4", "ndim=3\nnspace=4\n", "nspace=4 is out of range 1..3 in @.\n"},
        Refusal{"nspace_0", "ndim=3\nnspace=0\n", "nspace=0 is out of range 1..3 in @.\n"},
        Refusal{"nspace_empty", "ndim=3\nnspace=\n", "nspace= is out of range 1..3 in @.\n"},
        Refusal{"veclen_negative", "ndim=3\nveclen=-1\n", "veclen=-1 is out of range 0..2 in @.\n"},
        // One kind per 8 bytes of the description at most: 23 bytes hold 2.
        Refusal{"veclen_above_size", "ndim=3\nveclen=3\n######\n", "veclen=3 is out of range 0..2 in @.\n"},
        Refusal{"veclen_beyond_32_bits", "ndim=3\nveclen=177777777777777777777777777777777777777\n",
                "veclen=177777777777777777777777777777777777777 is out of range 0..6 in @.\n"},
        Refusal{"veclen_int32_max", "veclen=2147483647\n", "veclen=2147483647 is out of range 0..2 in @.\n"},
        Refusal{"veclen_changed", "nstep=2\nndim=3\nveclen=1\nveclen=3\n",
                "veclen changed after the step table was allocated.\n"},
        Refusal{"nspace_changed_after_descriptor", "ndim=3\ncoord 1 file=x\nnspace=3\n",
                "nspace changed after the step table was allocated.\n"},
        Refusal{"nstep_changed", "nstep=2\nndim=3\nveclen=1\nnstep=4\n",
                "nstep changed after the step table was allocated.\n"},
        Refusal{"coord_component_0", "ndim=3\nnspace=3\ncoord 0 file=x\n", "coord component 0 out of range 1..3.\n"},
        Refusal{"variable_component_beyond", "ndim=3\nveclen=2\nvariable 3 file=x\n",
                "variable component 3 out of range 1..2.\n"},
        Refusal{"descriptor_beyond_nstep", "nstep=5\nEOT\nEOT\nnstep=1\nvariable 1 file=v\n",
                "descriptor for step 2 beyond nstep 1.\n"},
        Refusal{"dim1_zero", "ndim=3\ndim1=0\ndim2=2\ndim3=2\n", "dim1=0 is out of range 1..2147483647 in @.\n"},
        Refusal{"dim2_negative", "ndim=2\ndim2=-7\n", "dim2=-7 is out of range 1..2147483647 in @.\n"},
        Refusal{"dim3_zero_in_2d", "ndim=2\ndim1=3\ndim2=2\ndim3=0\n",
                "dim3=0 is out of range 1..2147483647 in @.\n"},
        Refusal{"dim1_beyond_32_bits", "ndim=3\ndim1=2147483648\n",
                "dim1=2147483648 is out of range 1..2147483647 in @.\n"},
        Refusal{"dim2_beyond_64_bits", "dim2=99999999999999999999\n",
                "dim2=99999999999999999999 is out of range 1..2147483647 in @.\n"},
        Refusal{"dim3_not_a_number", "dim3=x\n", "dim3=x is out of range 1..2147483647 in @.\n"},
        Refusal{"too_many_points", "ndim=3\ndim1=2048\ndim2=1024\ndim3=1024\n",
                "invalid grid size : 2048 x 1024 x 1024\n"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ruvo
