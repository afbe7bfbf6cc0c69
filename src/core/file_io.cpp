/*
 * Opens, measures and closes stdio files for the File handle, and reads a whole file on top of it.
 * seek, tell and size need an open file.
 */
#include "core/file_io.h"

#include <sys/stat.h>

namespace ruvo {

bool File::open(const std::string& path, const char* mode) {
    close();
    // Writing modes fail on a directory by themselves; reading modes succeed,
    // so the opened file is checked (fstat, no second path lookup).
    fp_ = std::fopen(path.c_str(), mode);
    if (fp_ == nullptr) return false;
    struct stat sb {};
    if (::fstat(::fileno(fp_), &sb) == 0 && S_ISDIR(sb.st_mode)) {
        std::fclose(fp_);
        fp_ = nullptr;
        return false;
    }
    return true;
}

// Closing twice is harmless and counts as success. The pointer is dropped even when fclose fails,
// because the stream may not be used again after that.
bool File::close() {
    if (!fp_) return true;
    const bool ok = std::fclose(fp_) == 0;
    fp_ = nullptr;
    return ok;
}

bool File::seek(int64_t off, int whence) { return ::fseeko(fp_, static_cast<off_t>(off), whence) == 0; }

int64_t File::tell() const { return static_cast<int64_t>(::ftello(fp_)); }

// Measures by seeking to the end and back, so it needs a seekable file.
int64_t File::size() {
    const int64_t pos = tell();
    if (pos < 0 || !seek(0, SEEK_END)) return -1;
    const int64_t end = tell();
    if (!seek(pos, SEEK_SET)) return -1;
    return end;
}

bool read_whole_file(const std::string& path, std::vector<unsigned char>& out) {
    File f(path, "rb");
    if (!f) return false;
    const int64_t n = f.size();
    if (n < 0) return false;
    out.resize(static_cast<std::size_t>(n));
    // False as well when the file became shorter after it was measured.
    return f.read(out.data(), out.size());
}

}  // namespace ruvo
