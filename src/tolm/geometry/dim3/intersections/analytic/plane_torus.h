// A plane against a torus in closed form where the answer is made of circles
// or a point: a plane square to the axis cuts circles of the axis, and a plane
// that only reaches the torus's outside touches it at one point or misses it.
// The other closed-form pairs are in surface_surface.h.
#pragma once

#include <expected>
#include <optional>

#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

namespace tolm {

// The plane and the torus in face order: the plane first unless `swapped`.
// Square to the axis (the tilt moving no point of the torus by half the
// distance tolerance): no cut, the circle along which the plane is tangent
// to the top or bottom of the tube, or the two circles of radii R ± √(r² − d²)
// at height d. At any tilt: none where the plane passes beyond the torus's
// reach, one point where it touches the outside of the tube. Nothing (the
// general way) for the other cuts, and for tori whose tube meets the axis.
// Reads `distance_tolerance` and `angle_tolerance`; the caller has validated
// the options.
std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_plane_torus(
    const Plane& plane, const Torus& torus, bool swapped, const IntersectionOptions& options);

}  // namespace tolm
