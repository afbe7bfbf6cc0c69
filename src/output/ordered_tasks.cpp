/*
 * Spreads a loop of output tasks over threads, one window at a time, then commits their effects in
 * index order. While a task runs, a thread-local pointer leads the file helpers to its OutputTask,
 * which collects names and undo steps. The calling thread then walks the window, replaying records
 * until a task failed or wants a serial run, and undoes what came after it.
 */
#include "output/ordered_tasks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "core/parallel.h"
#include "model/state.h"

namespace ruvo {

namespace {

thread_local OutputTask* t_task = nullptr;

// Makes `task` the task of this thread while it lives.
class TaskScope {
public:
    explicit TaskScope(OutputTask& task) : capture_(task.records), previous_(t_task) { t_task = &task; }
    ~TaskScope() { t_task = previous_; }
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

private:
    CaptureRecords capture_;
    OutputTask* previous_;
};

// Tasks per window: enough for every thread to stay busy across uneven
// tasks, few enough that the records of a window stay small.
int32_t window_size(int threads) { return std::max(256, 16 * threads); }

}  // namespace

// Reverse order matters when a task appended twice to one file: with sizes 100 and 250 noted, the
// cuts go to 250 and then 100, while forward order would end by extending the file to 250 again.
void OutputTask::roll_back() {
    for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
        if (it->size < 0)
            std::remove(it->path.c_str());
        else if (::truncate(it->path.c_str(), static_cast<off_t>(it->size)) != 0) {
            // Nothing better to do: the append stays.
        }
    }
    undo.clear();
}

OutputTask* current_output_task() { return t_task; }

int run_ordered_tasks(State& st, int32_t begin, int32_t end, const std::function<int(int32_t)>& task,
                      int32_t& next) {
    const int32_t window = window_size(worker_threads());
    std::vector<OutputTask> tasks;
    for (int32_t first = begin; first < end; first += window) {
        const int32_t count = std::min(window, end - first);
        tasks.assign(static_cast<std::size_t>(count), OutputTask{});
#pragma omp parallel for schedule(dynamic, 1)
        for (int32_t i = 0; i < count; ++i) {
            OutputTask& t = tasks[static_cast<std::size_t>(i)];
            TaskScope scope(t);
            // An exception must not leave the parallel region, so it becomes a request for a
            // serial run.
            try {
                t.status = task(first + i);
            } catch (const std::exception&) {
                t.status = kRunSerially;
            }
        }
        for (int32_t i = 0; i < count; ++i) {
            OutputTask& t = tasks[static_cast<std::size_t>(i)];
            if (t.status == kRunSerially || t.status != 0) {
                // A failed task keeps its own files as its error handling left them; one that
                // wants a serial run is undone too.
                const int32_t undo_from = t.status == kRunSerially ? i : i + 1;
                for (int32_t j = count - 1; j >= undo_from; --j) tasks[static_cast<std::size_t>(j)].roll_back();
            }
            next = first + i;
            // Leaving before the replay drops this task's records, since the serial run logs them
            // anew.
            if (t.status == kRunSerially) return 0;
            st.logger.replay(st.m_log_rank, t.records);
            if (t.named) st.m_filename = t.name;
            if (t.status != 0) return 255;
        }
    }
    next = end;
    return 0;
}

int run_tasks_in_order(State& st, int32_t count, const std::function<int(int32_t)>& task,
                       const std::function<int(int32_t)>& serial) {
    int32_t from = 0;
    while (from < count) {
        int32_t next = count;
        if (run_ordered_tasks(st, from, count, task, next) != 0) return 255;
        if (next >= count) break;
        if (serial(next) != 0) return 255;
        // If task 3 of 10 asks for a serial run, tasks 4 to 9 were rolled back and run again from
        // here.
        from = next + 1;
    }
    return 0;
}

}  // namespace ruvo
