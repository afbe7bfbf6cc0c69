// Typed reads of VTK arrays against GetTuple, the reading they replace.
#ifdef RUVO_TESTS_HAVE_VTK

#include <gtest/gtest.h>

#include <vtkAOSDataArrayTemplate.h>
#include <vtkSOADataArrayTemplate.h>
#include <vtkSmartPointer.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "input/vtk/vtk_typed.h"

namespace ruvo {
namespace {

template <typename T>
T from_bits(uint64_t bits) {
    T v{};
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The values that conversions to float can get wrong, repeated over enough
// tuples for the threaded path.
template <typename T>
std::vector<T> special_values() {
    if constexpr (std::is_same_v<T, float>) {
        return {from_bits<float>(0x7f800001u), from_bits<float>(0xffa00005u), from_bits<float>(0x7fc00123u), -0.0f,
                0.0f, 1e-45f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::infinity(), 0.1f};
    } else if constexpr (std::is_same_v<T, double>) {
        return {1.0 / 3.0, 1e300, -1e-320, -0.0, from_bits<double>(0x7ff0000000000001ull),
                from_bits<double>(0xfff8000000012345ull), 16777217.0, 3.4028235677973366e38};
    } else if constexpr (std::is_same_v<T, int>) {
        return {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 16777217, -16777219, 0};
    } else {
        // 2^60 + 2^36 + 1 rounds to another float through double than directly.
        return {static_cast<T>((int64_t{1} << 60) + (int64_t{1} << 36) + 1), static_cast<T>(-((int64_t{1} << 53) + 1)),
                static_cast<T>(7), static_cast<T>(std::numeric_limits<T>::max())};
    }
}

template <typename Array, typename T>
void expect_gather_as_get_tuple(const std::string& label) {
    SCOPED_TRACE(label);
    const std::vector<T> specials = special_values<T>();
    const int64_t n = 20011;
    const int c = 2;
    vtkSmartPointer<Array> a = vtkSmartPointer<Array>::New();
    a->SetNumberOfComponents(c);
    a->SetNumberOfTuples(n);
    for (int64_t i = 0; i < n; ++i)
        for (int k = 0; k < c; ++k) a->SetTypedComponent(i, k, specials[static_cast<std::size_t>(i * c + k) % specials.size()]);
    // Tuples taken out of order, into slots 1 and 2 of rows of 4.
    auto src = [&](int64_t i) { return (i * 7919) % n; };
    const float sentinel = from_bits<float>(0x7fbadbadu);
    std::vector<float> got(static_cast<std::size_t>(4 * n), sentinel), want(got);
    vtk_gather_floats(a, n, src, got.data() + 1, 4);
    double tuple[2];
    for (int64_t i = 0; i < n; ++i) {
        a->GetTuple(src(i), tuple);
        for (int k = 0; k < c; ++k) want[static_cast<std::size_t>(4 * i + 1 + k)] = static_cast<float>(tuple[k]);
    }
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(float)), 0);
}

// Each value type of the pointer path, and two arrays that go through
// GetTuple (another layout, another type): the same bits as GetTuple's
// doubles cast to float, signalling NaNs made quiet included; nothing written
// outside the slots.
TEST(VtkTyped, GatheredFloatsAreThoseOfGetTuple) {
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<float>, float>("float");
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<double>, double>("double");
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<int>, int>("int");
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<long long>, long long>("long long");
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<long>, long>("long");
    expect_gather_as_get_tuple<vtkSOADataArrayTemplate<double>, double>("double, separate components");
    expect_gather_as_get_tuple<vtkAOSDataArrayTemplate<unsigned long long>, unsigned long long>("unsigned long long");
}

}  // namespace
}  // namespace ruvo

#endif
