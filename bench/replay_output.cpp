// The I/O floor of a conversion: the least a converter must do to read its
// input and write its output through the file system.
//
//   replay_output read FILE...            reads every file to the end
//   replay_output write MANIFEST DIR      creates every file of MANIFEST in DIR
//
// MANIFEST holds one "SIZE NAME" line per output file (as `find -printf
// '%s %P\n'` writes it). Each file is created with one write of its real size.
// Both forms print the elapsed wall time in seconds on standard output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "replay_output: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int read_files(int argc, char** argv) {
    std::vector<char> buf(8u << 20);
    uint64_t total = 0;
    const double t0 = now();
    for (int a = 2; a < argc; ++a) {
        const int fd = ::open(argv[a], O_RDONLY | O_CLOEXEC);
        if (fd < 0) fail(argv[a]);
        for (;;) {
            const ssize_t n = ::read(fd, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(argv[a]);
            }
            if (n == 0) break;
            total += static_cast<uint64_t>(n);
        }
        ::close(fd);
    }
    const double t1 = now();
    std::printf("%.6f %llu\n", t1 - t0, static_cast<unsigned long long>(total));
    return 0;
}

int write_files(const char* manifest, const std::string& dir) {
    struct Entry {
        uint64_t size;
        std::string path;
    };
    std::vector<Entry> entries;
    std::ifstream in(manifest);
    if (!in) fail(manifest);
    std::string line;
    uint64_t largest = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::istringstream ls(line);
        Entry e;
        ls >> e.size;
        std::getline(ls >> std::ws, e.path);
        if (e.path.empty() || e.path.find('/') != std::string::npos) {
            std::fprintf(stderr, "replay_output: bad manifest line: %s\n", line.c_str());
            return 1;
        }
        if (e.size > largest) largest = e.size;
        e.path = dir + "/" + e.path;
        entries.push_back(std::move(e));
    }
    // The data written: a non-zero pattern, touched before the clock starts.
    std::vector<unsigned char> buf(largest > 0 ? largest : 1);
    for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = static_cast<unsigned char>(i * 131 + 7);

    const double t0 = now();
    for (const Entry& e : entries) {
        const int fd = ::open(e.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) fail(e.path);
        const unsigned char* p = buf.data();
        uint64_t left = e.size;
        while (left > 0) {  // one call; the loop only completes a partial write
            const ssize_t n = ::write(fd, p, left);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail(e.path);
            }
            p += n;
            left -= static_cast<uint64_t>(n);
        }
        if (::close(fd) != 0) fail(e.path);
    }
    const double t1 = now();
    std::printf("%.6f %zu\n", t1 - t0, entries.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "read") == 0) return read_files(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return write_files(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s read FILE... | %s write MANIFEST DIR\n", argv[0], argv[0]);
    return 2;
}
