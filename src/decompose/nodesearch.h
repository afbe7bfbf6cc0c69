// Node id search and connectivity preparation.
#pragma once

namespace ruvo {

struct State;

// Replaces node ids in m_connections by 1-based node positions; the first
// node carrying an id wins. An id that no node carries: message, 255, and
// m_connections is left as it was.
int connect_sort(State& st);

// Checks that every connectivity entry is a node number in 1..m_nnodes.
// Element boundaries come from the element types for meshes of mixed types
// (Fparam.mult_element_type), from m_elemcoms otherwise.
int check_connections(State& st);

// Builds, per node, the list of elements that use it.
int set_element_in_node(State& st);

// Component defaults and element arrays of structured grids: every
// component a scalar (one kind each), named "VARIABLES", without null values.
int set_etc(State& st);

}  // namespace ruvo
