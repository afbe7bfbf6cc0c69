#include "model/param.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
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

// A numeric value: an optionally signed decimal integer that fits 32 bits,
// the whole text (blanks removed; leading and trailing tabs allowed). False
// for anything else, which is refused rather than read as a number.
bool parse_int32(const std::string& text, int32_t& out) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == '\t' || text[b] == '\v' || text[b] == '\f')) ++b;
    while (e > b && (text[e - 1] == '\t' || text[e - 1] == '\v' || text[e - 1] == '\f')) --e;
    std::size_t i = b;
    const bool negative = i < e && text[i] == '-';
    if (i < e && (text[i] == '-' || text[i] == '+')) ++i;
    if (i == e) return false;
    int64_t v = 0;
    for (; i < e; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{INT32_MAX} + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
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

// The value of a line up to its end with its blanks, for the keys that name
// things by their own names.
std::string raw_value_text(const std::string& line, std::size_t eq) {
    const std::size_t end = line.find_first_of("\r\n", eq + 1);
    return line.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1);
}

// A comma-separated list of names, each without the blanks around it; empty
// names are dropped.
std::vector<std::string> name_list(const std::string& text) {
    std::vector<std::string> names;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(',', begin);
        if (end == std::string::npos) end = text.size();
        std::size_t a = begin, b = end;
        while (a < b && (text[a] == ' ' || text[a] == '\t')) ++a;
        while (b > a && (text[b - 1] == ' ' || text[b - 1] == '\t')) --b;
        if (b > a) names.push_back(text.substr(a, b - a));
        begin = end + 1;
    }
    return names;
}

// What the lines leave for the checks after the file is read.
struct ParseNotes {
    bool field_named = false;  // a "field_file" or "geom_file" line
    int32_t file_type = 0;     // the layout number as given, before the one-byte field
    bool invalid = false;      // a numeric line whose value is no number
    std::string vtk_cells;     // the vtk_cells value as given, checked after the file
    // The keys of the depth settings as the file wrote them, for messages.
    std::string n_layer_key = "n_layer";
    std::string elem_ave_key = "element_average";
};

// What one setting line sees: the value text (blanks removed), and for the
// numeric keys its number.
struct Setting {
    State& st;
    FilterParam& p;
    const std::string& key;
    const std::string& text;
    int32_t number;
    ParseNotes& notes;
    // The value as the line wrote it, blanks kept (names may hold them).
    const std::string& raw;
};

enum class Kind { kText, kNumber };

// One key of the parameter file: its name, an optional second name, whether
// its value is a number, and what a line with that key does.
struct KeyEntry {
    std::string_view name;
    std::string_view alias;
    Kind kind;
    void (*apply)(const Setting&);
};

constexpr Kind T = Kind::kText;
constexpr Kind N = Kind::kNumber;

constexpr KeyEntry kKeys[] = {
    {"stl_ascii_file", "", T, [](const Setting& s) { s.p.geom_file = s.text; s.p.input_format = 2; }},
    {"stl_bin_file", "", T, [](const Setting& s) { s.p.geom_file = s.text; s.p.input_format = 3; }},
    {"plot3d_config_file", "", T, [](const Setting& s) { s.p.plot3d_config_file = s.text; s.p.input_format = 4; }},
    {"vtk_file", "", T, [](const Setting& s) { s.p.field_file = s.text; s.p.input_format = 5; }},
    {"vtk_in_prefix", "", T, [](const Setting& s) { s.p.in_prefix = s.text; s.p.input_format = 5; }},
    {"vtk_in_suffix", "", T, [](const Setting& s) { s.p.in_suffix = s.text; s.p.input_format = 5; }},
    {"in_prefix", "", T, [](const Setting& s) { s.p.in_prefix = s.text; }},
    {"in_suffix", "", T, [](const Setting& s) { s.p.in_suffix = s.text; }},
    // The output names are joined with their own dots: one trailing dot of
    // the prefix and one leading dot of the suffix are dropped.
    {"out_prefix", "", T,
     [](const Setting& s) {
         s.p.out_prefix = s.text;
         if (!s.p.out_prefix.empty() && s.p.out_prefix.back() == '.') s.p.out_prefix.pop_back();
     }},
    {"out_suffix", "", T,
     [](const Setting& s) {
         s.p.out_suffix = s.text;
         if (!s.p.out_suffix.empty() && s.p.out_suffix.front() == '.') s.p.out_suffix.erase(0, 1);
     }},
    {"format", "", T, [](const Setting& s) { s.p.format = s.text; }},
    // An empty directory keeps the previous one (by default ".").
    {"in_dir", "", T, [](const Setting& s) { if (!s.text.empty()) s.p.in_dir = s.text; }},
    {"out_dir", "", T, [](const Setting& s) { if (!s.text.empty()) s.p.out_dir = s.text; }},
    {"field_file", "", T, [](const Setting& s) { s.p.field_file = s.text; s.notes.field_named = true; }},
    {"geom_file", "", T, [](const Setting& s) { s.p.geom_file = s.text; s.notes.field_named = true; }},
    {"ucd_inp", "", T, [](const Setting& s) { s.p.ucd_inp = s.text; }},
    {"start_step", "", N, [](const Setting& s) { s.p.start_step = s.number; }},
    {"end_step", "", N, [](const Setting& s) { s.p.end_step = s.number; }},
    {"n_layer", "layer_number", N,
     [](const Setting& s) {
         s.p.n_layer = s.number;
         s.p.n_layer_given = 1;
         s.notes.n_layer_key = s.key;
     }},
    {"element_average", "ave_element", N,
     [](const Setting& s) {
         s.p.elem_ave = s.number;
         s.notes.elem_ave_key = s.key;
     }},
    {"file_number", "output_number", N, [](const Setting& s) { s.p.out_num = s.number; }},
    {"file_type", "output_type", N,
     [](const Setting& s) {
         s.notes.file_type = s.number;
         s.p.file_type = low8(s.number);
     }},
    {"component", "", N, [](const Setting& s) { s.p.component = s.number; }},
    {"nodesearch", "", N, [](const Setting& s) { s.p.nodesearch = low8(s.number); }},
    {"headfoot", "", N, [](const Setting& s) { s.p.headfoot = low8(s.number); }},
    {"avsucd", "", N, [](const Setting& s) { s.p.avsucd = low8(s.number); }},
    // With MPI, 1 divides the sub-volume files among the processes by space.
    {"mpi_volume_div", "", N,
     [](const Setting& s) {
         if (!mpi_build() || s.number != 1) {
             log_message(s.st, 1, "paramter (mpi_volume_div) is ignored.\n");
             return;
         }
         s.p.mpi_volume_div = 1;
         log_message(s.st, 1, "parameter (mpi_volume_div) is used: the processes write the sub-volumes of their share "
                              "of the space.\n");
     }},
    // mpi_div is only noted.
    // With MPI, a positive step share deals the steps to the processes in
    // runs of that many steps.
    {"mpi_step_div", "", N,
     [](const Setting& s) {
         const int32_t share = s.number;
         if (!mpi_build() || share < 1) {
             log_message(s.st, 1, "paramter (mpi_step_div) is ignored.\n");
             return;
         }
         s.p.mpi_step_div = share;
         log_message(s.st, 1, "parameter (mpi_step_div) is used: the processes take %d steps in turn.\n", share);
     }},
    {"mpi_div", "", N, [](const Setting& s) { log_message(s.st, 1, "paramter (mpi_div) is ignored.\n"); }},
    {"multi_element_type", "", N, [](const Setting& s) { s.p.mult_element_type = low8(s.number); }},
    {"temp_delete", "", N, [](const Setting& s) { s.p.temp_delete = low8(s.number); }},
    {"blocksize", "", N, [](const Setting& s) { s.p.blocksize = s.number; }},
    {"vtk_blocks", "", T, [](const Setting& s) { s.p.vtk_blocks = name_list(s.raw); }},
    {"vtk_arrays", "", T, [](const Setting& s) { s.p.vtk_arrays = name_list(s.raw); }},
    {"vtk_cells", "", T, [](const Setting& s) { s.notes.vtk_cells = s.text; }},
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

// A refusal of the parameter file: the record in the error file and the
// same text on standard error, where a user running the program sees it.
void refuse(State& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void refuse(State& st, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const std::string text = string_vprintf(fmt, ap);
    va_end(ap);
    log_message(st, 0, "%s", text.c_str());
    std::fprintf(stderr, "ruvo_filter: %s", text.c_str());
    std::fflush(stderr);
}

// Applies one setting line; a line without "=" is no setting and a line with
// an unknown key is reported on standard error and otherwise ignored. A
// numeric key whose value is no 32-bit integer is refused and leaves its
// field as it is.
void apply_line(State& st, const std::string& line, ParseNotes& notes) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string key = key_text(line, eq);
    const KeyEntry* entry = find_key(key);
    if (entry == nullptr) {
        std::fprintf(stderr, "ruvo_filter: unknown key \"%s\" ignored.\n", key.c_str());
        return;
    }
    const std::string text = value_text(line, eq);
    int32_t number = 0;
    if (entry->kind == Kind::kNumber && !parse_int32(text, number)) {
        refuse(st, "invalid value \"%s\" for %s.\n", text.c_str(), key.c_str());
        notes.invalid = true;
        return;
    }
    const std::string raw = raw_value_text(line, eq);
    entry->apply(Setting{st, st.Fparam, key, text, number, notes, raw});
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
    // The VTK selections only when given, so that other runs log as before.
    auto joined = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
        return text;
    };
    if (!p.vtk_blocks.empty()) log_message(st, 1, "param->vtk_blocks       : %s\n", joined(p.vtk_blocks).c_str());
    if (!p.vtk_arrays.empty()) log_message(st, 1, "param->vtk_arrays       : %s\n", joined(p.vtk_arrays).c_str());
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

int check_out_dir(State& st) {
    const std::string& dir = st.Fparam.out_dir;
    struct stat sb {};
    int err = 0;
    if (::stat(dir.c_str(), &sb) != 0)
        err = errno;
    else if (!S_ISDIR(sb.st_mode))
        err = ENOTDIR;
    else if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        err = errno;
    if (err == 0) return 0;
    refuse(st, "can not write to out_dir %s (%s).\n", dir.c_str(), std::strerror(err));
    return 255;
}

namespace {

// What every record read from lines goes through once its lines are applied:
// the echo and the checks of the values.
int settle_filter_param(State& st, const ParseNotes& notes);

}  // namespace

int read_filter_param(State& st, const std::string& path) {
    st.Fparam = FilterParam{};

    File f;
    if (!f.open(path, "r")) {
        std::fprintf(stderr, "can not open %s .\n", path.c_str());
        std::fflush(stderr);
        return 255;
    }

    ParseNotes notes;
    std::string line;
    while (read_piece(f.get(), line)) {
        if (line.empty() || line[0] == '\n' || line[0] == '#') continue;
        apply_line(st, line, notes);
    }
    f.close();
    return settle_filter_param(st, notes);
}

int read_filter_lines(State& st, const std::vector<std::string>& lines) {
    st.Fparam = FilterParam{};
    ParseNotes notes;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '\n' || line[0] == '#') continue;
        apply_line(st, line, notes);
    }
    return settle_filter_param(st, notes);
}

namespace {

int settle_filter_param(State& st, const ParseNotes& notes) {
    FilterParam& p = st.Fparam;
    p.tmp_dir = p.out_dir;
    echo(st);

    // Values that no run can use are refused with the invalid ones, every
    // one of them reported before the run stops.
    bool usable = !notes.invalid;
    if (notes.file_type < 0 || notes.file_type > 2) {
        refuse(st, "file_type %d is not a layout (0, 1 or 2).\n", notes.file_type);
        usable = false;
    }
    if (p.elem_ave < 0) {
        refuse(st, "%s %d is out of range.\n", notes.elem_ave_key.c_str(), p.elem_ave);
        usable = false;
    }
    if (p.n_layer < 0) {
        refuse(st, "%s %d is out of range.\n", notes.n_layer_key.c_str(), p.n_layer);
        usable = false;
    }
    if (notes.vtk_cells == "linear") {
        p.vtk_cells_linear = 1;
    } else if (!notes.vtk_cells.empty() && notes.vtk_cells != "refuse") {
        refuse(st, "invalid value \"%s\" for vtk_cells (linear or refuse).\n", notes.vtk_cells.c_str());
        usable = false;
    }
    // A depth above 8 would write millions of mostly empty sub-volumes.
    if (p.n_layer > 8) {
        p.n_layer = 8;
        log_message(st, 1, "The value of specified n_layer exceeded the limit value.\n");
        std::fputs("ruvo_filter: The value of specified n_layer exceeded the limit value.\n", stderr);
        std::fflush(stderr);
    }
    if (!usable) return 255;

    p.struct_grid = notes.field_named ? 1 : 0;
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

}  // namespace

}  // namespace ruvo
