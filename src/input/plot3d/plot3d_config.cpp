/*
 * Turns lines such as "coordinate_file_prefix=wing" into the settings of three file kinds.
 * read_plot3d_config starts from default_config and hands the lines one by one to
 * apply_config_line, which cuts each with split_line, picks the Params by the kind word and
 * changes the fields whose names occur in the key. Lines build on each other: a later name or
 * number replaces an earlier one, while a switch once moved stays moved. The result is echoed to
 * the log and returned.
 */
#include "input/plot3d/plot3d_config.h"

#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>

#include "model/report.h"
#include "model/state.h"

namespace ruvo::plot3d {

namespace {

constexpr const char* kModule = "filter_io_plot3d\\filter_io_plot3d_config";

// Room of the fields: kind word, key and value, file_suffix, field type.
constexpr std::size_t kPartRoom = 55;
// Tested in addition to the general limit of 55, so a suffix of 12 characters passes as a value
// and still ends the run.
constexpr std::size_t kSuffixRoom = 11;
constexpr std::size_t kFieldTypeRoom = 27;

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits a line as sscanf with "%[a-zA-Z]_%[a-zA-Z_]=%s" does: letters, an
// underscore, letters and underscores, an equals sign, then (after any
// white space) a value up to the next white space. false unless all three
// parts are there.
bool split_line(const std::string& line, std::string& kind, std::string& key, std::string& value) {
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && is_letter(line[i])) ++i;
    // The letters must begin at the first character, so an indented line is rejected here.
    if (i == 0 || i >= n || line[i] != '_') return false;
    kind = line.substr(0, i);
    const std::size_t key_start = ++i;
    while (i < n && (is_letter(line[i]) || line[i] == '_')) ++i;
    // A digit or space inside the key stops the scan short of the equals sign: "function_var2=x"
    // is rejected.
    if (i == key_start || i >= n || line[i] != '=') return false;
    key = line.substr(key_start, i - key_start);
    ++i;
    while (i < n && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    // The value ends at white space, so "=a b" gives "a" and a carriage return at the line end is
    // dropped.
    const std::size_t value_start = i;
    while (i < n && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i == value_start) return false;
    value = line.substr(value_start, i - value_start);
    return true;
}

[[noreturn]] void too_long(State& st, const std::string& text) {
    log_message(st, 0, "PLOT3D config text too long: %s\n", text.c_str());
    throw FatalError("PLOT3D config text too long");
}

// The integer of the leading decimal digits, 0 when the text does not begin
// with a digit.
int32_t leading_number(const std::string& v) {
    int64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        // n is at most INT32_MAX before each multiplication, so the 64-bit product cannot
        // overflow. "3000000000" gives 2147483647, "5x" gives 5 and "-5" gives 0.
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

// A substring test: extra letters around the expected name do not prevent a match, so
// "gridcoordinate" counts as "coordinate".
bool has(const std::string& key, const char* what) { return key.find(what) != std::string::npos; }

void echo(State& st, const char* title, const Params& p) {
    log_message(st, 1, "%s", title);
    log_message(st, 1, "##\t grid_file_prefix:%s \n", p.file_prefix.c_str());
    log_message(st, 1, "##\t grid_file_suffix:%s \n", p.file_suffix.c_str());
    log_message(st, 1, "##\t  has_iblanks: %i \n", p.has_iblanks ? 1 : 0);
    log_message(st, 1, "##\t  readmode: %i \n", p.read_mode);
    log_message(st, 1, "##\t  precision: %i \n", p.precision);
    log_message(st, 1, "##\t  use bytecount: %i \n", p.use_bytecount ? 1 : 0);
    log_message(st, 1, "##\t  num vars: %i \n", p.num_vars);
    log_message(st, 1, "##\t  read grid: %i \n", p.given ? 1 : 0);
}

}  // namespace

Config default_config() {
    Config c;
    c.coordinate.kind = 0;
    c.coordinate.num_vars = 3;
    c.solution.kind = 1;
    c.solution.num_vars = 5;
    c.function.kind = 2;
    // The variable counts of function blocks are read from the function file itself, so this value
    // is just what the log shows by default.
    c.function.num_vars = 0;
    return c;
}

void apply_config_line(State& st, Config& config, const std::string& line) {
    if (line.empty() || line[0] == '#') return;
    std::string kind, key, value;
    if (!split_line(line, kind, key, value)) return;
    // Lengths are tested before the kind word is looked up, so an overlong part ends the run even
    // on a line that would otherwise be ignored.
    if (kind.size() > kPartRoom) too_long(st, kind);
    if (key.size() > kPartRoom) too_long(st, key);
    if (value.size() > kPartRoom) too_long(st, value);

    Params* p = nullptr;
    if (has(kind, "coordinate"))
        p = &config.coordinate;
    else if (has(kind, "solution"))
        p = &config.solution;
    else if (has(kind, "function"))
        p = &config.function;
    else
        return;

    // Every key that matches takes effect, in this order. The switches only
    // move a field away from its default.
    const char first = value[0];
    // field_type belongs to the whole configuration; the kind word in front must be a known one
    // but does not matter otherwise.
    if (has(key, "field_type")) {
        if (value.size() > kFieldTypeRoom) too_long(st, value);
        config.field_type = value;
    }
    if (has(key, "file_prefix")) {
        p->file_prefix = value;
        p->given = true;
    }
    if (has(key, "file_suffix")) {
        if (value.size() > kSuffixRoom) too_long(st, value);
        p->file_suffix = value;
        p->given = true;
    }
    if (has(key, "mode_iblanks") && first == '1') p->has_iblanks = true;
    // One key can match two tests: "read_mode_endian" with the value "big" sets the byte order
    // here and the binary mode on the next line.
    if (has(key, "mode_endian") && (first == 'b' || first == 'B')) p->endian = 1;
    if (has(key, "read_mode") && (first == 'b' || first == 'B')) p->read_mode = 1;
    if (has(key, "mode_precision") && (first == 'f' || first == 'F')) p->precision = kFloat32;
    if (has(key, "mode_usebytecount") && first == '0') p->use_bytecount = false;
    if (has(key, "mode_useblockcount") && first == '0') p->use_blockcount = false;
    if (has(key, "num_vars")) p->num_vars = leading_number(value);
}

Config read_plot3d_config(State& st) {
    const std::string path = st.Fparam.in_dir + "/" + st.Fparam.plot3d_config_file;
    std::error_code ec;
    std::ifstream in;
    // On some systems a directory can be opened as a stream, so it is ruled out first. With ec a
    // missing path gives false instead of an exception and then fails in the is_open test.
    if (!std::filesystem::is_directory(path, ec)) in.open(path);
    if (!in.is_open()) {
        log_message(st, 0, "can not open PLOT3D config: %s .\n", path.c_str());
        fatal_error(st, "Cannot open config file.", 82, kModule);
    }
    log_message(st, 1, "Reading PLOT3D config file:%s\n", path.c_str());
    Config config = default_config();
    std::string line;
    while (std::getline(in, line)) apply_config_line(st, config, line);

    echo(st, "## PLOT3D Coordinate params:\n", config.coordinate);
    echo(st, "## PLOT3D Solution params:\n", config.solution);
    echo(st, "## PLOT3D Function params:\n", config.function);
    return config;
}

}  // namespace ruvo::plot3d
