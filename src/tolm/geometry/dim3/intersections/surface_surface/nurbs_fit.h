// The least-squares NURBS fit of an open traced branch: the 3D curve and the
// two pcurves on one degree and one knot vector, fitted in rounds of growing
// control-point counts with both ends held, with knots placed where the branch
// crosses a knot line along which a surface is less smooth than the fit. Also
// the error measure that judges every fitted branch, and the continuity of a
// knot vector's interior knots. The fitter (fitting.h) calls it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// A distinct interior knot value and the number of derivatives that stay
// continuous across it: the degree less its multiplicity, at least 0.
struct KnotContinuity {
    double value = 0.0;
    std::size_t continuity = 0;

    friend constexpr bool operator==(const KnotContinuity&, const KnotContinuity&) = default;
};

// The runs of equal knots strictly inside the domain [knots[p], knots[len − 1 − p]]
// of a valid knot vector of degree p, in knot order.
std::vector<KnotContinuity> interior_knot_continuities(std::span<const double> knots, std::size_t degree);

// The largest distance, never NaN (NaN distances are skipped), between the
// two surfaces at the pcurves' points and between the curve and each of them,
// at every parameter, the midpoints between consecutive parameters and 129
// even fractions; and between the curve at each parameter and its traced
// point. The curve is read at start + t·(end − start) of its interval, the
// pcurves at fraction t.
double branch_fit_error(const Surface& surface1, const Surface& surface2, const TrimmedCurve& curve,
                        const TrimmedCurve2& pcurve1, const TrimmedCurve2& pcurve2,
                        std::span<const TracePoint> traced, std::span<const double> parameters);

// The samples of one branch, entry i of each list belonging to sample i; the
// (u, v) already unwrapped across seams, the parameters non-decreasing from 0
// to 1. Only the points of the traced samples are read.
struct TraceSamples {
    std::span<const Point> points;
    std::span<const Point2> uv1;
    std::span<const Point2> uv2;
    std::span<const TracePoint> traced;
    std::span<const double> parameters;
};

// The three fitted curves, surface 1's pcurve first, and the number of
// rounds the fit ran to find them (0 when they were made otherwise).
struct BranchNurbs {
    NurbsCurve curve;
    NurbsCurve2 pcurve1;
    NurbsCurve2 pcurve2;
    std::size_t rounds = 0;
};

// The fit aiming at the smaller of the two tolerances (a NaN one is ignored):
// control-point counts 8, 16, … up to min(n, 256), each round fitting all
// seven coordinates at once, the best round kept (the earliest of equal
// errors). A round that interpolates every sample is plain interpolation.
// Refuses fewer than two samples (InsufficientInterpolationPoints) and lists
// of different lengths (InterpolationParameterCountMismatch). A singular
// system in a later round returns the best round so far; in the first round,
// and for any other failure to build a curve, the NurbsError is the result.
NurbsResult<BranchNurbs> fit_nurbs_to_trace(const Surface& surface1, const Surface& surface2,
                                            const TraceSamples& samples, double tolerance_a, double tolerance_b);

}  // namespace tolm
