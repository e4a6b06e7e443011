// Rings of (u, v) points, the boundary loops of a face laid out in its
// parameter plane: implicitly closed (the first point is not repeated), an
// enclosing ring counter-clockwise, holes clockwise. Their signed area, the
// even-odd test with a ray towards growing u, and turning a ring as asked.
// Cutting rings into strips is strips.h; triangulating them is triangulate.h.
#pragma once

#include <span>
#include <vector>

#include "tolm/geometry/dim2/point.h"

namespace tolm {

using Ring = std::vector<Point2>;

// ½·Σ (x_i·y_(i+1) − x_(i+1)·y_i), closed from the last point back to the
// first; positive for a counter-clockwise ring, 0 for fewer than 3 points.
double ring_signed_area(std::span<const Point2> ring);

// Whether the edge from a to b crosses the ray from p towards growing u:
// (a.v > v) differs from (b.v > v) and the crossing lies beyond p.u.
inline bool edge_crosses_ray(Point2 a, Point2 b, Point2 p) {
    return (a.y > p.y) != (b.y > p.y) && a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y) > p.x;
}

// The even-odd rule with that ray, over the closed ring.
bool ring_contains(std::span<const Point2> ring, Point2 p);

// A copy of the ring, reversed unless its orientation (area > 0) already
// matches `counter_clockwise`; fewer than 3 points count as not positive.
Ring oriented_ring(std::span<const Point2> points, bool counter_clockwise);

}  // namespace tolm
