// Parameter clamps shared by the 2D NURBS evaluators (nurbs.cpp), editing
// (nurbs_edit.cpp) and Bezier pieces (bezier.cpp). Not part of the interface.
#pragma once

#include <string>

#include "tolm/base/fault.h"
#include "tolm/text/number.h"

namespace tolm::detail {

// Clamps an evaluation parameter into [lo, hi]; a NaN parameter stays NaN. A
// reversed or NaN domain cannot come from a valid knot vector and stops.
inline double clamp_to_domain(double t, double lo, double hi) {
    if (!(lo <= hi))
        fault("min > max, or either was NaN. min = " + text::plain(lo) + ", max = " + text::plain(hi));
    if (t < lo) return lo;
    if (t > hi) return hi;
    return t;
}

// max(lo, t), then min(hi, that), each passing over NaN: a NaN Newton step
// lands on lo.
inline double clamp_newton_step(double t, double lo, double hi) {
    const double raised = t > lo ? t : lo;
    return raised < hi ? raised : hi;
}

}  // namespace tolm::detail
