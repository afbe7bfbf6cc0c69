#include "output/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/report.h"
#include "output/ordered_tasks.h"

namespace ruvo {

std::string& output_file_name(State& st) {
    OutputTask* task = current_output_task();
    if (task == nullptr) return st.m_filename;
    task->named = true;
    return task->name;
}

namespace {

// A file open for writing and how to undo it.
struct OpenOutput {
    const File* file;
    std::string path;
    int64_t size;  // -1: the open created or truncated it; else its size before
};

// The output files open on this thread: few at a time. An entry left by a
// File that went away without close_output_file is replaced when its
// address is opened again.
thread_local std::vector<OpenOutput> t_open;

std::vector<OpenOutput>::iterator find_open(const File& f) {
    auto it = t_open.begin();
    while (it != t_open.end() && it->file != &f) ++it;
    return it;
}

void forget(const File& f) {
    if (auto it = find_open(f); it != t_open.end()) t_open.erase(it);
}

}  // namespace

bool open_output_file(State& st, File& f, const std::string& path, const char* mode) {
    output_file_name(st) = path;
    forget(f);
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    const bool appends = std::strchr(mode, 'a') != nullptr;
    // The size before an append; -1 for a file the open creates or
    // truncates. A file updated in place (other processes may write other
    // parts of it) is left as the failure finds it: -2.
    int64_t before = std::strchr(mode, 'w') != nullptr ? -1 : -2;
    if (appends) {
        struct stat sb {};
        before = ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) ? static_cast<int64_t>(sb.st_size) : -1;
    }
    if (f.open(path, mode)) {
        // A task on a worker undoes its files when a task before it fails.
        if (OutputTask* task = current_output_task(); task != nullptr && writes)
            task->undo.push_back({path, appends ? before : -1});
        if (writes) t_open.push_back({&f, path, before});
        return true;
    }
    log_message(st, 0, "can not open %s.\n", path.c_str());
    return false;
}

bool output_write_failed(State& st, File& f, int err) {
    const auto it = find_open(f);
    const bool known = it != t_open.end();
    const OpenOutput entry = known ? *it : OpenOutput{&f, output_file_name(st), -2};
    if (known) t_open.erase(it);
    report_write_failure(st, entry.path, err);
    f.close();
    // The failure is reported already: a file that can not be removed or
    // cut back stays as it is.
    if (entry.size == -1)
        std::remove(entry.path.c_str());
    else if (entry.size >= 0)
        (void)::truncate(entry.path.c_str(), static_cast<off_t>(entry.size));
    return false;
}

bool close_output_file(State& st, File& f) {
    if (!f.is_open()) return true;
    errno = 0;
    if (f.close()) {
        forget(f);
        return true;
    }
    return output_write_failed(st, f, errno);
}

bool close_output_file(State& st, File& f, const std::string& path) {
    if (find_open(f) == t_open.end() && f.is_open()) {
        errno = 0;
        if (f.close()) return true;
        report_write_failure(st, path, errno);
        return false;
    }
    return close_output_file(st, f);
}

bool write_output_bytes(State& st, File& f, const void* data, std::size_t n) {
    errno = 0;
    if (f.write(data, n)) return true;
    return output_write_failed(st, f, errno);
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
