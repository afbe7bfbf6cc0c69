// Progress for a person watching the conversion: one line on standard error
// that is rewritten as the phases go, and one summary line at the end. Only
// when standard error is a terminal; logs and batch runs see nothing of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ruvo {

struct State;

// What the summary line reports of a run.
struct RunTotals {
    std::string input;
    int64_t elements = 0, nodes = 0, subvolumes = 0, empty = 0, files = 0, bytes = 0;
    double seconds = 0;
    // Every index file written, each once, in the order of the groups.
    std::vector<std::string> index_files;
};

// The texts of the two lines (without the carriage return and the line end).
std::string progress_text(const char* phase, int32_t step, int32_t steps, int64_t written, int64_t subvolumes,
                          double seconds);
std::string summary_text(const RunTotals& t);
// How the summary names the index files: "index file A"; up to three as
// "index files A, B, C"; more as one pattern of their folder and common
// ending with their count, "index files out/*-run.svi (5)".
std::string index_files_text(const std::vector<std::string>& files);

// Where ruvo_main shows progress: standard error when it is a terminal,
// else nowhere; a stream given to show_progress_on replaces that choice
// (null restores it).
std::FILE* progress_stream();
void show_progress_on(std::FILE* out);

// Starts the display on out (nothing is shown when out is null). With
// `count`, the totals are gathered even when nothing is shown (for a caller
// that reports them itself: run_totals).
void progress_begin(std::FILE* out, const std::string& input, bool count = false);
// The totals gathered since progress_begin.
const RunTotals& run_totals();
// The phase under way; step counts from 1 (0: not in the step loop).
void progress_phase(const State& st, const char* phase, int32_t step = 0);
// A group (or block) has collected its sub-volumes and will write what
// planned_output announced.
void progress_output(const State& st);
// The totals gathered so far as bytes, for a process that converts on
// behalf of another, and their adoption by the other: false (and nothing
// taken) when the bytes are not such totals.
std::string progress_totals();
bool take_progress_totals(const std::string& bytes);
// A line for the person watching (standard error, shown whether or not the
// display is): the progress line, when shown, is cleared first and drawn
// again by the next phase.
void progress_note(const std::string& line);
// Ends the line with the summary (when the conversion succeeded) or clears it.
void progress_end(bool converted);

}  // namespace ruvo
