/*
 * Turns text or binary data files into numbers in memory, with the mode fixed at opening: 0 for
 * text, otherwise binary. Binary values come straight from the file and are byte-reversed when
 * swap is set; text passes through a buffer whose unscanned part lies between pos_ and end_, so
 * the file position runs ahead of the scan. Where binary runs are framed by length markers, a run
 * is read between fblock_open and fblock_close, which checks that the reads ended where the marker
 * said. Short reads are logged and returned as nonzero codes, while framing errors throw or go to
 * fatal_error.
 */
#include "input/plot3d/record_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "model/report.h"
#include "model/state.h"

namespace ruvo::plot3d {

namespace {

constexpr const char* kModule = "filter_io_plot3d\\filter_io_file_reader";

// Text is read in chunks of this size, or of what is left of the file and one
// byte more when that is less (a short read marks the end); a token is
// scanned only when at least kTokenRoom bytes (or the end of the file)
// follow its start.
constexpr std::size_t kTextChunk = std::size_t{1} << 20;
constexpr std::size_t kTokenRoom = 4096;

// Binary runs are read in pieces of at most this many bytes.
constexpr int64_t kReadPiece = int64_t{1} << 26;

// Works in place, on values packed without gaps.
void reverse_each(unsigned char* p, int64_t count, int32_t size) {
    for (int64_t i = 0; i < count; ++i, p += size) std::reverse(p, p + size);
}

}  // namespace

// Resets use_bytecount, so a caller sets it after opening, not before; swap keeps its value.
int Reader::open(const std::string& path, int32_t read_mode) {
    close();
    read_mode_ = read_mode;
    record_open_ = false;
    record_end_ = 0;
    use_bytecount = false;
    buf_.clear();
    pos_ = end_ = 0;
    text_eof_ = false;
    if (!file_.open(path, read_mode == 0 ? "r" : "rb")) {
        log_message(st_, 0, "##filter_io_reader cannot open data file %s \n", path.c_str());
        return 255;
    }
    size_ = file_.size();
    return 0;
}

void Reader::close() { file_.close(); }

// The buffered text belongs to the old position and is dropped, and the end mark is cleared so
// that fill_text reads again. Record state stays, which lets a run be read by seeking inside an
// open record.
int Reader::seek(int64_t offset) {
    pos_ = end_ = 0;
    buf_.clear();
    text_eof_ = false;
    return file_.seek(offset) ? 0 : -1;
}

// Returns the length the marker holds, or 0 without reading when the file is text or unframed. A
// marker at byte 100 holding 48 puts record_end_ at 100 + 4 + 48 = 152, where the closing marker
// starts.
int64_t Reader::fblock_open() {
    if (read_mode_ == 0 || !use_bytecount) return 0;
    if (record_open_) {
        log_message(st_, 0, "##ERROR:!! FBLOCK ALREADY OPEN!!!\n");
        throw FatalError("FBLOCK already open");
    }
    const int64_t p = file_.tell();
    unsigned char b[4] = {0, 0, 0, 0};
    int32_t length = 0;
    // A marker cut off by the end of the file counts as length 0.
    if (std::fread(b, 1, 4, file_.get()) == 4) {
        // The marker has the byte order of the data, so it is reversed under the same switch.
        if (swap) std::reverse(b, b + 4);
        std::memcpy(&length, b, 4);
    }
    record_open_ = true;
    record_end_ = p + 4 + length;
    return length;
}

void Reader::fblock_close() {
    if (read_mode_ == 0 || !use_bytecount) return;
    // Taken before the closing marker is read, since record_end_ is the position in front of that
    // marker.
    const int64_t q = file_.tell();
    unsigned char b[4];
    const bool marker = std::fread(b, 1, 4, file_.get()) == 4;
    if (record_open_ && q == record_end_ && marker) {
        record_open_ = false;
        record_end_ = 0;
        return;
    }
    log_message(st_, 0, "##ERROR: !! FBLOCK: SIZE INCORRECT !!( End at %ld, but expected:%ld)\n",
                static_cast<long>(q), static_cast<long>(record_end_));
    fatal_error(st_, "Incorrect FBLOCK size, verify _mode_usebytecount settings", 310, kModule);
}

// Upper bound on the values the rest of the file can hold, used to size storage before reading.
// With 100 bytes left, an 8-byte binary type gives 12; the five characters "1 2 3" give (5 + 1) /
// 2 = 3.
int64_t Reader::capacity(int32_t type) {
    if (read_mode_ != 0) {
        const int64_t rest = size_ - file_.tell();
        return rest > 0 ? rest / type_info(type).file_size : 0;
    }
    // Every value takes a character and a separator, the last one none.
    const int64_t rest = static_cast<int64_t>(end_ - pos_) + (text_eof_ ? 0 : std::max<int64_t>(0, size_ - file_.tell()));
    return (rest + 1) / 2;
}

// Returns the number of whole values read, which is below count when the file ends early. Values
// land file_size bytes apart, whereas the text reads step by memory_size.
int64_t Reader::read_binary(void* target, int64_t count, int32_t type) {
    const int32_t size = type_info(type).file_size;
    auto* out = static_cast<unsigned char*>(target);
    int64_t got = 0;
    while (got < count) {
        const int64_t piece = std::min<int64_t>(count - got, kReadPiece / size);
        const std::size_t n = std::fread(out + got * size, static_cast<std::size_t>(size),
                                         static_cast<std::size_t>(piece), file_.get());
        got += static_cast<int64_t>(n);
        if (static_cast<int64_t>(n) < piece) break;
    }
    // Reverses the values that arrived and leaves the rest of the target alone.
    if (swap) reverse_each(out, got, size);
    return got;
}

// Moves the bytes from keep_from on to the front of the buffer, so positions and pointers into it
// from before the call no longer hold.
bool Reader::fill_text(std::size_t keep_from) {
    if (text_eof_) return false;
    // Keep the unscanned tail, then append the next chunk.
    const std::size_t tail = end_ - keep_from;
    const int64_t left = size_ < 0 ? int64_t{kTextChunk} : std::max<int64_t>(0, size_ - file_.tell());
    const auto chunk = static_cast<std::size_t>(std::min<int64_t>(kTextChunk, left + 1));
    // The extra byte holds the terminating NUL, without which strtol and its kin could run past
    // the text.
    if (buf_.size() < tail + chunk + 1) buf_.resize(tail + chunk + 1);
    if (tail > 0 && keep_from > 0) std::memmove(buf_.data(), buf_.data() + keep_from, tail);
    const std::size_t n = std::fread(buf_.data() + tail, 1, chunk, file_.get());
    if (n < chunk) text_eof_ = true;
    pos_ = 0;
    end_ = tail + n;
    buf_[end_] = '\0';
    return n > 0;
}

// Returns 1 for a value, 0 when the next text is no number and -1 at the end of the text; target
// is written only for 1. After 0 the position stays at that text, so a repeated scan stops there
// again.
int Reader::scan(void* target, int32_t type) {
    for (;;) {
        while (pos_ < end_ && std::isspace(static_cast<unsigned char>(buf_[pos_]))) ++pos_;
        if (end_ - pos_ >= kTokenRoom || text_eof_) break;
        // An empty read sets text_eof_, so with bytes still buffered the loop goes round once more
        // and leaves by the test above.
        if (!fill_text(pos_) && pos_ >= end_) break;
    }
    if (pos_ >= end_) return -1;
    const char* start = buf_.data() + pos_;
    char* stop = nullptr;
    errno = 0;
    if (type == kInt32) {
        const long v = std::strtol(start, &stop, 10);
        if (stop != start) {
            const auto i = static_cast<int32_t>(v);
            std::memcpy(target, &i, 4);
        }
    } else if (type == kFloat32) {
        const float v = std::strtof(start, &stop);
        if (stop != start) std::memcpy(target, &v, 4);
    } else {
        // Types other than kInt32 and kFloat32 are written as 8 bytes, so their slots must be that
        // wide.
        const double v = std::strtod(start, &stop);
        if (stop != start) std::memcpy(target, &v, 8);
    }
    if (stop == start) return 0;
    // Scanning resumes where the number stopped, not at the next blank: "3.5" read as kInt32 gives
    // 3, and the next integer scan meets ".5" and returns 0.
    pos_ += static_cast<std::size_t>(stop - start);
    return 1;
}

void Reader::report_short(int64_t count, int32_t type, int64_t got) {
    log_message(st_, 0, "##ERROR: filter_io_readBuffer - Expected %ld objects of size %d, but was only able to read %ld \n",
                static_cast<long>(count), type_info(type).file_size, static_cast<long>(got));
}

// Unlike in the runs below, text that is no number is a failure here, since a single value has
// nothing to fall back on.
int Reader::read_tuple(void* target, int32_t type) {
    if (read_mode_ != 0) {
        const int64_t got = read_binary(target, 1, type);
        if (got != 1) {
            log_message(st_, 0, "##ERROR: readTuple - Expected 1 object of size %i, but was only able to read %ld \n",
                        type_info(type).file_size, static_cast<long>(got));
            return -1;
        }
        return 0;
    }
    const int r = scan(target, type);
    if (r != 1) {
        log_message(st_, 0, "##ERROR: readTuple - Expected 1 object of type %s, but was only able to read %i \n",
                    type_info(type).scan_format, r);
        return 255;
    }
    return 0;
}

// A text run that meets something other than a number ends early with a warning and still returns
// 0; the slots from there on keep what the caller had in them.
int Reader::read_buffer(void* target, int64_t count, int32_t type) {
    if (count <= 0) return 0;
    if (read_mode_ != 0) {
        const int64_t got = read_binary(target, count, type);
        if (got < count) {
            report_short(count, type, got);
            return 255;
        }
        return 0;
    }
    auto* out = static_cast<unsigned char*>(target);
    const int32_t slot = type_info(type).memory_size;
    for (int64_t i = 0; i < count; ++i) {
        const int r = scan(out + i * slot, type);
        if (r == 0) {
            log_message(st_, 1, "##WARN: break at index %i in filter_io_readBuffer_ASCII\n", static_cast<int>(i));
            return 0;
        }
        if (r < 0) {
            report_short(count, type, i);
            return 255;
        }
    }
    return 0;
}

int Reader::read_array(Array& a) {
    const int64_t count = a.length();
    // Limits the allocation to what the file can hold, whatever length was declared. For 1000
    // values of 4 bytes with 400 bytes left, 100 slots are made, 100 values are read and the call
    // returns 255.
    const int64_t slots = std::max<int64_t>(0, std::min(count, capacity(a.type())));
    const int32_t slot = type_info(a.type()).memory_size;
    std::vector<unsigned char>& storage = a.storage();
    storage.assign(static_cast<std::size_t>(slots) * static_cast<std::size_t>(slot), 0);
    if (read_mode_ != 0) {
        // The file ends before the array does: read what there is, then
        // report the short read of the whole run.
        const int64_t got = read_binary(storage.data(), slots, a.type());
        if (got < count) {
            report_short(count, a.type(), got);
            return 255;
        }
        return 0;
    }
    for (int64_t i = 0; i < count; ++i) {
        unsigned char scratch[8];
        // The loop runs to count, not slots, because the scan tells a break from the end of the
        // file; scratch takes a value that has no slot, and 8 bytes are the most scan writes.
        const int r = scan(i < slots ? storage.data() + i * slot : scratch, a.type());
        if (r == 0) {
            log_message(st_, 1, "##WARN: break at index %i in filter_io_readBuffer_ASCII\n", static_cast<int>(i));
            // The values after the break stay 0; only those read keep memory.
            storage.resize(static_cast<std::size_t>(i) * static_cast<std::size_t>(slot));
            storage.shrink_to_fit();
            return 0;
        }
        if (r < 0) {
            report_short(count, a.type(), i);
            return 255;
        }
    }
    return 0;
}

// Reads a.length() values from index first of a run of whole values that starts at the current
// position. It counts in file bytes and calls read_binary directly, so the file must be open in
// binary mode. With the run at byte 1000, 4-byte values, whole = 500 and first = 200, reading
// starts at 1800 and the file is left at 3000.
int Reader::read_array_range(Array& a, int64_t whole, int64_t first) {
    const int64_t start = file_.tell();
    const int64_t size = type_info(a.type()).file_size;
    const int64_t held = std::max<int64_t>(0, std::min(whole, capacity(a.type())));
    // The whole run must be present even if the wanted part is, so a file cut short fails
    // whichever range is asked for.
    if (held < whole) {
        // read_array reads what there is and stops at the end of the file.
        seek(start + held * size);
        report_short(whole, a.type(), held);
        return 255;
    }
    const int64_t count = a.length();
    std::vector<unsigned char>& storage = a.storage();
    storage.assign(static_cast<std::size_t>(std::max<int64_t>(count, 0)) *
                       static_cast<std::size_t>(type_info(a.type()).memory_size),
                   0);
    if (count > 0) {
        if (first < 0 || first + count > whole || seek(start + first * size) != 0) {
            report_short(whole, a.type(), 0);
            return 255;
        }
        const int64_t got = read_binary(storage.data(), count, a.type());
        if (got < count) {
            // Counted from the start of the run, as a read of the whole run would report it.
            report_short(whole, a.type(), first + got);
            return 255;
        }
    }
    // Moves past the whole run, also for an empty range, so that a following fblock_close finds
    // the position it expects.
    return seek(start + whole * size) == 0 ? 0 : 255;
}

}  // namespace ruvo::plot3d
