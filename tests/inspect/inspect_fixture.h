// Converted copies of the bundled UCD example (8 hexahedral sub-volumes,
// 343 nodes, 216 elements, 5 kinds, steps 1 to 3) in the three layouts,
// made once for the inspector tests, and a runner of the inspector.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/filter_convert.h"
#include "inspect/inspect_main.h"
#include "model/state.h"
#include "test_util.h"

namespace ruvo::test {

// The example converted with file_type 0, 1 (three container files) or 2.
class ConvertedSets {
public:
    static ConvertedSets& get() {
        static ConvertedSets sets;
        return sets;
    }
    // The directory of the set in layout ft.
    std::string dir(int ft) const { return root_.path() + "/ft" + std::to_string(ft); }
    bool ok() const { return ok_; }

private:
    ConvertedSets() {
        LogCapture logs;
        for (int ft = 0; ft <= 2; ++ft) {
            std::filesystem::create_directories(dir(ft));
            const std::string param = root_.file("ft" + std::to_string(ft) + ".param");
            write_text(param, "in_dir=" + std::string(RUVO_SOURCE_DIR) +
                                  "/examples/ucd\nin_prefix=mesh_\nin_suffix=.inp\nout_dir=" + dir(ft) +
                                  "\nout_prefix=mesh\nstart_step=1\nend_step=3\nn_layer=1\nfile_number=3\nfile_type=" +
                                  std::to_string(ft) + "\n");
            State st;
            std::string prog = "ruvo_filter";
            char* argv[] = {prog.data(), const_cast<char*>(param.c_str()), nullptr};
            ok_ = ok_ && ruvo_main(st, 2, argv) == 0;
        }
    }
    TempDir root_;
    bool ok_ = true;
};

// A copy of a converted set to damage.
inline void copy_set(const std::string& from, const std::string& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

struct InspectRun {
    int status = 0;
    std::string out, err;
};

inline std::string slurp(std::FILE* f) {
    std::rewind(f);
    std::string s;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

inline InspectRun inspect(std::vector<std::string> args) {
    args.insert(args.begin(), "ruvo_inspect");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    InspectRun r;
    r.status = inspect::inspect_main(static_cast<int>(args.size()), argv.data(), out, err);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace ruvo::test
