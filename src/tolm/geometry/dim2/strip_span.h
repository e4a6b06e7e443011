// The y extent of a segment within a vertical strip: what grid buckets of
// segments need to place a slanted segment only in the cells it crosses.
#pragma once

#include <algorithm>
#include <utility>

#include "tolm/geometry/dim2/point.h"

namespace tolm {

// The y range the segment a–b covers for x in [x_from, x_to]; a vertical
// segment, or one not crossing the strip, keeps its whole y range clipped to
// what its line gives there (the range is ordered either way).
inline std::pair<double, double> segment_y_span_in_strip(Point2 a, Point2 b, double x_from, double x_to) {
    double y_lo = std::min(a.y, b.y), y_hi = std::max(a.y, b.y);
    if (a.x == b.x) return {y_lo, y_hi};
    const double x_lo = std::max(std::min(a.x, b.x), x_from);
    const double x_hi = std::min(std::max(a.x, b.x), x_to);
    const double ya = a.y + (x_lo - a.x) * (b.y - a.y) / (b.x - a.x);
    const double yb = a.y + (x_hi - a.x) * (b.y - a.y) / (b.x - a.x);
    y_lo = std::max(y_lo, std::min(ya, yb));
    y_hi = std::min(y_hi, std::max(ya, yb));
    if (y_lo > y_hi) std::swap(y_lo, y_hi);
    return {y_lo, y_hi};
}

}  // namespace tolm
