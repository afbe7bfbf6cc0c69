// UCD input control: the per-step binary file name and the multi-step ASCII
// input file with its step count, cycle line and step markers.
#include "input/ucd_inp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/file_io.h"
#include "input/ucd_ascii/ascii_text.h"
#include "input/ucd_ascii/ucd_ascii.h"
#include "model/report.h"
#include "model/param.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Text lines are read in pieces of at most 511 characters.
constexpr int kLineBuffer = 512;

using LineBuffer = char[kLineBuffer];

bool read_piece(std::FILE* fp, LineBuffer& buf) { return std::fgets(buf, kLineBuffer, fp) != nullptr; }

// Comment lines start with "#", empty lines with the line feed itself.
bool meaningful(const LineBuffer& buf) { return buf[0] != '\n' && buf[0] != '#'; }

// The line's leading integer (leading white space skipped), 0 without digits;
// values beyond the int range are held at its ends.
int32_t leading_int(const LineBuffer& buf) {
    const long v = std::strtol(buf, nullptr, 10);
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Cycle type named by a line: 1 "data_geom", 2 "data", 3 "geom", tested in
// this order; 0 when none occurs.
int8_t cycle_of(const LineBuffer& buf) {
    if (std::strstr(buf, "data_geom")) return 1;
    if (std::strstr(buf, "data")) return 2;
    if (std::strstr(buf, "geom")) return 3;
    return 0;
}

}  // namespace

const std::string& ucd_step_file_name(State& st, int step) {
    const FilterParam& fp = st.Fparam;
    st.m_stepstr = format_step(fp.format, step);
    st.m_filename = fp.in_dir + "/" + fp.in_prefix + st.m_stepstr + fp.in_suffix;
    return st.m_filename;
}

void detect_ucd_step_files(State& st) {
    st.m_ucd_classic = classic_ucd_file(ucd_step_file_name(st, st.Fparam.start_step)) ? 1 : 0;
}

void log_ucd_source(State& st) {
    log_message(st, 1, "|||| Fparam.ucd_inp : %s, m_multi_element : %d\n", st.Fparam.ucd_inp.c_str(), st.m_multi_element);
}

int read_ucd_inp_file(State& st) {
    FilterParam& fp = st.Fparam;
    st.m_filename = fp.in_dir + "/" + fp.ucd_inp;
    File file;
    if (!file.open(st.m_filename, "r")) {
        log_message(st, 0, "Can't open file : %s\n", st.m_filename.c_str());
        return 255;
    }
    fp.nstep = 1;
    st.m_ucd_binary = 0;

    // A classic single-step file is converted as the one step start_step.
    if (classic_ucd_file(st.m_filename)) {
        st.m_ucd_classic = 1;
        if (fp.end_step != fp.start_step) {
            log_message(st, 0, "a single-step UCD file holds one step (start_step %d, end_step %d).\n",
                        fp.start_step, fp.end_step);
            return 255;
        }
        return 0;
    }

    // First pass: a first meaningful line naming a cycle type marks a list of
    // binary step files; otherwise it holds the step count.
    LineBuffer buf;
    bool first_seen = false;
    while (read_piece(file.get(), buf)) {
        if (first_seen || !meaningful(buf)) continue;
        first_seen = true;
        const int8_t cycle = cycle_of(buf);
        if (cycle != 0) {
            st.m_ucd_cycle = cycle;
            st.m_ucd_binary = 1;
        } else {
            fp.nstep = leading_int(buf);
        }
    }
    std::rewind(file.get());
    if (st.m_ucd_binary == 1) {
        log_message(st, 0, "Not support ucd-binary by avsinp-file : %s\n", st.m_filename.c_str());
        return 255;
    }

    // Second pass: the step count, then the cycle line; the stream is left
    // at the line after the cycle line.
    int seen = 0;
    while (seen < 2 && read_piece(file.get(), buf)) {
        if (!meaningful(buf)) continue;
        if (seen == 0) {
            fp.nstep = leading_int(buf);
        } else {
            const int8_t cycle = cycle_of(buf);
            if (cycle != 0) st.m_ucd_cycle = cycle;
        }
        ++seen;
    }
    st.m_ucd_ascii_fp = std::move(file);
    return 0;
}

int seek_ucd_step(State& st, int step) {
    if (!st.m_ucd_ascii_fp.is_open()) {
        log_message(st, 0, "Can't open file : %s\n", st.m_filename.c_str());
        return 255;
    }
    const std::string marker = string_printf("step%d", step);
    {
        TextLines lines(st.m_ucd_ascii_fp.get());
        std::string_view line;
        while (lines.next_meaningful(line))
            if (line.find(marker) != std::string_view::npos) return 0;
    }
    // Without the step line the readers after this would find no data.
    log_message(st, 0, "step %d not found in %s.\n", step, (st.Fparam.in_dir + "/" + st.Fparam.ucd_inp).c_str());
    return 255;
}

}  // namespace ruvo
