// Closed-form curve-surface intersection: a line against a plane, cylinder,
// sphere or cone, a circle against a plane or sphere, and a circle square to
// a cylinder's axis that misses its side, touches it or lies on it. Every
// other pair, and a line lying in a plane, on a cylinder or along a cone, is
// declined so that the caller subdivides (curve_surface.h), whose result
// types it shares.
#pragma once

#include <expected>
#include <optional>

#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// Nothing when the pair is declined. Point hits carry the curve parameter
// (a circle's angle in [0, 2π)) and the surface's (u, v), in ascending curve
// parameter; a circle lying on the surface gives OnSurface {0, 2π}. Never an
// issue list; invalid options are the only error.
std::expected<std::optional<CurveSurfaceIntersection>, IntersectionError> intersect_curve_surface_analytic(
    const Curve& curve, const Surface& surface, const IntersectionOptions& options);

}  // namespace tolm
