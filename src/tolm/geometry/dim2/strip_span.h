// The y extent of a segment within a vertical strip: what grid buckets of
// segments need to place a slanted segment only in the cells it crosses.
#pragma once

#include <algorithm>
#include <utility>

#include "tolm/geometry/dim2/point.h"

namespace tolm {

// The y range the segment a–b covers for x in [x_from, x_to]; a vertical
// segment keeps its whole y range. A strip that misses the segment's x range
// (a grid reaches it through its tolerance, or by a rounding of its bounds)
// gets the y of the segment's nearest end: following the line beyond its ends
// would, for a nearly vertical side, give a y far from the side.
inline std::pair<double, double> segment_y_span_in_strip(Point2 a, Point2 b, double x_from, double x_to) {
    double y_lo = std::min(a.y, b.y), y_hi = std::max(a.y, b.y);
    if (a.x == b.x) return {y_lo, y_hi};
    const double seg_lo = std::min(a.x, b.x), seg_hi = std::max(a.x, b.x);
    const double x_lo = std::clamp(x_from, seg_lo, seg_hi);
    const double x_hi = std::clamp(x_to, seg_lo, seg_hi);
    const double ya = a.y + (x_lo - a.x) * (b.y - a.y) / (b.x - a.x);
    const double yb = a.y + (x_hi - a.x) * (b.y - a.y) / (b.x - a.x);
    y_lo = std::max(y_lo, std::min(ya, yb));
    y_hi = std::min(y_hi, std::max(ya, yb));
    if (y_lo > y_hi) std::swap(y_lo, y_hi);
    return {y_lo, y_hi};
}

}  // namespace tolm
