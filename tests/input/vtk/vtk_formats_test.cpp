// The format table: which row a path picks, and that every row the loader
// reads through a reader of its own has what that needs.
#ifdef RUVO_TESTS_HAVE_VTK

#include "input/vtk/vtk_formats.h"

#include <gtest/gtest.h>

#include <string>

namespace ruvo {
namespace {

TEST(VtkFormats, PathsPickTheirRow) {
    struct Case {
        const char* path;
        const char* format;
    };
    const Case cases[] = {
        {"/d/a.vtk", "VTK legacy"},
        {"/d/a.VTK", "VTK legacy"},
        // A name the table does not know is read as a legacy file.
        {"/d/a.txt", "VTK legacy"},
        {"/d/noname", "VTK legacy"},
        {"/d/a.vtu", "VTK XML"},
        {"/d/a.pvti", "VTK XML"},
        {"/d/a.pvd", "VTK collection"},
        {"/d/case.foam", "OpenFOAM"},
        {"/d/case.OpenFOAM", "OpenFOAM"},
        {"/d/cavity/system/controlDict", "OpenFOAM"},
        {"system/controlDict", "OpenFOAM"},
        // Only the controlDict of a system folder names a case.
        {"/d/mysystem/controlDict", "VTK legacy"},
        {"/d/controlDict", "VTK legacy"},
        {"/d/mug.e", "Exodus II"},
        {"/d/mug.EXO", "Exodus II"},
        {"/d/disk.ex2", "Exodus II"},
        {"/d/mesh.g", "Exodus II"},
        {"/d/x.case", "EnSight"},
        {"/d/x.cgns", "CGNS"},
        {"/d/elbow.cas", "Fluent"},
        {"/d/elbow.cas.h5", "Fluent HDF5"},
        {"/d/run/d3plot", "LS-DYNA"},
        {"d3plot", "LS-DYNA"},
        // Family members are found by the reader beside the base file.
        {"/d/run/d3plot01", "VTK legacy"},
        {"/d/flow.dat", "Tecplot ASCII"},
        {"/d/flow.tec", "Tecplot ASCII"},
        {"/d/flow.plt", "Tecplot ASCII"},
        {"/d/UCD_00000.inp", "AVS UCD"},
        {"/d/can.hdf", "VTKHDF"},
        {"/d/can.vtkhdf", "VTKHDF"},
        {"/d/m.vtm", "VTK multiblock"},
        {"/d/m.ply", "PLY"},
        {"/d/m.obj", "OBJ"},
        {"/d/tos.nc", "NetCDF CF"},
        // A suffix needs a name before it; a folder's dot is no suffix.
        {"/d/.e", "VTK legacy"},
        {"/d.e/file", "VTK legacy"},
    };
    for (const Case& c : cases) EXPECT_STREQ(vtk_format_for(c.path).name, c.format) << c.path;
}

// A row is read by the legacy or the XML reader, or by a reader it makes, or
// it is refused with its message; a made reader is one VTK class for every
// row that shares it.
TEST(VtkFormats, EveryRowHasAWayToBeRead) {
    for (const VtkFormat& f : vtk_formats()) {
        SCOPED_TRACE(f.name);
        EXPECT_FALSE(f.patterns.empty());
        const bool native = (f.flags & (kVtkLegacyReader | kVtkXmlReader | kVtkCollection)) != 0;
        if (f.flags & kVtkRefused) {
            EXPECT_EQ(f.make, nullptr);
            ASSERT_NE(f.note, nullptr);
            EXPECT_NE(std::string(f.note).find("%s"), std::string::npos);
        } else if (native) {
            EXPECT_EQ(f.make, nullptr);
        } else {
            ASSERT_NE(f.make, nullptr);
            // The reader is made without reading the file.
            EXPECT_NE(f.make("/nonexistent/file").Get(), nullptr);
        }
    }
}

}  // namespace
}  // namespace ruvo

#endif
