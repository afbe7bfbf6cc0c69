/*
 * Finds the host's byte order and reverses 4-byte values, going through memcpy so that no value is
 * read through a pointer of another type.
 */
#include "core/endian.h"

namespace ruvo {

int8_t check_endian() {
    const int32_t one = 1;
    unsigned char b[4];
    std::memcpy(b, &one, 4);
    // The 1 is stored as 01 00 00 00 on a little-endian host and 00 00 00 01 on a big-endian one.
    return b[3] != 0 ? 1 : 0;
}

int32_t swap_endian_int(int32_t v) {
    unsigned char in[4], out[4];
    std::memcpy(in, &v, 4);
    for (int i = 0; i < 4; ++i) out[i] = in[3 - i];
    int32_t r;
    std::memcpy(&r, out, 4);
    return r;
}

float swap_endian_float(float v) {
    unsigned char in[4], out[4];
    std::memcpy(in, &v, 4);
    for (int i = 0; i < 4; ++i) out[i] = in[3 - i];
    float r;
    std::memcpy(&r, out, 4);
    return r;
}

}  // namespace ruvo
