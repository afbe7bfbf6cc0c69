// RAII file handle over C stdio with 64-bit offsets, and little-endian helpers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace ruvo {

class File {
public:
    File() = default;
    File(const std::string& path, const char* mode) { open(path, mode); }
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& o) noexcept : fp_(o.fp_) { o.fp_ = nullptr; }
    File& operator=(File&& o) noexcept {
        if (this != &o) {
            close();
            fp_ = o.fp_;
            o.fp_ = nullptr;
        }
        return *this;
    }

    // Opens path with the stdio mode. A path naming a directory counts as a
    // file that cannot be opened.
    bool open(const std::string& path, const char* mode);
    bool is_open() const { return fp_ != nullptr; }
    explicit operator bool() const { return fp_ != nullptr; }
    // Closes the file; false when buffered data could not be written.
    bool close();
    std::FILE* get() const { return fp_; }

    // Reads exactly n bytes; false on a short read.
    bool read(void* buf, std::size_t n) { return n == 0 || std::fread(buf, 1, n, fp_) == n; }
    bool write(const void* buf, std::size_t n) { return n == 0 || std::fwrite(buf, 1, n, fp_) == n; }
    bool seek(int64_t off, int whence = SEEK_SET);
    int64_t tell() const;
    // Size of the file in bytes (the position is kept), -1 on failure.
    int64_t size();

private:
    std::FILE* fp_ = nullptr;
};

// Reads a whole file; false when it cannot be opened or read.
bool read_whole_file(const std::string& path, std::vector<unsigned char>& out);

}  // namespace ruvo
