// The record file reader: framing of sequential records, byte order, text
// scanning and the failures that end a run.
#include "input/plot3d/record_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/endian.h"
#include "core/log.h"
#include "input/plot3d/plot3d_array.h"
#include "model/state.h"
#include "plot3d_fixture.h"
#include "test_util.h"

namespace ruvo::plot3d {
namespace {

using test::Encoding;
using test::LogCapture;
using test::RecordFile;
using test::TempDir;

// reader_ is built on st_, so st_ has to be declared before it. The helpers open the file first
// and then set byte order, markers and precision on that same reader; a test that calls
// open_binary twice reuses the reader on a rewritten file.
class RecordReaderTest : public ::testing::Test {
protected:
    // Opens bytes as a binary file with the encoding's settings.
    Reader& open_binary(const RecordFile& f, Encoding e) {
        f.save(dir_.file("data.bin"));
        EXPECT_EQ(reader_.open(dir_.file("data.bin"), 1), 0);
        // Bytes are swapped when host and file order differ: on a little-endian host m_big_endian
        // is 0, so a big-endian file gives 0 != 1 and turns swapping on.
        reader_.swap = st_.m_big_endian != (e.big_endian ? 1 : 0);
        reader_.use_bytecount = e.markers;
        reader_.precision = e.doubles ? kFloat64 : kFloat32;
        return reader_;
    }
    // The 0 passed to open selects text, where open_binary passes 1. Byte order, markers and
    // precision stay as they were.
    Reader& open_text(const std::string& text) {
        test::write_text(dir_.file("data.txt"), text);
        EXPECT_EQ(reader_.open(dir_.file("data.txt"), 0), 0);
        return reader_;
    }

    // open_binary compares the file's order with this flag, so it must hold the host's order
    // before a test body runs.
    void SetUp() override { st_.m_big_endian = check_endian(); }

    LogCapture logs_;
    TempDir dir_;
    State st_;
    Reader reader_{st_};
};

TEST_F(RecordReaderTest, RecordOfThreeIntegersOpensWithItsLengthAndClosesAtItsEnd) {
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian file" : "little-endian file");
        // The fields are markers, byte order and real size: here marked records with 8-byte reals.
        const Encoding e{true, big, true};
        RecordFile f(e);
        f.record_ints({7, -8, 9}).record_reals({1.5});
        Reader& r = open_binary(f, e);
        EXPECT_EQ(r.fblock_open(), 12);
        int32_t v[3] = {};
        ASSERT_EQ(r.read_buffer(v, 3, kInt32), 0);
        r.fblock_close();
        EXPECT_EQ(v[0], 7);
        EXPECT_EQ(v[1], -8);
        EXPECT_EQ(v[2], 9);
        // This open finds its marker because the close before it moved past the trailing marker of
        // the first record. One 8-byte real gives the length 8.
        EXPECT_EQ(r.fblock_open(), 8);
        double d = 0;
        ASSERT_EQ(r.read_tuple(&d, kFloat64), 0);
        r.fblock_close();
        EXPECT_EQ(d, 1.5);
    }
    EXPECT_EQ(logs_.err(), "");
}

TEST_F(RecordReaderTest, ReadingPastTheDeclaredLengthEndsWithTheFblockSizeForm) {
    // Three 4-byte values read as 8-byte reals: the close is 12 bytes late.
    const Encoding e{true, false, false};
    RecordFile f(e);
    // Each record takes 4 + 12 + 4 bytes, so 24 bytes read from offset 4 still lie inside the
    // 40-byte file. The read therefore succeeds, and the close is what notices the mismatch.
    f.record_reals({1, 2, 3}).record_reals({4, 5, 6});
    Reader& r = open_binary(f, e);
    r.precision = kFloat64;
    ASSERT_EQ(r.fblock_open(), 12);
    Array a(kFloat64, 3);
    ASSERT_EQ(r.read_array(a), 0);
    EXPECT_THROW(r.fblock_close(), FatalError);
    // 28 is 4 + 24, where reading stopped; 16 is 4 + 12, where the declared payload ends.
    EXPECT_EQ(logs_.err(),
              " ##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at 28, but expected:16)\n"
              "  ##!! Error: Incorrect FBLOCK size, verify _mode_usebytecount settings. !!## | Aborting at line 310 "
              "in filter_io_plot3d\\filter_io_file_reader.\n");
}

TEST_F(RecordReaderTest, RecordOpenedTwiceEndsTheRunWithOneRecord) {
    const Encoding e;
    RecordFile f(e);
    f.record_ints({1}).record_ints({2});
    Reader& r = open_binary(f, e);
    r.fblock_open();
    // The first record was not closed, so this open fails before any data is read from it.
    EXPECT_THROW(r.fblock_open(), FatalError);
    EXPECT_EQ(logs_.err(), " ##ERROR:!! FBLOCK ALREADY OPEN!!!\n");
}

TEST_F(RecordReaderTest, WithoutMarkersRecordsReadNothingAndNeverFail) {
    const Encoding e{false, true, true};
    RecordFile f(e);
    f.record_ints({3}).record_reals({-2.25});
    Reader& r = open_binary(f, e);
    // With markers off, open returns 0 and close checks nothing, so the integer comes from bytes 0
    // to 3 and the real from bytes 4 to 11.
    EXPECT_EQ(r.fblock_open(), 0);
    int32_t n = 0;
    ASSERT_EQ(r.read_tuple(&n, kInt32), 0);
    r.fblock_close();
    double d = 0;
    ASSERT_EQ(r.read_tuple(&d, kFloat64), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(d, -2.25);
}

TEST_F(RecordReaderTest, MarkerCutOffByTheEndCountsAsLengthZero) {
    test::write_bytes(dir_.file("cut.bin"), {4, 0});
    ASSERT_EQ(reader_.open(dir_.file("cut.bin"), 1), 0);
    reader_.use_bytecount = true;
    EXPECT_EQ(reader_.fblock_open(), 0);
    // The expected end counts a full 4-byte marker plus length 0, but the stream stops at offset
    // 2. The cut marker passes the open and fails here.
    EXPECT_THROW(reader_.fblock_close(), FatalError);
    EXPECT_NE(logs_.err().find("( End at 2, but expected:4)"), std::string::npos);
}

TEST_F(RecordReaderTest, ShortBinaryReadsReportTheirCounts) {
    const Encoding e{false, false, true};
    RecordFile f(e);
    f.reals({1, 2});
    Reader& r = open_binary(f, e);
    double v[3];
    // The partial read uses up both reals, so the tuple read after it finds nothing. The two calls
    // signal a short read with different codes, 255 and -1.
    EXPECT_EQ(r.read_buffer(v, 3, kFloat64), 255);
    EXPECT_EQ(r.read_tuple(v, kFloat64), -1);
    EXPECT_EQ(logs_.err(),
              " ##ERROR: filter_io_readBuffer - Expected 3 objects of size 8, but was only able to read 2 \n"
              " ##ERROR: readTuple - Expected 1 object of size 8, but was only able to read 0 \n");
}

TEST_F(RecordReaderTest, ArrayLongerThanTheFileIsAShortReadWithoutItsMemory) {
    const Encoding e{false, false, false};
    RecordFile f(e);
    f.reals({1, 2, 3});
    Reader& r = open_binary(f, e);
    Array a(kFloat32, int64_t{1} << 40);
    EXPECT_EQ(r.read_array(a), 255);
    // Storage may hold at most the 12 bytes present, so it has to grow with what is read and not
    // with the 2^40 elements asked for.
    EXPECT_LE(a.storage().size(), 12u);
    EXPECT_EQ(logs_.err(),
              " ##ERROR: filter_io_readBuffer - Expected 1099511627776 objects of size 4, but was only able to read 3 \n");
}

TEST_F(RecordReaderTest, TextValuesAreScannedAcrossLinesAndChunks) {
    std::string text = "2\n 8 12\t12\n";
    // Far more than one read chunk, so that tokens straddle chunk ends.
    const int n = 300000;
    for (int i = 0; i < n; ++i) text += std::to_string(i) + ".5" + (i % 7 == 0 ? "\n" : " ");
    Reader& r = open_text(text);
    int32_t dims[3];
    int32_t count = 0;
    ASSERT_EQ(r.read_tuple(&count, kInt32), 0);
    ASSERT_EQ(r.read_buffer(dims, 3, kInt32), 0);
    Array a(kFloat64, n);
    ASSERT_EQ(r.read_array(a), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(dims[0], 8);
    EXPECT_EQ(dims[2], 12);
    // i + 0.5 is exact in a float up to 299999.5, so equality needs no tolerance.
    for (int i : {0, 1, 7, 65535, 123457, n - 1}) EXPECT_EQ(a.value(i), static_cast<float>(i + 0.5)) << i;
    EXPECT_EQ(logs_.err(), "");
}

TEST_F(RecordReaderTest, TextThatIsNotANumberStopsTheRunWithAWarning) {
    Reader& r = open_text("1.0 2.0 x 4.0\n");
    Array a(kFloat32, 4);
    // A token that is not a number ends the run with code 0 and a warning; the elements from index
    // 2 on stay 0.
    EXPECT_EQ(r.read_array(a), 0);
    EXPECT_EQ(a.value(1), 2.0f);
    EXPECT_EQ(a.value(2), 0.0f);
    EXPECT_EQ(a.value(3), 0.0f);
    EXPECT_NE(logs_.log().find(" ##WARN: break at index 2 in filter_io_readBuffer_ASCII\n"), std::string::npos);
    float f;
    // The x is still the next token. Had it been consumed, this read would have returned 4.0.
    EXPECT_EQ(r.read_tuple(&f, kFloat32), 255);
    EXPECT_EQ(logs_.err(), " ##ERROR: readTuple - Expected 1 object of type %f, but was only able to read 0 \n");
}

TEST_F(RecordReaderTest, EndOfTextInsideARunIsAShortRead) {
    Reader& r = open_text("1 2\n3\n");
    int32_t v[5];
    // Running out of text is a failure, unlike meeting a bad token: three of five values gives
    // 255.
    EXPECT_EQ(r.read_buffer(v, 5, kInt32), 255);
    EXPECT_EQ(logs_.err(),
              " ##ERROR: filter_io_readBuffer - Expected 5 objects of size 4, but was only able to read 3 \n");
}

TEST_F(RecordReaderTest, MissingFileIsReportedWithItsPath) {
    EXPECT_EQ(reader_.open(dir_.file("none.xyz"), 1), 255);
    EXPECT_EQ(logs_.err(), " ##filter_io_reader cannot open data file " + dir_.file("none.xyz") + " \n");
}

}  // namespace
}  // namespace ruvo::plot3d
