// A cylinder against a sphere in closed form where the answer is a point or
// circles: the sphere touching the side from outside or inside, or centred on
// the axis. The plane cuts and their branch building are in surface_surface.h.
#pragma once

#include <expected>
#include <optional>
#include <vector>

#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"
#include "tolm/geometry/dim3/intersections/branches.h"

namespace tolm {

// The cylinder and the sphere in face order: the cylinder first unless
// `swapped`. None when they are apart or the sphere lies inside without
// touching; a point where the sphere touches the side; the circle where a
// sphere of the cylinder's radius sits on its axis, or the two circles where
// a larger one does. Nothing (the general way) where they cross in the
// quartic curves of a sphere off the axis. Reads `distance_tolerance`.
std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_cylinder_sphere(
    const Cylinder& cylinder, const Sphere& sphere, bool swapped, const IntersectionOptions& options);

// The one closed curve where a sphere off the axis pokes a little way
// through the side (from outside or from inside; no deeper than a hundredth
// of the smaller radius), as `count` points on both surfaces in face order,
// the first repeated at the end: the trace the fitter takes. Nothing for any
// other position, or for fewer than 8 points.
std::optional<std::vector<TracePoint>> cylinder_sphere_loop(const Cylinder& cylinder, const Sphere& sphere,
                                                            bool swapped, std::size_t count);

}  // namespace tolm
