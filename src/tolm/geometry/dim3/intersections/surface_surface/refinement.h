// A traced branch rebuilt to the distance tolerance: the 3D curve and both
// pcurves as cubic Hermite pieces through points on both surfaces, with the
// intersection's own tangent there, each piece halved at a point corrected
// onto both surfaces until all three curves agree within the target. The
// least-squares fit (nurbs_fit.h) is capped at 256 control points and its
// error shows on every edge made from the branch; fitting.h calls this when
// that fit misses the target.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// The refined curves over [0, 1] (parameterised by chord length, so the three
// share one parameter), the parameter of each input point, and the largest
// distance between the curve and the two surfaces' pcurve points found while
// refining and at `branch_fit_error`'s samples.
struct RefinedBranch {
    BranchCurves curves;
    std::vector<double> parameters;
    double error = 0.0;
};

// The points (at least two, in branch order; the last repeats the first for a
// closed branch) with their (u, v) already on `surface1` and `surface2` and
// unwrapped across seams. None where the surfaces are tangent or a partial
// vanishes at a node (a pole), where a midpoint cannot be corrected onto both
// surfaces, or where a curve cannot be built.
std::optional<RefinedBranch> refine_traced_branch(const Surface& surface1, const Surface& surface2,
                                                  std::span<const TracePoint> points, double target);

}  // namespace tolm
