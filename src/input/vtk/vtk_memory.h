// The VTK input's in-memory form: data sets handed over by a caller that
// holds the mesh in memory (the Python module) instead of files, one per
// step. Everything after the load is the VTK input's file path: the same
// census, groups, node lists, cell averages and checks, so a set converted
// from memory is the set the files of the same data sets give.
//
// The caller puts a VtkMemorySteps into State::m_memory_input and sets
// input_format to kVtkMemoryFormat; the reader row kVtkMemoryReader then
// asks it for the data set of each step the conversion loads. The loader may
// alter and release what it loads as it does a reader's output (it gives
// the pages of the connectivity back while walking it), so every call makes
// a data set of its own.
#pragma once

#ifdef RUVO_HAVE_VTK

#include <vtkDataSet.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <functional>
#include <string>

namespace ruvo {

struct State;

struct VtkMemorySteps {
    // What messages call the data sets ("<name> step <n>").
    std::string name = "mesh";
    // Steps 0 to count - 1.
    int32_t count = 0;
    // A new data set of the step; null with the reason in `error` when it
    // can not be made. Called from the converting thread only.
    std::function<vtkSmartPointer<vtkDataSet>(int32_t step, std::string& error)> make;
};

// The name of step `step` into m_filename; 255 with the message when the
// step is not one of the data sets.
int vtk_memory_step_name(State& st, int32_t step);

// Makes the data set of the step vtk_memory_step_name named last current,
// under the name `path`, as vtk_load_file does for a file.
int vtk_load_memory_step(State& st, const std::string& path);

// Drops the loader's hold on the data sets of the last in-memory run, which
// the caller is about to release.
void vtk_forget_memory_input();

}  // namespace ruvo

#endif
