// Normal cones of rational Bezier patches: a unit axis and a half-angle that
// hold every normal direction of the patch, computed exactly in Bernstein form
// from the control net. The NURBS-NURBS seed search (seed_search.h) stops
// splitting a patch pair once the two cones are disjoint.
#pragma once

#include <optional>

#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

struct NormalCone {
    Vector axis;              // unit
    double half_angle = 0.0;  // radians, 0 ≤ half_angle < π/2

    friend constexpr bool operator==(const NormalCone&, const NormalCone&) = default;
};

// The cone of every normal of the patch, read only through its control net
// (degrees nu − 1 and nv − 1; knots are not read), oriented as ∂S/∂u × ∂S/∂v.
// None when the patch has degree 0 in a direction, when its normal field
// vanishes (the longest control vector of the normal net is at most the
// tolerance times the diagonal of the control net's box), when a control vector is at most `tolerance` times that length
// (the patch may have a point without a normal), when the unit control
// vectors cancel, when a control vector is not finite, or when a normal lies
// π/2 or farther from the axis.
std::optional<NormalCone> patch_normal_cone(const BezierPatch& patch, double tolerance);

}  // namespace tolm
