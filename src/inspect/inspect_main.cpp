/*
 * Turns the command line into one run of the inspector and its exit status. inspect parses all
 * arguments, reads the index file, then does the export, the check and the printing in that order,
 * each working on the same IndexFile. inspect_main wraps it and turns exceptions into a message
 * and status 2. Results go to out and errors to err, so out can be piped even when a run fails.
 */
#include "inspect/inspect_main.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "inspect/check.h"
#include "inspect/index_file.h"
#include "inspect/summary.h"
#include "inspect/vtk_export.h"

#ifndef RUVO_VERSION
// Used when the build defines no version; a definition must be a string literal, because --version
// prints it with %s.
#define RUVO_VERSION "unknown"
#endif

namespace ruvo::inspect {

namespace {

// This text is a printf format: its single %s takes the note on VTK availability, and a literal
// percent sign added here would have to be doubled.
constexpr const char kUsage[] =
    "usage: ruvo_inspect [--check] [--json] [--vtk FILE] [--step N] INDEX.svi\n"
    "       ruvo_inspect --help | -h | --version\n"
    "\n"
    "Describes a data set converted by ruvo_filter from its index file INDEX.svi\n"
    "(<out_dir>/<out_prefix>.svi); the other files are found next to it.\n"
    "\n"
    "Without options it prints a summary: totals, element type, layout, steps,\n"
    "kinds, bounding box, node and element counts per sub-volume (minimum,\n"
    "median, maximum), empty sub-volumes, the node duplication factor (nodes over\n"
    "all sub-volumes / nodes of the mesh) and the value range of every step and\n"
    "kind.\n"
    "\n"
    "  --check     validate the whole output set against the index file: every\n"
    "              file exists with the size its counts imply, connectivity\n"
    "              entries are local node indices, KVSML documents name existing\n"
    "              files and the right counts, value ranges hold the values;\n"
    "              each problem is printed with its file\n"
    "  --json      print the summary (and with --check the problems) as one\n"
    "              JSON document\n"
    "  --vtk FILE  write the mesh with the values of one step as VTK XML for\n"
    "              ParaView: FILE.vtm (or FILE ending in .vtm) with one .vtu per\n"
    "              non-empty sub-volume and a block of the sub-volume boxes%s\n"
    "  --step N    the step --vtk exports (default: the first)\n"
    "\n"
    "Exit status:\n"
    "  0    done; with --check the set is complete and consistent\n"
    "  1    --check found problems\n"
    "  2    usage error, unreadable index file or failed export\n";

// Accepts a whole decimal number only: "12x" stops before the end and "" has no digits. errno is
// cleared first because strtol sets it only on overflow. The explicit range test matters where
// long has 64 bits, as 3000000000 fits there but not in an int32_t. On failure out is left alone.
bool parse_int(const char* s, int32_t& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// Returns the exit status, so a caller can report and leave in one statement.
int usage_error(std::FILE* err, const std::string& what) {
    std::fprintf(err, "ruvo_inspect: %s\nTry 'ruvo_inspect --help'.\n", what.c_str());
    return 2;
}

}  // namespace

static int inspect(int argc, char** argv, std::FILE* out, std::FILE* err) {
    bool check = false, json = false, step_given = false;
    std::string vtk_file, index;
    int32_t step = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Answered inside the loop, so no index file is needed and later arguments are not looked
        // at; a wrong argument before it is still reported first.
        if (a == "--help" || a == "-h") {
            std::fprintf(out, kUsage, vtk_export_available() ? "" : "\n              (not available: built without VTK)");
            return 0;
        }
        if (a == "--version") {
            std::fprintf(out, "ruvo_inspect %s\n", RUVO_VERSION);
            return 0;
        }
        if (a == "--check") {
            check = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "--vtk" || a == "--step") {
            if (i + 1 >= argc) return usage_error(err, "option " + a + " needs a value");
            // The next argument is taken as the value even when it starts with a dash, which lets
            // --step accept a negative number such as -3.
            const char* v = argv[++i];
            if (a == "--vtk") {
                vtk_file = v;
                if (vtk_file.empty()) return usage_error(err, "option --vtk needs a file name");
            } else if (!parse_int(v, step)) {
                return usage_error(err, std::string("--step needs a step number, not '") + v + "'");
            } else {
                step_given = true;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not get here; it counts as the index file name.
            return usage_error(err, "unknown option " + a);
        } else if (!index.empty()) {
            return usage_error(err, "more than one index file: " + index + " and " + a);
        } else {
            index = a;
        }
    }
    // Tests of combinations wait until the loop is over because options may come in any order, and
    // they run before the index file is opened.
    if (index.empty()) return usage_error(err, "no index file given");
    if (!vtk_file.empty() && !vtk_export_available())
        return usage_error(err, "--vtk is not available: ruvo_inspect was built without VTK");
    if (step_given && vtk_file.empty()) return usage_error(err, "--step applies to --vtk only");

    IndexFile ix;
    std::string error;
    if (!read_index_file(index, ix, error)) {
        std::fprintf(err, "ruvo_inspect: %s\n", error.c_str());
        return 2;
    }
    // The default comes from the header, so it can be set only after the read.
    if (!step_given) step = ix.start_step;

    int status = 0;
    // The export runs before the check, so a failed export ends with status 2 and no check is
    // made.
    if (!vtk_file.empty()) {
        std::string written;
        if (!export_vtk(ix, step, vtk_file, written, error)) {
            std::fprintf(err, "ruvo_inspect: %s\n", error.c_str());
            return 2;
        }
        // Left out with --json, where out must hold a single JSON document.
        if (!json) std::fprintf(out, "wrote %s\n", written.c_str());
    }
    CheckResult result;
    if (check) {
        result = check_output_set(ix);
        if (!result.problems.empty()) status = 1;
    }
    if (json) {
        // The null pointer marks a run without --check, as distinct from a check that found
        // nothing.
        const std::string doc = summary_json(ix, summarize(ix), check ? &result : nullptr);
        std::fputs(doc.c_str(), out);
        return status;
    }
    if (check) {
        for (const auto& p : result.problems) std::fprintf(out, "%s: %s\n", p.file.c_str(), p.what.c_str());
        if (result.problems.empty())
            std::fprintf(out, "%s: ok, %lld files, %lld bytes\n", ix.path.c_str(),
                         static_cast<long long>(result.files), static_cast<long long>(result.bytes));
        else
            std::fprintf(out, "%s: %zu problem%s\n", ix.path.c_str(), result.problems.size(),
                         result.problems.size() == 1 ? "" : "s");
    } else if (vtk_file.empty()) {
        // Reached only without --json, --check and --vtk; an export alone prints just its "wrote"
        // line.
        std::fputs(summary_text(ix, summarize(ix)).c_str(), out);
    }
    return status;
}

// Counts of a damaged set can ask for more memory than there is (the export
// sizes each sub-volume from the index file); that is a failure with its
// message, never an abort.
int inspect_main(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // The two memory failures are caught ahead of std::exception, their base class, which would
    // otherwise print its bare what() text. A vector asked for more than max_size() throws
    // length_error, not bad_alloc.
    try {
        return inspect(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        std::fprintf(err, "ruvo_inspect: the counts of the index file need more memory than there is\n");
    } catch (const std::length_error&) {
        std::fprintf(err, "ruvo_inspect: the counts of the index file need more memory than there is\n");
    } catch (const std::exception& e) {
        std::fprintf(err, "ruvo_inspect: %s\n", e.what());
    }
    // Every handler above ends here, so an exception gives the same status as an unreadable index
    // file.
    return 2;
}

}  // namespace ruvo::inspect
