#include "model/param.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/file_io.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// Longest piece of a line handled at once; longer lines are split.
constexpr std::size_t kMaxPiece = 511;

// Largest width or precision accepted in a step format; larger values would
// only produce names no file system accepts and could exhaust memory.
constexpr long kMaxFormatField = 4096;

// Reads the next piece of a line: up to kMaxPiece characters, ending after a
// newline when one comes first. False at the end of the file.
bool read_piece(std::FILE* fp, std::string& piece) {
    piece.clear();
    while (piece.size() < kMaxPiece) {
        const int c = std::fgetc(fp);
        if (c == EOF) break;
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (piece.empty()) return false;
    // Text handling ends at an embedded zero byte, as with any C string.
    const std::size_t nul = piece.find('\0');
    if (nul != std::string::npos) piece.resize(nul);
    return true;
}

// Decimal conversion of the text after "=": leading white space skipped, an
// optional sign, digits up to the first other character; no digits gives 0.
// The result keeps the low 32 bits of the (saturated) value.
int32_t to_int32(const char* text) {
    const long v = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long>(v)));
}

int8_t low8(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xffu)); }

// The value text: everything after the first "=" up to the first newline,
// carriage return or the end, with every blank removed (tabs stay).
std::string value_text(const std::string& line, std::size_t eq) {
    std::string v;
    for (std::size_t i = eq + 1; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\n' || c == '\r') break;
        if (c != ' ') v.push_back(c);
    }
    return v;
}

// The key of a setting line: the text before the first "=" with every blank
// and tab removed.
std::string key_text(const std::string& line, std::size_t eq) {
    std::string k;
    for (std::size_t i = 0; i < eq; ++i) {
        const char c = line[i];
        if (c != ' ' && c != '\t') k.push_back(c);
    }
    return k;
}

// What one setting line sees: the value text (blanks removed) for the text
// keys, the raw text after "=" for the numeric ones.
struct Setting {
    State& st;
    FilterParam& p;
    const std::string& text;
    const char* raw;
    bool& field_named;  // set by "field_file" and "geom_file"
};

// One key of the parameter file: its name, an optional second name, and what
// a line with that key does.
struct KeyEntry {
    std::string_view name;
    std::string_view alias;
    void (*apply)(const Setting&);
};

constexpr KeyEntry kKeys[] = {
    {"stl_ascii_file", "", [](const Setting& s) { s.p.geom_file = s.text; s.p.input_format = 2; }},
    {"stl_bin_file", "", [](const Setting& s) { s.p.geom_file = s.text; s.p.input_format = 3; }},
    {"plot3d_config_file", "", [](const Setting& s) { s.p.plot3d_config_file = s.text; s.p.input_format = 4; }},
    {"vtk_file", "", [](const Setting& s) { s.p.field_file = s.text; s.p.input_format = 5; }},
    {"vtk_in_prefix", "", [](const Setting& s) { s.p.in_prefix = s.text; s.p.input_format = 5; }},
    {"vtk_in_suffix", "", [](const Setting& s) { s.p.in_suffix = s.text; s.p.input_format = 5; }},
    {"in_prefix", "", [](const Setting& s) { s.p.in_prefix = s.text; }},
    {"in_suffix", "", [](const Setting& s) { s.p.in_suffix = s.text; }},
    // The output names are joined with their own dots: one trailing dot of
    // the prefix and one leading dot of the suffix are dropped.
    {"out_prefix", "",
     [](const Setting& s) {
         s.p.out_prefix = s.text;
         if (!s.p.out_prefix.empty() && s.p.out_prefix.back() == '.') s.p.out_prefix.pop_back();
     }},
    {"out_suffix", "",
     [](const Setting& s) {
         s.p.out_suffix = s.text;
         if (!s.p.out_suffix.empty() && s.p.out_suffix.front() == '.') s.p.out_suffix.erase(0, 1);
     }},
    {"format", "", [](const Setting& s) { s.p.format = s.text; }},
    // An empty directory keeps the previous one (by default ".").
    {"in_dir", "", [](const Setting& s) { if (!s.text.empty()) s.p.in_dir = s.text; }},
    {"out_dir", "", [](const Setting& s) { if (!s.text.empty()) s.p.out_dir = s.text; }},
    {"field_file", "", [](const Setting& s) { s.p.field_file = s.text; s.field_named = true; }},
    {"geom_file", "", [](const Setting& s) { s.p.geom_file = s.text; s.field_named = true; }},
    {"ucd_inp", "", [](const Setting& s) { s.p.ucd_inp = s.text; }},
    {"start_step", "", [](const Setting& s) { s.p.start_step = to_int32(s.raw); }},
    {"end_step", "", [](const Setting& s) { s.p.end_step = to_int32(s.raw); }},
    {"n_layer", "layer_number", [](const Setting& s) { s.p.n_layer = to_int32(s.raw); s.p.n_layer_given = 1; }},
    {"element_average", "ave_element", [](const Setting& s) { s.p.elem_ave = to_int32(s.raw); }},
    {"file_number", "output_number", [](const Setting& s) { s.p.out_num = to_int32(s.raw); }},
    {"file_type", "output_type", [](const Setting& s) { s.p.file_type = low8(to_int32(s.raw)); }},
    {"component", "", [](const Setting& s) { s.p.component = to_int32(s.raw); }},
    {"nodesearch", "", [](const Setting& s) { s.p.nodesearch = low8(to_int32(s.raw)); }},
    {"headfoot", "", [](const Setting& s) { s.p.headfoot = low8(to_int32(s.raw)); }},
    {"avsucd", "", [](const Setting& s) { s.p.avsucd = low8(to_int32(s.raw)); }},
    // The volume decomposition by process is not implemented; these keys are
    // only noted.
    {"mpi_volume_div", "", [](const Setting& s) { log_message(s.st, 1, "paramter (mpi_volume_div) is ignored.\n"); }},
    // With MPI, a positive step share deals the steps to the processes in
    // runs of that many steps.
    {"mpi_step_div", "",
     [](const Setting& s) {
         const int32_t share = to_int32(s.raw);
         if (!mpi_build() || share < 1) {
             log_message(s.st, 1, "paramter (mpi_step_div) is ignored.\n");
             return;
         }
         s.p.mpi_step_div = share;
         log_message(s.st, 1, "parameter (mpi_step_div) is used: the processes take %d steps in turn.\n", share);
     }},
    {"mpi_div", "", [](const Setting& s) { log_message(s.st, 1, "paramter (mpi_div) is ignored.\n"); }},
    {"multi_element_type", "", [](const Setting& s) { s.p.mult_element_type = low8(to_int32(s.raw)); }},
    {"temp_delete", "", [](const Setting& s) { s.p.temp_delete = low8(to_int32(s.raw)); }},
    {"blocksize", "", [](const Setting& s) { s.p.blocksize = to_int32(s.raw); }},
};

// Every key name names one entry, so the lookup below finds at most one.
constexpr bool key_names_unique() {
    std::string_view names[2 * std::size(kKeys)] = {};
    std::size_t n = 0;
    for (const KeyEntry& e : kKeys) {
        names[n++] = e.name;
        if (!e.alias.empty()) names[n++] = e.alias;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (names[i].empty()) return false;
        for (std::size_t j = i + 1; j < n; ++j)
            if (names[i] == names[j]) return false;
    }
    return true;
}
static_assert(key_names_unique(), "a key name is listed twice");

const KeyEntry* find_key(std::string_view key) {
    for (const KeyEntry& e : kKeys)
        if (key == e.name || (!e.alias.empty() && key == e.alias)) return &e;
    return nullptr;
}

// Applies one setting line; a line without "=" is no setting and a line with
// an unknown key is reported on standard error and otherwise ignored.
void apply_line(State& st, const std::string& line, bool& field_named) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = key_text(line, eq);
    const KeyEntry* entry = find_key(key);
    if (entry == nullptr) {
        std::fprintf(stderr, "ruvo_filter: unknown key \"%s\" ignored.\n", key.c_str());
        return;
    }
    const std::string text = value_text(line, eq);
    entry->apply(Setting{st, st.Fparam, text, line.c_str() + eq + 1, field_named});
}

void echo(State& st) {
    const FilterParam& p = st.Fparam;
    log_message(st, 1, "NEW:param->input_format     : %i\n", p.input_format);
    log_message(st, 1, "param->in_dir     : %s\n", p.in_dir.c_str());
    log_message(st, 1, "param->in_prefix  : %s\n", p.in_prefix.c_str());
    log_message(st, 1, "param->in_suffix  : %s\n", p.in_suffix.c_str());
    log_message(st, 1, "param->out_dir    : %s\n", p.out_dir.c_str());
    log_message(st, 1, "param->out_prefix : %s\n", p.out_prefix.c_str());
    log_message(st, 1, "param->out_suffix : %s\n", p.out_suffix.c_str());
    log_message(st, 1, "param->tmp_dir    : %s\n", p.tmp_dir.c_str());
    log_message(st, 1, "param->format     : %s\n", p.format.c_str());
    log_message(st, 1, "param->start_step : %d\n", p.start_step);
    log_message(st, 1, "param->end_step   : %d\n", p.end_step);
    log_message(st, 1, "param->n_layer    : %d\n", p.n_layer);
    log_message(st, 1, "param->elem_ave   : %d\n", p.elem_ave);
    log_message(st, 1, "param->file_type  : %d\n", p.file_type);
    log_message(st, 1, "param->out_num    : %d\n", p.out_num);
    log_message(st, 1, "param->field_file : %s\n", p.field_file.c_str());
    log_message(st, 1, "param->ucd_inp    : %s\n", p.ucd_inp.c_str());
    log_message(st, 1, "param->geom_file  : %s\n", p.geom_file.c_str());
    log_message(st, 1, "param->avsucd     : %d\n", p.avsucd);
    log_message(st, 1, "param->mpi_div          : %d\n", p.mpi_div);
    log_message(st, 1, "param->mpi_volume_div   : %d\n", p.mpi_volume_div);
    log_message(st, 1, "param->mpi_step_div     : %d\n", p.mpi_step_div);
    log_message(st, 1, "param->mult_element_type: %d\n", p.mult_element_type);
    log_message(st, 1, "param->temp_delete      : %d\n", p.temp_delete);
    log_message(st, 1, "param->blocksize        : %d\n", p.blocksize);
}

// Parses the digits at fmt[i]; false when the value exceeds kMaxFormatField.
bool skip_number(const std::string& fmt, std::size_t& i) {
    long v = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        v = v * 10 + (fmt[i] - '0');
        if (v > kMaxFormatField) return false;
        ++i;
    }
    return true;
}

// The conversion character of a valid step format, or 0 when invalid.
char step_conversion(const std::string& fmt) {
    char conv = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        if (fmt[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < fmt.size() && fmt[i] == '%') {
            ++i;
            continue;
        }
        if (conv != 0) return 0;  // a second conversion
        while (i < fmt.size() && std::strchr("-+ #0", fmt[i]) != nullptr && fmt[i] != '\0') ++i;
        if (!skip_number(fmt, i)) return 0;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (!skip_number(fmt, i)) return 0;
        }
        if (i >= fmt.size() || fmt[i] == '\0' || std::strchr("diouxX", fmt[i]) == nullptr) return 0;
        conv = fmt[i];
        ++i;
    }
    return conv;
}

}  // namespace

bool is_valid_step_format(const std::string& fmt) { return step_conversion(fmt) != 0; }

std::string format_step(const std::string& fmt, int step) {
    const char conv = step_conversion(fmt);
    if (conv == 0) return std::string();
    const bool is_signed = conv == 'd' || conv == 'i';
    const unsigned int u = static_cast<unsigned int>(step);
    const int n = is_signed ? std::snprintf(nullptr, 0, fmt.c_str(), step) : std::snprintf(nullptr, 0, fmt.c_str(), u);
    if (n <= 0) return std::string();
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    if (is_signed)
        std::snprintf(buf.data(), buf.size(), fmt.c_str(), step);
    else
        std::snprintf(buf.data(), buf.size(), fmt.c_str(), u);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

int read_filter_param(State& st, const std::string& path) {
    st.Fparam = FilterParam{};
    FilterParam& p = st.Fparam;

    File f;
    if (!f.open(path, "r")) {
        std::printf("can not open %s .\n", path.c_str());
        std::fflush(stdout);
        return 255;
    }

    bool field_named = false;
    std::string line;
    while (read_piece(f.get(), line)) {
        if (line.empty() || line[0] == '\n' || line[0] == '#') continue;
        apply_line(st, line, field_named);
    }
    f.close();

    p.tmp_dir = p.out_dir;
    echo(st);

    if (p.n_layer > 8) {
        p.n_layer = 8;
        log_message(st, 1, "The value of specified n_layer exceeded the limit value.\n");
    }

    p.struct_grid = field_named ? 1 : 0;
    log_message(st, 1, "param->struct_grid      : %d\n", p.struct_grid);

    // Wrapping arithmetic: extreme step values must not overflow.
    p.nstep = static_cast<int32_t>(static_cast<uint32_t>(p.end_step) - static_cast<uint32_t>(p.start_step) + 1u);

    // A range of more steps than a 32-bit count holds is refused like a
    // reversed one: the step count and the per-step tables could not hold it.
    if (p.end_step < p.start_step || int64_t{p.end_step} - p.start_step >= INT32_MAX) {
        log_message(st, 0, "The laege and small relation is wrong.\n");
        return 255;
    }
    if (!is_valid_step_format(p.format)) {
        log_message(st, 0, "invalid format : %s\n", p.format.c_str());
        return 255;
    }
    return 0;
}

}  // namespace ruvo
