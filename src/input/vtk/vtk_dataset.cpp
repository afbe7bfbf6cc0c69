// Loading of the files of the format table (VTK legacy and XML files, .pvd
// and .series collections, and the formats VTK readers of their own read),
// and the
// structured kinds (structured points or image data, rectilinear and
// structured grids). Every format is read into one data set of the five
// kinds; everything after the load is shared.
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_dataset.h"

#include <sys/stat.h>

#include <vtkDataReader.h>
#include <vtkImageData.h>
#include <vtkLogger.h>
#include <vtkObjectFactory.h>
#include <vtkOutputWindow.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>
#include <vtkRectilinearGrid.h>
#include <vtkStructuredGrid.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLGenericDataObjectReader.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include "core/alloc.h"
#include "core/processes.h"
#include "input/moved_geometry.h"
#include "input/vtk/vtk_arrays.h"
#include "input/vtk/vtk_formats.h"
#include "input/vtk/vtk_linear.h"
#include "input/vtk/vtk_loader.h"
#include "input/vtk/vtk_memory.h"
#include "input/vtk/vtk_pieces.h"
#include "input/vtk/vtk_select.h"
#include "input/vtk/vtk_series.h"
#include "input/vtk/vtk_source.h"
#include "input/vtk/vtk_typed.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

// VTK's error and warning texts, kept instead of printed: a damaged file
// would otherwise flood standard error. The first error (or warning: VTK
// warns about data it could not read and goes on) of a read becomes part of
// the reader's message.
class CapturingOutputWindow : public vtkOutputWindow {
public:
    static CapturingOutputWindow* New();
    vtkTypeMacro(CapturingOutputWindow, vtkOutputWindow);

    void DisplayText(const char*) override {}
    void DisplayErrorText(const char* text) override { keep(text); }
    // Warnings about data that could not be read ("Error reading binary
    // data!") mean a damaged file; other warnings (missing meta data) do not.
    void DisplayWarningText(const char* text) override {
        if (text != nullptr && std::strstr(text, "rror") != nullptr) keep(text);
    }
    void DisplayGenericWarningText(const char* text) override { DisplayWarningText(text); }
    void DisplayDebugText(const char*) override {}

    std::string first_error;

private:
    void keep(const char* text) {
        if (first_error.empty()) first_error = reason(text ? text : "");
        if (first_error.empty()) first_error = "unknown error";
    }
    // "<Kind>: In <source>, line N\n<class> (0x...): <reason>\n\n" -> "<reason>"
    static std::string reason(const std::string& text) {
        std::string r = text;
        if (const std::size_t nl = r.find('\n'); nl != std::string::npos && r.find(": In ") < nl)
            r = r.substr(nl + 1);
        if (const std::size_t at = r.find("): "); at != std::string::npos) r = r.substr(at + 3);
        for (char& c : r)
            if (c == '\n' || c == '\r') c = ' ';
        while (!r.empty() && (r.back() == ' ' || r.back() == '.' || r.back() == '!')) r.pop_back();
        return r;
    }
};
vtkStandardNewMacro(CapturingOutputWindow);

CapturingOutputWindow& vtk_messages() {
    static vtkSmartPointer<CapturingOutputWindow> window = [] {
        auto w = vtkSmartPointer<CapturingOutputWindow>::New();
        vtkOutputWindow::SetInstance(w);
        // VTK's logger would print the same texts on standard error.
        vtkLogger::SetStderrVerbosity(vtkLogger::VERBOSITY_OFF);
        // No worker threads (VTK reads the backend when it first needs it):
        // a file may first be read in a forked child, and a fork taken while
        // a worker holds an allocator lock leaves the child waiting for ever.
        // The converter's own passes over the data set are threaded.
        ::setenv("VTK_SMP_BACKEND_IN_USE", "Sequential", 1);
        return w;
    }();
    return *window;
}

bool structured_kind(int32_t kind) { return kind >= kVtkStructuredPoints && kind <= kVtkStructuredGrid; }

// The VTK data object type that a data set of the kind is read as.
bool holds_kind(vtkDataSet* ds, int32_t kind) {
    switch (kind) {
        case kVtkStructuredPoints:
            return vtkImageData::SafeDownCast(ds) != nullptr;
        case kVtkRectilinearGrid:
            return vtkRectilinearGrid::SafeDownCast(ds) != nullptr;
        case kVtkStructuredGrid:
            return vtkStructuredGrid::SafeDownCast(ds) != nullptr;
        case kVtkPolyData:
            return vtkPolyData::SafeDownCast(ds) != nullptr;
        case kVtkUnstructuredGrid:
            return vtkUnstructuredGrid::SafeDownCast(ds) != nullptr;
        default:
            return false;
    }
}

// Point counts along i, j, k of a structured data set.
bool structured_dimensions(vtkDataSet* ds, int dims[3]) {
    if (auto* im = vtkImageData::SafeDownCast(ds)) {
        im->GetDimensions(dims);
    } else if (auto* rg = vtkRectilinearGrid::SafeDownCast(ds)) {
        rg->GetDimensions(dims);
    } else if (auto* sg = vtkStructuredGrid::SafeDownCast(ds)) {
        sg->GetDimensions(dims);
    } else {
        return false;
    }
    return true;
}

int structured_data_dimension(vtkDataSet* ds) {
    if (auto* im = vtkImageData::SafeDownCast(ds)) return im->GetDataDimension();
    if (auto* rg = vtkRectilinearGrid::SafeDownCast(ds)) return rg->GetDataDimension();
    if (auto* sg = vtkStructuredGrid::SafeDownCast(ds)) return sg->GetDataDimension();
    return 0;
}

// The grid of a structured data set as this converter sees it: two
// dimensions when the third point count is 0 or 1.
struct GridSize {
    int32_t d1 = 0, d2 = 0, d3 = 0;
    bool two_d = false;
    int64_t nodes = 0;
    int64_t cells = 0;
};

// Reads the point counts and checks that the data set holds the points they
// describe; 255 with the message otherwise.
int grid_size(State& st, vtkDataSet* ds, GridSize& g) {
    int dims[3] = {0, 0, 0};
    if (!structured_dimensions(ds, dims)) return 255;
    const std::string& file = vtk_loader().loaded_file;
    if (dims[0] < 1 || dims[1] < 1 || dims[2] < 0) {
        log_message(st, 0, "invalid dimensions %d %d %d in %s.\n", dims[0], dims[1], dims[2], file.c_str());
        return 255;
    }
    g.d1 = dims[0];
    g.d2 = dims[1];
    g.d3 = dims[2];
    g.two_d = g.d3 <= 1;
    const int64_t layers = g.two_d ? 1 : g.d3;
    g.nodes = int64_t{g.d1} * g.d2 * layers;
    g.cells = int64_t{g.d1 - 1} * (g.d2 - 1) * (g.two_d ? 1 : g.d3 - 1);
    if (g.nodes > std::numeric_limits<int32_t>::max()) {
        log_message(st, 0, "the grid of %s has too many points (%d x %d x %d).\n", file.c_str(), dims[0], dims[1],
                    dims[2]);
        return 255;
    }
    if (ds->GetNumberOfPoints() != g.nodes) {
        log_message(st, 0, "%s has %lld points, its dimensions %d %d %d call for %lld.\n", file.c_str(),
                    static_cast<long long>(ds->GetNumberOfPoints()), dims[0], dims[1], dims[2],
                    static_cast<long long>(g.nodes));
        return 255;
    }
    if (auto* rg = vtkRectilinearGrid::SafeDownCast(ds)) {
        vtkDataArray* axes[3] = {rg->GetXCoordinates(), rg->GetYCoordinates(), rg->GetZCoordinates()};
        for (int a = 0; a < 3; ++a) {
            const vtkIdType have = axes[a] ? axes[a]->GetNumberOfTuples() : 0;
            if (have < std::max(dims[a], 1)) {
                log_message(st, 0, "%s has %lld %c coordinates for %d points.\n", file.c_str(),
                            static_cast<long long>(have), "XYZ"[a], dims[a]);
                return 255;
            }
        }
    }
    return 0;
}

// Loads the file of a step of a structured data set.
int load_structured_step(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    L.point_data = nullptr;
    L.cell_data = nullptr;
    L.point_arrays = L.point_components = L.point_tuples = 0;
    L.cell_arrays = L.cell_components = L.cell_tuples = 0;
    if (vtk_make_filename(st, step) != 0) return 255;
    if (vtk_load_file(st, st.m_filename) != 0) return 255;
    vtk_take_attributes();
    return 0;
}

// Point arrays, then cell arrays averaged onto the nodes, into m_values (c
// values per array at a fixed offset, stride Fparam.veclen) and the step's
// value ranges. An array whose tuple count is not the point (or cell) count
// keeps its slots at 0.
int structured_values(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    const int64_t stride = st.Fparam.veclen;
    const int64_t nnodes = st.m_nnodes;
    const int64_t s = int64_t{step} - st.Fparam.start_step;
    int64_t offset = 0;
    auto set_range = [&](vtkDataArray* a, int c) {
        for (int k = 0; k < c; ++k) {
            double r[2];
            a->GetRange(r, k);
            const auto slot = static_cast<std::size_t>(s * st.m_nkinds + offset + k);
            st.m_value_min[slot] = static_cast<float>(r[0]);
            st.m_value_max[slot] = static_cast<float>(r[1]);
        }
    };
    for (int32_t i = 0; i < L.point_arrays; ++i) {
        vtkAbstractArray* any = L.point_data->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = L.point_data->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == nnodes) {
            vtk_gather_floats(a, nnodes, [](int64_t n) { return n; }, st.m_values.data() + offset, stride);
            set_range(a, c);
        }
        offset += c;
    }
    std::vector<double> average;
    for (int32_t i = 0; i < L.cell_arrays; ++i) {
        vtkAbstractArray* any = L.cell_data->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = L.cell_data->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == st.m_nelements) {
            if (!vtk_cell_average_at_nodes(st, a, average)) return 255;
#pragma omp parallel for schedule(static) if (nnodes >= 16384 && run_parallel())
            for (int64_t n = 0; n < nnodes; ++n) {
                float* out = st.m_values.data() + n * stride + offset;
                for (int k = 0; k < c; ++k) out[k] = static_cast<float>(average[static_cast<std::size_t>(n * c + k)]);
            }
            set_range(a, c);
        }
        offset += c;
    }
    return 0;
}

}  // namespace

const std::string& vtk_first_error() { return vtk_messages().first_error; }
void vtk_clear_first_error() { vtk_messages().first_error.clear(); }

VtkLoader& vtk_loader() {
    static VtkLoader loader;
    return loader;
}

std::string vtk_open_reader(vtkDataSetReader* reader, const std::string& path) {
    CapturingOutputWindow& messages = vtk_messages();
    messages.first_error.clear();
    reader->SetFileName(path.c_str());
    reader->ReadAllVectorsOn();
    reader->ReadAllScalarsOn();
    reader->ReadAllFieldsOn();
    reader->Modified();
    reader->Update();
    return messages.first_error;
}

namespace {

// A reader for the file: the legacy or XML reader for the rows they read,
// else the source that runs the row's own reader.
vtkSmartPointer<vtkAlgorithm> new_reader_for(const std::string& path) {
    const VtkFormat& format = vtk_format_for(path);
    if (format.flags & kVtkXmlReader) return vtkSmartPointer<vtkXMLGenericDataObjectReader>::New();
    if (format.flags & kVtkLegacyReader) return vtkSmartPointer<vtkDataSetReader>::New();
    auto source = vtkSmartPointer<VtkFormatSource>::New();
    source->set_file(format, path);
    return source;
}

bool reader_fits(vtkAlgorithm* reader, const std::string& path) {
    if (reader == nullptr) return false;
    const VtkFormat& format = vtk_format_for(path);
    if (format.flags & kVtkXmlReader) return vtkXMLGenericDataObjectReader::SafeDownCast(reader) != nullptr;
    if (format.flags & kVtkLegacyReader) return vtkDataSetReader::SafeDownCast(reader) != nullptr;
    auto* source = VtkFormatSource::SafeDownCast(reader);
    return source != nullptr && source->reads(path);
}

// Reads the file with a reader of new_reader_for. The XML readers read every
// point and cell array of the file; parallel files come out as one data set
// of all their pieces. A source reads the loader's wanted step and blocks.
std::string open_any_reader(vtkAlgorithm* reader, const std::string& path) {
    if (auto* legacy = vtkDataSetReader::SafeDownCast(reader)) return vtk_open_reader(legacy, path);
    CapturingOutputWindow& messages = vtk_messages();
    messages.first_error.clear();
    if (auto* source = VtkFormatSource::SafeDownCast(reader)) {
        const VtkLoader& L = vtk_loader();
        return source->read(L.want_step, L.blocks);
    }
    auto* xml = vtkXMLGenericDataObjectReader::SafeDownCast(reader);
    xml->SetFileName(path.c_str());
    xml->Modified();
    xml->Update();
    return messages.first_error;
}

vtkDataSet* reader_output(vtkAlgorithm* reader) {
    if (auto* source = VtkFormatSource::SafeDownCast(reader)) return source->result;
    return vtkDataSet::SafeDownCast(reader->GetOutputDataObject(0));
}

}  // namespace

// VTK 9.1's legacy readers crash on some damaged files: the cell list
// reader trusts the point count of every cell and reads past its array when
// a damaged file overstates one, a polygon data set whose lists disagree with
// their declared sizes crashes VTK when its cells are asked for, and damaged
// attribute sections of the structured readers can end in a null access.
// Every file is therefore read, and every cell visited as the conversion
// visits them, once in a child process first (XML files too, by the same
// rule): when VTK crashes there, the
// file is reported instead of ending the conversion. The child reports
// nothing and leaves through _exit, so no exit handler of this process runs
// twice.
// A child that ends with an exit status other than its own 0 was ended by
// something it ran into (a sanitizer ends a process that way); it counts as
// a crash too, with exit_status set instead of signal_number.

bool vtk_survives_trial(const std::function<void()>& read, int& signal_number, int& exit_status) {
    std::fflush(nullptr);
    const pid_t pid = fork_bound_child();
    if (pid < 0) return true;  // no child: read directly
    if (pid == 0) {
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        drop_inherited_death_callback();
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
        bound_child_memory();
        try {
            read();
        } catch (const std::bad_alloc&) {
            ::_exit(kOutOfMemoryStatus);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        signal_number = WTERMSIG(status);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        exit_status = WEXITSTATUS(status);
        return false;
    }
    return true;
}

namespace {

// The trial read of a whole file (see vtk_survives_trial).
bool vtk_survives_reading(const std::string& path, int& signal_number, int& exit_status) {
    return vtk_survives_trial(
        [&] {
            // The reader is destroyed here too: a list read past its end
            // may only show when VTK releases what it built.
            vtkSmartPointer<vtkAlgorithm> trial = new_reader_for(path);
            if (open_any_reader(trial, path).empty()) {
                vtkDataSet* ds = reader_output(trial);
                const vtkIdType ncells = ds ? ds->GetNumberOfCells() : 0;
                vtkIdType npts = 0;
                const vtkIdType* pts = nullptr;
                // Damaged point lists are the conversion's to report; the
                // cells are visited only over sound ones.
                auto sound = [](vtkCellArray* cells) {
                    return cells == nullptr || vtk_broken_cell(cells) == kVtkListsSound;
                };
                if (auto* ug = vtkUnstructuredGrid::SafeDownCast(ds)) {
                    vtkUnsignedCharArray* types = ug->GetCellTypesArray();
                    if (sound(ug->GetCells()) && types != nullptr && types->GetNumberOfValues() == ncells)
                        for (vtkIdType c = 0; c < ncells; ++c) ug->GetCellPoints(c, npts, pts);
                } else if (auto* pd = vtkPolyData::SafeDownCast(ds)) {
                    if (sound(pd->GetVerts()) && sound(pd->GetLines()) && sound(pd->GetPolys()) &&
                        sound(pd->GetStrips()))
                        for (vtkIdType c = 0; c < ncells; ++c) {
                            pd->GetCellType(c);
                            pd->GetCellPoints(c, npts, pts);
                        }
                }
            }
        },
        signal_number, exit_status);
}

// In a child whose parent watches what it reads (the isolated conversion),
// VTK reads every file once, under this scope: the file is noted for the
// parent, which names it when VTK crashes; the crash signals end the process
// plainly (no sanitizer's or fuzzer's handler takes VTK's fault for ours), no
// core file is written and what the C library prints about a damaged heap
// goes nowhere.
class VtkReadScope {
public:
    explicit VtkReadScope(const std::string& path) : active_(reading_note_watched()) {
        if (!active_) return;
        ::getrlimit(RLIMIT_CORE, &core_);
        const struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &plain, &saved_[i]);
        std::fflush(stderr);
        stderr_ = ::dup(STDERR_FILENO);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devnull >= 0) {
            ::dup2(devnull, STDERR_FILENO);
            ::close(devnull);
        }
        note_reading("VTK", path);
    }
    ~VtkReadScope() {
        if (!active_) return;
        note_reading("VTK", "");
        if (stderr_ >= 0) {
            ::dup2(stderr_, STDERR_FILENO);
            ::close(stderr_);
        }
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &saved_[i], nullptr);
        ::setrlimit(RLIMIT_CORE, &core_);
    }
    VtkReadScope(const VtkReadScope&) = delete;
    VtkReadScope& operator=(const VtkReadScope&) = delete;

private:
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    bool active_;
    struct rlimit core_ {};
    struct sigaction saved_[std::size(kSignals)] {};
    int stderr_ = -1;
};

// Asks a polygon data set for its cells as the conversion will, so that a
// crash of VTK over damaged lists happens under the read's scope.
void visit_poly_cells(vtkDataSet* ds) {
    auto* pd = vtkPolyData::SafeDownCast(ds);
    if (pd == nullptr) return;
    auto sound = [](vtkCellArray* cells) { return cells == nullptr || vtk_broken_cell(cells) == kVtkListsSound; };
    if (!sound(pd->GetVerts()) || !sound(pd->GetLines()) || !sound(pd->GetPolys()) || !sound(pd->GetStrips())) return;
    const vtkIdType ncells = pd->GetNumberOfCells();
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (vtkIdType c = 0; c < ncells; ++c) {
        pd->GetCellType(c);
        pd->GetCellPoints(c, npts, pts);
    }
}

}  // namespace

namespace {

// The message of a refused format, or of a file that can not be opened; 255
// after it, 0 when the file may go to a reader.
int refuse_unreadable(State& st, const std::string& path) {
    const VtkFormat& format = vtk_format_for(path);
    if (format.flags & kVtkRefused) {
        log_message(st, 0, format.note, path.c_str());
        return 255;
    }
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        log_message(st, 0, "can not open %s (%s).\n", path.c_str(), std::strerror(errno));
        return 255;
    }
    return 0;
}

// What the log says once per run (for the first file, when there is one file
// per step) about a file read through the table's own readers: the format's
// note, its time steps and its blocks.
void note_source(State& st, const VtkFormatSource& source, const std::string& path) {
    VtkLoader& L = vtk_loader();
    if (!L.noted_file.empty()) return;
    L.noted_file = path;
    log_message(st, 1, "%s read as %s.\n", path.c_str(), source.format()->name);
    if (source.format()->note != nullptr) log_message(st, 1, "%s", source.format()->note);
    const std::vector<double>& t = source.times();
    if (!t.empty())
        log_message(st, 1, "time steps: %d, times %g to %g.\n", static_cast<int>(t.size()), t.front(), t.back());
    if (!source.blocks_found.empty()) {
        log_message(st, 1, "blocks found: %s\n", join_names(source.blocks_found).c_str());
        log_message(st, 1, "blocks taken: %s\n", join_names(source.blocks_taken).c_str());
    }
    if (!source.arrays_left_out.empty())
        log_message(st, 1, "arrays not in every block taken, left out: %s\n",
                    join_names(source.arrays_left_out).c_str());
}

}  // namespace

int vtk_load_file(State& st, const std::string& path) {
    VtkLoader& L = vtk_loader();
    const int32_t step = L.times.empty() ? 0 : L.want_step;
    if (L.data != nullptr && L.loaded_file == path && L.loaded_step == step) return 0;
    if (L.memory != nullptr) return vtk_load_memory_step(st, path);
    // What VTK built from the previous file is released under that file's
    // name: a list read past its end may only show when VTK releases it. The
    // reader of a file with time steps is kept for its other steps.
    if (L.reader != nullptr && !L.loaded_file.empty() && L.loaded_file != path) {
        VtkReadScope scope(L.loaded_file);
        L.reader = nullptr;
    }
    L.data = nullptr;
    L.loaded_file.clear();
    ++L.generation;
    if (refuse_unreadable(st, path) != 0) return 255;
    if (const auto check = vtk_format_for(path).check; check != nullptr) {
        const std::string problem = check(path);
        if (!problem.empty()) {
            log_message(st, 0, "%s", problem.c_str());
            return 255;
        }
    }
    // The isolated conversion reads each file once, under VtkReadScope;
    // elsewhere (several MPI processes, direct calls) and in sanitizer builds
    // (whose handlers would take a crash of VTK's in this process for a fault
    // of the converter's) a trial read in a child comes first.
    const bool read_once = reading_note_watched() && memory_bound_applies();
    int signal_number = 0, exit_status = 0;
    if (!read_once && !vtk_survives_reading(path, signal_number, exit_status)) {
        if (exit_status == kOutOfMemoryStatus)
            log_message(st, 0, "can not read %s (VTK's reader ran out of memory).\n", path.c_str());
        else if (signal_number != 0)
            log_message(st, 0, "can not read %s (VTK's reader stopped with signal %d).\n", path.c_str(), signal_number);
        else
            log_message(st, 0, "can not read %s (VTK's reader ended with status %d).\n", path.c_str(), exit_status);
        return 255;
    }
    if (!reader_fits(L.reader, path)) L.reader = new_reader_for(path);
    std::string error;
    {
        VtkReadScope scope(path);
        error = open_any_reader(L.reader, path);
        if (error.empty() && read_once) visit_poly_cells(reader_output(L.reader));
    }
    if (!error.empty()) {
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), error.c_str());
        // What VTK built from a damaged file can crash VTK when it is
        // released: the reader is given up without being destroyed (the
        // conversion stops here anyway).
        // They stay reachable from here, never released, not even at exit.
        static auto* given_up = new std::vector<vtkAlgorithm*>();
        L.reader->Register(nullptr);
        given_up->push_back(L.reader.Get());
        L.reader = nullptr;
        return 255;
    }
    if (auto* source = VtkFormatSource::SafeDownCast(L.reader)) {
        if (source->step_missing) {
            // Files of a collection or per-step files are read whole: each is
            // one step, and can not hold several.
            if (!L.collection.empty() || st.Fparam.field_file.empty())
                log_message(st, 0, "%s holds %d time steps; a file of a collection or of one step holds one.\n",
                            path.c_str(), static_cast<int>(source->times().size()));
            else
                log_message(st, 0, "step %d is not in %s (%d time steps).\n", L.want_step, path.c_str(),
                            static_cast<int>(source->times().size()));
            return 255;
        }
        if (!source->missing_block.empty()) {
            log_message(st, 0, "block %s is not in %s (it has: %s).\n", source->missing_block.c_str(), path.c_str(),
                        join_names(source->blocks_found).c_str());
            return 255;
        }
        note_source(st, *source, path);
        if (source->result == nullptr || source->result->GetNumberOfCells() == 0) {
            log_message(st, 0, "%s holds no cells that can be converted.\n", path.c_str());
            return 255;
        }
    }
    vtkDataSet* ds = reader_output(L.reader);
    if (ds == nullptr || (st.Fparam.datasettype != kVtkUnknown && !holds_kind(ds, st.Fparam.datasettype))) {
        log_message(st, 0, "%s does not hold the data set kind of the first step (%d).\n", path.c_str(),
                    st.Fparam.datasettype);
        return 255;
    }
    L.data = ds;
    L.loaded_file = path;
    L.loaded_step = step;
    // The arrays first, so that cells made linear carry only those taken.
    if (vtk_select_arrays(st) != 0) return 255;
    return vtk_make_cells_linear(st);
}

bool vtk_keep_geometry_points(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    // Each group of an unstructured data set reads the geometry again.
    if (!L.geometry_file.empty() && L.geometry_file == L.loaded_file && L.geometry_step == step) return true;
    L.geometry_file.clear();
    const auto npoints = static_cast<std::size_t>(L.data->GetNumberOfPoints());
    if (!assign_entries(L.geometry_points, 3 * npoints, 0.0f)) return report_allocation_failure(st, "geometry points");
    if (vtkDataArray* xyz = vtk_point_array(L.data)) {
        vtk_gather_floats(xyz, static_cast<int64_t>(npoints), [](int64_t p) { return p; }, L.geometry_points.data(), 3);
    } else {
        double x[3];
        for (std::size_t p = 0; p < npoints; ++p) {
            L.data->GetPoint(static_cast<vtkIdType>(p), x);
            for (std::size_t a = 0; a < 3; ++a) L.geometry_points[3 * p + a] = static_cast<float>(x[a]);
        }
    }
    L.geometry_file = L.loaded_file;
    L.geometry_step = step;
    L.geometry_time_step = L.loaded_step;
    return true;
}

void vtk_compare_geometry_points(State& st, int32_t step) {
    VtkLoader& L = vtk_loader();
    if (st.m_moved_geometry.settled() || L.geometry_file.empty()) return;
    // A file with time steps holds the points of every step.
    if (L.loaded_file == L.geometry_file && L.loaded_step == L.geometry_time_step) return;
    const auto npoints = static_cast<std::size_t>(L.data->GetNumberOfPoints());
    if (3 * npoints != L.geometry_points.size()) return;
    CoordinateComparison moved;
    const bool typed = vtk_with_values(vtk_point_array(L.data), [&](const auto* xyz) {
        for (std::size_t i = 0; i < 3 * npoints; ++i) moved.add(L.geometry_points[i], vtk_as_float(xyz[i]));
    });
    if (!typed) {
        double x[3];
        for (std::size_t p = 0; p < npoints; ++p) {
            L.data->GetPoint(static_cast<vtkIdType>(p), x);
            for (std::size_t a = 0; a < 3; ++a) moved.add(L.geometry_points[3 * p + a], static_cast<float>(x[a]));
        }
    }
    moved.note(st, step, L.geometry_step);
}

void vtk_take_attributes() {
    VtkLoader& L = vtk_loader();
    L.point_data = L.data->GetPointData();
    L.cell_data = L.data->GetCellData();
    L.point_arrays = L.point_data->GetNumberOfArrays();
    L.point_components = L.point_data->GetNumberOfComponents();
    L.point_tuples = static_cast<int32_t>(L.point_data->GetNumberOfTuples());
    L.cell_arrays = L.cell_data->GetNumberOfArrays();
    L.cell_components = L.cell_data->GetNumberOfComponents();
    L.cell_tuples = static_cast<int32_t>(L.cell_data->GetNumberOfTuples());
    // Names and widths in order: the value kinds of every step must be those
    // of the step that named them.
    L.array_signature.clear();
    for (vtkFieldData* fd : {static_cast<vtkFieldData*>(L.point_data), static_cast<vtkFieldData*>(L.cell_data)}) {
        L.array_signature += fd == L.point_data ? "point:" : "cell:";
        for (int i = 0; i < fd->GetNumberOfArrays(); ++i) {
            vtkAbstractArray* a = fd->GetAbstractArray(i);
            if (a == nullptr) continue;
            const char* name = a->GetName();
            L.array_signature += std::string(name != nullptr ? name : "") + '\0' +
                                 std::to_string(a->GetNumberOfComponents()) + '\0';
        }
    }
}

bool vtk_count_point_uses(State& st) {
    VtkLoader& L = vtk_loader();
    if (L.uses_generation == L.generation && !L.point_uses.empty()) return true;
    const auto npoints = static_cast<std::size_t>(L.data->GetNumberOfPoints());
    if (!assign_entries(L.point_uses, npoints, int32_t{0})) return report_allocation_failure(st, "point_uses");
    const bool ok = vtk_for_each_cell(st, L.data, [&](vtkIdType, int, vtkIdType npts, const vtkIdType* pts) {
        for (vtkIdType k = 0; k < npts; ++k) ++L.point_uses[static_cast<std::size_t>(pts[k])];
        return true;
    });
    if (!ok) {
        L.point_uses.clear();
        return false;
    }
    L.uses_generation = L.generation;
    return true;
}

bool vtk_cell_average_at_nodes(State& st, vtkDataArray* array, std::vector<double>& out) {
    VtkLoader& L = vtk_loader();
    if (!vtk_count_point_uses(st)) return false;
    const int c = array->GetNumberOfComponents();
    const auto npoints = static_cast<std::size_t>(L.data->GetNumberOfPoints());
    if (!assign_entries(out, npoints * static_cast<std::size_t>(c), 0.0)) return report_allocation_failure(st, "average");
    std::vector<double> tuple(static_cast<std::size_t>(c));
    // Cells in ascending order, so every point's sum runs over its cells in
    // the order VTK lists the cells of a point. `get` reads a cell's tuple
    // as GetTuple does.
    auto accumulate = [&](auto&& get) {
        vtk_for_each_cell(st, L.data, [&](vtkIdType cell, int, vtkIdType npts, const vtkIdType* pts) {
            get(cell, tuple.data());
            for (vtkIdType k = 0; k < npts; ++k) {
                double* sum = out.data() + static_cast<std::size_t>(pts[k]) * static_cast<std::size_t>(c);
                for (int j = 0; j < c; ++j) sum[j] += tuple[static_cast<std::size_t>(j)];
            }
            return true;
        });
    };
    const bool typed = vtk_with_values(array, [&](const auto* base) {
        accumulate([&](vtkIdType cell, double* t) {
            for (int j = 0; j < c; ++j) t[j] = static_cast<double>(base[cell * c + j]);
        });
    });
    if (!typed) accumulate([&](vtkIdType cell, double* t) { array->GetTuple(cell, t); });
    const auto count = static_cast<int64_t>(npoints);
#pragma omp parallel for schedule(static) if (count >= 16384 && run_parallel())
    for (int64_t p = 0; p < count; ++p) {
        const int32_t n = L.point_uses[static_cast<std::size_t>(p)];
        double* v = out.data() + static_cast<std::size_t>(p) * static_cast<std::size_t>(c);
        for (int j = 0; j < c; ++j) v[j] = n > 0 ? v[j] / n : 0.0;
    }
    return true;
}

namespace {

// A timestep attribute as a number; false when it is missing or not a number
// as a whole.
bool parse_timestep(const char* text, double& t) {
    if (text == nullptr) return false;
    char* end = nullptr;
    errno = 0;
    t = std::strtod(text, &end);
    if (end == text || errno == ERANGE || t != t) return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
    return *end == '\0';
}

// Reads the entries of a .series file into L.collection_files, in the order
// of their times (entries of equal time in file order), as read_collection
// does for a .pvd file.
int read_series_collection(State& st, const std::string& path) {
    VtkLoader& L = vtk_loader();
    SeriesList list = read_series_file(path);
    if (!list.error.empty()) {
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), list.error.c_str());
        return 255;
    }
    if (list.bad_entry != 0) {
        log_message(st, 0, "data set %d of %s has no file or no numeric time.\n", list.bad_entry, path.c_str());
        return 255;
    }
    std::stable_sort(list.entries.begin(), list.entries.end(),
                     [](const SeriesEntry& a, const SeriesEntry& b) { return a.time < b.time; });
    for (SeriesEntry& e : list.entries) L.collection_files.push_back(std::move(e.name));
    L.collection = path;
    return 0;
}

// Reads the DataSet entries of a .pvd collection into L.collection_files, in
// the order of their timestep attributes (entries of equal time in file
// order). 255 with the message when the file is not a collection VTK's XML
// parser can read, an entry lacks its file or a numeric timestep, or the
// collection has several parts per time step.
int read_collection(State& st, const std::string& path) {
    VtkLoader& L = vtk_loader();
    L.collection.clear();
    L.collection_files.clear();
    if ((vtk_format_for(path).flags & kVtkSeries) != 0) return read_series_collection(st, path);
    CapturingOutputWindow& messages = vtk_messages();
    messages.first_error.clear();
    vtkNew<vtkXMLDataParser> parser;
    parser->SetFileName(path.c_str());
    const int parsed = parser->Parse();
    vtkXMLDataElement* root = parsed ? parser->GetRootElement() : nullptr;
    const char* type = root ? root->GetAttribute("type") : nullptr;
    vtkXMLDataElement* list = root ? root->FindNestedElementWithName("Collection") : nullptr;
    if (root == nullptr || std::strcmp(root->GetName(), "VTKFile") != 0 || type == nullptr ||
        std::strcmp(type, "Collection") != 0 || list == nullptr) {
        const std::string why = messages.first_error.empty() ? "not a VTK collection file" : messages.first_error;
        messages.first_error.clear();
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), why.c_str());
        return 255;
    }
    std::vector<std::pair<double, std::string>> entries;
    std::string first_part;
    for (int i = 0; i < list->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = list->GetNestedElement(i);
        if (std::strcmp(e->GetName(), "DataSet") != 0) continue;
        const char* file = e->GetAttribute("file");
        double t = 0.0;
        if (file == nullptr || *file == '\0' || !parse_timestep(e->GetAttribute("timestep"), t)) {
            log_message(st, 0, "data set %d of %s has no file or no numeric timestep.\n",
                        static_cast<int>(entries.size()) + 1, path.c_str());
            return 255;
        }
        const char* part = e->GetAttribute("part");
        const std::string this_part = part ? part : "";
        if (entries.empty()) first_part = this_part;
        if (this_part != first_part) {
            log_message(st, 0, "%s holds several parts per time step, which is not converted.\n", path.c_str());
            return 255;
        }
        entries.emplace_back(t, file);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& e : entries) L.collection_files.push_back(std::move(e.second));
    L.collection = path;
    return 0;
}

// The file of step `step` (1-based) of the collection at `path`: relative
// names are taken from the collection's folder.
int collection_member(State& st, const std::string& path, int32_t step) {
    VtkLoader& L = vtk_loader();
    if (L.collection != path && read_collection(st, path) != 0) return 255;
    const auto n = static_cast<int32_t>(L.collection_files.size());
    if (step < 1 || step > n) {
        log_message(st, 0, "step %d is not in %s (%d data sets).\n", step, path.c_str(), n);
        return 255;
    }
    const std::string& file = L.collection_files[static_cast<std::size_t>(step - 1)];
    if (file[0] == '/') {
        st.m_filename = file;
    } else {
        const std::size_t slash = path.find_last_of('/');
        st.m_filename = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + file;
    }
    return 0;
}

}  // namespace

bool vtk_is_xml_file(const std::string& path) { return (vtk_format_for(path).flags & kVtkXmlReader) != 0; }

bool vtk_is_collection(const std::string& path) { return (vtk_format_for(path).flags & kVtkCollection) != 0; }

int32_t vtk_geometry_step(const State& st) {
    // Steps that count from 1: the data sets of a collection, the time steps
    // of a file.
    if (vtk_is_collection(st.Fparam.field_file) || !vtk_loader().times.empty()) return st.Fparam.start_step;
    return 0;
}

int vtk_make_filename(State& st, int32_t step) {
    const FilterParam& fp = st.Fparam;
    VtkLoader& L = vtk_loader();
    const std::string& dir = L.in_dir;
    L.want_step = 0;
    if (L.memory != nullptr) return vtk_memory_step_name(st, step);
    if (!fp.field_file.empty()) {
        if (vtk_is_collection(fp.field_file)) return collection_member(st, dir + "/" + fp.field_file, step);
        st.m_filename = dir + "/" + fp.field_file;
        L.want_step = step;
    } else if (!fp.in_prefix.empty()) {
        st.m_filename = string_printf("%s/%s%06d.%s", dir.c_str(), fp.in_prefix.c_str(), step, fp.in_suffix.c_str());
    } else {
        log_message(st, 0, "no input filename.\n");
        return 255;
    }
    return 0;
}

namespace {

// The kind of an XML file from its VTKFile element; parallel files count as
// the kind of their pieces.
int32_t xml_dataset_type(const std::string& path) {
    vtkNew<vtkXMLGenericDataObjectReader> probe;
    bool parallel = false;
    const int type = probe->ReadOutputType(path.c_str(), parallel);
    vtk_messages().first_error.clear();
    switch (type) {
        case VTK_IMAGE_DATA:
        case VTK_STRUCTURED_POINTS:
            return kVtkStructuredPoints;
        case VTK_RECTILINEAR_GRID:
            return kVtkRectilinearGrid;
        case VTK_STRUCTURED_GRID:
            return kVtkStructuredGrid;
        case VTK_POLY_DATA:
            return kVtkPolyData;
        case VTK_UNSTRUCTURED_GRID:
            return kVtkUnstructuredGrid;
        default:
            return kVtkUnknown;
    }
}

// The kind of the data set a reader gave.
int32_t kind_of(vtkDataSet* ds) {
    for (int32_t kind : {kVtkStructuredPoints, kVtkRectilinearGrid, kVtkStructuredGrid, kVtkPolyData,
                         kVtkUnstructuredGrid})
        if (holds_kind(ds, kind)) return kind;
    return kVtkUnknown;
}

}  // namespace

int32_t vtk_detect_dataset_type(const std::string& path) {
    vtk_messages();
    const VtkFormat& format = vtk_format_for(path);
    if (format.flags & kVtkXmlReader) return xml_dataset_type(path);
    if (!(format.flags & kVtkLegacyReader)) return kVtkUnknown;
    vtkNew<vtkDataReader> probe;
    probe->SetFileName(path.c_str());
    int32_t kind = kVtkUnknown;
    if (probe->IsFileStructuredPoints())
        kind = kVtkStructuredPoints;
    else if (probe->IsFileStructuredGrid())
        kind = kVtkStructuredGrid;
    else if (probe->IsFileRectilinearGrid())
        kind = kVtkRectilinearGrid;
    else if (probe->IsFilePolyData())
        kind = kVtkPolyData;
    else if (probe->IsFileUnstructuredGrid())
        kind = kVtkUnstructuredGrid;
    vtk_messages().first_error.clear();
    return kind;
}

void vtk_release_reader() {
    VtkLoader& L = vtk_loader();
    L.data = nullptr;
    L.point_data = nullptr;
    L.cell_data = nullptr;
    L.loaded_file.clear();
    L.linear = nullptr;
    L.reader = nullptr;
    L.memory_data = nullptr;
    ++L.generation;
}

namespace {

// The group mode and struct_grid of the data set kind.
void set_kind_modes(FilterParam& fp, int32_t kind) {
    if (structured_kind(kind)) {
        fp.struct_grid = 1;
    } else {
        fp.struct_grid = 0;
        // Unstructured data convert one group per cell type, whatever the
        // parameter file says.
        fp.mult_element_type = 1;
    }
}

// The start of a run on a file of the table's own readers: the kind comes
// from what the reader gives, and every step asked for must be one of the
// file's time steps (when it has any) before anything is written.
int load_with_source(State& st) {
    FilterParam& fp = st.Fparam;
    VtkLoader& L = vtk_loader();
    fp.datasettype = kVtkUnknown;
    if (vtk_load_file(st, st.m_filename) != 0) {
        vtk_release_reader();
        return 255;
    }
    auto* source = VtkFormatSource::SafeDownCast(L.reader);
    // A file of one time step is as static as one without.
    if (source->times().size() > 1) L.times = source->times();
    // The file was read as a static one; with time steps it is the start
    // step's.
    L.loaded_step = L.times.empty() ? 0 : L.want_step;
    const int32_t kind = kind_of(L.data);
    log_message(st, 1, "param->datasettype: %d\n", kind);
    if (kind == kVtkUnknown) {
        log_message(st, 0, "Dataset type of ( %s) is unknown \n", st.m_filename.c_str());
        vtk_release_reader();
        return 255;
    }
    const auto n = static_cast<int32_t>(L.times.size());
    if (n > 0) {
        for (int32_t step : {fp.start_step, fp.end_step})
            if (step < 1 || step > n) {
                log_message(st, 0, "step %d is not in %s (%d time steps).\n", step, st.m_filename.c_str(), n);
                vtk_release_reader();
                return 255;
            }
    }
    fp.datasettype = kind;
    set_kind_modes(fp, kind);
    return 0;
}

}  // namespace

void vtk_reset_loader(State& st) {
    FilterParam& fp = st.Fparam;
    vtk_release_reader();
    VtkLoader& L = vtk_loader();
    L.memory = nullptr;
    L.cell_types.clear();
    L.point_uses.clear();
    L.collection.clear();
    L.collection_files.clear();
    L.geometry_file.clear();
    std::vector<float>().swap(L.geometry_points);
    L.times.clear();
    L.noted_file.clear();
    L.loaded_step = 0;
    L.blocks = fp.vtk_blocks;
    L.pieces_pending = false;
    L.pieces_refused = nullptr;
    vtk_release_pieces();
    st.m_elem_nodes = kVtkElemNodes;
    L.in_dir = fp.in_dir;
}

int vtk_load_dataset(State& st) {
    FilterParam& fp = st.Fparam;
    VtkLoader& L = vtk_loader();
    vtk_reset_loader(st);
    if (vtk_is_collection(fp.field_file)) {
        // Every step of the range must be in the collection before anything
        // is written.
        if (vtk_make_filename(st, fp.start_step) != 0 || vtk_make_filename(st, fp.end_step) != 0 ||
            vtk_make_filename(st, fp.start_step) != 0)
            return 255;
    } else {
        // Without a file name the kind test below fails on the old name.
        vtk_make_filename(st, fp.start_step);
    }
    if (!st.m_filename.empty() && refuse_unreadable(st, st.m_filename) != 0) {
        fp.datasettype = kVtkUnknown;
        return 255;
    }
    // A multi-block file whose leaves the processes read in shares: only
    // the headers now.
    if (vtk_blocks_wanted(st, st.m_filename)) {
        log_message(st, 1, "param->datasettype: %d\n", kVtkUnstructuredGrid);
        fp.datasettype = kVtkUnstructuredGrid;
        L.pieces_pending = true;
        set_kind_modes(fp, kVtkUnstructuredGrid);
        return 0;
    }
    if (!(vtk_format_for(st.m_filename).flags & (kVtkLegacyReader | kVtkXmlReader)))
        return load_with_source(st);
    const int32_t kind = vtk_detect_dataset_type(st.m_filename);
    log_message(st, 1, "param->datasettype: %d\n", kind);
    fp.datasettype = kind;
    // Pieces that the processes read in shares: only the header now.
    if (kind == kVtkUnstructuredGrid && vtk_pieces_wanted(st, st.m_filename)) {
        L.pieces_pending = true;
        set_kind_modes(fp, kind);
        return 0;
    }
    if (kind == kVtkUnknown || vtk_load_file(st, st.m_filename) != 0) {
        if (!vtk_arrays_refused()) log_message(st, 0, "Dataset type of ( %s) is unknown \n", st.m_filename.c_str());
        fp.datasettype = kVtkUnknown;
        vtk_release_reader();
        return 255;
    }
    set_kind_modes(fp, kind);
    return 0;
}

int32_t vtk_kind_of(vtkDataSet* ds) { return kind_of(ds); }

void vtk_set_kind_modes(State& st, int32_t kind) { set_kind_modes(st.Fparam, kind); }

bool vtk_holds_kind(vtkDataSet* ds, int32_t kind) { return holds_kind(ds, kind); }

int vtk_read_dims(State& st, int32_t step) {
    FilterParam& fp = st.Fparam;
    if (!structured_kind(fp.datasettype)) return 255;
    if (load_structured_step(st, step) != 0) return 255;
    VtkLoader& L = vtk_loader();
    GridSize g;
    if (grid_size(st, L.data, g) != 0) return 255;
    if (g.two_d) {
        fp.ndim = 2;
        fp.dim1 = g.d1;
        fp.dim2 = g.d2;
        fp.dim3 = 1;
        st.m_elemcoms = 4;
        st.m_element_type = 3;
    } else {
        fp.ndim = 3;
        fp.dim1 = g.d1;
        fp.dim2 = g.d2;
        fp.dim3 = g.d3;
        st.m_elemcoms = 8;
        st.m_element_type = 7;
    }
    st.m_nnodes = static_cast<int32_t>(g.nodes);
    st.m_nelements = static_cast<int32_t>(g.cells);
    if (L.data->GetNumberOfCells() != g.cells) {
        log_message(st, 0, "%s has %lld cells, its dimensions call for %lld.\n", L.loaded_file.c_str(),
                    static_cast<long long>(L.data->GetNumberOfCells()), static_cast<long long>(g.cells));
        return 255;
    }
    if (!vtk_keep_geometry_points(st, step)) return 255;
    // The extent in index units until the coordinates give the true bounds.
    fp.min_ext = {0.0f, 0.0f, 0.0f};
    fp.max_ext = {static_cast<float>(fp.dim1 - 1), static_cast<float>(fp.dim2 - 1), static_cast<float>(fp.dim3 - 1)};
    st.m_min = fp.min_ext;
    st.m_max = fp.max_ext;
    fp.veclen = L.cell_components + L.point_components;
    L.kinds_signature = L.array_signature;
    fp.nspace = structured_data_dimension(L.data);
    st.m_connectsize = st.m_nelements * st.m_elemcoms;
    st.m_ncomponents = fp.veclen;
    st.m_nkinds = fp.veclen;
    st.m_desctype = 1;
    st.m_datatype = 1;
    return 0;
}

int vtk_read_structured_coords(State& st) {
    VtkLoader& L = vtk_loader();
    FilterParam& fp = st.Fparam;
    if (L.data == nullptr || L.data->GetNumberOfPoints() != st.m_nnodes) {
        log_message(st, 0, "no structured data set is loaded.\n");
        return 255;
    }
    const auto nnodes = static_cast<std::size_t>(st.m_nnodes);
    if (!obtain(st, st.m_coords, 3 * nnodes, "m_coords")) return 255;
    double b[6];
    L.data->GetBounds(b);
    st.m_min = {static_cast<float>(b[0]), static_cast<float>(b[2]), static_cast<float>(b[4])};
    st.m_max = {static_cast<float>(b[1]), static_cast<float>(b[3]), static_cast<float>(b[5])};
    // The octree, the distribution and the index file all work with the
    // true bounds.
    fp.min_ext = st.m_min;
    fp.max_ext = st.m_max;
    if (vtkDataArray* xyz = vtk_point_array(L.data)) {
        vtk_gather_floats(xyz, static_cast<int64_t>(nnodes), [](int64_t p) { return p; }, st.m_coords.data(), 3);
        return 0;
    }
    double x[3];
    for (std::size_t p = 0; p < nnodes; ++p) {
        L.data->GetPoint(static_cast<vtkIdType>(p), x);
        st.m_coords[3 * p] = static_cast<float>(x[0]);
        st.m_coords[3 * p + 1] = static_cast<float>(x[1]);
        st.m_coords[3 * p + 2] = static_cast<float>(x[2]);
    }
    return 0;
}

int vtk_read_structured_values(State& st, int32_t step) {
    FilterParam& fp = st.Fparam;
    if (load_structured_step(st, step) != 0) return 255;
    VtkLoader& L = vtk_loader();
    GridSize g;
    if (grid_size(st, L.data, g) != 0) return 255;
    // The values fill the grid and the tables the geometry set up.
    const int32_t components = L.cell_components + L.point_components;
    if (g.d1 != fp.dim1 || g.d2 != fp.dim2 || (g.two_d ? 2 : 3) != fp.ndim || (!g.two_d && g.d3 != fp.dim3) ||
        components != st.m_nkinds || L.data->GetNumberOfCells() != st.m_nelements ||
        L.array_signature != L.kinds_signature) {
        log_message(st, 0, "the grid or the arrays of %s differ from those of the first step.\n", L.loaded_file.c_str());
        return 255;
    }
    vtk_compare_geometry_points(st, step);
    const std::size_t n = static_cast<std::size_t>(st.m_nnodes) * static_cast<std::size_t>(fp.veclen);
    if (!obtain(st, st.m_values, n, "values")) return 255;
    if (structured_values(st, step) != 0) return 255;
    std::fflush(stdout);
    return 0;
}

}  // namespace ruvo

#endif
