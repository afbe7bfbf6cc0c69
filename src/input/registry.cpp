#include "input/registry.h"

#include "input/fld/fld_input.h"
#include "input/plot3d/plot3d_input.h"
#include "input/stl/stl_input.h"
#include "input/ucd_ascii/ucd_ascii_input.h"
#include "input/ucd_binary/ucdbin_input.h"
#include "input/vtk/vtk_input.h"
#include "model/state.h"

namespace ruvo {

namespace {

// The keys of the parameter file set these input_format numbers; the
// in-memory VTK form (kVtkMemoryFormat) is set by its callers only.
enum InputFormat : int32_t { kUcdOrFld = 0, kStlAscii = 2, kStlBinary = 3, kPlot3d = 4, kVtk = 5 };
static_assert(kVtkMemoryFormat > kVtk);

}  // namespace

const InputReader* select_reader(const FilterParam& p, int8_t multi_element, int8_t ucd_classic) {
    switch (p.input_format) {
        case kUcdOrFld:
            // A field_file or geom_file line makes the data set a structured grid.
            if (p.struct_grid) return &kFldReader;
            if (multi_element) return &kUcdBinaryReader;
            if (ucd_classic) return &kUcdClassicReader;
            return p.ucd_inp.empty() ? &kUcdBinaryReader : &kUcdAsciiReader;
        case kStlAscii:
        case kStlBinary:
            if (p.struct_grid) return &kFldReader;
            return p.input_format == kStlAscii ? &kStlAsciiReader : &kStlBinaryReader;
        case kPlot3d:
            return &kPlot3dReader;
        case kVtk:
            return &kVtkReader;
        case kVtkMemoryFormat:
            return &kVtkMemoryReader;
        default:
            return nullptr;
    }
}

// Mirrors the conditions under which select_reader reaches its UCD branch with no ucd_inp, so both
// must change together.
bool reads_ucd_step_files(const FilterParam& p) {
    return p.input_format == kUcdOrFld && !p.struct_grid && p.ucd_inp.empty();
}

}  // namespace ruvo
