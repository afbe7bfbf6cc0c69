// The fixed geometry of the UCD binary step targets: the 1-cell tetrahedral
// mesh of `gen_ucd DIR PREFIX 1 --tet --elem` (8 nodes, 6 tetrahedra, a node
// scalar, a node 3-vector and an element scalar), as the file of step 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/endian.h"

namespace ruvo::fuzz {

// Unframed UCD binary records, little-endian.
struct Writer {
    std::vector<unsigned char> b;
    void i32(int32_t v) { append_le_i32(b, v); }
    void f32(float v) { append_le_f32(b, v); }
    void text(const char* s, std::size_t n) {
        const std::size_t len = std::strlen(s);
        for (std::size_t k = 0; k < n; ++k) b.push_back(k < len ? static_cast<unsigned char>(s[k]) : 0);
    }
    void component(const char* name, const char* unit, int32_t veclen) {
        text(name, 16);
        text(unit, 16);
        i32(veclen);
        i32(0);
        f32(0.0f);
    }
};

std::vector<unsigned char> geometry_file() {
    Writer w;
    w.text("AVS UCD", 7);
    w.f32(1.0f);
    w.text("ruvo benchmark block mesh", 70);
    w.i32(1);
    w.f32(0.5f);
    // The corners of the unit cube, x fastest.
    w.i32(8);
    w.i32(1);
    for (int p = 0; p < 8; ++p) {
        w.i32(p + 1);
        w.f32(static_cast<float>(p % 2));
        w.f32(static_cast<float>(p / 2 % 2));
        w.f32(static_cast<float>(p / 4));
    }
    // Six tetrahedra around the diagonal from corner 0 to corner 6 of the cell.
    static const int kCell[8] = {0, 1, 3, 2, 4, 5, 7, 6};
    static const int kTets[6][4] = {{0, 1, 2, 6}, {0, 2, 3, 6}, {0, 3, 7, 6}, {0, 7, 4, 6}, {0, 4, 5, 6}, {0, 5, 1, 6}};
    w.i32(6);
    for (int e = 0; e < 6; ++e) w.i32(e + 1);
    for (int e = 0; e < 6; ++e) w.i32(1 + e % 3);
    for (int e = 0; e < 6; ++e) w.b.push_back(4);
    for (const auto& t : kTets)
        for (int v : t) w.i32(kCell[v] + 1);
    // Node variables (data type 1), then element variables (data type 2).
    w.i32(2);
    w.i32(1);
    w.component("pressure", "Pa", 1);
    w.component("velocity", "m/s", 3);
    for (int p = 0; p < 8; ++p)
        for (int k = 0; k < 4; ++k) w.f32(static_cast<float>(p + k));
    w.i32(1);
    w.i32(2);
    w.component("density", "kg/m3", 1);
    for (int e = 0; e < 6; ++e) w.f32(1.0f + 0.001f * static_cast<float>(e));
    return w.b;
}

}  // namespace ruvo::fuzz
