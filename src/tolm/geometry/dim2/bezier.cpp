// BezierCurve2: NURBS form, evaluation and point projection of one piece.
#include "tolm/geometry/dim2/bezier.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>

#include "absl/container/inlined_vector.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/point_projection.h"

namespace tolm {
namespace {

// The piece's NURBS form without its allocations: the same knots and points
// that to_nurbs builds, evaluated by the same shared algorithms, so the results
// are those of the NURBS form bit for bit. Pieces are evaluated thousands of
// times in one intersection.
struct BezierForm {
    struct Knots {
        absl::InlinedVector<double, 16> u;
        std::span<const double> values() const { return u; }
    };

    std::size_t degree;
    std::span<const HomogeneousPoint2> control_points;
    Knots knots;
    double start, end;

    std::pair<double, double> domain() const { return {start, end}; }
};

}  // namespace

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

// The checks of to_nurbs and NurbsCurve2::try_new, without building anything;
// a piece that fails them stops with the error to_nurbs reports.
static BezierForm valid_form(const BezierCurve2& piece) {
    const bool valid = piece.start <= piece.end && std::isfinite(piece.start) && std::isfinite(piece.end) &&
                       piece.control_points.size() == piece.degree + 1 &&
                       std::ranges::all_of(piece.control_points, [](const HomogeneousPoint2& p) {
                           return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w);
                       });
    if (!valid) {
        auto nurbs = piece.to_nurbs();
        fault("valid Bezier data must build a NURBS curve: " +
              (nurbs ? std::string("inconsistent checks") : nurbs.error().diagnostic_text()));
    }
    BezierForm form{piece.degree, piece.control_points, {}, piece.start, piece.end};
    form.knots.u.assign(piece.degree + 1, piece.start);
    form.knots.u.insert(form.knots.u.end(), piece.degree + 1, piece.end);
    return form;
}

Point2 BezierCurve2::point_at(double t) const { return curve_algorithms::point_at(valid_form(*this), t); }

Vector2 BezierCurve2::derivative(double t) const { return curve_algorithms::derivative(valid_form(*this), t, 1); }

std::pair<Point2, Vector2> BezierCurve2::point_and_derivative(double t) const {
    const auto ck = curve_algorithms::rational_derivatives(valid_form(*this), t, 1);
    return {Point2{ck[0].x, ck[0].y}, ck[1]};
}

Projection2 BezierCurve2::project_point(Point2 point, double tolerance) const {
    return point_projection2::project_point(valid_form(*this), point, tolerance);
}

}  // namespace tolm
