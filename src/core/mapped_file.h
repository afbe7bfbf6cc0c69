// A read-only mapping of a whole regular file, for checks that scan input
// files before a library reads them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruvo {

class MappedFile {
public:
    // Empty when the file can not be opened, is not a regular file, is
    // empty or can not be mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return {data_, size_}; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace ruvo
