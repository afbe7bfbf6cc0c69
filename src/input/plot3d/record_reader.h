// The record file reader of the PLOT3D input: ASCII text, plain binary, or
// binary written as sequential records framed by 4-byte lengths, in either
// byte order. The grid, solution and function readers open a file, open and
// close records (FBLOCKs) and read single values or runs of values; this
// reader does the framing checks, the text scanning and the byte swapping.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "input/plot3d/plot3d_array.h"

namespace ruvo {
struct State;
}

namespace ruvo::plot3d {

class Reader {
public:
    explicit Reader(State& st) : st_(st) {}
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // Opens path as text (read_mode 0) or binary (1); clears the framing
    // state and use_bytecount. 255 with "##filter_io_reader cannot open data
    // file %s \n" when it cannot be opened.
    int open(const std::string& path, int32_t read_mode);
    void close();
    bool is_open() const { return file_.is_open(); }
    // Absolute byte offset from the file start; 0 on success.
    int seek(int64_t offset);
    // Binary files: the byte offset reached.
    int64_t tell() { return file_.tell(); }

    // Settings of the file kind, set by the opener right after open.
    bool swap = false;
    bool use_bytecount = false;
    int32_t precision = kFloat64;
    int32_t read_mode() const { return read_mode_; }

    // Opens a record and returns its declared length (0 when records are not
    // framed). A record already open ends the run with
    // "##ERROR:!! FBLOCK ALREADY OPEN!!!\n".
    int64_t fblock_open();
    // Checks that the open record ends here and consumes its trailing marker;
    // otherwise ends the run with the FBLOCK size message and the fatal-error
    // form.
    void fblock_close();

    // One value of the type into target: 0, or -1 (binary) / 255 (ASCII)
    // with the readTuple message.
    int read_tuple(void* target, int32_t type);
    // count values of the type into consecutive memory slots of target: 0,
    // or 255 with the short-read message. A non-numeric ASCII token ends the
    // run with a warning and status 0, leaving the remaining slots.
    int read_buffer(void* target, int64_t count, int32_t type);
    // All values of the array, read into storage that the array gets here:
    // as many slots as the file can still hold (so a length beyond the file
    // allocates no more than the file backs), all 0 before the read. Status
    // as read_buffer; a length beyond the file is a short read.
    int read_array(Array& a);
    // Binary files: an array of `whole` values in the file, of which the
    // values first .. first + a.length() are read into a's storage. The file
    // must hold the whole array, checked and reported as read_array reports
    // it; the file is left after the whole array, as read_array leaves it.
    int read_array_range(Array& a, int64_t whole, int64_t first);

    // Values of the type that the rest of the file can hold at most.
    int64_t capacity(int32_t type);

private:
    // Binary: reads up to count values, returns how many were read.
    int64_t read_binary(void* target, int64_t count, int32_t type);
    // ASCII: the next token scanned with the type's format. 1 when a value was
    // converted, 0 when the text is not a number, -1 at the end of the file.
    int scan(void* target, int32_t type);
    bool fill_text(std::size_t keep_from);
    void report_short(int64_t count, int32_t type, int64_t got);

    State& st_;
    File file_;
    int32_t read_mode_ = 1;
    bool record_open_ = false;
    int64_t record_end_ = 0;
    int64_t size_ = 0;
    // Text buffer of the ASCII mode: buf_[pos_, end_) not yet scanned, a 0
    // byte after end_.
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool text_eof_ = false;
};

}  // namespace ruvo::plot3d
