// Exact NURBS forms of the curve kinds: lines as degree 1, circles and
// ellipses as rational quadratic arcs, NURBS curves copied or cut; and the
// angle lists that the oriented boxes sample arcs at. The helix has no exact
// form. Bezier splitting itself is the NURBS curve's (nurbs/curve.h).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

// Parameters this close are one: an arc between them has no extent.
constexpr double kParameterTolerance = 1e-9;
// cos(π/4): the weight and the inverse distance factor of a full circle's
// corner control points.
constexpr double kCornerWeight = 0.7071067811865476;

constexpr double kThreeQuarterTurns = 3.0 * kQuarterTurn;

const std::vector<double>& full_turn_knots() {
    static const std::vector<double> knots{0.0,       0.0,       0.0,       kQuarterTurn, kQuarterTurn,
                                           kHalfTurn, kHalfTurn, kThreeQuarterTurns,      kThreeQuarterTurns,
                                           kFullTurn, kFullTurn, kFullTurn};
    return knots;
}

// The construction checks of a NURBS curve: knots non-decreasing, knot count
// matching the points, finite data. The forms built here always pass them.
NurbsResult<NurbsCurve> checked_curve(std::size_t degree, std::vector<HomogeneousPoint> points,
                                      std::vector<double> knots) {
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    return NurbsCurve::try_new(degree, std::move(points), std::move(*knot_vector));
}

Point midpoint(const Point& a, const Point& b) {
    return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
}

// One rational quadratic arc over [a, b] of a curve given by its point and
// first derivative at an angle; every span covers at most a quarter turn.
template <typename PointAt, typename TangentAt>
NurbsResult<NurbsCurve> quadratic_arc(double a, double b, const PointAt& point_at, const TangentAt& tangent_at) {
    // Non-finite ends would make a span count of "infinity" or NaN geometry.
    if (!std::isfinite(a) || !std::isfinite(b) || std::fabs(b - a) <= kParameterTolerance)
        return std::unexpected(NurbsError::DegenerateInterval{a, b});
    if (a > b) {
        auto forward = quadratic_arc(b, a, point_at, tangent_at);
        if (!forward) return forward;
        return forward->reversed();
    }
    if (b - a > kMaxArcSweep) return std::unexpected(NurbsError::ParameterOutOfRange{b, a, a + kMaxArcSweep});

    const auto spans = std::max<std::uint64_t>(1, saturating_cast<std::uint64_t>(std::ceil((b - a) / kQuarterTurn)));
    const double delta = (b - a) / static_cast<double>(spans);

    std::vector<HomogeneousPoint> points;
    points.reserve(2 * spans + 1);
    std::vector<double> knots;
    knots.reserve(2 * spans + 4);
    knots.insert(knots.end(), 3, a);
    for (std::uint64_t j = 0; j < spans; ++j) {
        const double theta0 = a + static_cast<double>(j) * delta;
        const double theta1 = theta0 + delta;
        const Point p0 = point_at(theta0);
        const Point p2 = point_at(theta1);
        const Point s = point_at(theta0 + delta / 2.0);
        const Vector t0 = tangent_at(theta0);
        const Vector t1 = tangent_at(theta1);

        // The apex: the point of the tangent line at p0 nearest the one at p2.
        const Vector d = p2 - p0;
        const double t00 = t0.length_squared(), t11 = t1.length_squared(), t01 = t0.dot(t1);
        const double along = (t0.dot(d) * t11 - t1.dot(d) * t01) / (t00 * t11 - t01 * t01);
        const Point apex = p0 + t0 * along;
        // For a circle this is cos(Δ/2).
        const double w = (midpoint(p0, p2) - s).length() / (s - apex).length();

        if (j == 0) points.push_back(HomogeneousPoint::weighted(p0, 1.0));
        points.push_back(HomogeneousPoint::weighted(apex, w));
        points.push_back(HomogeneousPoint::weighted(p2, 1.0));
        if (j + 1 < spans) knots.insert(knots.end(), 2, theta1);
    }
    knots.insert(knots.end(), 3, b);
    return checked_curve(2, std::move(points), std::move(knots));
}

NurbsResult<NurbsCurve> degree_one(const Point& start, const Point& end) {
    return checked_curve(1, {HomogeneousPoint::weighted(start, 1.0), HomogeneousPoint::weighted(end, 1.0)},
                         {0.0, 0.0, 1.0, 1.0});
}

NurbsResult<NurbsCurve> ellipse_to_nurbs(const Ellipse& e) { return e.arc_to_nurbs(0.0, kFullTurn); }

NurbsResult<NurbsCurve> helix_refused() {
    return std::unexpected(NurbsError::UnsupportedCurveRepresentation{"Helix"});
}

// The knots of `piece` mapped linearly so that its domain becomes [0, 1].
NurbsResult<NurbsCurve> rescaled_to_unit(const NurbsCurve& piece) {
    const auto [lo, hi] = piece.knots.domain(piece.degree);
    std::vector<double> knots;
    knots.reserve(piece.knots.size());
    for (double k : piece.knots.values()) knots.push_back((k - lo) / (hi - lo));
    return checked_curve(piece.degree, piece.control_points, std::move(knots));
}

}  // namespace

NurbsResult<NurbsCurve> Circle::arc_to_nurbs(double a, double b) const {
    const auto tangent = [this](double theta) {
        const double s = theta + kQuarterTurn;
        return (plane.x_dir * std::cos(s) + plane.y_dir * std::sin(s)) * radius;
    };
    return quadratic_arc(a, b, [this](double theta) { return point_at(theta); }, tangent);
}

NurbsResult<NurbsCurve> Ellipse::arc_to_nurbs(double a, double b) const {
    const auto tangent = [this](double theta) {
        const double s = theta + kQuarterTurn;
        return frame.x_dir * (major_radius * std::cos(s)) + frame.y_dir * (minor_radius * std::sin(s));
    };
    return quadratic_arc(a, b, [this](double theta) { return point_at(theta); }, tangent);
}

NurbsResult<NurbsCurve> Circle::to_nurbs() const {
    CircleControlPoints control = circle_control_points(plane, radius);
    const std::vector<double>& knots = full_turn_knots();
    if (control.points.size() + 3 != knots.size())
        return std::unexpected(NurbsError::KnotCountMismatch{control.points.size() + 3, knots.size()});
    return checked_curve(2, std::move(control.points), knots);
}

CircleControlPoints circle_control_points(const Frame& frame, double radius) {
    CircleControlPoints out;
    out.points.reserve(9);
    out.weights.reserve(9);
    for (int i = 0; i < 9; ++i) {
        const double theta = (static_cast<double>(i) * kQuarterTurn) * 0.5;
        const bool corner = i % 2 == 1;
        const double distance = corner ? radius / kCornerWeight : radius;
        const double w = corner ? kCornerWeight : 1.0;
        const Point p = frame.origin + (frame.x_dir * std::cos(theta) + frame.y_dir * std::sin(theta)) * distance;
        out.points.push_back(HomogeneousPoint::weighted(p, w));
        out.weights.push_back(w);
    }
    return out;
}

std::vector<double> quarter_turn_angles(double a, double b) {
    const auto first = saturating_cast<std::int64_t>(std::ceil(std::min(a, b) / kQuarterTurn));
    const auto last = saturating_cast<std::int64_t>(std::floor(std::max(a, b) / kQuarterTurn));
    // Five angles span a full turn; any further ones repeat the same directions.
    constexpr std::size_t kFullTurnAngles = 5;
    std::vector<double> out;
    for (std::int64_t k = first; k <= last; ++k) {
        out.push_back(static_cast<double>(k) * kQuarterTurn);
        if (out.size() == kFullTurnAngles || k == last) break;  // also keeps ++k from overflowing
    }
    return out;
}

std::vector<double> arc_sample_angles(double a, double b) {
    std::vector<double> out{std::min(a, b), std::max(a, b)};
    const std::vector<double> quarters = quarter_turn_angles(a, b);
    out.insert(out.end(), quarters.begin(), quarters.end());
    return out;
}

NurbsResult<NurbsCurve> Curve::to_nurbs() const {
    if (const Line* l = get_if<Line>()) return degree_one(l->axis.origin, l->axis.origin + l->axis.direction * l->scale);
    if (const Circle* c = get_if<Circle>()) return c->to_nurbs();
    if (const Ellipse* e = get_if<Ellipse>()) return ellipse_to_nurbs(*e);
    if (is<Helix>()) return helix_refused();
    return std::get<NurbsCurve>(kind);
}

NurbsResult<NurbsCurve> Curve::to_nurbs_between(double t0, double t1) const {
    NurbsResult<NurbsCurve> piece = [&]() -> NurbsResult<NurbsCurve> {
        if (const Line* l = get_if<Line>()) return degree_one(l->point_at(t0), l->point_at(t1));
        if (const Circle* c = get_if<Circle>()) return c->arc_to_nurbs(t0, t1);
        if (const Ellipse* e = get_if<Ellipse>()) return e->arc_to_nurbs(t0, t1);
        if (is<Helix>()) return helix_refused();
        return std::get<NurbsCurve>(kind).segment(t0, t1);
    }();
    if (!piece) return piece;
    return rescaled_to_unit(*piece);
}

NurbsResult<std::vector<BezierCurve>> Curve::to_bezier_segments() const {
    auto whole = to_nurbs();
    if (!whole) return std::unexpected(whole.error());
    return whole->to_bezier_segments();
}

}  // namespace tolm
