// Intersection options for a model of a given size, scaled the way the
// relative tolerance policy of the booleans scales them: the distance,
// on-surface, fit tolerances and the box margin grow with the size; the
// parameter and angle tolerances and the limits stay as they are.
#pragma once

#include <cmath>

#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm::testing {

inline constexpr double kScales[] = {1e-3, 1.0, 1e4};

inline IntersectionOptions options_at_scale(double scale) {
    IntersectionOptions o;
    o.distance_tolerance *= scale;
    o.on_surface_tolerance *= scale;
    o.fit_tolerance *= scale;
    o.box_margin *= scale;
    return o;
}

// The distance from the point to its projection on the surface; +∞ when it
// cannot be inverted.
inline double distance_to_surface(const Surface& surface, const Point& p) {
    const auto uv = surface.parameters_of(p);
    if (!uv) return INFINITY;
    return surface.point_at(uv->x, uv->y).distance_to(p);
}

}  // namespace tolm::testing
