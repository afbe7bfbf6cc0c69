// Fuzz target of the VTK input: the input is the VTK file, converted by the
// whole program (one step, eight sub-volumes). The input's first bytes pick
// the file name and so the reader: "ply" a .ply file, "TITLE" or "VARIABLES"
// a Tecplot .dat file, "v " an .obj file, "# AVS" an AVS UCD .inp file, '<'
// a .vtm file when it names vtkMultiBlockDataSet, else a .vtu file (the XML
// readers pick the data set type from the file itself); any other input is a
// legacy .vtk file. The run converts with vtk_cells=linear. Whatever the
// bytes, the run ends either with an empty error file and status 0, or with a
// record in the error file and status 1; never with a crash or a sanitizer
// report.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/filter_convert.h"
#include "fuzz_util.h"
#include "model/state.h"

namespace {

// VTK sizes its arrays from the counts the header declares before it reads
// the data; inputs declaring more than this many items only measure the
// allocator.
constexpr unsigned long long kMaxDeclaredCount = 100000;

bool declares_huge_counts(const uint8_t* data, std::size_t size) {
    unsigned long long n = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (std::isdigit(data[i])) {
            n = n * 10 + (data[i] - '0');
            if (n > kMaxDeclaredCount) return true;
        } else {
            n = 0;
        }
    }
    return false;
}

std::string file_name(const uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 256));
    auto starts = [&](const char* p) { return head.rfind(p, 0) == 0; };
    if (starts("ply")) return "in.ply";
    if (starts("TITLE") || starts("VARIABLES")) return "in.dat";
    if (starts("v ")) return "in.obj";
    if (starts("# AVS")) return "in.inp";
    if (starts("<")) return head.find("vtkMultiBlockDataSet") != std::string::npos ? "in.vtm" : "in.vtu";
    return "in.vtk";
}

}  // namespace

// VTK's legacy readers leak the arrays of a cell list they stop reading in
// the middle; those leaks are the library's, not the converter's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libvtk"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using ruvo::fuzz::Scratch;
    if (declares_huge_counts(data, size)) return 0;
    Scratch& scratch = Scratch::get();
    scratch.reset_logs();
    const std::string name = file_name(data, size);
    scratch.write(name, data, size);
    const std::string out = scratch.path("out");
    std::error_code ec;
    std::filesystem::remove_all(out, ec);
    std::filesystem::create_directories(out, ec);
    // Cells the converter takes only in their linear form are converted, so
    // that the conversion meets the damaged cells too.
    const std::string param = "vtk_file=" + name + "\nin_dir=" + scratch.dir() + "\nout_dir=" + out +
                              "\nout_prefix=f\nstart_step=0\nend_step=0\nn_layer=1\nvtk_cells=linear\n";
    scratch.write("run.param", reinterpret_cast<const uint8_t*>(param.data()), param.size());

    ruvo::State st;
    // The conversion runs in a child process, as the program runs it, and
    // the fuzzer sees none of its coverage. RUVO_FUZZ_IN_PROCESS=1 converts
    // in this process instead, so that the conversion's coverage guides the
    // fuzzer (VTK's reader still meets each file in a child first). VTK keeps
    // state from one damaged file to the next in one process, and a few
    // thousand inputs on, its legacy reader can crash on an input that reads
    // cleanly on its own: those reports are VTK's, which the program never
    // meets, since it converts one data set per process.
    static const bool in_process = [] {
        const char* v = std::getenv("RUVO_FUZZ_IN_PROCESS");
        return v != nullptr && std::string(v) == "1";
    }();
    st.m_isolate_readers = !in_process;
    std::string prog = "ruvo_filter", arg = scratch.path("run.param");
    char* argv[] = {prog.data(), arg.data(), nullptr};
    const int rc = ruvo::ruvo_main(st, 2, argv);
    RUVO_FUZZ_CHECK(rc == 0 || rc == 1);
    const std::string err = scratch.err_text();
    RUVO_FUZZ_CHECK((rc == 0) == err.empty());
    return 0;
}
