// The .series parser: one pass over the text, recursion bounded by
// kSeriesMaxDepth, the first error kept with its byte offset and turned into
// a line and column only once, at the end.
#include "input/vtk/vtk_series.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace ruvo {

namespace {

// An offset that no text has; where() gives no position for it, which suits errors about something
// absent.
constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes of the well-formed UTF-8 sequence at s[i] (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when it is not one.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const std::size_t left = s.size() - i;
    const unsigned char c = at(0);
    // Checks the length before it reads, so a sequence cut off by the end of the text gives 0
    // rather than a read past the end of s.
    auto tail = [&](std::size_t k) { return k < left && at(k) >= 0x80 && at(k) <= 0xBF; };
    if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (left < 2) return 0;
        // The second byte has a range that depends on the first: E0 80 would start an overlong
        // form, so E0 needs at least A0, and ED A0 would start a surrogate, so ED allows at most
        // 9F.
        const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && tail(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (left < 2) return 0;
        const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// Writes cp as one to four bytes, with six bits in each byte after the first: U+00E9 gives 0xC0 |
// 3 and 0x80 | 0x29, the bytes C3 A9. Nothing is checked here, so the caller must not pass a
// surrogate; escape() sees to that.
void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Recursive descent over a borrowed view: run() calls top(), and object() and array() hand each
// value to a callback, down to entry(). A method that reads something starts with i_ on its first
// character and on success leaves i_ just after its last. On failure it returns false, which its
// callers pass up to run(). A Parser serves one run(), as its position and flags are never reset.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    SeriesList run() {
        SeriesList out;
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
        skip_ws();
        const bool ok = (!at_end() && peek() == '{') ? top(out) : unexpected("a JSON object");
        if (ok) {
            skip_ws();
            if (!at_end()) {
                fail_here("text after the JSON object");
            } else if (!have_version_) {
                fail(kNoPosition, "no \"file-series-version\"");
            } else if (!have_files_) {
                fail(kNoPosition, "no \"files\" list");
            }
        }
        // error_ doubles as the failure flag, so each message must be non-empty. The entries read
        // before the error are dropped, so that a caller never gets part of a list.
        if (!error_.empty()) {
            out.error = error_ + where(error_at_);
            out.entries.clear();
            return out;
        }
        out.bad_entry = bad_entry_;
        // A bad entry is not a parse error: `error` stays empty, bad_entry gives its number, and
        // the good entries are dropped as well.
        if (bad_entry_ != 0) out.entries.clear();
        return out;
    }

private:
    // The first failure is kept; false, for the caller to return.
    bool fail(std::size_t at, const std::string& what) {
        if (error_.empty()) {
            error_ = what;
            error_at_ = at;
        }
        return false;
    }
    bool fail_here(const std::string& what) { return fail(i_, what); }

    // What stands at the current position where `expected` belongs.
    bool unexpected(const char* expected) {
        std::string what = std::string("expected ") + expected;
        if (at_end()) return fail_here(what + " but the file ends");
        const auto c = static_cast<unsigned char>(peek());
        char found[32];
        if (c > 0x20 && c < 0x7F)
            std::snprintf(found, sizeof found, " but found '%c'", c);
        else
            std::snprintf(found, sizeof found, " but found byte 0x%02X", c);
        return fail_here(what + found);
    }

    // " at line L, column C": lines count newlines, columns count characters
    // (UTF-8 continuation bytes are not counted).
    std::string where(std::size_t at) const {
        if (at == kNoPosition) return "";
        if (at > s_.size()) at = s_.size();
        std::size_t line = 1, column = 1;
        for (std::size_t k = 0; k < at; ++k) {
            const auto c = static_cast<unsigned char>(s_[k]);
            if (c == '\n') {
                ++line;
                column = 1;
            } else if ((c & 0xC0) != 0x80) {
                ++column;
            }
        }
        return " at line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    bool at_end() const { return i_ >= s_.size(); }
    // No bounds check: the caller must know that at_end() is false.
    char peek() const { return s_[i_]; }
    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool expect(char c, const char* expected) {
        skip_ws();
        if (at_end() || peek() != c) return unexpected(expected);
        ++i_;
        return true;
    }

    // A string at '"'. Decoded into *out when out is not null; once the
    // decoded text would pass `limit` bytes nothing more is appended and
    // *overlong is set, while the rest is still checked.
    bool string(std::string* out, std::size_t limit, bool* overlong) {
        const std::size_t start = i_;
        ++i_;
        auto put = [&](const char* p, std::size_t n) {
            if (out == nullptr || *overlong) return;
            // Tested before the append, so `out` never grows past `limit` and is never cut inside
            // a character, as each call passes a whole one. Once *overlong is set, later shorter
            // pieces are dropped too, so the text kept has no gap.
            if (out->size() + n > limit) {
                *overlong = true;
                return;
            }
            out->append(p, n);
        };
        for (;;) {
            if (at_end()) return fail(start, "a string that does not end");
            // Unsigned, since a plain char may be signed and bytes from 0x80 up would then compare
            // as below 0x20.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return fail_here("a control character in a string");
            if (c == '\\') {
                if (!escape(put)) return false;
            } else if (c < 0x80) {
                put(s_.data() + i_, 1);
                ++i_;
            } else {
                const std::size_t n = utf8_length(s_, i_);
                if (n == 0) return fail_here("invalid UTF-8 in a string");
                put(s_.data() + i_, n);
                i_ += n;
            }
        }
    }

    // Four hex digits at the current position.
    bool hex4(uint32_t& v) {
        if (s_.size() - i_ < 4) return false;
        v = 0;
        for (int k = 0; k < 4; ++k) {
            const int h = hex_value(s_[i_ + static_cast<std::size_t>(k)]);
            if (h < 0) return false;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        i_ += 4;
        return true;
    }

    // An escape at '\\'; a \u escape of a surrogate must be a high one
    // followed by a \u escape of a low one.
    template <class Put>
    bool escape(Put& put) {
        const std::size_t at = i_;
        ++i_;
        if (at_end()) return fail(at, "an escape at the end of the file");
        const char e = peek();
        const char* simple = nullptr;
        switch (e) {
            case '"': simple = "\""; break;
            case '\\': simple = "\\"; break;
            case '/': simple = "/"; break;
            case 'b': simple = "\b"; break;
            case 'f': simple = "\f"; break;
            case 'n': simple = "\n"; break;
            case 'r': simple = "\r"; break;
            case 't': simple = "\t"; break;
            case 'u': break;
            default: return fail(at, "an invalid escape in a string");
        }
        ++i_;
        if (simple != nullptr) {
            put(simple, 1);
            return true;
        }
        uint32_t cp = 0;
        if (!hex4(cp)) return fail(at, "a \\u escape without four hex digits");
        // A low surrogate is accepted only as the second half of a pair, which is read below; one
        // met here stands alone.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "an unpaired surrogate in a \\u escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            uint32_t lo = 0;
            if (s_.size() - i_ < 2 || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                return fail(at, "an unpaired surrogate in a \\u escape");
            i_ += 2;
            if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return fail(at, "an unpaired surrogate in a \\u escape");
            // Ten bits come from each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        }
        std::string bytes;
        append_utf8(bytes, cp);
        put(bytes.data(), bytes.size());
        return true;
    }

    // A number at '-' or a digit, by the JSON grammar. Converted into *out
    // when out is not null; *finite tells whether it fits a double.
    bool number(double* out, bool* finite) {
        const std::size_t start = i_;
        auto digits = [&] {
            const std::size_t from = i_;
            while (!at_end() && is_digit(peek())) ++i_;
            return i_ > from;
        };
        if (peek() == '-') ++i_;
        // A leading zero ends the integer part, so in 01 the number is 0 and the caller then fails
        // on the 1, where it wants a separator.
        if (!at_end() && peek() == '0') {
            ++i_;
        } else if (!digits()) {
            return fail(start, "an invalid number");
        }
        if (!at_end() && peek() == '.') {
            ++i_;
            if (!digits()) return fail(start, "an invalid number");
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++i_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++i_;
            if (!digits()) return fail(start, "an invalid number");
        }
        if (i_ - start > kSeriesMaxNumber)
            return fail(start, "a number longer than " + std::to_string(kSeriesMaxNumber) + " characters");
        if (out != nullptr) {
            const char* first = s_.data() + start;
            const char* last = s_.data() + i_;
            // Takes no notice of the locale, so the decimal sign is always a point. A number too
            // large for a double, such as 1e400, leaves *finite false yet is no parse error;
            // entry() then reports the entry as not good.
            const auto r = std::from_chars(first, last, *out);
            *finite = r.ec == std::errc() && r.ptr == last;
        }
        return true;
    }

    bool literal() {
        for (const std::string_view word : {"true", "false", "null"})
            if (s_.substr(i_, word.size()) == word) {
                i_ += word.size();
                return true;
            }
        return unexpected("a value");
    }

    // Any value, checked and skipped; `depth` is its nesting level.
    bool value(int depth) {
        skip_ws();
        if (at_end()) return unexpected("a value");
        const char c = peek();
        // Only containers use up a level: object() and array() refuse a depth past the limit
        // before they read anything, so a scalar may stand one level deeper.
        if (c == '{') return object(depth, [&](const std::string&, std::size_t) { return value(depth + 1); });
        if (c == '[') return array(depth, [&](std::size_t) { return value(depth + 1); });
        if (c == '"') {
            bool overlong = false;
            return string(nullptr, 0, &overlong);
        }
        if (c == '-' || is_digit(c)) return number(nullptr, nullptr);
        return literal();
    }

    bool too_deep(int depth) {
        if (depth <= kSeriesMaxDepth) return false;
        fail_here("nesting deeper than " + std::to_string(kSeriesMaxDepth) + " levels");
        return true;
    }

    // An object at '{': member(key, key offset) reads each value, with the
    // position at its first character. Keys longer than any the parser uses
    // come as "".
    template <class Member>
    bool object(int depth, Member&& member) {
        if (too_deep(depth)) return false;
        ++i_;
        skip_ws();
        // The empty object is handled before the loop, because within the loop a key is required;
        // so a comma right before '}' is an error.
        if (!at_end() && peek() == '}') {
            ++i_;
            return true;
        }
        for (;;) {
            skip_ws();
            if (at_end() || peek() != '"') return unexpected("a key in double quotes");
            const std::size_t key_at = i_;
            std::string key;
            bool overlong = false;
            // 32 bytes hold the longest key compared here, file-series-version with 19. A longer
            // key is cleared and so falls to the branch for unknown keys.
            if (!string(&key, 32, &overlong)) return false;
            if (overlong) key.clear();
            if (!expect(':', "':'")) return false;
            skip_ws();
            if (!member(key, key_at)) return false;
            skip_ws();
            if (at_end()) return unexpected("',' or '}'");
            if (peek() == '}') {
                ++i_;
                return true;
            }
            if (peek() != ',') return unexpected("',' or '}'");
            ++i_;
        }
    }

    // An array at '[': element(index) reads each element, with the
    // position at its first character.
    template <class Element>
    bool array(int depth, Element&& element) {
        if (too_deep(depth)) return false;
        ++i_;
        skip_ws();
        if (!at_end() && peek() == ']') {
            ++i_;
            return true;
        }
        for (std::size_t n = 0;; ++n) {
            skip_ws();
            if (!element(n)) return false;
            skip_ws();
            if (at_end()) return unexpected("',' or ']'");
            if (peek() == ']') {
                ++i_;
                return true;
            }
            if (peek() != ',') return unexpected("',' or ']'");
            ++i_;
        }
    }

    // Reads the members in whatever order they come and sets a flag for each known key, so that a
    // repeat is refused and run() can tell what is absent. Unknown members are checked and
    // skipped. The literal depths follow the nesting: this object is 1, the list 2, an entry 3 and
    // its members 4.
    bool top(SeriesList& out) {
        return object(1, [&](const std::string& key, std::size_t key_at) {
            if (key == "file-series-version") {
                if (have_version_) return fail(key_at, "a second \"file-series-version\"");
                have_version_ = true;
                const std::size_t at = i_;
                if (at_end() || peek() != '"') return fail(at, "\"file-series-version\" is not \"1.0\"");
                std::string version;
                bool overlong = false;
                if (!string(&version, 8, &overlong)) return false;
                if (overlong || version != "1.0") return fail(at, "\"file-series-version\" is not \"1.0\"");
                return true;
            }
            if (key == "files") {
                if (have_files_) return fail(key_at, "a second \"files\"");
                have_files_ = true;
                if (at_end() || peek() != '[') return fail_here("\"files\" is not a list");
                return array(2, [&](std::size_t n) { return file_entry(out, n); });
            }
            return value(2);
        });
    }

    // Entry n (from 0) of "files": kept when it is an object with a
    // non-empty string "name" and a finite number "time"; otherwise it is
    // noted as the bad entry when it is the first.
    bool file_entry(SeriesList& out, std::size_t n) {
        // n counts bad entries too, and the test comes before the entry is read, so the element at
        // index kSeriesMaxEntries is the first one refused.
        if (n >= kSeriesMaxEntries)
            return fail_here("more than " + std::to_string(kSeriesMaxEntries) + " data sets");
        SeriesEntry e;
        bool good = false;
        if (!at_end() && peek() == '{') {
            // There are two kinds of failure: false from entry() ends the parse, while `good` left
            // false only marks the entry, and reading goes on, so a syntax error further on is
            // still found and then takes precedence in run().
            if (!entry(e, good)) return false;
        } else if (!value(3)) {
            return false;
        }
        if (good) {
            out.entries.push_back(std::move(e));
        } else if (bad_entry_ == 0) {
            // Numbered from 1, so that 0 can mean none: a first bad entry at n = 2 is noted as 3.
            bad_entry_ = static_cast<int32_t>(n + 1);
        }
        return true;
    }

    bool entry(SeriesEntry& e, bool& good) {
        bool have_name = false, have_time = false, name_ok = false, time_ok = false;
        const bool parsed = object(3, [&](const std::string& key, std::size_t key_at) {
            if (key == "name") {
                if (have_name) return fail(key_at, "a second \"name\" in a data set");
                have_name = true;
                // A value of the wrong type is skipped through value() and leaves name_ok false,
                // so a name given as 5 makes a bad entry, not a parse error.
                if (at_end() || peek() != '"') return value(4);
                const std::size_t at = i_;
                bool overlong = false;
                if (!string(&e.name, kSeriesMaxName, &overlong)) return false;
                if (overlong)
                    return fail(at, "a file name longer than " + std::to_string(kSeriesMaxName) + " bytes");
                if (e.name.find('\0') != std::string::npos) return fail(at, "a file name with a zero character");
                name_ok = !e.name.empty();
                return true;
            }
            if (key == "time") {
                if (have_time) return fail(key_at, "a second \"time\" in a data set");
                have_time = true;
                if (at_end() || !(peek() == '-' || is_digit(peek()))) return value(4);
                return number(&e.time, &time_ok);
            }
            return value(4);
        });
        // A missing key leaves its flag false, so an entry with only a time is bad. The result has
        // a meaning only when `parsed` is true.
        good = name_ok && time_ok;
        return parsed;
    }

    // A view, not a copy: the text must outlive the parser.
    std::string_view s_;
    std::size_t i_ = 0;
    std::string error_;
    std::size_t error_at_ = kNoPosition;
    bool have_version_ = false;
    bool have_files_ = false;
    int32_t bad_entry_ = 0;
};

}  // namespace

SeriesList parse_series(std::string_view text) { return Parser(text).run(); }

SeriesList read_series_file(const std::string& path) {
    SeriesList out;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        out.error = std::strerror(errno);
        return out;
    }
    std::string text;
    char buf[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        text.append(buf, n);
        // Tested after every block, so an oversized file stops early, with at most one 64 KiB
        // block beyond the limit in `text`; a file of exactly kSeriesMaxBytes passes.
        if (text.size() > kSeriesMaxBytes) {
            out.error = "larger than " + std::to_string(kSeriesMaxBytes >> 20) + " MiB";
            return out;
        }
        // A short read means the end or an error, and only ferror tells which. A file of exactly
        // 65536 bytes fills the first block and ends with a second read of 0.
        if (n < sizeof buf) {
            if (std::ferror(f.get())) {
                out.error = std::strerror(errno);
                return out;
            }
            break;
        }
    }
    return parse_series(text);
}

}  // namespace ruvo
