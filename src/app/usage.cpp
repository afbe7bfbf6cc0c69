/*
 * Answers the information options and prints the usage text to a stream the caller chooses.
 * handle_info_option is meant to be asked first: its result is either an exit status to end with
 * or -1 to carry on. The short usage line is a constant of its own, tied to the help text at
 * compile time.
 */
#include "app/usage.h"

#include <cstring>
#include <string_view>

// The build passes the project version to the app library. Targets that
// compile the sources on their own (the fuzz targets) get a placeholder.
#ifndef RUVO_VERSION
#define RUVO_VERSION "unknown"
#endif

namespace ruvo {

namespace {

// Kept apart from kUsage so that print_usage_line can print it without the rest of the help.
constexpr const char kUsageLine[] = "usage: ruvo_filter PARAMFILE\n";

constexpr const char kUsage[] =
    "usage: ruvo_filter PARAMFILE\n"
    "       ruvo_filter --help | -h | --version\n"
    "\n"
    "Converts a simulation mesh into the sub-volume files of the RUVO volume\n"
    "renderer as the parameter file PARAMFILE describes.\n"
    "\n"
    "PARAMFILE holds key=value lines; a line starting with '#' is a comment, blanks\n"
    "in keys and values are dropped, and unknown keys are reported and ignored.\n"
    "Main keys:\n"
    "  input\n"
    "    in_dir, in_prefix, in_suffix, format\n"
    "                       UCD files per step (binary or classic ASCII), step s\n"
    "                       read from in_dir/in_prefix + format(s) + in_suffix;\n"
    "                       format is a printf integer conversion such as %05d\n"
    "    ucd_inp            UCD ASCII multi-step or classic single-step file\n"
    "    multi_element_type 1: a mesh of several element types as one group per type\n"
    "    stl_ascii_file     ASCII STL surface, in in_dir\n"
    "    stl_bin_file       binary STL surface, in in_dir\n"
    "    field_file         AVS FLD field description (geom_file: its grid file)\n"
    "    plot3d_config_file PLOT3D configuration file\n"
    "    vtk_file           VTK legacy file (or vtk_in_prefix and vtk_in_suffix\n"
    "                       for one file per step, six-digit step numbers)\n"
    "  output\n"
    "    out_dir            output directory, must exist (default .)\n"
    "    out_prefix         file name prefix\n"
    "    file_type          0 files per sub-volume and step with KVSML documents,\n"
    "                       1 file_number container files, 2 one coordinate, one\n"
    "                       connectivity and one value file per step\n"
    "    file_number        number of container files of file_type 1\n"
    "  steps\n"
    "    start_step, end_step   the steps converted, both included\n"
    "  octree\n"
    "    n_layer            depth 0 to 8, 8^n_layer sub-volumes\n"
    "    element_average    without n_layer: the smallest depth at which a\n"
    "                       sub-volume holds on average at most this many elements\n"
    "  component            write only this component's values (default -1: all)\n"
    "\n"
    "Progress goes to ./ruvo_filter.log.0000 and failures to ./ruvo_filter.err.0000;\n"
    "the environment variables FILTER_LOGFILE and FILTER_ERRFILE replace the base\n"
    "names (.0000 is appended).\n"
    "\n"
    "Exit status:\n"
    "  0    success; the error file is empty\n"
    "  1    the conversion failed, see the error file\n"
    "  255  the argument or the parameter file is unusable\n";

// Compares the newline as well, so changing the first line of either text alone stops the build.
static_assert(std::string_view(kUsage).starts_with(kUsageLine), "the usage line opens the help text");

}  // namespace

// Flushes at once, so the line does not wait in the buffer of out while the program goes on.
void print_usage_line(std::FILE* out) {
    std::fputs(kUsageLine, out);
    std::fflush(out);
}

int handle_info_option(int argc, char** argv, std::FILE* out) {
    // An option counts only as the sole argument: "--help" followed by anything else gives -1.
    if (argc != 2 || argv == nullptr || argv[1] == nullptr) return -1;
    const char* arg = argv[1];
    // The whole argument has to match, so "--helpme" is not an option and falls through to -1.
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
        // Printed with fputs because the text contains %05d, which fprintf would take for a
        // conversion.
        std::fputs(kUsage, out);
        return 0;
    }
    if (std::strcmp(arg, "--version") == 0) {
        // RUVO_VERSION must expand to a string literal; passed as an argument, a percent sign in
        // it is printed as it stands.
        std::fprintf(out, "ruvo_filter %s\n", RUVO_VERSION);
        return 0;
    }
    // Any other single argument, such as a parameter file name, is left to the caller; -1 cannot
    // be mistaken for the status 0.
    return -1;
}

}  // namespace ruvo
