// Typed value arrays of the PLOT3D input: block contents kept in the
// precision of the file (4- or 8-byte reals, 4-byte integers) and handed to
// the mesh state as 4-byte floats, point by point.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvo::plot3d {

// Value type numbers of the record files. Number 1 (a long integer, 8 bytes
// in the file) is not provided: no PLOT3D file holds one.
enum ValueType : int32_t { kInt32 = 0, kFloat32 = 2, kFloat64 = 3 };

// Per value type: bytes in a binary file, bytes in memory, ASCII scan format.
struct TypeInfo {
    int32_t file_size;
    int32_t memory_size;
    const char* scan_format;
};
const TypeInfo& type_info(int32_t type);

// One array of `length` values of one type, all 0 until read. The record
// reader gives it storage as it reads (Reader::read_array): only as many
// values as the file can still hold, so a length that the file cannot back
// costs no memory. Values beyond the storage read as 0.
class Array {
public:
    Array() = default;
    Array(int32_t type, int64_t length) : type_(type), length_(length) {}

    int32_t type() const { return type_; }
    int64_t length() const { return length_; }
    // Values that have storage (at most length).
    int64_t stored() const { return static_cast<int64_t>(storage_.size()) / type_info(type_).memory_size; }
    // Address of value i (i < stored()).
    unsigned char* item(int64_t i) { return storage_.data() + i * type_info(type_).memory_size; }
    const unsigned char* item(int64_t i) const { return storage_.data() + i * type_info(type_).memory_size; }
    std::vector<unsigned char>& storage() { return storage_; }
    // Value i as a float: an 8-byte real is converted, every other type is
    // taken as the 4 bytes of a float.
    float value(int64_t i) const;
    // Value i of an integer array.
    int32_t int_value(int64_t i) const;
    // Minimum and maximum over all values (0 and 0 for an empty array).
    void minmax();
    float min() const { return min_; }
    float max() const { return max_; }
    void free();

private:
    int32_t type_ = kFloat32;
    int64_t length_ = 0;
    std::vector<unsigned char> storage_;
    float min_ = 0.0f, max_ = 0.0f;
};

// Up to kMaxArrays arrays of one common length; their order is the order of
// the values per point in every output.
class ArrayList {
public:
    static constexpr int32_t kMaxArrays = 16;

    explicit ArrayList(int64_t length = 0) : length_(length) {}
    int64_t length() const { return length_; }
    int32_t count() const { return static_cast<int32_t>(arrays_.size()); }
    Array& operator[](int32_t j) { return arrays_[static_cast<std::size_t>(j)]; }
    const Array& operator[](int32_t j) const { return arrays_[static_cast<std::size_t>(j)]; }

    // Appends an array of the list's length (n arrays); false when the room
    // of kMaxArrays would be exceeded (nothing is appended then).
    bool append(int32_t type);
    bool append_n(int32_t type, int32_t n);

    // Value j of point i goes to target[i * (lead + count + trail) + lead + j];
    // the lead and trail slots are left as they are. The target holds
    // length * (lead + count + trail) floats.
    void interleave(float* target, int32_t lead, int32_t trail) const;
    // Minimum and maximum of array j into mins[index + j] and maxs[index + j].
    void ranges(float* mins, float* maxs, int64_t index) const;
    void minmax();
    void free();

private:
    int64_t length_;
    std::vector<Array> arrays_;
};

}  // namespace ruvo::plot3d
