// A temporary directory holding an FLD field description and its data files,
// with a state whose in_dir points there and whose log is captured.
#pragma once

#include <string>
#include <vector>

#include "model/state.h"
#include "test_util.h"

namespace ruvo::test {

struct FldFixture {
    LogCapture logs;
    TempDir dir;
    State st;

    FldFixture() {
        st.Fparam.in_dir = dir.path();
        st.Fparam.field_file = "f.fld";
        st.Fparam.struct_grid = 1;
    }
    void field(const std::string& text) { write_text(dir.file("f.fld"), text); }
    void data(const std::string& name, const Bytes& b) { write_bytes(dir.file(name), b.bytes()); }
    // Floats as little-endian bytes.
    static Bytes floats(const std::vector<float>& v) {
        Bytes b;
        for (float f : v) b.f32(f);
        return b;
    }
};

}  // namespace ruvo::test
