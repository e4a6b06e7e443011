// A plane square to a cone's axis cuts it in one circle: the closed form of
// that pair. Every other placement (a tilted plane's conic, a cut through the
// apex or the far nappe) is left to the traced pipeline; the other closed-form
// pairs are in surface_surface.h.
#pragma once

#include <expected>
#include <optional>

#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

namespace tolm {

// The plane and the cone in face order: the plane first unless `swapped`.
// Nothing when the plane is not square to the axis within the angle
// tolerance (and its tilt moves the circle off the plane by more than half
// the distance tolerance), or when the circle would lie within the distance
// tolerance of the apex or on the nappe beyond it.
std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_plane_cone_square(
    const Plane& plane, const Cone& cone, bool swapped, const IntersectionOptions& options);

}  // namespace tolm
