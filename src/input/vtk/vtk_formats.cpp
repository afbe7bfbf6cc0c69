// The format table of the VTK input and the set-up of each format's reader.
#ifdef RUVO_HAVE_VTK

#include "input/vtk/vtk_formats.h"

#include "input/vtk/vtk_legacy_check.h"
#include "input/vtk/vtk_tecplot_check.h"
#include "input/vtk/vtk_xml_check.h"

#include <vtkAVSucdReader.h>
#include <vtkCGNSReader.h>
#include <vtkExodusIIReader.h>
#include <vtkFLUENTReader.h>
#include <vtkGenericEnSightReader.h>
#include <vtkHDFReader.h>
#include <LSDynaMetaData.h>
#include <vtkLSDynaReader.h>
#include <vtkNetCDFCFReader.h>
#include <vtkOBJReader.h>
#include <vtkOpenFOAMReader.h>
#include <vtkPLYReader.h>
#include <vtkTecplotReader.h>
#include <vtkXMLMultiBlockDataReader.h>

#include <cstring>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace ruvo {

namespace {

// Serves the rows whose reader needs nothing but a file name to start; the table instantiates it
// once per reader class. R must derive from vtkAlgorithm and have SetFileName. Nothing is read
// here: the call stores the path, and the returned smart pointer holds the reference that keeps
// the reader alive.
template <typename R>
vtkSmartPointer<vtkAlgorithm> with_file_name(const std::string& path) {
    auto r = vtkSmartPointer<R>::New();
    r->SetFileName(path.c_str());
    return r;
}

// The internal mesh only: no boundary patches, no zones, no particle
// clouds. Polyhedra are split into pyramids and tetrahedra, which the
// converter takes; cell values stay cell values (the converter averages them
// at the nodes itself).
vtkSmartPointer<vtkAlgorithm> make_openfoam(const std::string& path) {
    auto r = vtkSmartPointer<vtkOpenFOAMReader>::New();
    r->SetFileName(path.c_str());
    r->SetDecomposePolyhedra(1);
    r->SetCreateCellToPoint(0);
    r->SetReadZones(0);
    // Keeps the 0 time directory among the time steps; skipping it would shift the position of
    // each later step by one.
    r->SetSkipZeroTime(false);
    return r;
}
// The patch names are known only once the reader has looked at the case, hence a separate step
// from make_openfoam. The order matters: all patches go off first, then the internal mesh alone
// comes back on. SafeDownCast gives null for another class, so a table row must pair this with
// make_openfoam.
void configure_openfoam(vtkAlgorithm* a) {
    auto* r = vtkOpenFOAMReader::SafeDownCast(a);
    r->DisableAllPatchArrays();
    r->SetPatchArrayStatus("internalMesh", 1);
    r->DisableAllLagrangianArrays();
    r->EnableAllCellArrays();
    r->EnableAllPointArrays();
}

// Every element block with every nodal and element variable; no sets, and
// none of the id arrays the reader would add.
vtkSmartPointer<vtkAlgorithm> make_exodus(const std::string& path) {
    auto r = vtkSmartPointer<vtkExodusIIReader>::New();
    r->SetFileName(path.c_str());
    r->GenerateObjectIdCellArrayOff();
    r->GenerateGlobalElementIdArrayOff();
    r->GenerateGlobalNodeIdArrayOff();
    r->GenerateImplicitElementIdArrayOff();
    r->GenerateImplicitNodeIdArrayOff();
    r->GenerateFileIdArrayOff();
    return r;
}
void configure_exodus(vtkAlgorithm* a) {
    auto* r = vtkExodusIIReader::SafeDownCast(a);
    // Array status (the variables) and object status (the blocks and sets) are separate switches
    // in this reader. These two lines turn on the element and nodal variables; the loop below
    // turns off whole sets, edge blocks and face blocks by index.
    r->SetAllArrayStatus(vtkExodusIIReader::ELEM_BLOCK, 1);
    r->SetAllArrayStatus(vtkExodusIIReader::NODAL, 1);
    for (int type : {vtkExodusIIReader::NODE_SET, vtkExodusIIReader::SIDE_SET, vtkExodusIIReader::EDGE_SET,
                     vtkExodusIIReader::FACE_SET, vtkExodusIIReader::ELEM_SET, vtkExodusIIReader::EDGE_BLOCK,
                     vtkExodusIIReader::FACE_BLOCK})
        for (int i = 0; i < r->GetNumberOfObjects(type); ++i) r->SetObjectStatus(type, i, 0);
}

// This reader takes a case file through SetCaseFileName, so with_file_name does not fit it.
// Variables are switched on as a whole without knowing their names, which is why the row has no
// configure function.
vtkSmartPointer<vtkAlgorithm> make_ensight(const std::string& path) {
    auto r = vtkSmartPointer<vtkGenericEnSightReader>::New();
    r->SetCaseFileName(path.c_str());
    r->ReadAllVariablesOn();
    return r;
}

// All bases, their volume zones and every solution array; no boundary
// patches.
vtkSmartPointer<vtkAlgorithm> make_cgns(const std::string& path) {
    auto r = vtkSmartPointer<vtkCGNSReader>::New();
    r->SetFileName(path.c_str());
    r->SetLoadBndPatch(false);
    r->SetLoadMesh(true);
    return r;
}
// Works on the names of bases and arrays found in the file, so it has to run after
// UpdateInformation; before that the selections have no entries to enable.
void configure_cgns(vtkAlgorithm* a) {
    auto* r = vtkCGNSReader::SafeDownCast(a);
    r->EnableAllBases();
    r->EnableAllPointArrays();
    r->EnableAllCellArrays();
}

void configure_fluent(vtkAlgorithm* a) { vtkFLUENTReader::SafeDownCast(a)->EnableAllCellArrays(); }

vtkSmartPointer<vtkAlgorithm> make_lsdyna(const std::string& path) {
    auto r = vtkSmartPointer<vtkLSDynaReader>::New();
    r->SetFileName(path.c_str());
    return r;
}

// The ids LS-DYNA gives nodes and elements are labels, not values (and
// larger than a float holds), as Exodus's are.
void configure_lsdyna(vtkAlgorithm* a) {
    // Only the id arrays are switched off; the status of the other arrays stays as the reader set
    // it. The two names differ in spelling, "UserID" for points and "UserIds" for cells, and
    // strcmp needs an exact match.
    auto* r = vtkLSDynaReader::SafeDownCast(a);
    for (int i = 0; i < r->GetNumberOfPointArrays(); ++i) {
        const char* name = r->GetPointArrayName(i);
        if (name != nullptr && std::strcmp(name, "UserID") == 0) r->SetPointArrayStatus(i, 0);
    }
    // Cell arrays are kept per LS-DYNA cell type, so index i starts again at 0 for each t and the
    // id array has to be looked for in each type.
    for (int t = 0; t < LSDynaMetaData::NUM_CELL_TYPES; ++t)
        for (int i = 0; i < r->GetNumberOfCellArrays(t); ++i) {
            const char* name = r->GetCellArrayName(t, i);
            if (name != nullptr && std::strcmp(name, "UserIds") == 0) r->SetCellArrayStatus(t, i, 0);
        }
}

void configure_tecplot(vtkAlgorithm* a) {
    auto* r = vtkTecplotReader::SafeDownCast(a);
    // Arrays are counted by index but switched by name, hence the lookup inside the call.
    for (int i = 0; i < r->GetNumberOfDataArrays(); ++i) r->SetDataArrayStatus(r->GetDataArrayName(i), 1);
}

// vtkAVSucdReader does not tell the two layouts apart: a file in AVS's
// binary layout starts with the byte 7.
vtkSmartPointer<vtkAlgorithm> make_avs(const std::string& path) {
    auto r = vtkSmartPointer<vtkAVSucdReader>::New();
    r->SetFileName(path.c_str());
    // EOF stays in place when the file cannot be opened, and fgetc also gives it for an empty
    // file. It is negative, so it cannot equal 7 and both cases select the text layout.
    int first = EOF;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        first = std::fgetc(f);
        std::fclose(f);
    }
    r->SetBinaryFile(first == 7 ? 1 : 0);
    return r;
}
void configure_avs(vtkAlgorithm* a) {
    auto* r = vtkAVSucdReader::SafeDownCast(a);
    r->EnableAllPointArrays();
    r->EnableAllCellArrays();
}

void configure_netcdf(vtkAlgorithm* a) {
    auto* r = vtkNetCDFCFReader::SafeDownCast(a);
    // Longitude and latitude become points on a sphere instead of a flat grid in degrees.
    r->SphericalCoordinatesOn();
    // Fill values (land in an ocean model) are no data, not values of 1e20.
    r->ReplaceFillValueWithNanOn();
}

// The table rows hold spans into these arrays and own nothing, so the arrays need static storage.
// A span takes its length from the array, so a new pattern needs no other change.
constexpr const char* kLegacy[] = {".vtk"};
constexpr const char* kXml[] = {".vtu", ".vtp", ".vts", ".vtr", ".vti", ".pvtu", ".pvtp", ".pvts", ".pvtr", ".pvti"};
constexpr const char* kPvd[] = {".pvd"};
constexpr const char* kFluentHdf[] = {".cas.h5"};
constexpr const char* kOpenFoam[] = {".foam", ".openfoam"};
constexpr const char* kControlDict[] = {"system/controlDict"};
constexpr const char* kExodus[] = {".e", ".exo", ".ex2", ".g"};
constexpr const char* kEnSight[] = {".case"};
constexpr const char* kCgns[] = {".cgns"};
constexpr const char* kFluent[] = {".cas"};
// Compared with the whole file name, case included: "d3plot01" does not match.
constexpr const char* kLsDyna[] = {"d3plot"};
constexpr const char* kTecplot[] = {".dat", ".tec", ".plt"};
constexpr const char* kAvs[] = {".inp"};
constexpr const char* kVtkHdf[] = {".hdf", ".vtkhdf"};
constexpr const char* kVtm[] = {".vtm"};
constexpr const char* kSeries[] = {".series"};
constexpr const char* kPly[] = {".ply"};
constexpr const char* kObj[] = {".obj"};
constexpr const char* kNetCdf[] = {".nc"};

constexpr const char* kDecomposeNote =
    "OpenFOAM polyhedra are split into pyramids and tetrahedra (DecomposePolyhedra on).\n";

// The legacy row must stay first, because vtk_format_for falls back to index 0. Rows with flags 0
// have a make function; rows with a flag set have none. The array size must follow the number of
// rows: with too few, the rest would be zeroed rows without patterns.
const std::array<VtkFormat, 19> kFormats = {{
    {"VTK legacy", VtkForm::kSuffix, kLegacy, kVtkLegacyReader, nullptr, nullptr, nullptr, vtk_legacy_file_problem},
    {"VTK XML", VtkForm::kSuffix, kXml, kVtkXmlReader, nullptr, nullptr, nullptr, vtk_xml_file_problem},
    {"VTK collection", VtkForm::kSuffix, kPvd, kVtkCollection, nullptr, nullptr, nullptr},
    {"ParaView series", VtkForm::kSuffix, kSeries, kVtkCollection | kVtkSeries, nullptr, nullptr, nullptr},
    {"Fluent HDF5", VtkForm::kSuffix, kFluentHdf, kVtkRefused, nullptr, nullptr,
     "%s is a Fluent HDF5 case, which this build cannot read.\n"},
    {"OpenFOAM", VtkForm::kSuffix, kOpenFoam, 0, make_openfoam, configure_openfoam, kDecomposeNote},
    {"OpenFOAM", VtkForm::kPathEnd, kControlDict, 0, make_openfoam, configure_openfoam, kDecomposeNote},
    {"Exodus II", VtkForm::kSuffix, kExodus, 0, make_exodus, configure_exodus, nullptr},
    {"EnSight", VtkForm::kSuffix, kEnSight, 0, make_ensight, nullptr, nullptr},
    {"CGNS", VtkForm::kSuffix, kCgns, 0, make_cgns, configure_cgns, nullptr},
    {"Fluent", VtkForm::kSuffix, kFluent, 0, with_file_name<vtkFLUENTReader>, configure_fluent, nullptr},
    {"LS-DYNA", VtkForm::kBasename, kLsDyna, 0, make_lsdyna, configure_lsdyna, nullptr},
    {"Tecplot ASCII", VtkForm::kSuffix, kTecplot, 0, with_file_name<vtkTecplotReader>, configure_tecplot, nullptr,
     vtk_tecplot_file_problem},
    {"AVS UCD", VtkForm::kSuffix, kAvs, 0, make_avs, configure_avs, nullptr},
    {"VTKHDF", VtkForm::kSuffix, kVtkHdf, 0, with_file_name<vtkHDFReader>, nullptr, nullptr},
    {"VTK multiblock", VtkForm::kSuffix, kVtm, 0, with_file_name<vtkXMLMultiBlockDataReader>, nullptr, nullptr,
     vtk_xml_file_problem},
    {"PLY", VtkForm::kSuffix, kPly, 0, with_file_name<vtkPLYReader>, nullptr, nullptr},
    {"OBJ", VtkForm::kSuffix, kObj, 0, with_file_name<vtkOBJReader>, nullptr, nullptr},
    {"NetCDF CF", VtkForm::kSuffix, kNetCdf, 0, with_file_name<vtkNetCDFCFReader>, configure_netcdf, nullptr},
}};

bool ends_with_nocase(const std::string& text, const char* end) {
    const std::string e = end;
    // Must come before the subtraction below, which would otherwise step in front of the text's
    // beginning.
    if (e.size() > text.size()) return false;
    return std::equal(e.begin(), e.end(), text.end() - static_cast<std::ptrdiff_t>(e.size()), [](char a, char b) {
        // tolower is undefined for negative values, which a plain char can hold for non-ASCII
        // bytes; the casts prevent that.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

// Suffixes and base names are tested on the part after the last '/', path ends on the whole path.
// Only suffixes ignore case, so "run/mesh.VTU" matches ".vtu".
bool recognises(const VtkFormat& f, const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (const char* p : f.patterns) {
        switch (f.form) {
            case VtkForm::kSuffix:
                // A suffix needs a name in front of it.
                if (base.size() > std::char_traits<char>::length(p) && ends_with_nocase(base, p)) return true;
                break;
            case VtkForm::kBasename:
                if (base == p) return true;
                break;
            case VtkForm::kPathEnd: {
                const std::string end = p;
                // Wraps around when the path is shorter than the pattern, so it is used only after
                // the size test below, which also makes at - 1 valid. For
                // "run/system/controlDict", 22 - 18 gives 4 and path[3] is '/', a match; for
                // "mysystem/controlDict", at is 2 and path[1] is 'y', no match.
                const std::size_t at = path.size() - end.size();
                if (path == end || (path.size() > end.size() && path.compare(at, end.size(), end) == 0 &&
                                    path[at - 1] == '/'))
                    return true;
                break;
            }
        }
    }
    return false;
}

}  // namespace

// A view of the static table, so it stays valid as long as the program runs.
std::span<const VtkFormat> vtk_formats() { return kFormats; }

// The first matching row wins, so a new pattern that overlaps an older one depends on row order.
// The reference points into the static table and can be kept. "run.vtk.series" gets the series
// row, as only its last ending counts; "data.txt" matches nothing and gets the legacy row.
const VtkFormat& vtk_format_for(const std::string& path) {
    for (const VtkFormat& f : kFormats)
        if (recognises(f, path)) return f;
    return kFormats[0];
}

}  // namespace ruvo

#endif
