// Shared helpers of the test suite: temporary directories, whole-file access,
// log redirection and a little-endian byte builder for binary fixtures.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ruvo::test {

// A fresh directory under the system temp directory, removed with its content.
class TempDir {
public:
    // mkdtemp overwrites the trailing XXXXXX in place, so the template is copied into a writable,
    // null-terminated buffer first. If it fails, it returns null and path_ becomes empty.
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ruvo_test_XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        char* p = ::mkdtemp(buf.data());
        path_ = p ? p : "";
    }
    ~TempDir() {
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters because an exception leaving a destructor ends the program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // Only builds the name; nothing is created on disk.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that can't be opened yields an empty vector, the same result as an empty file.
inline std::vector<unsigned char> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A missing file reads as "", so comparing with "" doesn't prove that the file exists.
inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

inline void write_bytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Floats as little-endian bytes, whatever the host's order.
inline void write_floats(const std::string& path, const std::vector<float>& v) {
    std::vector<unsigned char> bytes(4 * v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        uint32_t u = 0;
        std::memcpy(&u, &v[i], 4);
        // Shifting the value picks bytes by significance, not by memory position: 1.0f is
        // 0x3f800000 and gives 00 00 80 3f on either byte order.
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + static_cast<std::size_t>(b)] = static_cast<unsigned char>(u >> (8 * b));
    }
    write_bytes(path, bytes);
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Points FILTER_LOGFILE and FILTER_ERRFILE into a temporary directory for the
// lifetime of the object and restores the previous values afterwards.
class LogCapture {
public:
    // The initializers read the old values before the body overwrites the variables.
    LogCapture() : saved_log_(get("FILTER_LOGFILE")), saved_err_(get("FILTER_ERRFILE")) {
        ::setenv("FILTER_LOGFILE", (dir_.path() + "/run.log").c_str(), 1);
        ::setenv("FILTER_ERRFILE", (dir_.path() + "/run.err").c_str(), 1);
    }
    ~LogCapture() {
        restore("FILTER_LOGFILE", saved_log_);
        restore("FILTER_ERRFILE", saved_err_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The variable holds the name without ".0000"; the code that writes the log has to add that
    // suffix for log() to find the file.
    std::string log_path() const { return dir_.path() + "/run.log.0000"; }
    std::string err_path() const { return dir_.path() + "/run.err.0000"; }
    std::string log() const { return read_text(log_path()); }
    std::string err() const { return read_text(err_path()); }

private:
    // Keeps an unset variable apart from one set to an empty string, so restore() can unset the
    // former.
    struct Saved {
        bool set = false;
        std::string value;
    };
    static Saved get(const char* name) {
        // The text is copied into Saved because a later setenv may invalidate the pointer from
        // getenv.
        const char* v = std::getenv(name);
        return v ? Saved{true, v} : Saved{};
    }
    static void restore(const char* name, const Saved& s) {
        if (s.set)
            ::setenv(name, s.value.c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Removed only after the destructor body has restored both variables, so they don't name a
    // deleted directory.
    TempDir dir_;
    Saved saved_log_, saved_err_;
};

// Builds binary fixtures: little-endian 32-bit items, raw bytes, fixed texts,
// and optionally framed records (a 4-byte length before and after).
class Bytes {
public:
    Bytes& i32(int32_t v) {
        // Copied to unsigned so that the shifts are well defined for negative values: -2 gives fe
        // ff ff ff.
        uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int k = 0; k < 4; ++k) b_.push_back(static_cast<unsigned char>(u >> (8 * k)));
        return *this;
    }
    Bytes& f32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return i32(v);
    }
    Bytes& u8(unsigned char c) {
        b_.push_back(c);
        return *this;
    }
    // Exactly n bytes of text, zero padded (or cut).
    Bytes& text(const std::string& s, std::size_t n) {
        // text("ab", 4) appends 61 62 00 00, while text("abcde", 4) appends "abcd" with no
        // terminator.
        for (std::size_t k = 0; k < n; ++k) b_.push_back(k < s.size() ? static_cast<unsigned char>(s[k]) : 0);
        return *this;
    }
    // v must not be this object's own bytes(), since a vector can't insert a range of itself.
    Bytes& raw(const std::vector<unsigned char>& v) {
        b_.insert(b_.end(), v.begin(), v.end());
        return *this;
    }
    std::size_t size() const { return b_.size(); }
    const std::vector<unsigned char>& bytes() const { return b_; }

private:
    std::vector<unsigned char> b_;
};

// at() throws std::out_of_range when fewer than four bytes remain from off. Each byte is widened
// to uint32_t before shifting, as a byte of 0x80 or more shifted by 24 would not fit in an int.
inline int32_t le_i32(const std::vector<unsigned char>& b, std::size_t off) {
    uint32_t u = uint32_t(b.at(off)) | uint32_t(b.at(off + 1)) << 8 | uint32_t(b.at(off + 2)) << 16 |
                 uint32_t(b.at(off + 3)) << 24;
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
}

// Inverse of Bytes::f32: the bits are copied, not converted numerically.
inline float le_f32(const std::vector<unsigned char>& b, std::size_t off) {
    int32_t v = le_i32(b, off);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace ruvo::test
