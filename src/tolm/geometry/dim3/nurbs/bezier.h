// BezierCurve: one rational Bezier piece of a NURBS curve, as cut by
// NurbsCurve::to_bezier_segments (curve.h). It keeps the parent's parameter
// interval, so its parameter is the parent's parameter.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct BezierCurve {
    std::vector<HomogeneousPoint> control_points;  // degree + 1 of them
    std::size_t degree;
    double start;
    double end;

    friend bool operator==(const BezierCurve&, const BezierCurve&) = default;

    BezierCurve clone() const { return *this; }

    // The NURBS form: degree + 1 copies of `start`, then of `end`.
    NurbsResult<NurbsCurve> to_nurbs() const;

    // Evaluation through the NURBS form, so t is clamped into [start, end]; a
    // piece without a NURBS form is a broken invariant.
    Point point_at(double t) const;
    Vector derivative(double t, std::size_t order) const;

    // The pieces over [start, t] and [t, end].
    NurbsResult<std::pair<BezierCurve, BezierCurve>> split_at(double t) const;
};

}  // namespace tolm
