// A small JSON writer: objects, arrays, strings and numbers, with commas and
// indentation placed by the writer. Non-finite numbers become null.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ruvo::inspect {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    // The key of the next member of the enclosing object.
    JsonWriter& key(const std::string& k);
    JsonWriter& value(const std::string& s);
    JsonWriter& value(const char* s) { return value(std::string(s)); }
    JsonWriter& value(int64_t v);
    JsonWriter& value(int32_t v) { return value(static_cast<int64_t>(v)); }
    JsonWriter& value(double v);
    JsonWriter& value(bool v);
    // The document, ending with a line feed once the outermost value is closed.
    const std::string& str() const { return out_; }

private:
    void before_value();
    void newline();
    static void quote(std::string& out, const std::string& s);
    std::string out_;
    // Per open container: true once it holds a member.
    std::vector<bool> filled_;
    bool after_key_ = false;
};

}  // namespace ruvo::inspect
