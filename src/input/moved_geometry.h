// The coordinates of a step's file against those the output holds, for the
// readers that read a step's coordinates anyway. Both sides are compared as
// floats, as the output stores them.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/state.h"

namespace ruvo {

class CoordinateComparison {
public:
    // One coordinate: as the output holds it, and as the step's file gives it.
    void add(float held, float step) {
        if (held == step || (std::isnan(held) && std::isnan(step))) return;
        differs_ = true;
        const double d = std::fabs(static_cast<double>(step) - static_cast<double>(held));
        if (std::isnan(d))
            nan_ = true;
        else if (d > largest_)
            largest_ = d;
    }
    bool differs() const { return differs_; }
    // A coordinate that is not a number on one side only makes the largest
    // difference one too.
    double largest() const { return nan_ ? std::nan("") : largest_; }

    // Notes the step in m_moved_geometry when a coordinate differed.
    void note(State& st, int32_t step, int32_t geometry_step) const {
        if (differs_) st.m_moved_geometry.note(step, geometry_step, largest());
    }

private:
    bool differs_ = false;
    bool nan_ = false;
    double largest_ = 0.0;
};

}  // namespace ruvo
