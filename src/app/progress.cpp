#include "app/progress.h"

#include <chrono>

#include "model/state.h"
#include "output/file_names.h"
#include "output/output_size.h"

namespace ruvo {

namespace {

using Clock = std::chrono::steady_clock;

struct Display {
    std::FILE* out = nullptr;
    Clock::time_point start;
    RunTotals totals;
    int64_t written = 0;
};
Display g_display;

double elapsed() {
    return std::chrono::duration<double>(Clock::now() - g_display.start).count();
}

}  // namespace

std::string progress_text(const char* phase, int32_t step, int32_t steps, int64_t written, int64_t subvolumes,
                          double seconds) {
    std::string s = string_printf("ruvo_filter: %s", phase);
    if (step > 0) s += string_printf(", step %d of %d", step, steps);
    s += string_printf(", %lld of %lld sub-volumes written, %.1f s", static_cast<long long>(written),
                       static_cast<long long>(subvolumes), seconds);
    return s;
}

std::string summary_text(const RunTotals& t) {
    return string_printf(
        "ruvo_filter: %s: %lld elements, %lld nodes, %lld sub-volumes (%lld empty), %lld files and %lld bytes "
        "written in %.1f s; index file %s",
        t.input.c_str(), static_cast<long long>(t.elements), static_cast<long long>(t.nodes),
        static_cast<long long>(t.subvolumes), static_cast<long long>(t.empty), static_cast<long long>(t.files),
        static_cast<long long>(t.bytes), t.seconds, t.index_file.c_str());
}

void progress_begin(std::FILE* out, const std::string& input) {
    g_display = Display{};
    g_display.out = out;
    g_display.start = Clock::now();
    g_display.totals.input = input;
}

void progress_phase(const State& st, const char* phase, int32_t step) {
    if (!g_display.out) return;
    // After the geometry every sub-volume's geometry is on disk; each step
    // writes the values of all of them.
    const int64_t n = st.m_nvolumes;
    const int32_t steps = st.Fparam.end_step - st.Fparam.start_step + 1;
    const int64_t written = step > 0 ? n : g_display.written;
    std::fprintf(g_display.out, "\r%s\033[K", progress_text(phase, step, steps, written, n, elapsed()).c_str());
    std::fflush(g_display.out);
}

void progress_output(const State& st) {
    if (!g_display.out) return;
    const OutputTotals planned = planned_output(st, 0);
    RunTotals& t = g_display.totals;
    t.elements += st.m_nelements;
    t.nodes += st.m_nnodes;
    // Blocks of a multi-block data set share their sub-volumes.
    if (st.m_block == 0) t.subvolumes += st.m_nvolumes;
    if (st.m_block == 0)
        for (int32_t s = 0; s < st.m_nvolumes; ++s)
            if (st.m_elems_per_subvolume[static_cast<std::size_t>(s)] == 0) ++t.empty;
    t.files += planned.files;
    t.bytes += planned.bytes;
    t.index_file = index_path(st.Fparam);
    g_display.written = 0;
}

void progress_note(const std::string& line) {
    std::FILE* out = g_display.out ? g_display.out : stderr;
    std::fprintf(out, "%s%s", g_display.out ? "\r\033[K" : "", line.c_str());
    std::fflush(out);
}

void progress_end(bool converted) {
    if (!g_display.out) return;
    g_display.totals.seconds = elapsed();
    if (converted)
        std::fprintf(g_display.out, "\r%s\033[K\n", summary_text(g_display.totals).c_str());
    else
        std::fputs("\r\033[K", g_display.out);
    std::fflush(g_display.out);
    g_display.out = nullptr;
}

}  // namespace ruvo
