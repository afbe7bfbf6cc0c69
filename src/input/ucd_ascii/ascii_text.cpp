/*
 * Turns an open stdio stream into lines, lines into tokens and tokens into numbers. TextLines
 * reads chunks into one buffer and hands out views into it, which next() finds by searching for
 * line feeds and fill() extends when none is left. The tokens of split_tokens are views into the
 * line they came from, so they expire with it. The token conversions keep no state; they try a
 * cheap path for common text and fall back to the C library for the rest.
 */
#include "input/ucd_ascii/ascii_text.h"

#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace ruvo {

namespace {

// Reads go in chunks of kChunk bytes, or of what is left of the file and one
// byte more when that is less (at least kMinChunk), so that a small file
// needs a small buffer.
constexpr std::size_t kChunk = std::size_t{1} << 20;
constexpr std::size_t kMinChunk = 4096;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// White space as the C library skips it before a number.
bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A NUL-terminated copy of a token for the C conversions; short tokens stay
// on the stack.
class CToken {
public:
    explicit CToken(std::string_view tok) {
        // The strict comparison keeps one byte for the NUL: 127 characters fit on the stack, 128
        // go to big_.
        if (tok.size() < sizeof small_) {
            std::memcpy(small_, tok.data(), tok.size());
            small_[tok.size()] = '\0';
            p_ = small_;
        } else {
            big_.assign(tok);
            p_ = big_.c_str();
        }
    }
    const char* c_str() const { return p_; }

private:
    char small_[128];
    std::string big_;
    // Points into small_ or big_ of this same object, so the text lasts only as long as the object
    // does.
    const char* p_;
};

// Plain decimal text that from_chars converts as strtof does: an optional
// '-', digits with an optional fraction (at least one digit in all), an
// optional exponent with digits, and nothing else.
bool plain_decimal(std::string_view t) {
    std::size_t i = 0, n = t.size();
    if (i < n && t[i] == '-') ++i;
    std::size_t digits = 0;
    while (i < n && is_digit(t[i])) ++i, ++digits;
    if (i < n && t[i] == '.') {
        ++i;
        while (i < n && is_digit(t[i])) ++i, ++digits;
    }
    // "-1.5e3", ".5" and "5." pass, while "." has no digit and is refused; "+1" fails too, because
    // from_chars takes no leading plus.
    if (digits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp_digits = 0;
        while (i < n && is_digit(t[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

}  // namespace

TextLines::TextLines(std::FILE* fp) : fp_(fp) {
    start_ = ::ftello(fp_);
    if (start_ < 0) start_ = 0;
    base_ = line_offset_ = start_;
    // The size is measured once, here. If the seek fails it stays 0, and fill() then reads in
    // minimum chunks.
    if (::fseeko(fp_, 0, SEEK_END) == 0) file_size_ = ::ftello(fp_);
    if (file_size_ < 0) file_size_ = 0;
    ::fseeko(fp_, start_, SEEK_SET);
}

// Reading ahead has usually taken the stream past the last line handed out, so the position comes
// from the buffer's own count. The stream must still be open at this point.
TextLines::~TextLines() {
    // Back to the first byte not handed out.
    std::clearerr(fp_);
    ::fseeko(fp_, base_ + static_cast<int64_t>(pos_), SEEK_SET);
}

int64_t TextLines::bytes_left() const {
    const int64_t left = file_size_ - (base_ + static_cast<int64_t>(pos_));
    return left > 0 ? left : 0;
}

// Moves the unread bytes to the front and appends a chunk behind them. base_ grows by what pos_
// loses, so base_ + pos_ stays the same file offset. Both the move and the resize invalidate views
// handed out earlier.
bool TextLines::fill() {
    if (eof_) return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        end_ -= pos_;
        base_ += static_cast<int64_t>(pos_);
        pos_ = 0;
    }
    const int64_t left = file_size_ - (base_ + static_cast<int64_t>(end_));
    std::size_t chunk = kChunk;
    // With 10000 bytes left the chunk is 10001; with 100 left it is 4096.
    if (left < static_cast<int64_t>(kChunk))
        chunk = std::max(kMinChunk, static_cast<std::size_t>(std::max<int64_t>(left, 0)) + 1);
    if (buf_.size() - end_ < chunk) buf_.resize(end_ + chunk);
    const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, fp_);
    // A read error ends the input just as the end of the file does, and eof_ stops further
    // attempts.
    if (got == 0) {
        eof_ = true;
        return false;
    }
    end_ += got;
    return true;
}

bool TextLines::next(std::string_view& line) {
    std::size_t scanned = pos_;
    for (;;) {
        // The test also keeps memchr away from the null data pointer of a buffer not yet filled.
        const char* nl = end_ > scanned ? static_cast<const char*>(std::memchr(buf_.data() + scanned, '\n', end_ - scanned))
                                        : nullptr;
        if (nl != nullptr) {
            const std::size_t at = static_cast<std::size_t>(nl - buf_.data());
            line = std::string_view(buf_.data() + pos_, at - pos_);
            line_offset_ = base_ + static_cast<int64_t>(pos_);
            pos_ = at + 1;
            return true;
        }
        // fill() may shift the data, so the searched length is kept relative to pos_. Only the new
        // bytes are then searched, even for a line spanning several chunks.
        const std::size_t done = end_ - pos_;
        if (!fill()) break;
        scanned = pos_ + done;
    }
    if (pos_ == end_) return false;
    // A last line without a line feed.
    line = std::string_view(buf_.data() + pos_, end_ - pos_);
    line_offset_ = base_ + static_cast<int64_t>(pos_);
    pos_ = end_;
    return true;
}

bool TextLines::next_meaningful(std::string_view& line) {
    while (next(line))
        if (meaningful_line(line)) return true;
    return false;
}

int line_number_at(std::FILE* fp, int64_t offset) {
    const int64_t keep = ::ftello(fp);
    int64_t lines = 1;
    if (::fseeko(fp, 0, SEEK_SET) == 0) {
        std::vector<char> buf(static_cast<std::size_t>(std::clamp<int64_t>(offset, 1, kChunk)));
        int64_t left = offset;
        while (left > 0) {
            const std::size_t want = left < static_cast<int64_t>(buf.size()) ? static_cast<std::size_t>(left) : buf.size();
            const std::size_t got = std::fread(buf.data(), 1, want, fp);
            if (got == 0) break;
            for (std::size_t i = 0; i < got; ++i) lines += buf[i] == '\n';
            left -= static_cast<int64_t>(got);
        }
    }
    std::clearerr(fp);
    ::fseeko(fp, keep, SEEK_SET);
    return lines > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(lines);
}

// Without tabs as blanks, "5\t6 7" gives the two tokens "5\t6" and "7". An empty or blank line
// gives none.
void split_tokens(std::string_view line, bool tabs_are_blanks, std::vector<std::string_view>& out) {
    out.clear();
    const std::size_t n = line.size();
    const auto sep = [&](char c) { return c == ' ' || c == '\r' || c == '\n' || (tabs_are_blanks && c == '\t'); };
    std::size_t i = 0;
    while (i < n) {
        while (i < n && sep(line[i])) ++i;
        if (i == n) break;
        const std::size_t b = i;
        while (i < n && !sep(line[i])) ++i;
        out.push_back(line.substr(b, i - b));
    }
}

bool begins_with_int(std::string_view tok) {
    std::size_t i = 0;
    while (i < tok.size() && c_space(tok[i])) ++i;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) ++i;
    return i < tok.size() && is_digit(tok[i]);
}

int32_t token_int(std::string_view tok) {
    std::size_t i = 0;
    const std::size_t n = tok.size();
    while (i < n && c_space(tok[i])) ++i;
    bool negative = false;
    if (i < n && (tok[i] == '+' || tok[i] == '-')) negative = tok[i++] == '-';
    int64_t v = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    while (i < n && is_digit(tok[i])) {
        // Digits stop being added once v has passed the limit, so v cannot overflow 64 bits
        // however long the token is. "99999999999" stops at 9999999999 and is then held at
        // 2147483647.
        if (v <= kLimit) v = v * 10 + (tok[i] - '0');
        ++i;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

float token_float(std::string_view tok) {
    if (plain_decimal(tok)) {
        float v = 0.0f;
        const auto r = std::from_chars(tok.data(), tok.data() + tok.size(), v, std::chars_format::general);
        // A result out of range falls through to strtof, which returns an infinity or a tiny value
        // instead of an error.
        if (r.ec == std::errc() && r.ptr == tok.data() + tok.size()) return v;
    }
    // Signs, infinities, NaNs, hexadecimal text, trailing characters and
    // results out of range: strtof itself.
    const CToken c(tok);
    return std::strtof(c.c_str(), nullptr);
}

bool token_node_id(std::string_view tok, int32_t& id) {
    // Plain digit strings are ids as they stand.
    if (!tok.empty() && tok.size() <= 9) {
        // Nine digits make at most 999999999, so this sum needs no overflow check.
        int32_t v = 0;
        std::size_t i = 0;
        while (i < tok.size() && is_digit(tok[i])) v = v * 10 + (tok[i++] - '0');
        if (i == tok.size()) {
            id = v;
            return true;
        }
    }
    const CToken c(tok);
    // "12.9" becomes 12, "-3.7" becomes -3 and "1e3" becomes 1000. Text without a number converts
    // to 0 and is accepted as id 0.
    const double d = std::strtod(c.c_str(), nullptr);
    if (!std::isfinite(d)) return false;
    const double t = std::trunc(d);
    // The range is tested before the cast, since converting a double that does not fit int32_t is
    // undefined. Both limits are exact in a double.
    if (t < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
        t > static_cast<double>(std::numeric_limits<int32_t>::max()))
        return false;
    id = static_cast<int32_t>(t);
    return true;
}

}  // namespace ruvo
