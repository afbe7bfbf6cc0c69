#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_pieces.h"

#include <vtkAppendFilter.h>
#include <vtkXMLDataElement.h>
#include <vtkXMLDataParser.h>
#include <vtkXMLPUnstructuredGridReader.h>
#include <vtkXMLUnstructuredGridReader.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "input/moved_geometry.h"
#include "input/vtk/vtk_dataset.h"
#include "input/vtk/vtk_loader.h"
#include "input/vtk/vtk_source.h"
#include "input/vtk/vtk_typed.h"
#include "input/vtk/vtk_xml_check.h"
#include "model/mesh_share.h"
#include "model/report.h"
#include "model/state.h"

namespace ruvo {

namespace {

bool ends_with(const std::string& s, const char* tail) {
    const std::size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

bool is_pvtu(const std::string& path) { return ends_with(path, ".pvtu"); }
bool is_vtm(const std::string& path) { return ends_with(path, ".vtm"); }

// The root element's child `name` of a VTKFile of type `type`, or null.
vtkXMLDataElement* file_element(vtkXMLDataParser* parser, const std::string& path, const char* type) {
    parser->SetFileName(path.c_str());
    if (!parser->Parse()) return nullptr;
    vtkXMLDataElement* root = parser->GetRootElement();
    const char* t = root ? root->GetAttribute("type") : nullptr;
    if (root == nullptr || std::strcmp(root->GetName(), "VTKFile") != 0 || t == nullptr || std::strcmp(t, type) != 0)
        return nullptr;
    return root->FindNestedElementWithName(type);
}

// What the header of a .pvtu says: its piece files (paths from its folder)
// and the names and widths of its arrays, in the form of the loader's
// array signature.
struct PieceList {
    std::vector<std::string> sources;
    std::string signature;
    int32_t point_components = 0, cell_components = 0;
    // A multi-block file: its leaves are the pieces, each a .vtu of one
    // piece whose counts come from its header (points, cells per leaf).
    bool blocks = false;
    std::vector<std::array<int64_t, 2>> counts;
    // The arrays of every leaf with their types and attributes, which must
    // be the same in every leaf.
    std::string leaf_arrays;
    // Why the multi-block file can not be read in shares; null when it can.
    const char* unusable = nullptr;
};

bool read_piece_list(const std::string& path, PieceList& out) {
    vtkNew<vtkXMLDataParser> parser;
    vtkXMLDataElement* grid = file_element(parser, path, "PUnstructuredGrid");
    vtk_clear_first_error();
    if (grid == nullptr) return false;
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    std::string point = "point:", cell = "cell:";
    for (int i = 0; i < grid->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = grid->GetNestedElement(i);
        const bool points = std::strcmp(e->GetName(), "PPointData") == 0;
        if (points || std::strcmp(e->GetName(), "PCellData") == 0) {
            for (int j = 0; j < e->GetNumberOfNestedElements(); ++j) {
                vtkXMLDataElement* a = e->GetNestedElement(j);
                if (std::strcmp(a->GetName(), "PDataArray") != 0) continue;
                int c = 1;
                a->GetScalarAttribute("NumberOfComponents", c);
                const char* name = a->GetAttribute("Name");
                (points ? point : cell) += std::string(name ? name : "") + '\0' + std::to_string(c) + '\0';
                (points ? out.point_components : out.cell_components) += c;
            }
        } else if (std::strcmp(e->GetName(), "Piece") == 0) {
            const char* source = e->GetAttribute("Source");
            if (source == nullptr || *source == '\0') return false;
            out.sources.push_back(source[0] == '/' ? std::string(source) : dir + source);
        }
    }
    out.signature = point + cell;
    return true;
}

// What the header of a leaf .vtu of a multi-block file says: its counts,
// its arrays in the form of the loader's signature, and the arrays with
// their types and the attributes of the point and cell data (`arrays`).
// Null when the leaf can be read in shares, else why not.
const char* leaf_header(const std::string& path, int64_t& points, int64_t& cells, PieceList& form,
                        std::string& arrays) {
    vtkNew<vtkXMLDataParser> parser;
    vtkXMLDataElement* grid = file_element(parser, path, "UnstructuredGrid");
    vtk_clear_first_error();
    if (grid == nullptr) return "blocks that are not unstructured grid files";
    vtkXMLDataElement* piece = nullptr;
    for (int i = 0; i < grid->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = grid->GetNestedElement(i);
        if (std::strcmp(e->GetName(), "Piece") != 0) continue;
        if (piece != nullptr) return "blocks of several pieces";
        piece = e;
    }
    vtkIdType p = 0, c = 0;
    if (piece == nullptr || !piece->GetScalarAttribute("NumberOfPoints", p) ||
        !piece->GetScalarAttribute("NumberOfCells", c) || p < 0 || c < 0)
        return "blocks whose headers give no counts";
    if (c == 0) return "blocks without cells";
    points = p;
    cells = c;
    std::string point = "point:", cell = "cell:";
    form.point_components = form.cell_components = 0;
    arrays.clear();
    for (const char* kind : {"PointData", "CellData"}) {
        const bool of_points = kind[0] == 'P';
        arrays += kind;
        vtkXMLDataElement* data = piece->FindNestedElementWithName(kind);
        if (data == nullptr) continue;
        for (int j = 0; j < data->GetNumberOfAttributes(); ++j)
            arrays += std::string(" ") + data->GetAttributeName(j) + '=' + data->GetAttributeValue(j);
        for (int j = 0; j < data->GetNumberOfNestedElements(); ++j) {
            vtkXMLDataElement* a = data->GetNestedElement(j);
            if (std::strcmp(a->GetName(), "DataArray") != 0) return "block arrays of other kinds";
            int n = 1;
            a->GetScalarAttribute("NumberOfComponents", n);
            const char* name = a->GetAttribute("Name");
            const char* type = a->GetAttribute("type");
            if (name == nullptr || *name == '\0' || type == nullptr || std::strcmp(type, "String") == 0 || n < 1)
                return "block arrays without names or of other kinds";
            (of_points ? point : cell) += std::string(name) + '\0' + std::to_string(n) + '\0';
            (of_points ? form.point_components : form.cell_components) += n;
            arrays += std::string(" ") + name + '/' + std::to_string(n) + '/' + type;
        }
        arrays += '\n';
    }
    form.signature = point + cell;
    return nullptr;
}

// Reads the list of a multi-block file whose leaves the processes read in
// shares: only a flat list of .vtu leaves, in index order, of one piece
// each, holding cells and the same arrays (the whole read appends them in
// this order and keeps the arrays every leaf has). false when the file is
// not a multi-block file; out.unusable says why the shares can not be
// read otherwise.
bool read_block_list(const std::string& path, PieceList& out) {
    out = PieceList{};
    out.blocks = true;
    vtkNew<vtkXMLDataParser> parser;
    vtkXMLDataElement* list = file_element(parser, path, "vtkMultiBlockDataSet");
    vtk_clear_first_error();
    if (list == nullptr) return false;
    double version = 0.0;
    if (!parser->GetRootElement()->GetScalarAttribute("version", version) || version < 1.0) {
        out.unusable = "a multi-block file of an older form";
        return true;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (int i = 0; i < list->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = list->GetNestedElement(i);
        if (std::strcmp(e->GetName(), "DataSet") != 0) {
            out.unusable = std::strcmp(e->GetName(), "Block") == 0 || std::strcmp(e->GetName(), "Piece") == 0
                               ? "nested multi-blocks"
                               : "multi-blocks of other elements";
            return true;
        }
        int index = i;
        e->GetScalarAttribute("index", index);
        const char* file = e->GetAttribute("file");
        if (index != i) {
            out.unusable = "blocks out of index order";
            return true;
        }
        if (file == nullptr || *file == '\0') {
            out.unusable = "empty blocks";
            return true;
        }
        if (!ends_with(file, ".vtu")) {
            out.unusable = "blocks that are not unstructured grid files";
            return true;
        }
        out.sources.push_back(file[0] == '/' ? std::string(file) : dir + file);
    }
    if (out.sources.empty()) {
        out.unusable = "a multi-block file without blocks";
        return true;
    }
    for (const std::string& source : out.sources) {
        int64_t points = 0, cells = 0;
        PieceList form;
        std::string arrays;
        if (const char* why = leaf_header(source, points, cells, form, arrays)) {
            out.unusable = why;
            return true;
        }
        if (out.counts.empty()) {
            out.signature = form.signature;
            out.point_components = form.point_components;
            out.cell_components = form.cell_components;
            out.leaf_arrays = arrays;
        } else if (arrays != out.leaf_arrays) {
            out.unusable = "blocks whose arrays differ";
            return true;
        }
        out.counts.push_back({points, cells});
    }
    return true;
}

// The points and cells of a piece file, from the header of its pieces.
bool piece_counts(const std::string& path, int64_t& points, int64_t& cells) {
    vtkNew<vtkXMLDataParser> parser;
    vtkXMLDataElement* grid = file_element(parser, path, "UnstructuredGrid");
    vtk_clear_first_error();
    if (grid == nullptr) return false;
    points = cells = 0;
    for (int i = 0; i < grid->GetNumberOfNestedElements(); ++i) {
        vtkXMLDataElement* e = grid->GetNestedElement(i);
        if (std::strcmp(e->GetName(), "Piece") != 0) continue;
        vtkIdType p = 0, c = 0;
        if (!e->GetScalarAttribute("NumberOfPoints", p) || !e->GetScalarAttribute("NumberOfCells", c) || p < 0 || c < 0)
            return false;
        points += p;
        cells += c;
    }
    return true;
}

// The run of pieces of one .pvtu that this process read.
struct OwnPieces {
    std::string file;
    PieceList list;
    ShareRange pieces;
    // Points and cells of the pieces before the run, and of the run.
    int64_t point_first = 0, cell_first = 0;
    int64_t points = 0, cells = 0;
    vtkSmartPointer<vtkXMLPUnstructuredGridReader> reader;
    // The leaves of a multi-block file, and their append.
    std::vector<vtkSmartPointer<vtkXMLUnstructuredGridReader>> leaves;
    vtkSmartPointer<vtkAppendFilter> append;
    vtkUnstructuredGrid* grid = nullptr;
    // The loader's array signature of the run's arrays.
    std::string signature;
};

// What the geometry of a share kept for its steps.
struct ShareGeometry {
    std::string file;
    int32_t type = -1;
    int64_t points = 0, cells = 0;
    // The points of the run in the order of first use (the share's nodes).
    std::vector<int32_t> nodes;
    // The run's points as floats, for the comparison with later files.
    std::vector<float> kept_points;
};

OwnPieces& pieces() {
    static OwnPieces p;
    return p;
}

ShareGeometry& share_geometry() {
    static ShareGeometry g;
    return g;
}

std::string signature_of(vtkDataSet* ds) {
    std::string sig;
    for (vtkFieldData* fd :
         {static_cast<vtkFieldData*>(ds->GetPointData()), static_cast<vtkFieldData*>(ds->GetCellData())}) {
        sig += fd == ds->GetPointData() ? "point:" : "cell:";
        for (int i = 0; i < fd->GetNumberOfArrays(); ++i) {
            vtkAbstractArray* a = fd->GetAbstractArray(i);
            if (a == nullptr) continue;
            const char* name = a->GetName();
            sig += std::string(name != nullptr ? name : "") + '\0' + std::to_string(a->GetNumberOfComponents()) + '\0';
        }
    }
    return sig;
}

// Visits the cells of the run as the conversion will, in a trial child.
void visit_cells(vtkUnstructuredGrid* ug) {
    if (ug == nullptr) return;
    vtkUnsignedCharArray* types = ug->GetCellTypesArray();
    const vtkIdType ncells = ug->GetNumberOfCells();
    if (ug->GetCells() == nullptr || vtk_broken_cell(ug->GetCells()) != kVtkListsSound || types == nullptr ||
        types->GetNumberOfValues() != ncells)
        return;
    vtkIdType npts = 0;
    const vtkIdType* pts = nullptr;
    for (vtkIdType c = 0; c < ncells; ++c) ug->GetCellPoints(c, npts, pts);
}

// Reads this process's run of the leaves of the multi-block file `path`
// (see read_own_pieces): as the whole read takes them, a leaf alone when the
// file has one, else the leaves of the run appended in order without merging
// points. Nothing is read when the file can not be read in shares
// (out.list.unusable says why).
int read_own_blocks(State& st, const std::string& path, OwnPieces& out) {
    if (!read_block_list(path, out.list)) {
        log_message(st, 0, "can not read %s (not a multi-block file).\n", path.c_str());
        return 255;
    }
    out.file = path;
    out.signature = out.list.signature;
    if (out.list.unusable != nullptr) return 0;
    const auto nblocks = static_cast<int64_t>(out.list.sources.size());
    out.pieces = share_range(nblocks, st.mype, st.numpe);
    for (int64_t b = 0; b < out.pieces.end; ++b) {
        const auto& [points, cells] = out.list.counts[static_cast<std::size_t>(b)];
        (b < out.pieces.first ? out.point_first : out.points) += points;
        (b < out.pieces.first ? out.cell_first : out.cells) += cells;
    }
    if (out.pieces.count() == 0) return 0;
    std::vector<std::string> run(out.list.sources.begin() + out.pieces.first,
                                 out.list.sources.begin() + out.pieces.end);
    // The checks the whole read makes of the leaves before VTK reads them.
    for (const std::string& source : run) {
        const std::string problem = vtk_xml_file_problem(source);
        if (!problem.empty()) {
            log_message(st, 0, "%s", problem.c_str());
            out.file.clear();
            return 255;
        }
    }
    const bool alone = nblocks == 1;
    auto read_run = [&](std::vector<vtkSmartPointer<vtkXMLUnstructuredGridReader>>& readers,
                        vtkSmartPointer<vtkAppendFilter>& append) -> vtkUnstructuredGrid* {
        readers.clear();
        for (const std::string& source : run) {
            auto r = vtkSmartPointer<vtkXMLUnstructuredGridReader>::New();
            r->SetFileName(source.c_str());
            r->Update();
            readers.push_back(r);
        }
        if (alone) return readers.front()->GetOutput();
        append = vtkSmartPointer<vtkAppendFilter>::New();
        append->MergePointsOff();
        for (auto& r : readers) append->AddInputData(r->GetOutput());
        append->Update();
        return append->GetOutput();
    };
    int signal_number = 0, exit_status = 0;
    const bool survived = vtk_survives_trial(
        [&] {
            std::vector<vtkSmartPointer<vtkXMLUnstructuredGridReader>> readers;
            vtkSmartPointer<vtkAppendFilter> append;
            visit_cells(read_run(readers, append));
        },
        signal_number, exit_status);
    if (!survived) {
        if (signal_number != 0)
            log_message(st, 0, "can not read %s (VTK's reader stopped with signal %d).\n", path.c_str(), signal_number);
        else
            log_message(st, 0, "can not read %s (VTK's reader ended with status %d).\n", path.c_str(), exit_status);
        out.file.clear();
        return 255;
    }
    vtk_clear_first_error();
    out.grid = read_run(out.leaves, out.append);
    const std::string error = vtk_first_error();
    vtk_clear_first_error();
    if (!error.empty() || out.grid == nullptr) {
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), error.empty() ? "no data set" : error.c_str());
        out.file.clear();
        out.grid = nullptr;
        return 255;
    }
    out.signature = signature_of(out.grid);
    return 0;
}

// Reads this process's run of the pieces of `path` (a trial read of that
// run alone first), and the counts of the pieces before it from their
// headers; kept until another file is read. 255 with the message when a
// file can not be read.
int read_own_pieces(State& st, const std::string& path, OwnPieces& out) {
    if (out.file == path && (out.grid != nullptr || out.pieces.count() == 0)) return 0;
    out = OwnPieces{};
    if (is_vtm(path)) return read_own_blocks(st, path, out);
    if (!read_piece_list(path, out.list)) {
        log_message(st, 0, "can not read %s (not a parallel unstructured grid file).\n", path.c_str());
        return 255;
    }
    const auto npieces = static_cast<int64_t>(out.list.sources.size());
    out.pieces = share_range(npieces, st.mype, st.numpe);
    for (int64_t p = 0; p < out.pieces.end; ++p) {
        int64_t points = 0, cells = 0;
        const std::string& source = out.list.sources[static_cast<std::size_t>(p)];
        if (!piece_counts(source, points, cells)) {
            log_message(st, 0, "can not read the header of %s, piece %lld of %s.\n", source.c_str(),
                        static_cast<long long>(p + 1), path.c_str());
            return 255;
        }
        (p < out.pieces.first ? out.point_first : out.points) += points;
        (p < out.pieces.first ? out.cell_first : out.cells) += cells;
    }
    out.file = path;
    out.signature = out.list.signature;
    if (out.pieces.count() == 0) return 0;
    // VTK's parallel reader deals the pieces as share_range does while there
    // are no more processes than pieces; a run of one piece is asked for as
    // that piece alone. The counts read are checked against the headers.
    const bool alone = out.pieces.count() == 1;
    const int rank = alone ? static_cast<int>(out.pieces.first) : st.mype;
    const int size = alone ? static_cast<int>(npieces) : st.numpe;
    int signal_number = 0, exit_status = 0;
    const bool survived = vtk_survives_trial(
        [&] {
            vtkNew<vtkXMLPUnstructuredGridReader> trial;
            trial->SetFileName(path.c_str());
            trial->UpdatePiece(rank, size, 0);
            visit_cells(trial->GetOutput());
        },
        signal_number, exit_status);
    if (!survived) {
        if (signal_number != 0)
            log_message(st, 0, "can not read %s (VTK's reader stopped with signal %d).\n", path.c_str(), signal_number);
        else
            log_message(st, 0, "can not read %s (VTK's reader ended with status %d).\n", path.c_str(), exit_status);
        out.file.clear();
        return 255;
    }
    vtk_clear_first_error();
    out.reader = vtkSmartPointer<vtkXMLPUnstructuredGridReader>::New();
    out.reader->SetFileName(path.c_str());
    out.reader->UpdatePiece(rank, size, 0);
    const std::string error = vtk_first_error();
    vtk_clear_first_error();
    out.grid = out.reader->GetOutput();
    if (!error.empty() || out.grid == nullptr) {
        log_message(st, 0, "can not read %s (%s).\n", path.c_str(), error.empty() ? "no data set" : error.c_str());
        out.file.clear();
        out.grid = nullptr;
        return 255;
    }
    out.signature = signature_of(out.grid);
    return 0;
}

// The cell type of every cell of the run: -2 for a run without cells, -3
// for cells of several types, -1 for damaged lists or a type of 16 or above
// (which the whole read reports). With `census`, the cells of each type.
constexpr int32_t kNoCells = -2, kSeveralTypes = -3, kUnsound = -1;
int32_t run_cell_type(vtkUnstructuredGrid* ug, std::array<int32_t, 16>* census) {
    if (ug == nullptr || ug->GetNumberOfCells() == 0) return kNoCells;
    vtkUnsignedCharArray* types = ug->GetCellTypesArray();
    const vtkIdType n = ug->GetNumberOfCells();
    if (types == nullptr || types->GetNumberOfValues() != n || ug->GetCells() == nullptr ||
        vtk_broken_cell(ug->GetCells()) != kVtkListsSound)
        return kUnsound;
    const unsigned char* t = types->GetPointer(0);
    int32_t one = t[0];
    for (vtkIdType c = 0; c < n; ++c) {
        if (t[c] >= 16) return kUnsound;
        if (census) ++(*census)[t[c]];
        if (t[c] != one) one = kSeveralTypes;
    }
    return one;
}

// The points of the run in the order of their first use by its cells (in
// the UCD order of type t). false when a cell does not have the type's
// point count, names a point that does not exist, or a point is not used.
bool first_use(const State& st, vtkUnstructuredGrid* ug, int32_t t, std::vector<int32_t>& nodes,
               std::vector<int32_t>* connections, int64_t base) {
    nodes.clear();
    if (ug == nullptr) return true;
    const vtkIdType npoints = ug->GetNumberOfPoints();
    const int32_t per_cell = st.m_elem_nodes.count(t);
    const int8_t* order = kVtkUcdTypeTable[static_cast<std::size_t>(t)].order;
    std::vector<int32_t> position(static_cast<std::size_t>(npoints), -1);
    const bool ok = vtk_walk_cell_array(ug->GetCells(), 0, [&](vtkIdType, vtkIdType npts, const vtkIdType* pts) {
        if (npts != per_cell) return false;
        for (vtkIdType k = 0; k < npts; ++k) {
            const vtkIdType p = pts[order ? order[k] : k];
            if (p < 0 || p >= npoints) return false;
            int32_t& at = position[static_cast<std::size_t>(p)];
            if (at < 0) {
                at = static_cast<int32_t>(nodes.size());
                nodes.push_back(static_cast<int32_t>(p));
            }
            if (connections) connections->push_back(static_cast<int32_t>(base + at + 1));
        }
        return true;
    });
    return ok && static_cast<vtkIdType>(nodes.size()) == npoints;
}

// The group of a mesh of one group: its cell type, or -1.
int32_t the_group(const State& st) {
    int32_t group = -1;
    for (std::size_t t = 0; t < st.m_elemtype_count.size(); ++t)
        if (st.m_elemtype_count[t] > 0) {
            if (group >= 0) return -1;
            group = static_cast<int32_t>(t);
        }
    return group;
}

}  // namespace

bool vtk_pieces_wanted(const State& st, const std::string& path) {
    return st.Fparam.mpi_volume_div == 1 && st.numpe > 1 && is_pvtu(path);
}

bool vtk_blocks_wanted(const State& st, const std::string& path) {
    VtkLoader& L = vtk_loader();
    if (st.Fparam.mpi_volume_div != 1 || st.numpe <= 1 || !is_vtm(path)) return false;
    // The whole read at the load checks the names selected, and makes the
    // cells linear.
    if (!st.Fparam.vtk_blocks.empty() || !st.Fparam.vtk_arrays.empty()) {
        L.pieces_refused = "arrays or blocks selected";
        return false;
    }
    if (st.Fparam.vtk_cells_linear) {
        L.pieces_refused = "cells made linear";
        return false;
    }
    // A file the whole read refuses is read whole, for its message.
    if (!vtk_xml_file_problem(path).empty()) return false;
    PieceList list;
    if (!read_block_list(path, list)) return false;
    L.pieces_refused = list.unusable;
    return list.unusable == nullptr;
}

void vtk_release_pieces() {
    pieces() = OwnPieces{};
    share_geometry() = ShareGeometry{};
}

int vtk_count_share_groups(State& st) {
    VtkLoader& L = vtk_loader();
    if (!L.pieces_pending) return 1;
    if (vtk_make_filename(st, st.Fparam.start_step) != 0 || read_own_pieces(st, st.m_filename, pieces()) != 0)
        return 255;
    st.m_elemtype_count.fill(0);
    std::array<int32_t, 16> census{};
    if (run_cell_type(pieces().grid, &census) == kUnsound) return 1;
    st.m_elemtype_count = census;
    st.Fparam.mult_element_type = 1;
    st.m_multi_element = 1;
    return 0;
}

int vtk_read_geometry_share(State& st, MeshShare& share) {
    VtkLoader& L = vtk_loader();
    FilterParam& fp = st.Fparam;
    if (!L.pieces_pending) {
        share.unusable = L.pieces_refused != nullptr ? L.pieces_refused : "a data set that is not in pieces";
        return 0;
    }
    if (fp.vtk_cells_linear) {
        share.unusable = "cells made linear";
        return 0;
    }
    if (!fp.vtk_arrays.empty() || !fp.vtk_blocks.empty()) {
        share.unusable = "arrays or blocks selected";
        return 0;
    }
    const int32_t t = the_group(st);
    if (t < 0 || kVtkUcdTypeTable[static_cast<std::size_t>(t)].nodes <= 0) {
        share.unusable = "cells of several types or of a type not converted";
        return 0;
    }
    // Every step's file must be a .pvtu of as many pieces, or a multi-block
    // file of leaves of the same counts and arrays.
    const int32_t geometry_step = vtk_geometry_step(st);
    if (vtk_make_filename(st, geometry_step) != 0) return 255;
    const std::string geometry_file = st.m_filename;
    if (!is_pvtu(geometry_file) && !is_vtm(geometry_file)) {
        share.unusable = "steps whose files are not in pieces";
        return 0;
    }
    OwnPieces& own = pieces();
    if (read_own_pieces(st, geometry_file, own) != 0) return 255;
    if (own.list.unusable != nullptr) {
        share.unusable = own.list.unusable;
        return 0;
    }
    bool one_file = true;
    for (int32_t step = fp.start_step; step <= fp.end_step; ++step) {
        if (vtk_make_filename(st, step) != 0) return 255;
        if (st.m_filename == geometry_file) continue;
        one_file = false;
        PieceList list;
        if (own.list.blocks) {
            if (!is_vtm(st.m_filename) || !read_block_list(st.m_filename, list) || list.unusable != nullptr ||
                list.counts != own.list.counts || list.leaf_arrays != own.list.leaf_arrays) {
                share.unusable = "steps whose files are not in the same blocks";
                return 0;
            }
        } else if (!is_pvtu(st.m_filename) || !read_piece_list(st.m_filename, list) ||
                   list.sources.size() != own.list.sources.size()) {
            share.unusable = "steps whose files are not in the same pieces";
            return 0;
        }
    }
    if (own.signature != own.list.signature) {
        share.unusable = "pieces whose arrays differ from those of their file";
        return 0;
    }
    if (own.grid != nullptr && run_cell_type(own.grid, nullptr) != t) {
        share.unusable = "cells of several types or of a type not converted";
        return 0;
    }
    ShareGeometry& g = share_geometry();
    g = ShareGeometry{};
    std::vector<int32_t> connections;
    if (own.grid != nullptr &&
        (own.grid->GetNumberOfPoints() != own.points || own.grid->GetNumberOfCells() != own.cells)) {
        share.unusable = "pieces that hold other counts than their headers";
        return 0;
    }
    if (!first_use(st, own.grid, t, g.nodes, &connections, own.point_first)) {
        share.unusable = "points that no cell uses, or cells that are not whole";
        return 0;
    }
    // The mesh-wide counts, from every piece's header.
    int64_t total_points = own.point_first + own.points, total_cells = own.cell_first + own.cells;
    for (int64_t p = own.pieces.end; p < static_cast<int64_t>(own.list.sources.size()); ++p) {
        if (own.list.blocks) {
            total_points += own.list.counts[static_cast<std::size_t>(p)][0];
            total_cells += own.list.counts[static_cast<std::size_t>(p)][1];
            continue;
        }
        int64_t points = 0, cells = 0;
        const std::string& source = own.list.sources[static_cast<std::size_t>(p)];
        if (!piece_counts(source, points, cells)) {
            log_message(st, 0, "can not read the header of %s.\n", source.c_str());
            return 255;
        }
        total_points += points;
        total_cells += cells;
    }
    const int32_t per_cell = st.m_elem_nodes.count(t);
    if (total_points > std::numeric_limits<int32_t>::max() ||
        total_cells * per_cell > std::numeric_limits<int32_t>::max()) {
        share.unusable = "a mesh too large for one process";
        return 0;
    }
    g.file = geometry_file;
    g.type = t;
    g.points = own.points;
    g.cells = own.cells;
    share.nodes = {own.point_first, own.point_first + own.points};
    share.elems = {own.cell_first, own.cell_first + own.cells};
    const int32_t ucd = kVtkUcdTypeTable[static_cast<std::size_t>(t)].ucd_code;
    const auto ncells = static_cast<std::size_t>(own.cells);
    share.types.assign(ncells, static_cast<int8_t>(ucd));
    share.materials.assign(ncells, 0);
    share.elem_ids.assign(ncells, 0);
    share.elem_ids_are_positions = false;
    share.connections.swap(connections);
    share.coords.assign(3 * g.nodes.size(), 0.0f);
    if (own.grid != nullptr) {
        vtkDataArray* xyz = vtk_point_array(own.grid);
        if (xyz == nullptr) {
            share.unusable = "points that are not three coordinates";
            return 0;
        }
        vtk_gather_floats(
            xyz, static_cast<int64_t>(g.nodes.size()), [&](int64_t j) { return g.nodes[static_cast<std::size_t>(j)]; },
            share.coords.data(), 3);
        if (!one_file) {
            g.kept_points.assign(3 * static_cast<std::size_t>(own.points), 0.0f);
            vtk_gather_floats(
                xyz, own.points, [](int64_t p) { return p; }, g.kept_points.data(), 3);
        }
    }
    share.plain_cell_average = true;
    share.averaged_kinds = own.list.cell_components;
    share.reader_ranges = true;

    // The state as the whole read of the group sets it.
    fp.veclen = own.list.point_components + own.list.cell_components;
    L.kinds_signature = own.list.signature;
    st.m_nnodes = static_cast<int32_t>(total_points);
    st.m_nelements = static_cast<int32_t>(total_cells);
    st.m_elemcoms = per_cell;
    st.m_connectsize = static_cast<int32_t>(total_cells * per_cell);
    st.m_element_type = static_cast<int8_t>(ucd);
    if (vtk_set_node_components(st) != 0) return 255;
    // The elements of the share carry the group's UCD code, as the whole
    // read's do: the table gives that code the group's node count, for the
    // routes of the elements (no other type is converted in this run).
    static std::array<int32_t, kVtkElemNodes.size()> table;
    table = kVtkElemNodes;
    table[static_cast<std::size_t>(ucd)] = per_cell;
    st.m_elem_nodes = ElemNodeTable(table);
    fp.nodesearch = 0;
    fp.mult_element_type = 0;
    st.m_multi_element = 1;
    log_message(st, 1, "|||| VTK cell type %d (UCD type %d) : %10d cells, %10d nodes\n", t, ucd, st.m_nelements,
                st.m_nnodes);
    if (!one_file) own = OwnPieces{};
    return 0;
}

int vtk_read_step_share(State& st, int32_t step, StepShare& out) {
    FilterParam& fp = st.Fparam;
    VtkLoader& L = vtk_loader();
    ShareGeometry& g = share_geometry();
    OwnPieces& own = pieces();
    if (vtk_make_filename(st, step) != 0 || read_own_pieces(st, st.m_filename, own) != 0) return 255;
    if (own.list.unusable != nullptr) {
        log_message(st, 0, "the blocks of %s can not be read as those of step %d.\n", own.file.c_str(),
                    vtk_geometry_step(st));
        return 255;
    }
    vtkUnstructuredGrid* ug = own.grid;
    const bool same_file = own.file == g.file;
    std::vector<int32_t> step_nodes;
    const std::vector<int32_t>* nodes = &g.nodes;
    bool fits = own.signature == L.kinds_signature && own.points == g.points && own.cells == g.cells;
    if (fits && !same_file && ug != nullptr) {
        fits = run_cell_type(ug, nullptr) == g.type && first_use(st, ug, g.type, step_nodes, nullptr, 0);
        nodes = &step_nodes;
    }
    if (!fits) {
        log_message(st, 0, "the cells or the arrays of %s differ from those of step %d.\n", own.file.c_str(),
                    vtk_geometry_step(st));
        return 255;
    }
    if (!same_file && ug != nullptr && !g.kept_points.empty() && !st.m_moved_geometry.settled()) {
        CoordinateComparison moved;
        std::vector<float> now(g.kept_points.size());
        if (vtkDataArray* xyz = vtk_point_array(ug))
            vtk_gather_floats(
                xyz, g.points, [](int64_t p) { return p; }, now.data(), 3);
        for (std::size_t i = 0; i < now.size(); ++i) moved.add(g.kept_points[i], now[i]);
        moved.note(st, step, vtk_geometry_step(st));
    }
    fp.veclen = own.list.point_components + own.list.cell_components;
    const int64_t nkinds = st.m_nkinds;
    const int64_t pc = own.list.point_components, cc = own.list.cell_components;
    const auto n = static_cast<int64_t>(nodes->size());
    out.node_values.assign(static_cast<std::size_t>(n * pc), 0.0f);
    out.elem_values_wide.assign(static_cast<std::size_t>(g.cells * cc), 0.0);
    out.range_lo.assign(static_cast<std::size_t>(nkinds), std::numeric_limits<double>::infinity());
    out.range_hi.assign(static_cast<std::size_t>(nkinds), -std::numeric_limits<double>::infinity());
    if (ug == nullptr) return 0;
    int64_t kind = 0;
    auto set_range = [&](vtkDataArray* a, int c) {
        if (a->GetNumberOfTuples() == 0) return;
        for (int k = 0; k < c; ++k) {
            double r[2];
            a->GetRange(r, k);
            out.range_lo[static_cast<std::size_t>(kind + k)] = r[0];
            out.range_hi[static_cast<std::size_t>(kind + k)] = r[1];
        }
    };
    int64_t offset = 0;
    vtkPointData* pd = ug->GetPointData();
    for (int i = 0; i < pd->GetNumberOfArrays(); ++i) {
        vtkAbstractArray* any = pd->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = pd->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == g.points) {
            vtk_gather_floats(
                a, n, [&](int64_t j) { return (*nodes)[static_cast<std::size_t>(j)]; }, out.node_values.data() + offset,
                pc);
            set_range(a, c);
        }
        offset += c;
        kind += c;
    }
    offset = 0;
    vtkCellData* cd = ug->GetCellData();
    std::vector<double> tuple;
    for (int i = 0; i < cd->GetNumberOfArrays(); ++i) {
        vtkAbstractArray* any = cd->GetAbstractArray(i);
        const int c = any ? any->GetNumberOfComponents() : 0;
        vtkDataArray* a = cd->GetArray(i);
        if (a != nullptr && a->GetNumberOfTuples() == g.cells) {
            double* to = out.elem_values_wide.data() + offset;
            // As the whole read takes a cell's tuple.
            const bool typed = vtk_with_values(a, [&](const auto* base) {
                for (int64_t e = 0; e < g.cells; ++e)
                    for (int j = 0; j < c; ++j) to[e * cc + j] = static_cast<double>(base[e * c + j]);
            });
            if (!typed) {
                tuple.resize(static_cast<std::size_t>(c));
                for (int64_t e = 0; e < g.cells; ++e) {
                    a->GetTuple(e, tuple.data());
                    for (int j = 0; j < c; ++j) to[e * cc + j] = tuple[static_cast<std::size_t>(j)];
                }
            }
            set_range(a, c);
        }
        offset += c;
        kind += c;
    }
    return 0;
}

}  // namespace ruvo

#endif
