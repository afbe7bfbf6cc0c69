// Text input of the UCD ASCII multi-step file: lines read from large buffers
// over the open stream, tokens, and the number conversions of the format.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace ruvo {

// Reads lines of a stdio stream from its current position through a large
// buffer. When the object goes away the stream is put back right after the
// last line handed out, so that other readers of the stream go on from there.
class TextLines {
public:
    explicit TextLines(std::FILE* fp);
    ~TextLines();
    TextLines(const TextLines&) = delete;
    TextLines& operator=(const TextLines&) = delete;

    // The next line without its line feed; false at the end of the file. The
    // view lasts until the next call.
    bool next(std::string_view& line);
    // The next meaningful line: one whose first character is neither a line
    // feed nor '#'.
    bool next_meaningful(std::string_view& line);
    // Offset in the file of the line handed out last.
    int64_t line_offset() const { return line_offset_; }
    // Bytes of the file after the line handed out last (after the start when
    // none was), 0 when the size is unknown.
    int64_t bytes_left() const;

private:
    bool fill();

    std::FILE* fp_;
    int64_t start_ = 0;       // file offset where reading began
    int64_t base_ = 0;        // file offset of buf_[0]
    int64_t line_offset_ = 0;
    int64_t file_size_ = 0;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
};

// Line number (from 1) of the byte at `offset` of the stream's file; the
// stream position is kept.
int line_number_at(std::FILE* fp, int64_t offset);

// Meaningful lines as defined for TextLines::next_meaningful.
inline bool meaningful_line(std::string_view line) { return !line.empty() && line[0] != '#'; }

// Splits a line into tokens at runs of blanks, carriage returns and line
// feeds; tabs separate as well when `tabs_are_blanks` (every line except a
// geometry counts line).
void split_tokens(std::string_view line, bool tabs_are_blanks, std::vector<std::string_view>& out);

// True when the token begins with an integer as atoi reads it: optional
// white space, an optional sign, at least one digit.
bool begins_with_int(std::string_view tok);

// The token's leading integer as atoi reads it (0 without digits); values
// beyond the int32 range are held at its ends.
int32_t token_int(std::string_view tok);

// The token as strtof converts it, exactly, for every token; plain decimal
// tokens take a fast path.
float token_float(std::string_view tok);

// An element's node id: the token as strtod converts it, truncated toward
// zero. False when the value is not finite or outside the int32 range.
bool token_node_id(std::string_view tok, int32_t& id);

}  // namespace ruvo
