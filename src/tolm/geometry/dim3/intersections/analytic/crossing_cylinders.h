// Two cylinders of one radius whose axes cross: their section is two
// ellipses in the planes through the crossing that halve the angles between
// the axes, meeting at the two points where the walls touch. Parallel and
// coaxial cylinders are found beside the face pairs (builders/boolean/
// contacts); the plane cuts are in surface_surface.h.
#pragma once

#include <expected>
#include <optional>

#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

namespace tolm {

// The cylinders in face order. The two ellipses, each cut at the two points
// where the walls touch, so that no branch runs through a point where the
// surfaces are tangent. Nothing (the general way) where the radii differ by
// more than the distance tolerance, the axes pass each other by more than
// it, or the axes are parallel.
std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_crossing_cylinders(
    const Cylinder& first, const Cylinder& second, const IntersectionOptions& options);

}  // namespace tolm
