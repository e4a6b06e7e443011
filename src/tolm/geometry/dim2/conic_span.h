// One rational quadratic span of a circle or ellipse, as the NURBS form of an
// arc lays it. The form and the in-place reading of an arc's control points
// (for boxes that need no curve built) share it, so both give the same points
// bit for bit.
#pragma once

#include <array>

#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"

namespace tolm {

// The span from angle t0 to t1 with its middle at tm: the apex is where the end
// tangents come closest, and the weight follows from the middle point (cos of
// half the span for both kinds). Returns the start, the apex and the end.
template <typename Conic>
std::array<HomogeneousPoint2, 3> conic_span(const Conic& conic, double t0, double t1, double tm) {
    const Point2 p0 = conic.point_at(t0);
    const Point2 p2 = conic.point_at(t1);
    const Point2 middle = conic.point_at(tm);
    const Vector2 t0_dir = conic.derivative(t0);
    const Vector2 t2_dir = conic.derivative(t1);
    const Vector2 chord = p2 - p0;
    const double cross = t0_dir.dot(t2_dir);
    const double s = (t0_dir.dot(chord) * t2_dir.length_squared() - t2_dir.dot(chord) * cross) /
                     (t0_dir.length_squared() * t2_dir.length_squared() - cross * cross);
    const Point2 apex = p0 + s * t0_dir;
    const Point2 chord_middle = p0 + (p2 - p0) * 0.5;
    const double w = chord_middle.distance_to(middle) / middle.distance_to(apex);
    return {HomogeneousPoint2::weighted(p0, 1.0), HomogeneousPoint2::weighted(apex, w),
            HomogeneousPoint2::weighted(p2, 1.0)};
}

}  // namespace tolm
