// A line against a torus in closed form where the quartic falls apart into
// circles: a line square to the axis crosses the circles of the axis that the
// torus leaves in its plane, and a line along the axis crosses the tube's two
// circles in its meridian plane. The other line and circle pairs are in
// curve_surface.h.
#pragma once

#include <optional>
#include <vector>

#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface_analytic.h"

namespace tolm {

// The line's parameters where it meets the torus, in ascending order, one
// per touch; nothing (the caller subdivides) for a line in general position
// or a torus whose tube meets its axis. A line at a tube's top or bottom
// height within `tolerance` meets the torus on the circle of the major
// radius, as a plane there does (plane_torus.h), so that the points of edges
// in that plane lie on its circle of contact. `angle_tolerance` is the sine
// below which a line counts as square to or along the axis, once its tilt
// also moves no point within the torus's reach by half of `tolerance`.
std::optional<std::vector<double>> line_torus_parameters(const Line& line, const Torus& torus, double tolerance,
                                                         double angle_tolerance);

}  // namespace tolm
