/*
 * Draws the one-line progress display and gathers the totals behind the closing summary, all in
 * one process-wide g_display. progress_begin resets that state and starts the clock;
 * progress_phase then redraws the line, progress_output adds each group's or block's counts, and
 * progress_end prints the summary or wipes the line. A process converting for another packs its
 * totals with progress_totals, and the other puts them in place of its own with
 * take_progress_totals. With a null stream the drawing calls do nothing, while progress_output
 * still counts if `count` was asked for.
 */
#include "app/progress.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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
    bool count = false;
};
Display g_display;
// Kept outside Display so that the reset in progress_begin does not lose the caller's choice of
// stream.
std::FILE* g_forced_stream = nullptr;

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
        "written in %.1f s; %s",
        t.input.c_str(), static_cast<long long>(t.elements), static_cast<long long>(t.nodes),
        static_cast<long long>(t.subvolumes), static_cast<long long>(t.empty), static_cast<long long>(t.files),
        static_cast<long long>(t.bytes), t.seconds, index_files_text(t.index_files).c_str());
}

std::string index_files_text(const std::vector<std::string>& files) {
    if (files.empty()) return "no index file";
    if (files.size() == 1) return "index file " + files[0];
    std::string s = "index files ";
    if (files.size() <= 3) {
        for (std::size_t i = 0; i < files.size(); ++i) s += (i > 0 ? ", " : "") + files[i];
        return s;
    }
    // One folder (the output directory) and the longest ending the names share.
    auto folder = [](const std::string& f) {
        const std::size_t slash = f.rfind('/');
        // The slash stays with the folder, so the pattern needs no separator; a bare name has an
        // empty folder.
        return slash == std::string::npos ? std::string() : f.substr(0, slash + 1);
    };
    const std::string dir = folder(files[0]);
    std::string ending = files[0].substr(dir.size());
    for (const std::string& f : files) {
        // One pattern can not name two folders, so the first file from elsewhere drops it and the
        // names are listed in full.
        if (folder(f) != dir) {
            for (std::size_t i = 0; i < files.size(); ++i) s += (i > 0 ? ", " : "") + files[i];
            return s;
        }
        const std::string name = f.substr(dir.size());
        std::size_t n = 0;
        while (n < ending.size() && n < name.size() && ending[ending.size() - 1 - n] == name[name.size() - 1 - n]) ++n;
        ending = ending.substr(ending.size() - n);
    }
    return s + dir + "*" + ending + " (" + std::to_string(files.size()) + ")";
}

std::FILE* progress_stream() {
    if (g_forced_stream != nullptr) return g_forced_stream;
    return ::isatty(2) ? stderr : nullptr;
}

void show_progress_on(std::FILE* out) { g_forced_stream = out; }

void progress_begin(std::FILE* out, const std::string& input, bool count) {
    g_display = Display{};
    g_display.out = out;
    g_display.count = count;
    g_display.start = Clock::now();
    g_display.totals.input = input;
}

void progress_phase(const State& st, const char* phase, int32_t step) {
    if (!g_display.out) return;
    // After the geometry every sub-volume's geometry is on disk; each step
    // writes the values of all of them.
    const int64_t n = st.m_nvolumes;
    // Both ends count: steps 3 to 7 are 5 steps.
    const int32_t steps = st.Fparam.end_step - st.Fparam.start_step + 1;
    const int64_t written = step > 0 ? n : g_display.written;
    // The carriage return goes back over the old line, and the escape erases from the cursor to
    // the line's end, so a shorter text leaves no remains of a longer one. Without a newline the
    // flush is what makes it appear.
    std::fprintf(g_display.out, "\r%s\033[K", progress_text(phase, step, steps, written, n, elapsed()).c_str());
    std::fflush(g_display.out);
}

const RunTotals& run_totals() { return g_display.totals; }

void progress_output(const State& st) {
    if (!g_display.out && !g_display.count) return;
    const OutputTotals planned = planned_output(st, 0);
    RunTotals& t = g_display.totals;
    // When the processes divide the space, m_nelements and m_nnodes cover only this process's
    // part; the m_space counts are those of the whole mesh.
    t.elements += st.m_space.active ? st.m_space.nelements : st.m_nelements;
    t.nodes += st.m_space.active ? st.m_space.nnodes : st.m_nnodes;
    // Blocks of a multi-block data set share their sub-volumes.
    if (st.m_block == 0) t.subvolumes += st.m_nvolumes;
    if (st.m_block == 0)
        for (int32_t s = 0; s < st.m_nvolumes; ++s)
            if (st.m_elems_per_subvolume[static_cast<std::size_t>(s)] == 0) ++t.empty;
    t.files += planned.files;
    t.bytes += planned.bytes;
    // The blocks of a data set write one index file between them.
    const std::string index = index_path(st.Fparam);
    if (std::find(t.index_files.begin(), t.index_files.end(), index) == t.index_files.end())
        t.index_files.push_back(index);
    g_display.written = 0;
}

namespace {

// The totals travel as six counts, the number of index files, and each
// name as its length and its bytes: native 64-bit words, since only a
// process of this same program reads them.
void put_word(std::string& out, int64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }

bool get_word(const std::string& in, std::size_t& at, int64_t& v) {
    // `at` never passes the end of `in`, so the unsigned difference can not wrap; a word cut short
    // is refused and `at` stays put.
    if (in.size() - at < sizeof v) return false;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return true;
}

}  // namespace

// The elapsed seconds and the input name are not sent. Without index files the result is 7 words,
// 56 bytes; a single name of 9 bytes adds 8 + 9, making 73.
std::string progress_totals() {
    const RunTotals& t = g_display.totals;
    std::string out;
    for (int64_t v : {t.elements, t.nodes, t.subvolumes, t.empty, t.files, t.bytes}) put_word(out, v);
    put_word(out, static_cast<int64_t>(t.index_files.size()));
    for (const std::string& f : t.index_files) {
        put_word(out, static_cast<int64_t>(f.size()));
        out += f;
    }
    return out;
}

bool take_progress_totals(const std::string& bytes) {
    // Everything is parsed into a local copy, so a refusal halfway leaves the display's totals as
    // they were.
    RunTotals t;
    std::size_t at = 0;
    int64_t count = 0;
    for (int64_t* v : {&t.elements, &t.nodes, &t.subvolumes, &t.empty, &t.files, &t.bytes})
        if (!get_word(bytes, at, *v)) return false;
    if (!get_word(bytes, at, count) || count < 0) return false;
    for (int64_t i = 0; i < count; ++i) {
        int64_t n = 0;
        // The sign is tested before the cast, as a negative length would turn into a huge unsigned
        // one; the length is then held against the bytes left, since substr would quietly shorten
        // a name.
        if (!get_word(bytes, at, n) || n < 0 || static_cast<uint64_t>(n) > bytes.size() - at) return false;
        t.index_files.push_back(bytes.substr(at, static_cast<std::size_t>(n)));
        at += static_cast<std::size_t>(n);
    }
    // Bytes left over after the last name mean another layout, so they are refused too.
    if (at != bytes.size()) return false;
    // The receiver keeps its own input name, which the bytes do not carry; the move below would
    // otherwise blank it.
    t.input = g_display.totals.input;
    g_display.totals = std::move(t);
    return true;
}

void progress_note(const std::string& line) {
    std::FILE* out = g_display.out ? g_display.out : stderr;
    std::fprintf(out, "%s%s", g_display.out ? "\r\033[K" : "", line.c_str());
    std::fflush(out);
}

void progress_end(bool converted) {
    if (!g_display.out) return;
    // The time is taken only here, so run_totals reports 0 seconds until a shown display has
    // ended.
    g_display.totals.seconds = elapsed();
    if (converted)
        std::fprintf(g_display.out, "\r%s\033[K\n", summary_text(g_display.totals).c_str());
    else
        std::fputs("\r\033[K", g_display.out);
    std::fflush(g_display.out);
    // A second call now returns at once, and later notes go to standard error without clearing a
    // line; the totals stay readable.
    g_display.out = nullptr;
}

}  // namespace ruvo
