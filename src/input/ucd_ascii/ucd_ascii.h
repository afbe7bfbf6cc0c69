// Readers of the step blocks of the UCD ASCII multi-step file, which
// read_ucd_inp_file leaves open in m_ucd_ascii_fp. Each reads from where the
// stream stands (seek_ucd_step puts it after a step line) and leaves it after
// the last line it took. Each returns 0, or 255 after logging one message to
// the error file; the caller adds its stage line.
#pragma once

#include <string>

namespace ruvo {

struct State;

// Geometry block: the counts line, then m_nnodes node lines and m_nelements
// element lines into m_ids, m_coords, m_elementids, m_materials, m_elemtypes
// and m_connections (m_connectsize ids, densely). Sets Fparam.nodesearch (0
// for ids 1..n), m_min and m_max, m_element_type and m_elemcoms (those of
// the last element), m_elemtype_count (recounted), Fparam.mult_element_type.
int read_ucd_ascii_geom(State& st);

// Steps over the geometry block of `step` (the counts line and the lines it
// announces) after checking that its counts are those of the mesh read by
// read_ucd_ascii_geom. 255 without a message when the stream is not open.
int skip_ucd_ascii_geom(State& st, int step);

// Data block: the counts line and the node and element sections (component
// line, label lines, value lines). Builds the component tables (m_name,
// m_unit, m_veclen, null flags and values 0) and the kind and component
// counts. With step -1 (the survey after the geometry) nothing else is
// stored. With a step >= 0 the block must match the survey's kinds,
// components and vector lengths; the node values go to m_values, the element
// values are averaged onto the nodes over m_elem_in_node, and the step's
// ranges go to (step - start_step) * m_nkinds + k of m_value_min,
// m_value_max, mt_nullflag and mt_nulldata.
int read_ucd_ascii_data(State& st, int step);

// The mesh and the component tables from the block of step 1 (seek, geometry,
// survey), the stream rewound afterwards for the steps. 0 or 255; the caller
// adds its stage line.
int read_ucd_ascii_mesh(State& st);

// The values of one step: seek its block, pass over its geometry where the
// cycle type puts one (every block for "data_geom", the first converted
// step's for "data"), read its data. 0 or 255; the caller adds its stage line.
int read_ucd_ascii_step(State& st, int step);

struct MeshShare;
struct StepShare;

// The same in shares (processes dividing the space, see model/mesh_share.h):
// every line of the geometry and data blocks is read and checked as above,
// the lines of this process's node and element ranges are kept. The step
// share needs m_space's counts of the file.
int read_ucd_ascii_geom_share(State& st, MeshShare& share);
int read_ucd_ascii_step_share(State& st, int step, StepShare& share);

// ---- classic single-step files ----
//
// A classic file holds one step: a counts line of five integers (nodes,
// elements, node kinds, element kinds, model kinds), the node and element
// lines, then the node and the element data section (component line, label
// lines, value lines), each present when its kinds are not 0; model data is
// not read. Lines, tokens, keywords and sections are read as in the
// multi-step form; the value lines belong to the node or element whose id
// they carry, in any order.

// Whether the file's first meaningful line (after '#' comment lines and
// empty lines) holds exactly five integers. False when it cannot be opened.
bool classic_ucd_file(const std::string& path);

// The classic file of a step: in_dir/ucd_inp when ucd_inp is set, else the
// per-step name of the binary input. Sets m_filename.
const std::string& ucd_classic_file_name(State& st, int step);

// The mesh and the component tables from the file of start_step; its value
// ids are checked against the node and element ids. 0 or 255; the caller
// adds its stage line.
int read_ucd_classic_mesh(State& st);

// The values of one step from its file, whose geometry must be that of the
// mesh ("geometry of step %d does not match the mesh in %s.\n") and whose
// value ids must be the node and element ids ("value ids of %s do not match
// its %s ids.\n"). 0 or 255; the caller adds its stage line.
int read_ucd_classic_step(State& st, int step);

// The same in shares: every line is read and checked as above, the lines of
// this process's node and element ranges kept and the value lines placed by
// id. Node ids other than the positions 1..N, and element ids other than
// 1..E with element values, mark the share as not usable. A step's geometry
// is compared with the mesh over the own ranges only (a difference fails the
// step on the process that holds it), its coordinates too, for the moved
// geometry that the processes put together. The step share needs m_space's
// counts of the file.
int read_ucd_classic_geom_share(State& st, MeshShare& share);
int read_ucd_classic_step_share(State& st, int step, StepShare& share);

}  // namespace ruvo
