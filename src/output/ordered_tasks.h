// Output tasks (one sub-volume or one container file each) run on all
// threads with the effects of the serial loop over them: their records reach
// the log and error files in the serial order, the run stops at the first
// failing task, and nothing of the tasks after it is left on disk.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/log.h"

namespace ruvo {

struct State;

// What a task returns besides 0 (done) and 255 (failed, reported): it could
// not prepare its data without the serial path's shared arrays and wrote
// nothing that is not undone; the caller runs it serially.
constexpr int kRunSerially = -1;

// The effects of one task while it runs on a worker: its records, the name
// of the output file it opened last (m_filename of a serial run), and how to
// undo the files it touched.
struct OutputTask {
    struct Undo {
        std::string path;
        int64_t size = -1;  // -1: the task created the file; else its size before an append
    };
    RecordBuffer records;
    std::string name;
    bool named = false;
    std::vector<Undo> undo;
    int status = 0;

    // Removes the files the task created and cuts the files it appended to
    // back to their earlier size, last touched first.
    void roll_back();
};

// The task of this thread, nullptr outside a task.
OutputTask* current_output_task();

// Runs task(i) for i from `begin` on all threads, a window of tasks at a
// time, and commits them in order: the records of each, m_filename of the
// last. Returns 0 with next == end when every task is done; 0 with
// next < end when task `next` asked to run serially (the tasks before it are
// done, it and those after it left no trace); 255 when task `next` failed
// (its records and those before it written, the later ones undone).
int run_ordered_tasks(State& st, int32_t begin, int32_t end, const std::function<int(int32_t)>& task,
                      int32_t& next);

// The common loop: run_ordered_tasks, with `serial(i)` for a task that asks
// for it, until every task ran or one failed. 0 or 255.
int run_tasks_in_order(State& st, int32_t count, const std::function<int(int32_t)>& task,
                       const std::function<int(int32_t)>& serial);

}  // namespace ruvo
