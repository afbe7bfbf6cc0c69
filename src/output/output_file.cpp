#include "output/output_file.h"

#include <sys/stat.h>

#include <cstring>

#include "model/report.h"
#include "output/ordered_tasks.h"

namespace ruvo {

std::string& output_file_name(State& st) {
    OutputTask* task = current_output_task();
    if (task == nullptr) return st.m_filename;
    task->named = true;
    return task->name;
}

bool open_output_file(State& st, File& f, const std::string& path, const char* mode) {
    output_file_name(st) = path;
    OutputTask* task = current_output_task();
    // A task on a worker notes how to undo the file: the size before an
    // append, or that it created (or truncated) the file.
    int64_t before = -1;
    if (task != nullptr && std::strchr(mode, 'a') != nullptr) {
        struct stat sb {};
        if (::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) before = static_cast<int64_t>(sb.st_size);
    }
    if (f.open(path, mode)) {
        if (task != nullptr) task->undo.push_back({path, before});
        return true;
    }
    log_message(st, 0, "can not open %s.\n", path.c_str());
    return false;
}

bool close_output_file(State& st, File& f) {
    if (f.close()) return true;
    log_message(st, 0, "can not write %s.\n", output_file_name(st).c_str());
    return false;
}

bool close_output_file(State& st, File& f, const std::string& path) {
    if (f.close()) return true;
    log_message(st, 0, "can not write %s.\n", path.c_str());
    return false;
}

bool write_output_bytes(State& st, File& f, const void* data, std::size_t n) {
    if (f.write(data, n)) return true;
    log_message(st, 0, "can not write %s.\n", output_file_name(st).c_str());
    return false;
}

bool report_inconsistent(State& st, const char* what) {
    log_message(st, 0, "inconsistent %s.\n", what);
    return false;
}

bool report_invalid_node(State& st, long long number) {
    log_message(st, 0, "invalid node number %lld.\n", number);
    return false;
}

}  // namespace ruvo
