// The steps of the VTK legacy input, for the reader table and the tests. The
// VTK objects (one reader and its data set at a time) stay inside
// src/input/vtk/; these routines work on the conversion state.
//
// Routines return 0 on success and 255 on failure, with the message in the
// error file; the stage line is the caller's.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ruvo {

struct State;

// Data set kinds of Fparam.datasettype.
enum VtkKind : int32_t {
    kVtkUnknown = -1,
    kVtkStructuredPoints = 0,
    kVtkRectilinearGrid = 1,
    kVtkStructuredGrid = 2,
    kVtkPolyData = 3,
    kVtkUnstructuredGrid = 4,
};

// Cell types 0..15 and their UCD codes; the node count is -1 for the types
// that are not converted. Where the point orders of the two differ (pixels
// and voxels list their points in raster order, a VTK pyramid has its apex
// last and a UCD pyramid first), `order` gives for each UCD node the
// position of the VTK point it takes; otherwise it is null.
struct VtkUcdType {
    int32_t ucd_code;
    int32_t nodes;
    const int8_t* order = nullptr;
};
extern const std::array<VtkUcdType, 16> kVtkUcdTypeTable;

// ---- loading (one data set file per step, or one for all steps) ----

// The file of `step` into m_filename: in_dir/vtk_file, or
// in_dir/<prefix><six-digit step>.<suffix>. The directory is the one of the
// parameter file (copied at load), not the output directory the group mode
// later puts into Fparam.in_dir.
int vtk_make_filename(State& st, int32_t step);

// The kind of data set the header of a legacy or XML file names; kVtkUnknown
// when none of the five, when the file cannot be read, or for the formats
// whose own readers give the kind only by reading the file.
int32_t vtk_detect_dataset_type(const std::string& path);

// Once per run: reads the start step's file, sets Fparam.datasettype,
// Fparam.struct_grid, the VTK element table and, for unstructured kinds, the
// group mode (Fparam.mult_element_type). A file with time steps must hold
// start_step and end_step (counted from 1); a missing file, a refused format
// or an unknown name in Fparam.vtk_blocks ends the run here.
int vtk_load_dataset(State& st);

// Drops the current reader and its data set.
void vtk_release_reader();

// ---- structured kinds ----

// Loads the step's file and sets the grid sizes, counts and kinds. A third
// point count of 0 or 1 makes the grid two-dimensional.
int vtk_read_dims(State& st, int32_t step);

// m_coords (sized here, i fastest) from the current data set; m_min, m_max,
// Fparam.min_ext and Fparam.max_ext from its bounds.
int vtk_read_structured_coords(State& st);

// Loads the step's file and fills m_values and the step's value ranges.
int vtk_read_structured_values(State& st, int32_t step);

// ---- unstructured kinds ----

// Census of the current data set: m_elemtype_count by VTK cell type. A cell
// type of 16 or above ends the process (the fatal-error form).
int vtk_count_cell_types(State& st);

// The UCD code of VTK cell type t; ends the process (the fatal-error form)
// for a type that is not converted.
int32_t vtk_to_ucd_type(State& st, int32_t t);

// The mesh state of the cells of type t, from the file of step 0.
int vtk_read_structured_points(State& st, int32_t t);

// The node values of type t at `step`.
int vtk_read_unstructured_values(State& st, int32_t step, int32_t t);

}  // namespace ruvo
