// NurbsCurve construction, evaluation and editing. Every edit rests on single
// knot insertion and keeps the shape; Bezier evaluation is in bezier.cpp,
// projection and length in curve_projection.cpp, interpolation in
// interpolation.cpp.
#include "tolm/geometry/dim3/nurbs/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"

namespace tolm {
namespace {

bool is_finite(const HomogeneousPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

// The checks run in a fixed order and the first failure is returned: counts, emptiness, weights,
// points, then each product.
NurbsResult<std::vector<HomogeneousPoint>> weighted_control_points(std::vector<Point> points,
                                                                   std::vector<double> weights) {
    // Comparing the counts first means points without any weights are a mismatch;
    // EmptyControlPolygon is returned only when both lists are empty. The loop below indexes both
    // lists with one i and relies on this check.
    if (points.size() != weights.size())
        return std::unexpected(NurbsError::WeightCountMismatch{points.size(), weights.size()});
    if (points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    if (!std::ranges::all_of(weights, [](double w) { return std::isfinite(w); }))
        return std::unexpected(NurbsError::NonFiniteData{"weights"});
    // The lambda is needed because is_finite is overloaded, and an overloaded name cannot be
    // passed to all_of by itself.
    if (!std::ranges::all_of(points, [](const Point& p) { return is_finite(p); }))
        return std::unexpected(NurbsError::NonFiniteData{"control points"});
    std::vector<HomogeneousPoint> weighted;
    weighted.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        weighted.push_back(HomogeneousPoint::weighted(points[i], weights[i]));
        // Finite inputs can still overflow in the product.
        if (!is_finite(weighted.back())) return std::unexpected(NurbsError::NonFiniteData{"control points"});
    }
    return weighted;
}

NurbsResult<void> NurbsCurve::validate(std::size_t degree, std::span<const HomogeneousPoint> control_points,
                                       std::span<const double> knots) {
    const std::size_t count = control_points.size();
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // A degree near the integer limit must not wrap the expected count round.
    const std::size_t expected = degree >= kMax - count ? kMax : count + degree + 1;
    // Passing this test also rules out a wrapped degree + 1 further down and keeps the knot
    // indices there in range. An empty polygon gets past it only with exactly degree + 1 knots, so
    // other empty input is reported as a count mismatch.
    if (knots.size() != expected) return std::unexpected(NurbsError::KnotCountMismatch{expected, knots.size()});
    if (control_points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    // Weights are tested on their own first so that the error names them; after that the full test
    // below can fail only on x, y or z.
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint& p) { return std::isfinite(p.w); }))
        return std::unexpected(NurbsError::NonFiniteData{"weights"});
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint& p) { return is_finite(p); }))
        return std::unexpected(NurbsError::NonFiniteData{"control points"});
    // Here m − degree equals count, so the reported pair is knots[degree] and knots[count]. With
    // degree 3 and 2 points there are 6 knots, m is 5, and the pair is knots[3], knots[2], which
    // is reversed; with 3 points both are knots[3], a single value.
    if (count < degree + 1) {
        const std::size_t m = knots.size() - 1;
        return std::unexpected(NurbsError::DegenerateInterval{knots[degree], knots[m - degree]});
    }
    return check_domain(knots, degree);
}

NurbsResult<NurbsCurve> NurbsCurve::try_new(std::size_t degree, std::vector<HomogeneousPoint> control_points,
                                            KnotVector knots) {
    // The data is validated through views, so this has to come before the moves below empty the
    // vectors.
    if (auto valid = validate(degree, control_points, knots.values()); !valid) return std::unexpected(valid.error());
    return NurbsCurve{degree, std::move(control_points), std::move(knots)};
}

Point NurbsCurve::point_at(double t) const { return curve_algorithms::point_at(*this, t); }

Vector NurbsCurve::derivative(double t, std::size_t order) const {
    return curve_algorithms::derivative(*this, t, order);
}

CurvePointAndDerivative NurbsCurve::point_and_derivative(double t) const {
    // Asking for derivatives up to order 1 yields the point as a vector in ck[0] and the first
    // derivative in ck[1].
    const auto ck = curve_algorithms::rational_derivatives(*this, t, 1);
    return {to_point(ck[0]), ck[1]};
}

// Changes this curve in place, whereas the other edits below are const and return new curves.
void NurbsCurve::insert_knot(double u) { curve_algorithms::insert_knot(*this, u); }

NurbsResult<NurbsCurve> NurbsCurve::clamped() const { return curve_algorithms::clamped(*this); }

NurbsCurve NurbsCurve::reversed() const { return curve_algorithms::reversed(*this); }

NurbsResult<std::pair<NurbsCurve, NurbsCurve>> NurbsCurve::split_at(double t) const {
    return curve_algorithms::split_at(*this, t);
}

NurbsResult<NurbsCurve> NurbsCurve::segment(double a, double b) const {
    return curve_algorithms::segment(*this, a, b);
}

// The template argument selects the 3D piece type for the algorithm shared with the 2D curve.
NurbsResult<std::vector<BezierCurve>> NurbsCurve::to_bezier_segments() const {
    return curve_algorithms::bezier_segments<BezierCurve>(*this);
}

std::vector<double> interior_knots_of_curves(std::span<const NurbsCurve> curves) {
    std::vector<double> interior;
    for (const NurbsCurve& curve : curves) {
        const auto [lo, hi] = curve.domain();
        // Both comparisons are strict and use the curve's own domain, so end knots drop out
        // whatever their multiplicity, as do knots outside an unclamped domain. Degree 2 with
        // knots 0 0 0 0.5 0.5 1 1 1 contributes 0.5 twice.
        for (double k : curve.knots.values())
            if (lo < k && k < hi) interior.push_back(k);
    }
    // The result is not sorted across curves: one with an inner knot 0.5 followed by one with 0.25
    // gives 0.5, 0.25.
    return interior;
}

}  // namespace tolm
