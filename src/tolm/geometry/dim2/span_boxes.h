// The boxes of a NURBS pcurve's spans, for containment tests that visit only
// the spans near a point.
#pragma once

#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"

namespace tolm {

// The boxes of a NURBS curve's spans (each span's control points) and of runs
// of neighbouring spans, level by level up to one box over the whole curve.
// With positive weights each span of the curve lies in its box, so a point
// farther than a reach from every box is that far from the curve; finding it
// visits the boxes near the point, not every control point. Empty (turning
// nothing away) for other kinds or a weight that is not positive.
struct SpanBoxTree2 {
    struct Box {
        Point2 min;
        Point2 max;
    };
    // levels[0] holds one box per span; levels.back() a single box.
    std::vector<std::vector<Box>> levels;
    // Room for the rounding of curve evaluation, from the whole curve's box.
    double room = 0.0;

    static SpanBoxTree2 of(const Curve2& curve);
    bool empty() const { return levels.empty(); }
    // Whether the point lies farther than reach + room from every span's box;
    // false when empty.
    bool far_from(Point2 point, double reach) const;
};

// TrimmedCurve2::contains_point's answer, with a NURBS curve's far points
// turned away by `spans` (made from this curve's own curve) rather than by a
// scan of every control point.
bool contains_point_near_spans(const TrimmedCurve2& curve, Point2 point, double tolerance, const SpanBoxTree2& spans);

}  // namespace tolm
