#include "output/output_file.h"

#include "model/report.h"

namespace ruvo {

bool open_output_file(State& st, File& f, const std::string& path, const char* mode) {
    st.m_filename = path;
    if (f.open(path, mode)) return true;
    log_message(st, 0, "can not open %s.\n", path.c_str());
    return false;
}

bool close_output_file(State& st, File& f) {
    if (f.close()) return true;
    log_message(st, 0, "can not write %s.\n", st.m_filename.c_str());
    return false;
}

bool close_output_file(State& st, File& f, const std::string& path) {
    if (f.close()) return true;
    log_message(st, 0, "can not write %s.\n", path.c_str());
    return false;
}

bool write_output_bytes(State& st, File& f, const void* data, std::size_t n) {
    if (f.write(data, n)) return true;
    log_message(st, 0, "can not write %s.\n", st.m_filename.c_str());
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
