// The mixed-element split: a UCD data set whose elements are of several
// types becomes one single-type UCD binary data set per type present, written
// to the output directory and converted group by group.
#pragma once

#include <cstdint>
#include <string>

namespace ruvo {

struct State;

// Reads the mesh (UCD binary, or UCD ASCII through the control file), and
// for every step and every type code t present writes the file
// "<out_dir>/<t as %02d>-<out_prefix><step><in_suffix>" holding the elements
// of type t, the nodes they use (renumbered in ascending global order) and
// those nodes' values. Leaves the state released and reset except
// m_elemtype_count, which names the groups, and m_split_files. 0 after a
// complete split; 255 after a failure (reported in the error file), which
// leaves no partial file; kSplitRefused when the selected component is not
// one of the data set's (reported, no file written). After either no group
// can convert.
inline constexpr int kSplitRefused = 1;
int split_multi_element(State& st);

// After a split that failed on any process: removes the split files this
// process wrote when temp_delete asks for it (a run keeping its split
// files keeps the complete ones), and with `withdraw` (not after a refused
// component) the first process withdraws the index file of every group of
// an earlier run: a failed run leaves none.
void abandon_split(State& st, const std::string& base_prefix, bool withdraw);

// The prefixes of group t: in_prefix and out_prefix "%02d-%s" of t and the
// prefix the run started with.
void name_split_group(State& st, int32_t group, const std::string& base_prefix);

// Deletes the split file of a group and step once the step is converted
// (in_dir becomes tmp_dir); a file that is already gone is no error.
void remove_split_file(State& st, int32_t group, const std::string& base_prefix, int32_t step);

}  // namespace ruvo
