// NurbsCurve2 construction, evaluation, point projection and adaptive sampling.
// Editing and interpolation are in nurbs_edit.cpp.
#include "tolm/geometry/dim2/nurbs.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/point_projection.h"

namespace tolm {
namespace {

// The samples of the fallback in parameter_of.
constexpr std::size_t kFallbackIntervals = 64;
// parameter_of accepts the projection outright within this distance.
constexpr double kOnCurveTolerance = 1e-9;

bool is_finite(const HomogeneousPoint2& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.w); }

}  // namespace

std::optional<double> polyline_distance_to(const NurbsCurve2& nurbs, Point2 point) {
    const std::vector<HomogeneousPoint2>& c = nurbs.control_points;
    const std::span<const double> knots = nurbs.knots.values();
    if (nurbs.degree != 1 || c.size() < 3 || knots.size() != c.size() + 2) return std::nullopt;
    for (const HomogeneousPoint2& q : c)
        if (q.w != 1.0) return std::nullopt;
    std::optional<double> best;
    // Piece i runs from control point i - 1 to i over [knots[i], knots[i + 1]].
    for (std::size_t i = 1; i < c.size(); ++i) {
        const double k0 = knots[i], k1 = knots[i + 1];
        if (!(k0 < k1)) continue;
        const Point2 a{c[i - 1].x, c[i - 1].y}, b{c[i].x, c[i].y};
        const Vector2 d = b - a;
        const double length2 = d.dot(d);
        const double s = length2 > 0.0 ? std::clamp((point - a).dot(d) / length2, 0.0, 1.0) : 0.0;
        if (!std::isfinite(s)) return std::nullopt;
        const double dist = (a + s * d).distance_to(point);
        if (!best || dist < *best) best = dist;
    }
    return best;
}


NurbsResult<std::vector<HomogeneousPoint2>> weighted_control_points2(std::span<const Point2> points,
                                                                    std::span<const double> weights) {
    if (points.size() != weights.size())
        return std::unexpected(NurbsError::WeightCountMismatch{points.size(), weights.size()});
    if (points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    if (!std::ranges::all_of(weights, [](double w) { return std::isfinite(w); }))
        return std::unexpected(NurbsError::NonFiniteData{"weights"});
    std::vector<HomogeneousPoint2> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.push_back(HomogeneousPoint2::weighted(points[i], weights[i]));
        // Finite inputs can still overflow in the product.
        if (!is_finite(out.back())) return std::unexpected(NurbsError::NonFiniteData{"control points"});
    }
    return out;
}

NurbsResult<NurbsCurve2> NurbsCurve2::try_new(std::size_t degree, std::vector<HomogeneousPoint2> control_points,
                                              KnotVector knots) {
    if (control_points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint2& p) { return std::isfinite(p.w); }))
        return std::unexpected(NurbsError::NonFiniteData{"weights"});
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint2& p) { return is_finite(p); }))
        return std::unexpected(NurbsError::NonFiniteData{"control points"});
    const std::size_t count = control_points.size();
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // A degree near the integer limit must not wrap the expected count round.
    const std::size_t expected = degree >= kMax - count ? kMax : count + degree + 1;
    if (knots.size() != expected) return std::unexpected(NurbsError::KnotCountMismatch{expected, knots.size()});
    // Fewer points than p + 1 leave no valid span: the domain would be reversed
    // and every evaluation a broken invariant.
    if (count < degree + 1) {
        const auto [lo, hi] = knots.domain(degree);
        return std::unexpected(NurbsError::DegenerateInterval{lo, hi});
    }
    if (auto domain = check_domain(knots.values(), degree); !domain) return std::unexpected(domain.error());
    return NurbsCurve2{degree, std::move(control_points), std::move(knots), {}};
}

std::pair<double, double> NurbsCurve2::domain() const { return knots.domain(degree); }

Point2 NurbsCurve2::point_at(double t) const { return curve_algorithms::point_at(*this, t); }

Vector2 NurbsCurve2::derivative(double t, std::size_t order) const {
    return curve_algorithms::derivative(*this, t, order);
}

Projection2 NurbsCurve2::project_point(Point2 point, double tolerance) const {
    return point_projection2::project_point(*this, point, tolerance);
}

double NurbsCurve2::parameter_of(Point2 point) const {
    const Projection2 projection = project_point(point, kOnCurveTolerance);
    if (projection.within_tolerance) return projection.t;
    // Off the curve the coarse samples alone would return a parameter up to
    // half a sample spacing away from the foot point, so a point a hair off a
    // pcurve would look far from it; the Newton result wins when it is nearer.
    const double sampled = point_projection2::nearest_sample(*this, point, kFallbackIntervals);
    const double newton_distance = point_at(projection.t).distance_squared_to(point);
    const double sample_distance = point_at(sampled).distance_squared_to(point);
    return newton_distance < sample_distance ? projection.t : sampled;
}

void NurbsCurve2::adaptive_samples(double t0, double t1, double tolerance, std::size_t depth,
                                   std::vector<CurveSample2>& samples) const {
    expect(!samples.empty(), "adaptive sampling starts from a sample");
    const Point2 end = point_at(t1);
    const double middle = (t0 + t1) / 2.0;
    const Point2 mid_point = point_at(middle);
    const Point2 last = samples.back().point;
    const Point2 chord_middle{(last.x + end.x) / 2.0, (last.y + end.y) / 2.0};
    if (depth == 0 || mid_point.distance_to(chord_middle) <= tolerance) {
        samples.push_back({t1, end});
        return;
    }
    adaptive_samples(t0, middle, tolerance, depth - 1, samples);
    adaptive_samples(middle, t1, tolerance, depth - 1, samples);
}

}  // namespace tolm
