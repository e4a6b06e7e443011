// BezierCurve2: NURBS form, evaluation and point projection of one piece.
#include "tolm/geometry/dim2/bezier.h"

#include "tolm/base/fault.h"

namespace tolm {

NurbsResult<NurbsCurve2> BezierCurve2::to_nurbs() const {
    if (start > end) return std::unexpected(NurbsError::UnsortedKnots{});
    const std::size_t knot_count = 2 * (degree + 1);
    const std::size_t expected = control_points.size() + degree + 1;
    if (knot_count != expected) return std::unexpected(NurbsError::KnotCountMismatch{expected, knot_count});
    std::vector<double> knots(degree + 1, start);
    knots.insert(knots.end(), degree + 1, end);
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    return NurbsCurve2::try_new(degree, control_points, std::move(*knot_vector));
}

NurbsCurve2 BezierCurve2::valid_nurbs() const {
    auto nurbs = to_nurbs();
    if (!nurbs) fault("valid Bezier data must build a NURBS curve: " + nurbs.error().diagnostic_text());
    return std::move(*nurbs);
}

Point2 BezierCurve2::point_at(double t) const { return valid_nurbs().point_at(t); }

Vector2 BezierCurve2::derivative(double t) const { return valid_nurbs().derivative(t, 1); }

Projection2 BezierCurve2::project_point(Point2 point, double tolerance) const {
    return valid_nurbs().project_point(point, tolerance);
}

}  // namespace tolm
