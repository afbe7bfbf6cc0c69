/*
 * Checks the detection of the host byte order, the reversal of 4-byte values and the little-endian
 * load and store. Results are compared as bytes or bit patterns where the value alone would not
 * prove the layout.
 */
#include "core/endian.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace ruvo {
namespace {

TEST(Endian, HostByteOrderIsDetected) {
    EXPECT_EQ(check_endian(), std::endian::native == std::endian::big ? 1 : 0);
}

TEST(Endian, IntegerBytesAreReversed) {
    const unsigned char in[4] = {0x01, 0x02, 0x03, 0x04};
    int32_t v;
    // Copying bytes fixes the order in memory, so the expectations hold on hosts of either order.
    std::memcpy(&v, in, 4);
    const int32_t r = swap_endian_int(v);
    unsigned char out[4];
    std::memcpy(out, &r, 4);
    EXPECT_EQ(out[0], 0x04);
    EXPECT_EQ(out[1], 0x03);
    EXPECT_EQ(out[2], 0x02);
    EXPECT_EQ(out[3], 0x01);
    EXPECT_EQ(swap_endian_int(r), v);
}

TEST(Endian, FloatBitPatternsSurviveUnchanged) {
    // Patterns whose reversal is a signalling NaN or a denormal, and those themselves.
    const uint32_t patterns[] = {0x7f800001u, 0x0100807fu, 0x00000001u, 0x01000000u, 0xffbfffffu, 0x80000000u};
    // Bits are compared because a NaN equals nothing, itself included: 0x0100807f reversed is
    // 0x7f800001, a signalling NaN.
    for (uint32_t p : patterns) {
        float f;
        std::memcpy(&f, &p, 4);
        const float once = swap_endian_float(f);
        uint32_t q;
        std::memcpy(&q, &once, 4);
        EXPECT_EQ(q, __builtin_bswap32(p)) << std::hex << p;
        const float twice = swap_endian_float(once);
        std::memcpy(&q, &twice, 4);
        EXPECT_EQ(q, p) << std::hex << p;
    }
}

TEST(Endian, LittleEndianLoadAndStore) {
    unsigned char b[4];
    store_le_i32(b, -2);
    // -2 is 0xfffffffe, so the lowest byte, fe, comes first.
    EXPECT_EQ(b[0], 0xfe);
    EXPECT_EQ(b[3], 0xff);
    EXPECT_EQ(load_le_i32(b), -2);
    store_le_f32(b, 1.0f);
    // 1.0f is 0x3f800000, which puts 80 and 3f in the last two bytes.
    EXPECT_EQ(b[3], 0x3f);
    EXPECT_EQ(b[2], 0x80);
    EXPECT_EQ(load_le_f32(b), 1.0f);
}

}  // namespace
}  // namespace ruvo
