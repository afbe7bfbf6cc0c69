#include "app/filter_convert.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "app/agreement.h"
#include "app/element_split.h"
#include "app/handout.h"
#include "app/phases.h"
#include "app/progress.h"
#include "app/shared_mesh.h"
#include "app/space_share.h"
#include "app/usage.h"
#include "core/endian.h"
#include "core/processes.h"
#include "input/reader.h"
#include "input/registry.h"
#include "input/ucd_inp.h"
#include "model/param.h"
#include "model/report.h"
#include "model/state.h"
#include "output/registry.h"
#include "output/svi_writer.h"

namespace ruvo {

namespace {

// Meshes of several element types converted group by group.
bool split_mode(const State& st) { return st.Fparam.struct_grid == 0 && st.m_multi_element == 1; }

// Element-type groups are numbered by the 16 entries of m_elemtype_count.
constexpr int32_t kElementGroups = 16;

// The last block of a data set, or a data set of one block.
bool last_block(const State& st) { return st.m_nblocks <= 1 || st.m_block + 1 >= st.m_nblocks; }

// The three phases of one data set or group, then the release of its state.
// The index file is published once every file of the set is written (after
// the last block of a multi-block set, when none failed). 0 when it
// converted, 255 when it stopped (the state is then left as it is).
int convert_group(State& st, ConversionRun& run) {
    if (st.m_block == 0) st.m_set_failed = false;
    // Every process builds the geometry; the first writes it, or each its own
    // sub-volumes when the processes divide the space.
    const bool converted = all_processes(st, [&] { return geometry_phase(st, run); }) &&
                           all_processes(st, [&] { return geometry_output(st, run); }) &&
                           share_step_positions(st) == 0 && step_phase(st, run) == 0;
    if (!converted) st.m_set_failed = true;
    if (last_block(st) && !st.m_set_failed &&
        !all_processes(st, [&] { return st.mype == 0 ? publish_index(st) : 0; }))
        st.m_set_failed = true;
    if (st.m_set_failed && st.mype == 0) discard_index_part(st);
    run.routes.reset();
    if (!converted) return 255;
    free_mesh_state(st);
    init_mesh_state(st);
    run.rank_nodes = 0;
    run.rank_elems = 0;
    return st.m_set_failed && last_block(st) ? 255 : 0;
}

// The process count and rank, and the rank in the log and error file names.
void take_rank(State& st) {
    ProcessGroup& group = process_group(st);
    st.numpe = group.size();
    st.mype = group.rank();
    st.m_log_rank = st.mype;
}

void start_run(State& st) {
    init_mesh_state(st);
    st.m_elemtype_count.fill(0);
    take_rank(st);
    st.mpidiv_v = 1;
    st.m_ucd_binary = 1;
    st.m_ucd_classic = 0;
    log_message(st, 1, "\n\n");
    log_message(st, 1, "#### numpe   : %3d, mype   : %3d\n", st.numpe, st.mype);
}

// A data set of blocks: one conversion per block into the same sub-volumes,
// m_block running from 0 to m_nblocks - 1. A failing block does not stop
// the others. A layout that would let each block overwrite the last is
// refused before the first block.
int convert_blocks(State& st, const InputReader& reader, int argc, char** argv) {
    const int32_t nblocks = st.m_nblocks > 0 ? st.m_nblocks : 1;
    if (nblocks > 1 && !select_layout(st.Fparam.file_type).multi_block) {
        log_message(st, 0, "file_type %d does not support %d blocks.\n", st.Fparam.file_type, nblocks);
        return 0;
    }
    for (st.m_block = 0;; ++st.m_block) {
        reader.begin_block(st, st.m_block);
        filter_convert(st, argc, argv);
        if (st.m_block + 1 >= nblocks) break;
    }
    st.m_input_dataset.reset();
    std::vector<int32_t>().swap(st.m_block_nodes_accumulate);
    return 0;
}

// The data set loaded by its reader, then converted whole or block by block.
// Exceptions pass.
void load_and_convert(State& st, const InputReader& reader, int argc, char** argv) {
    // Every stage that can fail on one process alone (a file it cannot read)
    // is settled among the processes, so that none waits for the others.
    st.m_handed_out = false;
    if (reader.load_dataset) {
        // A data set read whole may be read by the first process alone.
        const bool loaded = may_hand_out(st, reader) ? load_handed_out(st, reader) == 0
                                                     : all_processes(st, [&] { return reader.load_dataset(st); });
        if (!loaded) return;
    }
    if (reader.begin_block == nullptr)
        filter_convert(st, argc, argv);
    else
        convert_blocks(st, reader, argc, argv);
}

struct Arguments {
    const InputReader* reader;
    int argc;
    char** argv;
    std::string* totals;
};

// load_and_convert as the work of a child process: 1 when an error record
// was written on the way. The totals for the summary go back to the parent,
// which prints it.
int convert_in_child(State& st, void* context) {
    const auto& a = *static_cast<const Arguments*>(context);
    const int64_t before = st.logger.records(0);
    try {
        load_and_convert(st, *a.reader, a.argc, a.argv);
    } catch (...) {
        report_exception(st);
    }
    *a.totals = progress_totals();
    return st.logger.records(0) > before ? 1 : 0;
}

// The name of the data set a failed child was converting, for its message.
std::string data_set_name(const State& st) {
    const FilterParam& p = st.Fparam;
    if (!p.field_file.empty()) return p.in_dir + "/" + p.field_file;
    return p.in_dir + "/" + p.in_prefix + "*" + p.in_suffix;
}

// The conversion proper, from the parameter record on. 1 when it failed in a
// child process (whose records this process does not count), else 0.
// Exceptions pass.
int convert(State& st, int argc, char** argv) {
    st.m_big_endian = check_endian();
    log_message(st, 1, "#### %s endian\n", st.m_big_endian ? "Big" : "Little");
    const InputReader* reader = select_reader(st.Fparam, st.Fparam.mult_element_type);
    if (reader == nullptr) {
        log_message(st, 0, "input_format %d is not supported.\n", st.Fparam.input_format);
        return 0;
    }
    // A child process cannot take part in the exchanges of an MPI run, so
    // there the readers' own trial reads are the only isolation.
    if (reader->isolated && st.m_isolate_readers && process_group(st).size() == 1) {
        std::string totals;
        Arguments args{reader, argc, argv, &totals};
        const int rc = run_isolated(st, data_set_name(st), convert_in_child, &args, &totals);
        take_progress_totals(totals);
        return rc;
    }
    load_and_convert(st, *reader, argc, argv);
    return 0;
}

// The census of a reader that groups its data set itself: of every
// process's share, summed, when every process counted its share; else of the
// whole data set on every process.
void count_own_groups(State& st, const InputReader& reader) {
    if (st.m_handed_out) {
        count_groups_handed_out(st, reader);
        return;
    }
    if (!space_division(st) || reader.count_groups_share == nullptr) {
        reader.count_groups(st);
        return;
    }
    // A data set that VTK can read whole: its groups are handed out by the
    // first process rather than read whole by every process.
    const int rc = reader.count_groups_share(st);
    ProcessGroup& group = process_group(st);
    if (group.agree(rc == 0 ? 0 : 1).outcome != 0) {
        if (may_hand_out(st, reader)) {
            hand_out_from_here(st, "its cells are not counted in shares");
            count_groups_handed_out(st, reader);
            return;
        }
        reader.count_groups(st);
        return;
    }
    const std::size_t n = st.m_elemtype_count.size();
    ExchangeBytes mine(n * sizeof(int32_t));
    std::memcpy(mine.data(), st.m_elemtype_count.data(), mine.size());
    std::vector<ExchangeBytes> out(static_cast<std::size_t>(group.size()), mine), in;
    group.exchange(out, in);
    st.m_elemtype_count.fill(0);
    for (const ExchangeBytes& part : in)
        for (std::size_t t = 0; t < n && (t + 1) * sizeof(int32_t) <= part.size(); ++t) {
            int32_t v = 0;
            std::memcpy(&v, part.data() + t * sizeof(int32_t), sizeof(int32_t));
            st.m_elemtype_count[t] += v;
        }
    const auto groups =
        std::count_if(st.m_elemtype_count.begin(), st.m_elemtype_count.end(), [](int32_t n) { return n > 0; });
    if (groups > 1 && may_hand_out(st, reader)) hand_out_from_here(st, "several cell types");
}

}  // namespace

int filter_convert(State& st, int /*argc*/, char** /*argv*/) {
    start_run(st);
    const bool read = all_processes(st, [&] {
        if (st.Fparam.ucd_inp.empty() || read_ucd_inp_file(st) == 0) return 0;
        log_message(st, 0, "read_ucd_inp_file error.\n");
        return 255;
    });
    if (!read) return 0;
    if (reads_ucd_step_files(st.Fparam)) detect_ucd_step_files(st);
    // A structured grid is of one cell type whatever the parameter file says.
    if (st.Fparam.struct_grid) st.Fparam.mult_element_type = 0;
    st.m_multi_element = st.Fparam.mult_element_type;

    ConversionRun run;
    run.reader = select_reader(st.Fparam, st.m_multi_element, st.m_ucd_classic);
    run.layout = &select_layout(st.Fparam.file_type);
    if (!split_mode(st)) {
        convert_group(st, run);
        return 0;
    }
    // One conversion per element type present, each under its own numbered
    // prefix. A reader that keeps its data set in memory groups it itself;
    // otherwise the mesh is split into one UCD binary data set per type in
    // the output directory, read back group by group.
    const bool own_groups = run.reader->count_groups != nullptr;
    // Processes dividing the space read the groups of a UCD data set (binary
    // or classic ASCII step files) in shares of the data set itself, without
    // splitting it first. The share reader is that of the data set's own files, not of the
    // split files (UCD binary) the split would write.
    const InputReader* share_reader = select_reader(st.Fparam, 0, st.m_ucd_classic);
    if (!own_groups && space_division(st) && reads_ucd_step_files(st.Fparam) && share_reader != nullptr &&
        share_reader->read_geometry_share != nullptr) {
        const InputReader* split_reader = run.reader;
        run.reader = share_reader;
        const std::string base = st.Fparam.out_prefix;
        const int rc = count_groups_in_shares(st, run);
        if (rc == 255) {
            abandon_split(st, base, true);
            return 0;
        }
        if (rc == 0) {
            for (int32_t group = 0; group < kElementGroups; ++group) {
                if (st.m_elemtype_count[static_cast<std::size_t>(group)] == 0) continue;
                run.share_group = group;
                st.Fparam.out_prefix = string_printf("%02d-%s", group, base.c_str());
                const int converted = convert_group(st, run);
                st.Fparam.out_prefix = base;
                if (converted != 0) return 0;
            }
            free_mesh_state(st);
            init_mesh_state(st);
            return 0;
        }
        run.reader = split_reader;
    }
    if (own_groups) {
        count_own_groups(st, *run.reader);
    } else {
        // The groups read only split files of this run: a split that failed
        // or was refused on any process stops the run before any group.
        int rc = 0;
        const bool split = all_processes(st, [&] { return rc = split_multi_element(st); });
        report_moved_geometry(st);
        if (!split) {
            abandon_split(st, st.Fparam.out_prefix, rc != kSplitRefused);
            return 0;
        }
        run.remove_split_files = st.Fparam.temp_delete != 0;
        run.split_files = true;
    }
    run.base_prefix = st.Fparam.out_prefix;
    for (int32_t group = 0; group < kElementGroups; ++group) {
        if (st.m_elemtype_count[static_cast<std::size_t>(group)] == 0) continue;
        st.Fparam.in_dir = st.Fparam.out_dir;
        run.group = group;
        if (own_groups)
            run.reader->name_group(st, group, run.base_prefix);
        else
            name_split_group(st, group, run.base_prefix);
        if (convert_group(st, run) != 0) return 0;
    }
    free_mesh_state(st);
    init_mesh_state(st);
    return 0;
}

void report_exception(State& st) {
    try {
        throw;
    } catch (const FatalError&) {
        // Its record is written already.
    } catch (const std::bad_alloc&) {
        log_message(st, 0, "can not allocate memory.\n");
    } catch (const std::exception& e) {
        log_message(st, 0, "unexpected error: %s.\n", e.what());
    } catch (...) {
        log_message(st, 0, "unexpected error.\n");
    }
}

namespace {

// Writes all of data to fd; false when it can not.
bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Everything fd delivers up to its end.
std::string read_all(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return out;
        out.append(buf, static_cast<std::size_t>(n));
    }
}

// The result travels framed by its length, so that a child that died while
// sending it leaves nothing to take.
bool unframe(const std::string& framed, std::string& result) {
    uint64_t size = 0;
    if (framed.size() < sizeof size) return false;
    std::memcpy(&size, framed.data(), sizeof size);
    if (size != framed.size() - sizeof size) return false;
    result = framed.substr(sizeof size);
    return true;
}

// The signals that stop a run from outside. While a child converts, this
// process passes them on to it and waits for it to end; the handler does
// nothing else.
constexpr int kStopSignals[] = {SIGINT, SIGTERM};
volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_stop_signal = 0;

extern "C" void forward_stop_signal(int sig) {
    g_stop_signal = sig;
    if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

// The stop signals blocked for the lifetime of the object; the fork happens
// under it, so that none arrives between the fork and the handlers.
class StopSignalsBlocked {
public:
    StopSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals) sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~StopSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

private:
    sigset_t saved_;
};

// Forwarding of the stop signals to `child` for the lifetime of the object;
// the dispositions before it are restored after. A signal the process was
// told to ignore stays ignored.
class StopSignalForwarding {
public:
    explicit StopSignalForwarding(pid_t child) {
        g_stop_signal = 0;
        g_child = child;
        struct sigaction forward {};
        forward.sa_handler = forward_stop_signal;
        sigemptyset(&forward.sa_mask);
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
            installed_[i] = ::sigaction(kStopSignals[i], nullptr, &saved_[i]) == 0 && saved_[i].sa_handler != SIG_IGN &&
                            ::sigaction(kStopSignals[i], &forward, nullptr) == 0;
        }
    }
    ~StopSignalForwarding() {
        for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
            if (installed_[i]) ::sigaction(kStopSignals[i], &saved_[i], nullptr);
        g_child = 0;
    }
    StopSignalForwarding(const StopSignalForwarding&) = delete;
    StopSignalForwarding& operator=(const StopSignalForwarding&) = delete;

    // The last stop signal that arrived, 0 for none.
    int received() const { return g_stop_signal; }

private:
    struct sigaction saved_[std::size(kStopSignals)] {};
    bool installed_[std::size(kStopSignals)] = {};
};

}  // namespace

int run_isolated(State& st, const std::string& what, int (*work)(State&, void*), void* context,
                 std::string* result) {
    // The result's channel; without it the child still converts.
    int channel[2] = {-1, -1};
    if (result != nullptr && ::pipe2(channel, O_CLOEXEC) != 0) channel[0] = channel[1] = -1;
    // Nothing buffered may be written twice, by the child and again by us.
    std::fflush(stdout);
    std::fflush(stderr);
    // The file a reader in the child was reading when it died.
    ReadingNote reading;
    std::optional<StopSignalsBlocked> blocked(std::in_place);
    const pid_t pid = fork_bound_child();
    if (pid < 0) {
        if (channel[0] >= 0) {
            ::close(channel[0]);
            ::close(channel[1]);
        }
        log_message(st, 0, "the conversion of %s stopped (no child process).\n", what.c_str());
        return 1;
    }
    if (pid == 0) {
        // The child's result is its exit status; it leaves without running
        // this process's exit handlers. 3 tells a failure it reported itself
        // from any other end. It ends with this process, and by the stop
        // signals as they were before.
        blocked.reset();
        reading.attach();
        if (channel[0] >= 0) ::close(channel[0]);
        bound_child_memory();
        const int rc = work(st, context);
        if (channel[1] >= 0) {
            const uint64_t size = result->size();
            std::string framed(reinterpret_cast<const char*>(&size), sizeof size);
            framed += *result;
            write_all(channel[1], framed.data(), framed.size());
            ::close(channel[1]);
        }
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(rc == 0 ? 0 : child_ran_out_of_memory() ? kOutOfMemoryStatus : 3);
    }
    // A stop signal is passed on to the child, which ends by it; this process
    // reports how the child ended and then ends by the same signal.
    StopSignalForwarding forwarding(pid);
    blocked.reset();
    // Read to the end before waiting: a result larger than the pipe holds
    // would otherwise keep the child from ending.
    std::string framed;
    if (channel[0] >= 0) {
        ::close(channel[1]);
        framed = read_all(channel[0]);
        ::close(channel[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            log_message(st, 0, "the conversion of %s stopped (lost its child process).\n", what.c_str());
            st.m_stop_signal = forwarding.received();
            return 1;
        }
    }
    st.m_stop_signal = forwarding.received();
    const bool ended = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3 ||
                                             WEXITSTATUS(status) == kOutOfMemoryStatus);
    if (ended && result != nullptr) unframe(framed, *result);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) return 1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == kOutOfMemoryStatus) {
        log_message(st, 0, "the conversion of %s ran out of memory.\n", what.c_str());
        return 1;
    }
    // A stop signal from outside is no fault of the reader's.
    std::string reader, file;
    if (st.m_stop_signal == 0 && reading.read(reader, file)) {
        if (WIFSIGNALED(status))
            log_message(st, 0, "can not read %s (%s's reader stopped with signal %d).\n", file.c_str(), reader.c_str(),
                        WTERMSIG(status));
        else
            log_message(st, 0, "can not read %s (%s's reader ended with status %d).\n", file.c_str(), reader.c_str(),
                        WEXITSTATUS(status));
        return 1;
    }
    const std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                : "exit status " + std::to_string(WEXITSTATUS(status));
    log_message(st, 0, "the conversion of %s stopped (%s).\n", what.c_str(), how.c_str());
    return 1;
}

// With RUVO_REPORT_MEMORY=1, the largest resident size this process
// reached, for the memory a run needs per process (the processes of an MPI
// run each log their own). Off by default: it would make the logs of equal
// runs differ.
void log_peak_memory(State& st) {
    const char* report = std::getenv("RUVO_REPORT_MEMORY");
    if (report == nullptr || std::strcmp(report, "1") != 0) return;
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        log_message(st, 1, "peak resident memory of this process: %ld kB\n", static_cast<long>(usage.ru_maxrss));
    // A reader run in a child process converts there (or reads a file there
    // first, on trial): that child's peak is the run's.
    rusage children{};
    if (::getrusage(RUSAGE_CHILDREN, &children) == 0 && children.ru_maxrss > 0)
        log_message(st, 1, "peak resident memory of its largest child process: %ld kB\n",
                    static_cast<long>(children.ru_maxrss));
}

int convert_record(State& st, const std::string& input, std::FILE* progress) {
    st.m_block = 0;
    take_rank(st);
    bool child_failed = false;
    int64_t errors_before = st.logger.records(0);
    try {
        if (check_out_dir(st) != 0) return 1;
        errors_before = st.logger.records(0);
        progress_begin(st.mype == 0 ? progress : nullptr, input, true);
        // The record names no program arguments.
        char name[] = "ruvo";
        char* argv[] = {name, nullptr};
        child_failed = convert(st, 1, argv) != 0;
    } catch (...) {
        report_exception(st);
    }
    const bool clean = st.logger.records(0) == errors_before && !child_failed;
    progress_end(clean);
    return clean ? 0 : 1;
}

int ruvo_main(State& st, int argc, char** argv) {
    st.m_block = 0;
    take_rank(st);
    if (const int status = handle_info_option(argc, argv, stdout); status >= 0) return status;
    if (argc != 2) {
        print_usage_line(stderr);
        return -1;
    }
    bool param_read = false;
    bool child_failed = false;
    int64_t errors_before = 0;
    try {
        if (read_filter_param(st, argv[1]) != 0 || check_out_dir(st) != 0) {
            log_message(st, 0, "read_filter_param error.\n");
            return -1;
        }
        param_read = true;
        errors_before = st.logger.records(0);
        // People on a terminal see progress; logs and batch runs do not.
        progress_begin(st.mype == 0 ? progress_stream() : nullptr, argv[1]);
        child_failed = convert(st, argc, argv) != 0;
    } catch (...) {
        report_exception(st);
        if (!param_read) return -1;
    }
    const bool clean = st.logger.records(0) == errors_before && !child_failed;
    log_peak_memory(st);
    progress_end(clean);
    if (clean) return 0;
    std::fprintf(stderr, "ruvo_filter: conversion failed, see %s\n", log_file_name(0, st.m_log_rank).c_str());
    return 1;
}

}  // namespace ruvo
