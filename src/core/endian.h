// Host byte-order test and 4-byte reversal. Binary files hold 32-bit
// little-endian items on every host; a big-endian host reverses each item
// right after reading and right before writing.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace ruvo {

// 1 when the host is big-endian, else 0.
int8_t check_endian();

int32_t swap_endian_int(int32_t v);
// Moves the bit pattern only: every float (NaN payloads included) survives.
float swap_endian_float(float v);

// Reverses every 4-byte item of a buffer in place when big_endian is set, so
// that an array read from a file or about to be written is in host order.
template <typename T>
void to_host_order(T* data, std::size_t n, int8_t big_endian) {
    static_assert(sizeof(T) == 4);
    if (!big_endian) return;
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t u;
        std::memcpy(&u, &data[i], 4);
        u = __builtin_bswap32(u);
        std::memcpy(&data[i], &u, 4);
    }
}

template <typename T>
void to_file_order(T* data, std::size_t n, int8_t big_endian) {
    to_host_order(data, n, big_endian);
}

// 32-bit little-endian items decoded from and encoded into raw bytes.
inline int32_t load_le_i32(const unsigned char* p) {
    uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}
inline float load_le_f32(const unsigned char* p) {
    int32_t i = load_le_i32(p);
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}
inline void store_le_i32(unsigned char* p, int32_t v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    p[0] = static_cast<unsigned char>(u);
    p[1] = static_cast<unsigned char>(u >> 8);
    p[2] = static_cast<unsigned char>(u >> 16);
    p[3] = static_cast<unsigned char>(u >> 24);
}
inline void store_le_f32(unsigned char* p, float f) {
    int32_t i;
    std::memcpy(&i, &f, 4);
    store_le_i32(p, i);
}

// Appends little-endian items to a byte buffer.
inline void append_le_i32(std::vector<unsigned char>& out, int32_t v) {
    unsigned char b[4];
    store_le_i32(b, v);
    out.insert(out.end(), b, b + 4);
}
inline void append_le_f32(std::vector<unsigned char>& out, float f) {
    unsigned char b[4];
    store_le_f32(b, f);
    out.insert(out.end(), b, b + 4);
}

}  // namespace ruvo
