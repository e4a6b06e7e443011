// Normal cones of rational Bezier patches: a unit axis and a half-angle that
// hold every normal direction of the patch, computed exactly in Bernstein form
// from the control net, also across a pole. The NURBS-NURBS seed search
// (seed_search.h) stops splitting a patch pair once the two cones are
// disjoint.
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

// The cone of the patch's normals when its normal field may vanish along
// whole sides, as at a pole, where a side collapses to a point: the field is
// t·G (or (1 − t)·G) for the side's parameter t, the factor is positive
// inside the patch, and so the cone of G holds every normal of the patch and
// their limits at the pole. A side vanishes when all its control vectors are
// at most 1e-9 times the longest; each side is divided out once. The rest is
// patch_normal_cone's with 1e-9 as the fraction a control vector must exceed
// and no floor on the longest one: ratios of the net's own vectors, the same
// at any size.
std::optional<NormalCone> normal_cone_across_poles(const BezierPatch& patch);

// A line of constant v (or u) along which the patch's normal field vanishes
// whole, as at a pole: a side whose control vectors of the normal net are all
// at most 1e-9 times the longest (the sides in the order u start, u end, v
// start, v end), else a line inside the patch, as where a sphere's patch runs
// over its pole, checked as a whole (every row of the normal net vanishes
// there within the same bound); lines within 1e-6 of the domain of a side are
// left to that side. Split at a line inside, each piece has the pole on a side
// and a cone across it. None for a patch of degree 0 in a direction or a
// field that vanishes everywhere.
struct PatchPole {
    bool constant_v = true;
    double parameter = 0.0;  // the v (or u) of the line, in the patch's domain
    bool inside = false;     // not a side

    friend constexpr bool operator==(const PatchPole&, const PatchPole&) = default;
};
std::optional<PatchPole> patch_pole(const BezierPatch& patch);

}  // namespace tolm
