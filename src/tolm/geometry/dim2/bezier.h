// BezierCurve2: one rational Bezier piece of a 2D NURBS curve, evaluated in its
// parent's parameter. Pieces come from NurbsCurve2::to_bezier_segments
// (nurbs_edit.cpp); the 2D curve-curve intersector (intersections.h) halves them.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/nurbs.h"

namespace tolm {

struct BezierCurve2 {
    std::vector<HomogeneousPoint2> control_points;  // p + 1 of them
    std::size_t degree = 0;
    double start = 0.0;  // the parent's parameter interval the piece covers
    double end = 0.0;

    friend bool operator==(const BezierCurve2&, const BezierCurve2&) = default;

    // Knots start (p + 1 times) and end (p + 1 times). Refuses start > end,
    // then any count of control points but p + 1.
    NurbsResult<NurbsCurve2> to_nurbs() const;

    // Evaluation through the NURBS form, so t is clamped into [start, end]. A
    // piece whose form cannot be built is a broken invariant.
    Point2 point_at(double t) const;
    Vector2 derivative(double t) const;
    // Both from one evaluation, bit for bit those of point_at and derivative.
    std::pair<Point2, Vector2> point_and_derivative(double t) const;
    Projection2 project_point(Point2 point, double tolerance) const;
};

}  // namespace tolm
