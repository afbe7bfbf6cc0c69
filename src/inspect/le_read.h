// Little-endian 32-bit items read from a stream in chunks, whatever the host.
#pragma once

#include <cstdint>
#include <cstdio>

namespace ruvo::inspect {

class LeReader {
public:
    explicit LeReader(std::FILE* f) : f_(f) {}

    // n items into out; a short read fills the rest with zeros and clears ok().
    void i32(int32_t* out, std::size_t n) { items(out, n); }
    void f32(float* out, std::size_t n) { items(out, n); }
    bool ok() const { return ok_; }

private:
    // Raw 4-byte items into out (any 4-byte type).
    void items(void* out, std::size_t n);
    std::FILE* f_;
    bool ok_ = true;
};

}  // namespace ruvo::inspect
