// Log file (level 1) and error file (level 0). Each record is one blank
// followed by the formatted message; every record is handed to the operating
// system before the call returns, so both files are complete whenever the
// process stops.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ruvo {

// The records one task of a parallel pass made, in the order it made them:
// (level, record) pairs that Logger::replay writes to the files later, task
// after task in the serial order, so that the files receive the bytes of a
// serial run.
struct RecordBuffer {
    std::vector<std::pair<int, std::string>> records;
    bool empty() const { return records.empty(); }
};

// While an instance lives, the records this thread hands to a Logger go into
// the buffer instead of a file. Instances nest; the innermost one applies.
class CaptureRecords {
public:
    explicit CaptureRecords(RecordBuffer& buffer);
    ~CaptureRecords();
    CaptureRecords(const CaptureRecords&) = delete;
    CaptureRecords& operator=(const CaptureRecords&) = delete;

private:
    RecordBuffer* previous_;
};

// Keeps the two files open between records. The file name is looked up anew
// on every record; the file is reopened when the name changes or when the
// file at that name is no longer the one held open (removed or replaced).
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Appends one record to the file of the level (0 error file, 1 log
    // file). An error record that cannot be written goes to standard error.
    void write(int level, int32_t rank, const std::string& record);

    // Writes the records of a buffer as write does, in their order, and
    // empties it.
    void replay(int32_t rank, RecordBuffer& buffer);

    // Records handed to write for the level since the logger was made.
    int64_t records(int level) const { return records_[static_cast<std::size_t>(level & 1)]; }

    // With `on`, records are kept in memory instead of being written to the
    // files (a caller without use for the files, the Python module, hands
    // them on); kept(level) holds them in order until clear_kept.
    void keep_in_memory(bool on) { in_memory_ = on; }
    const std::vector<std::string>& kept(int level) const { return kept_[static_cast<std::size_t>(level & 1)]; }
    void clear_kept() {
        for (auto& k : kept_) k.clear();
    }

private:
    bool append(int level, int32_t rank, const std::string& record);

    struct Sink {
        int fd = -1;
        std::string name;
        uint64_t dev = 0;
        uint64_t ino = 0;
    };
    std::array<Sink, 2> sinks_;
    std::array<int64_t, 2> records_{};
    bool in_memory_ = false;
    std::array<std::vector<std::string>, 2> kept_;
};

// Name of the file of a level: the variable's value (or the default base
// name) followed by ".%04d" of the rank; empty for levels other than 0 and 1.
std::string log_file_name(int level, int32_t rank);

// Records that follow each other with no other work in between (the lines of
// one sub-volume, the box table of the index file) can be formatted into a
// batch and handed to the file with one write: the file receives exactly the
// bytes of one record per call. log_append adds one record (the blank and the
// formatted message) to the batch.
void log_append(std::string& batch, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Raised after the one error record of a fatal error; main ends the run when
// it catches it.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// printf into a std::string of any length.
std::string string_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string string_vprintf(const char* fmt, va_list ap);

}  // namespace ruvo
