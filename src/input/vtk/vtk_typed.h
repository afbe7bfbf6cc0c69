// Typed reads of VTK data arrays for the value and coordinate loops. Arrays
// in VTK's own layout of the common types are read through their pointers,
// on all threads; any other array through GetTuple, as before. Every value
// becomes the float that GetTuple's double would give.
#pragma once

#include <vtkAOSDataArrayTemplate.h>
#include <vtkDataArray.h>
#include <vtkPointSet.h>
#include <vtkPoints.h>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "core/parallel.h"

namespace ruvo {

// A value as float through double, as GetTuple and a cast give it: a float
// keeps its bits except that a signalling NaN comes back quiet (the
// conversions set the quiet bit); others round once from their double.
inline float vtk_as_float(float v) {
    if (v == v) return v;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits |= 0x00400000u;
    std::memcpy(&v, &bits, sizeof bits);
    return v;
}
template <typename T>
inline float vtk_as_float(T v) {
    return static_cast<float>(static_cast<double>(v));
}

// Calls f(pointer to the first value) when the array holds one of the
// common value types in VTK's own layout; false (f not called) otherwise.
template <typename F>
bool vtk_with_values(vtkDataArray* a, F&& f) {
    if (a == nullptr) return false;
    if (auto* t = vtkArrayDownCast<vtkAOSDataArrayTemplate<float>>(a)) return f(t->GetPointer(0)), true;
    if (auto* t = vtkArrayDownCast<vtkAOSDataArrayTemplate<double>>(a)) return f(t->GetPointer(0)), true;
    if (auto* t = vtkArrayDownCast<vtkAOSDataArrayTemplate<int>>(a)) return f(t->GetPointer(0)), true;
    if (auto* t = vtkArrayDownCast<vtkAOSDataArrayTemplate<long long>>(a)) return f(t->GetPointer(0)), true;
    if (auto* t = vtkArrayDownCast<vtkAOSDataArrayTemplate<long>>(a)) return f(t->GetPointer(0)), true;
    return false;
}

// The points of a point set (three components), or null: image data and
// rectilinear grids compute their points.
inline vtkDataArray* vtk_point_array(vtkDataSet* ds) {
    auto* ps = vtkPointSet::SafeDownCast(ds);
    vtkPoints* points = ps ? ps->GetPoints() : nullptr;
    vtkDataArray* a = points ? points->GetData() : nullptr;
    return a != nullptr && a->GetNumberOfComponents() == 3 ? a : nullptr;
}

// out[i * stride + k] = component k of tuple src(i) of `a` as float, for
// i < n and k < the array's components.
template <typename Src>
void vtk_gather_floats(vtkDataArray* a, int64_t n, Src&& src, float* out, int64_t stride) {
    const int c = a->GetNumberOfComponents();
    const bool typed = vtk_with_values(a, [&](const auto* base) {
#pragma omp parallel for schedule(static) if (n >= 16384 && run_parallel())
        for (int64_t i = 0; i < n; ++i) {
            const auto* t = base + static_cast<int64_t>(src(i)) * c;
            float* o = out + i * stride;
            for (int k = 0; k < c; ++k) o[k] = vtk_as_float(t[k]);
        }
    });
    if (typed) return;
    std::vector<double> tuple(static_cast<std::size_t>(c));
    for (int64_t i = 0; i < n; ++i) {
        a->GetTuple(static_cast<vtkIdType>(src(i)), tuple.data());
        float* o = out + i * stride;
        for (int k = 0; k < c; ++k) o[k] = static_cast<float>(tuple[static_cast<std::size_t>(k)]);
    }
}

}  // namespace ruvo
