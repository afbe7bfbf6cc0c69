// Conversions run as subprocesses on a table of data sets that covers every
// input format, the three layouts, a selected component and failures, for
// the tests that compare runs with different thread or process counts.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace ruvo::test {

// Writes the input files of a case into `input` (an absolute directory) and
// returns the parameter text without out_dir.
using InputMaker = std::function<std::string(const std::string& input)>;

struct ConversionCase {
    std::string name;
    InputMaker make;
    std::string extra;                 // parameter lines appended
    std::vector<std::string> blocked;  // output names made directories first
};

inline void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

// A bundled example; its relative in_dir resolves through the examples link.
InputMaker example(const std::string& param);

// A block mesh of gen_ucd with n^3 cells and the options given.
InputMaker generated(int n, const std::string& options);

// Cases that convert, and cases that fail on the way (a missing step, an
// output file that cannot be written).
const std::vector<ConversionCase>& converting_cases();
const std::vector<ConversionCase>& failing_cases();

struct RunResult {
    int status = -1;
    std::map<std::string, std::vector<unsigned char>> files;  // relative path -> bytes
};

// Runs a case in `root` with the parameter text: `launch` is the command
// line before the parameter file name (environment and program). The log
// and error files go to logs/run.log and logs/run.err (with the rank
// appended), standard output and error to logs/stdout and logs/stderr. The
// result holds every file under out/ and logs/.
RunResult run_case(const ConversionCase& c, const std::string& param_text, const std::string& root,
                   const std::string& launch);

// The command line that runs the program with the given thread count.
std::string filter_launch(int threads);

// Every file of `expected` for which `compared` holds has the same bytes in
// `got`, and `got` has no file of that kind that `expected` lacks.
void expect_same_files(const RunResult& expected, const RunResult& got, const std::string& what,
                       const std::function<bool(const std::string&)>& compared);

}  // namespace ruvo::test
