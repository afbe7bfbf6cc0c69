/*
 * Reads 4-byte items through a 4096-byte buffer, up to 1024 at a time, and builds each from its
 * four bytes by shifts, so the host's byte order does not matter.
 */
#include "inspect/le_read.h"

#include <cstring>

namespace ruvo::inspect {

void LeReader::items(void* out, std::size_t n) {
    auto* dst = static_cast<unsigned char*>(out);
    unsigned char buf[4096];
    std::size_t done = 0;
    while (done < n) {
        const std::size_t want = (n - done) < sizeof buf / 4 ? (n - done) : sizeof buf / 4;
        const std::size_t got = f_ ? std::fread(buf, 4, want, f_) : 0;
        for (std::size_t k = 0; k < got; ++k) {
            const uint32_t u = uint32_t(buf[4 * k]) | uint32_t(buf[4 * k + 1]) << 8 | uint32_t(buf[4 * k + 2]) << 16 |
                               uint32_t(buf[4 * k + 3]) << 24;
            std::memcpy(dst + 4 * (done + k), &u, 4);
        }
        done += got;
        if (got < want) {
            // With n 10 and 7 items read, the last 12 bytes become zero. No later read sets ok_
            // back to true.
            std::memset(dst + 4 * done, 0, (n - done) * 4);
            ok_ = false;
            return;
        }
    }
}

}  // namespace ruvo::inspect
