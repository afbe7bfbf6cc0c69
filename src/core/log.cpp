/*
 * Formats log and error records and delivers each one to the calling thread's capture buffer, to
 * an in-memory list or to the file of its level. Logger::write tries these destinations in that
 * order, and append looks after the open file. Captured records get further only when replay
 * passes them through write again. Batches built by log_append are plain strings that reach a file
 * only once a caller hands them to write.
 */
#include "core/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>


namespace ruvo {

namespace {

// The buffer of the innermost CaptureRecords of this thread.
thread_local RecordBuffer* t_capture = nullptr;

}  // namespace

// The enclosing buffer is saved before it is replaced, so instances must end in reverse order of
// creation, on the thread that made them.
CaptureRecords::CaptureRecords(RecordBuffer& buffer) : previous_(t_capture) { t_capture = &buffer; }

CaptureRecords::~CaptureRecords() { t_capture = previous_; }

std::string string_vprintf(const char* fmt, va_list ap) {
    va_list ap2;
    // The first vsnprintf uses up ap, so a second pass needs its own copy.
    va_copy(ap2, ap);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    if (n < 0) {
        va_end(ap2);
        return std::string();
    }
    // n leaves out the terminator: 511 characters fit in small, while 512 would be cut short and
    // take the second pass.
    if (static_cast<std::size_t>(n) < sizeof small) {
        va_end(ap2);
        return std::string(small, static_cast<std::size_t>(n));
    }
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), fmt, ap2);
    va_end(ap2);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

namespace {

// Loops because write may accept only part of the data; an interrupted call is retried, other
// errors give up.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

std::string string_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string s = string_vprintf(fmt, ap);
    va_end(ap);
    return s;
}

std::string log_file_name(int level, int32_t rank) {
    const char* var = nullptr;
    const char* def = nullptr;
    if (level == 0) {
        var = "FILTER_ERRFILE";
        def = "./ruvo_filter.err";
    } else if (level == 1) {
        var = "FILTER_LOGFILE";
        def = "./ruvo_filter.log";
    } else {
        return std::string();
    }
    const char* v = std::getenv(var);
    // Without the variable, level 1 and rank 3 give "./ruvo_filter.log.0003".
    return string_printf("%s.%04d", v ? v : def, rank);
}

Logger::~Logger() {
    for (Sink& s : sinks_)
        if (s.fd >= 0) ::close(s.fd);
}

void Logger::write(int level, int32_t rank, const std::string& record) {
    if (level != 0 && level != 1) return;
    // Returns before the count below, so a captured record is counted once, when it is replayed.
    if (t_capture != nullptr) {
        t_capture->records.emplace_back(level, record);
        return;
    }
    ++records_[static_cast<std::size_t>(level)];
    if (in_memory_) {
        kept_[static_cast<std::size_t>(level)].push_back(record);
        return;
    }
    const bool written = append(level, rank, record);
    // A failure that cannot be recorded in the error file must not pass
    // unseen: the record goes to standard error instead.
    if (!written && level == 0) write_all(STDERR_FILENO, record.data(), record.size());
}

void Logger::replay(int32_t rank, RecordBuffer& buffer) {
    for (const auto& [level, record] : buffer.records) write(level, rank, record);
    buffer.records.clear();
}

bool Logger::append(int level, int32_t rank, const std::string& record) {
    const std::string name = log_file_name(level, rank);
    Sink& s = sinks_[static_cast<std::size_t>(level)];
    if (s.fd >= 0) {
        struct stat sb {};
        // A descriptor stays valid after its file is deleted or renamed, so device and inode are
        // compared too; a failing stat also forces a reopen.
        const bool same = s.name == name && ::stat(name.c_str(), &sb) == 0 &&
                          static_cast<uint64_t>(sb.st_dev) == s.dev && static_cast<uint64_t>(sb.st_ino) == s.ino;
        if (!same) {
            ::close(s.fd);
            s.fd = -1;
        }
    }
    if (s.fd < 0) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        struct stat sb {};
        if (::fstat(fd, &sb) != 0 || S_ISDIR(sb.st_mode)) {
            ::close(fd);
            return false;
        }
        // Filled in only after both checks, so a failure leaves fd at -1 and the next record tries
        // again.
        s.fd = fd;
        s.name = name;
        s.dev = static_cast<uint64_t>(sb.st_dev);
        s.ino = static_cast<uint64_t>(sb.st_ino);
    }
    return write_all(s.fd, record.data(), record.size());
}

void log_append(std::string& batch, const char* fmt, ...) {
    batch += ' ';
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    va_copy(ap2, ap);
    const int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof small) {
        batch.append(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        const std::size_t at = batch.size();
        // vsnprintf also writes a terminator: a 300-character message grows the batch by 301
        // bytes, then the last is trimmed.
        batch.resize(at + static_cast<std::size_t>(n) + 1);
        std::vsnprintf(batch.data() + at, static_cast<std::size_t>(n) + 1, fmt, ap2);
        batch.resize(at + static_cast<std::size_t>(n));
    }
    va_end(ap2);
}

}  // namespace ruvo
