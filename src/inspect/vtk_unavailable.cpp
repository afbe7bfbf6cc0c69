// The export without VTK: the inspector says that it is not available.
#ifndef RUVO_HAVE_VTK
#include "inspect/vtk_export.h"

namespace ruvo::inspect {

bool vtk_export_available() { return false; }

bool export_vtk(const IndexFile&, int32_t, const std::string&, std::string&, std::string& error) {
    error = "--vtk is not available: ruvo_inspect was built without VTK";
    return false;
}

}  // namespace ruvo::inspect
#endif
