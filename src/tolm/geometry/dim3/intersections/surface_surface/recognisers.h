// Lines and circles among traced branches: an open 3D branch as a line, a
// closed one as a circle, and a branch's run in one surface's (u, v) as a line
// or a closed circle. Each gives a curve or nothing, never an error; a
// recognised curve brings the branch parameter of every sample. The fitter
// (fitting.h) tries them before it keeps NURBS forms.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/interval.h"

namespace tolm {

// A 3D curve recognised in a branch: the curve is read at
// start + t·(end − start) of its interval, t the branch parameter of a sample.
struct RecognisedCurve {
    Curve curve;
    std::vector<double> parameters;  // one per sample
    Interval interval;
};

// An open branch whose points all lie within the tolerance of the chord from
// the first to the last, in order along it: the Line from the first point
// (scale the chord's length) over [0, 1], each point's parameter its
// projection on the chord, not clamped. None for a closed branch or a chord
// no longer than the tolerance.
std::optional<RecognisedCurve> recognise_line3(std::span<const TracePoint> points, bool closed, double tol);

// A closed branch of at least 4 points lying within the tolerance of a circle
// that it runs round once: the Circle over [0, 2π] whose frame has its x axis
// through the first point and its normal such that the branch runs
// counterclockwise, each point's parameter its angle in turns.
std::optional<RecognisedCurve> fit_plane_curve(std::span<const TracePoint> points, bool closed, double tol);

// The run uv[0] … uv[last] as the Line2 from its first to its last point over
// [0, 1], when every uv[i] lies within the tolerance of it at fraction t[i].
std::optional<TrimmedCurve2> recognise_line2(std::span<const Point2> uv, std::span<const double> parameters,
                                             double tol);

// A closed run (more than 3 points, ends within 10 × tol) as the Circle2 from
// uv[0] over [0, 2π] when it runs counterclockwise, over [0, −2π] when
// clockwise, every uv[i] within the tolerance of it at fraction t[i].
std::optional<TrimmedCurve2> recognise_circle2(std::span<const Point2> uv, std::span<const double> parameters,
                                               double tol);

// The recognised line or circle of the run, else the NURBS pcurve over its
// knot domain.
TrimmedCurve2 recognise_2d_curve(NurbsCurve2 nurbs_pcurve, std::span<const Point2> uv,
                                 std::span<const double> parameters, double tol);

// For every i below the shorter list's length, the curve at parameters[i]
// lies within the tolerance of the point of points[i].
bool points_on_curve(const Curve& curve, std::span<const TracePoint> points, std::span<const double> parameters,
                     double tol);

}  // namespace tolm
