// The arrays of the parameter file's vtk_arrays list: after every load, the
// current data set keeps only the point and cell arrays the list names, so
// that everything after the load (counts, kinds, values, ranges) sees the
// selection alone. Only the VTK input includes this.
#pragma once

#ifdef RUVO_HAVE_VTK

namespace ruvo {

struct State;

// Replaces the point and cell data of the current data set by shallow copies
// holding the arrays of Fparam.vtk_arrays: the selected point arrays in the
// list's order, then the selected cell arrays in the list's order (the
// converter's kinds are the point arrays' components followed by the cell
// arrays' components). A name of both a point and a cell array selects the
// point array. Nothing changes when the list is empty. 255 with the message
// when a name is not an array of the file or names an array of no numbers;
// the data set is then no longer current.
int vtk_select_arrays(State& st);

// True when the last vtk_select_arrays refused its file, so that the caller
// does not report the refused file as unreadable.
bool vtk_arrays_refused();

}  // namespace ruvo

#endif
