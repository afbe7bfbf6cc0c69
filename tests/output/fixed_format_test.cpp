#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "output/svi_writer.h"

namespace ruvo {
namespace {

std::string by_printf(float v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%20.8f", static_cast<double>(v));
    return buf;
}

std::string by_writer(float v) {
    std::string s = "x";  // appends, keeping what is there
    append_fixed_20_8(s, v);
    return s.substr(1);
}

float from_bits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

TEST(FixedFormat, MatchesPrintfOnChosenValues) {
    const float cases[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 0.1f, -0.1f, 123456.789f, 1e-9f, -1e-9f,
                           // ties of the 8th digit that are exact in binary: 2^-9 = 0.001953125
                           0.001953125f, -0.001953125f, 0.005859375f, 3.0517578125e-05f,
                           // smallest subnormal, largest finite, around the 2^37 switch to printf
                           from_bits(1u), from_bits(0x7f7fffffu), 137438953472.0f, 137438945280.0f, -3.4028235e38f,
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 1.1754944e-38f, 99999999.0f, 0.99999999f};
    for (float v : cases) EXPECT_EQ(by_writer(v), by_printf(v)) << "bits " << std::hex << [&] {
        uint32_t b;
        std::memcpy(&b, &v, 4);
        return b;
    }();
}

TEST(FixedFormat, MatchesPrintfOnRandomAndDenseValues) {
    std::mt19937 gen(12345);
    int mismatches = 0;
    // Random bit patterns over the whole range, and values of typical
    // coordinate size where every rounding case occurs.
    for (int i = 0; i < 300000 && mismatches < 5; ++i) {
        const float a = from_bits(static_cast<uint32_t>(gen()));
        const float b = std::ldexp(static_cast<float>(gen() & 0xffffffu), static_cast<int>(gen() % 60) - 70);
        for (float v : {a, b, -b}) {
            if (by_writer(v) != by_printf(v)) {
                ADD_FAILURE() << by_printf(v) << " written as " << by_writer(v);
                ++mismatches;
            }
        }
    }
    // Every float of [1, 2) near multiples of 2^-27, where the 8th digit ties.
    for (uint32_t b = 0x3f800000u; b < 0x3f800000u + (1u << 16) && mismatches < 5; ++b) {
        const float v = from_bits(b);
        if (by_writer(v) != by_printf(v)) {
            ADD_FAILURE() << by_printf(v) << " written as " << by_writer(v);
            ++mismatches;
        }
    }
}

}  // namespace
}  // namespace ruvo
