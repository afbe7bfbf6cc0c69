// Node values shared by the UCD readers.
#pragma once

#include <vector>

namespace ruvo {

struct State;

// Columns m_nnodekinds.. of every row of m_values: the mean of each element
// kind over the node's element list (m_elem_in_node), summed in double
// precision in list order and rounded once; values equal to the null value of
// a flagged kind are left out, and a node without values gets the null value.
// `table` holds m_nelements rows of m_nelemkinds values.
void average_element_values(State& st, const std::vector<float>& table);

// Value range, null flag and null value of every kind of the step at
// (step - start_step) * m_nkinds + k; kinds without null values start from
// node 0's value. Nothing is written when the per-step tables lack the row.
void record_step_ranges(State& st, int step);

}  // namespace ruvo
