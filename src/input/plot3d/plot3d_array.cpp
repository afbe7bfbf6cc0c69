/*
 * Converts typed byte arrays into the 4-byte floats the mesh uses and finds their ranges. An array
 * may have storage for only its first values, so each reader here takes the stored part from the
 * bytes and the rest as zero. The list creates its arrays without storage; once they are filled,
 * interleaving and range scans can run in either order, and both must come before the arrays are
 * freed.
 */
#include "input/plot3d/plot3d_array.h"

#include <cstring>

namespace ruvo::plot3d {

namespace {

constexpr std::array<TypeInfo, 4> kTypes = {{{4, 4, "%d"}, {8, 4, "%ld"}, {4, 4, "%f"}, {8, 8, "%lf"}}};

// Minimum and maximum of an array's float view; 0 and 0 when it is empty.
// Values without storage are 0: they count once, not one by one.
void scan_range(const Array& a, float& lo, float& hi) {
    lo = hi = 0.0f;
    if (a.length() <= 0) return;
    const int64_t stored = a.stored();
    // With nothing stored, value(0) gives 0, so an unfilled array of nonzero length gets the range
    // 0 to 0.
    lo = hi = a.value(0);
    for (int64_t i = 1; i < stored; ++i) {
        const float v = a.value(i);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    if (stored < a.length()) {
        // With length 5 and stored values 3 and 7, the three missing values widen the range from
        // 3..7 to 0..7.
        if (0.0f < lo) lo = 0.0f;
        if (0.0f > hi) hi = 0.0f;
    }
}

}  // namespace

// The mask keeps the index inside the four entries: type 5 selects entry 1.
const TypeInfo& type_info(int32_t type) { return kTypes[static_cast<std::size_t>(type & 3)]; }

float Array::value(int64_t i) const {
    if (i < 0 || i >= stored()) return 0.0f;
    const unsigned char* p = item(i);
    if (type_ == kFloat64) {
        double d;
        std::memcpy(&d, p, 8);
        return static_cast<float>(d);
    }
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

int32_t Array::int_value(int64_t i) const {
    if (i < 0 || i >= stored()) return 0;
    int32_t v;
    std::memcpy(&v, item(i), 4);
    return v;
}

void Array::minmax() { scan_range(*this, min_, max_); }

void Array::free() {
    // Swapping with an empty temporary releases the memory, which clear() would keep as capacity.
    std::vector<unsigned char>().swap(storage_);
    length_ = 0;
}

bool ArrayList::append(int32_t type) { return append_n(type, 1); }

bool ArrayList::append_n(int32_t type, int32_t n) {
    if (n < 0 || count() + n > kMaxArrays) return false;
    for (int32_t k = 0; k < n; ++k) arrays_.emplace_back(type, length_);
    return true;
}

void ArrayList::interleave(float* target, int32_t lead, int32_t trail) const {
    const int64_t c = count();
    // With lead 3, two arrays and trail 1 the stride is 6, and array 1 fills slots 4, 10, 16.
    const int64_t stride = lead + c + trail;
    for (int64_t j = 0; j < c; ++j) {
        const Array& a = arrays_[static_cast<std::size_t>(j)];
        float* out = target + lead + j;
        // One pass per array: the source is read in order, the target with
        // the stride of a point.
        const int64_t stored = a.stored();
        if (stored > 0 && a.type() == kFloat64) {
            const unsigned char* p = a.item(0);
            for (int64_t i = 0; i < stored; ++i, p += 8) {
                double d;
                std::memcpy(&d, p, 8);
                out[i * stride] = static_cast<float>(d);
            }
        } else if (stored > 0) {
            const unsigned char* p = a.item(0);
            // The bytes are copied unconverted, so integers keep their bit pattern, as in
            // Array::value.
            for (int64_t i = 0; i < stored; ++i, p += 4) std::memcpy(&out[i * stride], p, 4);
        }
        for (int64_t i = stored; i < length_; ++i) out[i * stride] = 0.0f;
    }
}

void ArrayList::ranges(float* mins, float* maxs, int64_t index) const {
    for (int32_t j = 0; j < count(); ++j) {
        float lo, hi;
        scan_range(arrays_[static_cast<std::size_t>(j)], lo, hi);
        mins[index + j] = lo;
        maxs[index + j] = hi;
    }
}

void ArrayList::minmax() {
    for (Array& a : arrays_) a.minmax();
}

void ArrayList::free() {
    for (Array& a : arrays_) a.free();
    arrays_.clear();
}

}  // namespace ruvo::plot3d
