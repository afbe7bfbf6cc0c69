// The export through VTK's XML writers.
#ifdef RUVO_HAVE_VTK
#include "inspect/vtk_export.h"

#include <sys/stat.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkErrorCode.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkIntArray.h>
#include <vtkNew.h>
#include <vtkObject.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>
#include <vtkUnstructuredGrid.h>
#include <vtkXMLUnstructuredGridWriter.h>

#include <bit>
#include <map>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "inspect/check.h"
#include "inspect/set_reader.h"
#include "output/file_names.h"

namespace ruvo::inspect {

namespace {

// VTK cell type of an element type code, with the position in the element's
// node list of each VTK node. Quadratic types keep the order of the file.
struct VtkCell {
    // Stays 0, VTK's empty cell, for a code that vtk_cell does not know.
    int type = 0;
    std::vector<int> order;
};

VtkCell vtk_cell(int32_t code, int32_t nodes) {
    VtkCell c;
    switch (code) {
        case 0: c.type = 1; break;    // vertex
        case 1: c.type = 3; break;    // line
        case 2: c.type = 5; break;    // triangle
        case 3: c.type = 9; break;    // quad
        case 4: c.type = 10; break;   // tetra
        // Base corners 1 to 4 go first and entry 0, the apex, last: the file's nodes 9, 1, 2, 3, 4
        // become the VTK cell 1, 2, 3, 4, 9.
        case 5: c.type = 14; c.order = {1, 2, 3, 4, 0}; break;  // pyramid: apex first in the files
        case 6: c.type = 13; break;   // wedge
        case 7: c.type = 12; break;   // hexahedron
        case 8: c.type = 21; break;   // quadratic edge
        case 9: c.type = 22; break;   // quadratic triangle
        case 10: c.type = 23; break;  // quadratic quad
        case 11: c.type = 24; break;  // quadratic tetra
        case 12: c.type = 27; break;  // quadratic pyramid
        case 13: c.type = 26; break;  // quadratic wedge
        case 14: c.type = 25; break;  // quadratic hexahedron
        default: c.type = 0;
    }
    // Every type without an order of its own keeps the file's order. A node count of -1 leaves the
    // list empty, which is harmless because piece_grid then makes no cells.
    if (c.order.empty())
        for (int k = 0; k < nodes; ++k) c.order.push_back(k);
    return c;
}

// Piece must hold sub-volume s as SetReader::read fills it: 3 coordinates and width values per
// node. Connectivity entries are local to the sub-volume, so they serve as point ids unchanged.
vtkSmartPointer<vtkUnstructuredGrid> piece_grid(const IndexFile& ix, int32_t s, const Piece& piece, int32_t width,
                                                bool planar) {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    const int32_t n = ix.nodes[s];
    vtkNew<vtkPoints> points;
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(n);
    for (int32_t i = 0; i < n; ++i)
        points->SetPoint(i, piece.coords[3 * i], piece.coords[3 * i + 1], piece.coords[3 * i + 2]);
    grid->SetPoints(points);
    const int32_t per = ix.nodes_per_element();
    const VtkCell cell = vtk_cell(ix.element_type, per);
    // The cell count comes from the entries read, 24 entries at 8 per cell giving 3. The test on
    // per avoids a division by zero or a negative count.
    const int64_t ncells = per > 0 ? static_cast<int64_t>(piece.conn.size()) / per : 0;
    grid->Allocate(ncells);
    std::vector<vtkIdType> ids(static_cast<std::size_t>(per > 0 ? per : 0));
    for (int64_t e = 0; e < ncells; ++e) {
        // Element e starts at entry e * per, and order picks the node within it: VTK node 4 of
        // pyramid 2 is entry 2 * 5 + 0 = 10.
        for (int32_t k = 0; k < per; ++k) ids[k] = piece.conn[static_cast<std::size_t>(e * per + cell.order[k])];
        grid->InsertNextCell(cell.type, per, ids.data());
    }
    vtkNew<vtkIntArray> sub;
    sub->SetName("subvolume");
    sub->SetNumberOfTuples(ncells);
    // The same zero-based number is stored with the boxes in box_grid, so cells and boxes can be
    // matched.
    sub->Fill(s);
    grid->GetCellData()->AddArray(sub);
    // One point array per kind, or one array of the selected component.
    const int32_t arrays = planar ? width : 1;
    // With a width of 3, planar values become three arrays of one component, other values one
    // array of three components.
    const int32_t comps = planar ? 1 : width;
    for (int32_t a = 0; a < arrays; ++a) {
        vtkNew<vtkFloatArray> values;
        values->SetName(planar ? ("kind " + std::to_string(a)).c_str() : "values");
        values->SetNumberOfComponents(comps);
        values->SetNumberOfTuples(n);
        // Planar values run over all nodes of a kind first. With 100 nodes and a width of 3, kind
        // 2 of node 5 is at 2 * 100 + 5 = 205, while component 2 of node 5 in interleaved values
        // is at 5 * 3 + 2 = 17.
        for (int32_t i = 0; i < n; ++i)
            for (int32_t c = 0; c < comps; ++c)
                values->SetComponent(i, c,
                                     planar ? piece.values[static_cast<std::size_t>(a) * n + i]
                                            : piece.values[static_cast<std::size_t>(i) * width + c]);
        grid->GetPointData()->AddArray(values);
    }
    return grid;
}

// The boxes of all sub-volumes as hexahedra with their sub-volume number.
vtkSmartPointer<vtkUnstructuredGrid> box_grid(const IndexFile& ix) {
    auto grid = vtkSmartPointer<vtkUnstructuredGrid>::New();
    vtkNew<vtkPoints> points;
    points->SetDataTypeToFloat();
    vtkNew<vtkIntArray> sub, elems, nodes;
    sub->SetName("subvolume");
    elems->SetName("elements");
    nodes->SetName("nodes");
    // An upper estimate, since empty boxes add no cell.
    grid->Allocate(ix.nvolumes);
    for (int32_t s = 0; s < ix.nvolumes; ++s) {
        const auto& b = ix.boxes[s];
        // Sub-volumes without points carry an empty box (minimum above maximum).
        if (b[0] > b[3] || b[1] > b[4] || b[2] > b[5]) continue;
        vtkIdType ids[8];
        // Corners follow VTK's hexahedron order: around the lower z face, then around the upper
        // one in the same sense. Corner 1 takes b[3], b[1], b[2] (maximum x only) and corner 6
        // takes b[3], b[4], b[5], the maximum corner.
        for (int k = 0; k < 8; ++k) {
            const int ix0 = (k == 1 || k == 2 || k == 5 || k == 6) ? 3 : 0;
            const int iy0 = (k == 2 || k == 3 || k == 6 || k == 7) ? 4 : 1;
            const int iz0 = k >= 4 ? 5 : 2;
            ids[k] = points->InsertNextPoint(b[ix0], b[iy0], b[iz0]);
        }
        grid->InsertNextCell(12, 8, ids);
        // Each array gets one value per inserted cell, which keeps values and cells aligned when
        // boxes are skipped. If box 1 is empty, sub-volume 2 is cell 1 and its number is found
        // only here.
        sub->InsertNextValue(s);
        elems->InsertNextValue(ix.elems[s]);
        nodes->InsertNextValue(ix.nodes[s]);
    }
    grid->SetPoints(points);
    grid->GetCellData()->AddArray(sub);
    grid->GetCellData()->AddArray(elems);
    grid->GetCellData()->AddArray(nodes);
    return grid;
}

// A grid of the export and its name in the multi-block file.
struct Block {
    std::string name;
    vtkSmartPointer<vtkUnstructuredGrid> grid;
};

// A missing path or a failed stat counts as no folder; a symbolic link to a folder counts as one.
bool is_folder(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// For attribute values in double quotes, which is why single quotes pass unchanged. Working on the
// input character by character keeps the ampersands of the replacements from being escaped again.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// VTK reports a failed write in its output window; the export reports it
// itself, in one line, so the window is silent while it writes.
class QuietVtk {
public:
    // The display flag is global to VTK, so its old state is saved before it is turned off and
    // restored by the destructor on every return path.
    QuietVtk() : shown_(vtkObject::GetGlobalWarningDisplay() != 0) { vtkObject::GlobalWarningDisplayOff(); }
    ~QuietVtk() { vtkObject::SetGlobalWarningDisplay(shown_ ? 1 : 0); }
    QuietVtk(const QuietVtk&) = delete;
    QuietVtk& operator=(const QuietVtk&) = delete;

private:
    bool shown_;
};

// One grid as an XML unstructured grid file.
bool write_grid(const Block& block, const std::string& path, std::string& error) {
    vtkNew<vtkXMLUnstructuredGridWriter> writer;
    writer->SetFileName(path.c_str());
    writer->SetInputData(block.grid);
    writer->SetDataModeToAppended();
    const int ok = writer->Write();
    const unsigned long code = writer->GetErrorCode();
    // Both the result and the error code must report success. If only the result fails, the
    // message has the path without a reason.
    if (ok == 1 && code == vtkErrorCode::NoError) return true;
    error = "can not write " + path;
    if (code != vtkErrorCode::NoError) error += std::string(": ") + vtkErrorCode::GetStringFromErrorCode(code);
    return false;
}

// The multi-block file `vtm` (ending in .vtm) and, in the folder named like
// it without the ending, one file <name>_<i>.vtu per grid: the mesh's grids
// in a block "mesh", then the boxes. The folder holding `vtm` must exist.
// false with the file that could not be written, and why.
bool write_export(const std::string& vtm, const std::vector<Block>& mesh, const Block& boxes, std::string& error) {
    const QuietVtk quiet;
    const std::size_t slash = vtm.rfind('/');
    // The folder is "out" for out/run.vtm, "/" for /run.vtm and "." for a bare run.vtm.
    const std::string dir = slash == std::string::npos ? "." : vtm.substr(0, slash == 0 ? 1 : slash);
    // Cuts the four characters of the ending, which export_vtk has made sure of.
    const std::string stem = vtm.substr(0, vtm.size() - 4);
    const std::string name = stem.substr(slash == std::string::npos ? 0 : slash + 1);
    // Relative to the folder of the multi-block file, as its file attributes need: run/run_0.vtu
    // for out/run.vtm. piece_path puts the folder in front for opening the file, giving
    // out/run/run_0.vtu.
    auto piece = [&](std::size_t i) { return name + "/" + name + "_" + std::to_string(i) + ".vtu"; };
    auto piece_path = [&](std::size_t i) { return slash == std::string::npos ? piece(i) : vtm.substr(0, slash + 1) + piece(i); };

    if (!is_folder(dir)) {
        error = "can not write " + vtm + ": " + dir + " is not a folder";
        return false;
    }
    struct stat sb;
    // Tested before mkdir so that the message names the real obstacle.
    if (::stat(stem.c_str(), &sb) == 0 && !S_ISDIR(sb.st_mode)) {
        error = "can not write " + piece_path(0) + ": " + stem + " is not a folder";
        return false;
    }
    // An existing folder is reused and nothing in it is deleted, so an earlier export with more
    // grids leaves its higher-numbered files behind.
    if (!is_folder(stem) && ::mkdir(stem.c_str(), 0777) != 0) {
        error = "can not write " + piece_path(0) + ": " + std::strerror(errno);
        return false;
    }
    // The grids are written before the file that refers to them, so a failure here leaves that
    // file untouched. The boxes take the index after the last mesh grid.
    for (std::size_t i = 0; i < mesh.size(); ++i)
        if (!write_grid(mesh[i], piece_path(i), error)) return false;
    if (!write_grid(boxes, piece_path(mesh.size()), error)) return false;

    std::string doc = "<?xml version=\"1.0\"?>\n<VTKFile type=\"vtkMultiBlockDataSet\" version=\"1.0\" byte_order=\"";
    doc += std::endian::native == std::endian::big ? "BigEndian" : "LittleEndian";
    doc += "\" header_type=\"UInt32\">\n  <vtkMultiBlockDataSet>\n    <Block index=\"0\" name=\"mesh\">\n";
    for (std::size_t i = 0; i < mesh.size(); ++i)
        doc += "      <DataSet index=\"" + std::to_string(i) + "\" name=\"" + xml_escaped(mesh[i].name) + "\" file=\"" +
               xml_escaped(piece(i)) + "\"/>\n";
    doc += "    </Block>\n    <DataSet index=\"1\" name=\"" + xml_escaped(boxes.name) + "\" file=\"" +
           xml_escaped(piece(mesh.size())) + "\"/>\n  </vtkMultiBlockDataSet>\n</VTKFile>\n";
    FilePtr out(std::fopen(vtm.c_str(), "wb"));
    int failure = out ? 0 : errno;
    if (out) {
        if (std::fwrite(doc.data(), 1, doc.size(), out.get()) != doc.size()) failure = errno != 0 ? errno : EIO;
        // Closing flushes buffered data, so a full disk may show up only here. release() gives up
        // ownership first, or the stream would be closed twice; an earlier failure keeps its own
        // error code.
        if (std::fclose(out.release()) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    }
    if (failure != 0) {
        error = "can not write " + vtm + ": " + std::strerror(failure);
        return false;
    }
    return true;
}

}  // namespace

bool vtk_export_available() { return true; }

// All grids are built in memory before anything is written, so a set that can not be read leaves
// no output. written is set only after the reading has succeeded.
bool export_vtk(const IndexFile& ix, int32_t step, const std::string& file, std::string& written,
                std::string& error) {
    if (step < ix.start_step || step > ix.end_step) {
        error = "step " + std::to_string(step) + " is not converted (steps " + std::to_string(ix.start_step) + " to " +
                std::to_string(ix.end_step) + ")";
        return false;
    }
    if (ix.nodes_per_element() < 0) {
        error = "element type " + std::to_string(ix.element_type) + " is not known";
        return false;
    }
    // In layout 1 the reader divides the sub-volumes by out_num, which therefore must be positive.
    if (ix.layout < 0 || ix.layout > 2 || (ix.layout == 1 && ix.out_num <= 0)) {
        error = "layout " + std::to_string(ix.layout) + " can not be read";
        return false;
    }
    // The values per node and their order, as the check finds them.
    const CheckResult shape = check_output_set(ix);
    // The reader keeps a reference to ix, which must outlive it.
    SetReader reader(ix, shape.value_width, shape.planar);
    // The reader counts steps from the start step: step 12 of a set starting at 10 is position 2.
    if (!reader.open(step - ix.start_step, error)) return false;

    std::vector<Block> mesh;
    Piece piece;
    for (int32_t s = 0; s < ix.nvolumes; ++s) {
        // Skipped sub-volumes take no block index, so the number is kept in the block's name: if
        // sub-volume 1 is empty, block 1 is "subvolume 2".
        if (ix.nodes[s] <= 0) continue;
        if (!reader.read(s, piece, error)) return false;
        mesh.push_back({"subvolume " + std::to_string(s), piece_grid(ix, s, piece, shape.value_width, shape.planar)});
    }
    const Block boxes{"subvolume boxes", box_grid(ix)};

    written = file;
    // The length is tested first because size() - 4 would wrap around for a shorter name. "run"
    // becomes run.vtm, run.vtm stays, and run.vtu becomes run.vtu.vtm.
    if (written.size() < 4 || written.compare(written.size() - 4, 4, ".vtm") != 0) written += ".vtm";
    return write_export(written, mesh, boxes, error);
}

}  // namespace ruvo::inspect
#endif
