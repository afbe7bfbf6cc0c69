// Log file (level 1) and error file (level 0). Each record is one blank
// followed by the formatted message; every record is handed to the operating
// system before the call returns, so both files are complete whenever the
// process stops.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace ruvo {

struct State;

// Keeps the two files open between records. The file name is looked up anew
// on every record; the file is reopened when the name changes or when the
// file at that name is no longer the one held open (removed or replaced).
class Logger {
public:
    Logger() = default;
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void write(int level, int32_t rank, const std::string& record);

private:
    struct Sink {
        int fd = -1;
        std::string name;
        uint64_t dev = 0;
        uint64_t ino = 0;
    };
    std::array<Sink, 2> sinks_;
};

// Name of the file of a level: the variable's value (or the default base
// name) followed by ".%04d" of the rank; empty for levels other than 0 and 1.
std::string log_file_name(int level, int32_t rank);

void log_message(State& st, int level, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// Records that follow each other with no other work in between (the lines of
// one sub-volume, the box table of the index file) can be formatted into a
// batch and handed to the file with one write: the file receives exactly the
// bytes of one log_message call per record. log_append adds one record (the
// blank and the formatted message) to the batch; log_flush writes the batch to
// the file of the level and empties it.
void log_append(std::string& batch, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void log_flush(State& st, int level, std::string& batch);

// Raised by fatal_error after its one error record; main ends the run with
// status 0 when it catches it.
class FatalError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fatal-error form: logs " ##!! Error: %s. !!## | Aborting at line %d in %s.\n"
// and throws FatalError.
[[noreturn]] void fatal_error(State& st, const std::string& description, int line, const std::string& module);

// printf into a std::string of any length.
std::string string_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ruvo
