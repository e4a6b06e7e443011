// Seams in the parameters of a traced branch: each surface's periodic
// parameters made continuous along the branch, and the pcurve of a closed
// branch interpolated with its drift, the whole periods by which its end lies
// from its start. The fitter (fitting.h) calls both.
#pragma once

#include <cstddef>
#include <span>

#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// Moves each value of the periodic columns (u for U, v for V, both for UV, the
// u column over all points first) by whole periods to within half a period of
// its predecessor's, from the second point on; the first point keeps its
// values. Columns 0 … 3 are u1, v1, u2, v2. A value, predecessor or period
// that is not finite, or a period that is not positive, leaves the value as
// it is.
void unwrap_trace_parameters(std::span<TracePoint> points, const Periodicity& periodicity, std::size_t u_column,
                             std::size_t v_column);

// `start` moved by the whole periods nearest to end − start: where a closed
// branch's end lies in the parameters when it lies on its start in space.
// Along a parameter without a usable period (or with a difference that is not
// finite) the start is kept.
Point2 start_whole_periods_toward(Point2 start, Point2 end, const Periodicity& periodicity);

// Puts the last point of a closed trace on its first, in space and in the
// parameters of both surfaces (whole periods on). The march closes within a
// few distance tolerances of its seed and the last point is projected from
// its neighbour, so the two ends agree only that far; pieces cut from a
// branch so fitted, one ending where the other starts, would leave their
// loop open by that much.
void close_trace_on_its_start(std::span<TracePoint> points, const Periodicity& first, const Periodicity& second);

// The curve through uv[j] at parameters[j] (non-decreasing, 0 to 1) whose end
// lies exactly e = uv[last] − uv[0] from its start: the points less the drift
// t·e are interpolated (a closed run when e is whole periods), and each
// control point is moved back by the drift at its Greville abscissa, which
// the unit-weight interpolant reproduces exactly. Errors of the
// interpolation pass through.
NurbsResult<NurbsCurve2> interpolate_pcurve_with_drift(std::span<const Point2> uv, std::span<const double> parameters);

}  // namespace tolm
