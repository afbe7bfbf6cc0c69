/*
 * Builds a JSON text in one string as calls arrive. Keys, values and opening brackets first pass
 * through before_value, which uses the stack of open containers and the pending-key flag to decide
 * on comma and line break. Calls must nest properly, since an end call pops the stack without
 * testing it.
 */
#include "inspect/json_writer.h"

#include <cmath>
#include <cstdio>

namespace ruvo::inspect {

void JsonWriter::newline() {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
}

// A value after its key stays on the key's line. Otherwise, in an array, 1 and then 2 gives a line
// break and 1, then a comma, a line break and 2.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
    newline();
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    // The entry is popped before the line break, so the bracket lines up with the line that opened
    // it; an empty object stays "{}".
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled) newline();
    out_ += '}';
    if (filled_.empty()) out_ += '\n';
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (filled) newline();
    out_ += ']';
    if (filled_.empty()) out_ += '\n';
    return *this;
}

JsonWriter& JsonWriter::key(const std::string& k) {
    before_value();
    quote(out_, k);
    out_ += ": ";
    // Set after before_value, which would otherwise consume the flag at once.
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(const std::string& s) {
    before_value();
    quote(out_, s);
    return *this;
}

JsonWriter& JsonWriter::value(int64_t v) {
    before_value();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::value(double v) {
    before_value();
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(v)) {
        out_ += "null";
        return *this;
    }
    // Nine significant digits print every float exactly enough to read back.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    out_ += buf;
    return *this;
}

JsonWriter& JsonWriter::value(bool v) {
    before_value();
    out_ += v ? "true" : "false";
    return *this;
}

void JsonWriter::quote(std::string& out, const std::string& s) {
    out += '"';
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace ruvo::inspect
