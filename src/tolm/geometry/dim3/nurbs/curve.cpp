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

using E = NurbsError;

// Parameters this close to a knot or to a domain end count as on it.
constexpr double kParameterTolerance = 1e-9;

bool is_finite(const HomogeneousPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// At least 2p + 2 knots, the first p + 1 equal and the last p + 1 equal.
bool is_clamped(const KnotVector& knots, std::size_t p) {
    const auto u = knots.values();
    if (u.size() < 2 * p + 2) return false;
    const bool start = std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                   [&](double k) { return k == u.front(); });
    const bool end = std::all_of(u.end() - static_cast<std::ptrdiff_t>(p + 1), u.end(),
                                 [&](double k) { return k == u.back(); });
    return start && end;
}

NurbsResult<NurbsCurve> build(std::size_t degree, std::vector<HomogeneousPoint> points, std::vector<double> knots) {
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(degree, std::move(points), std::move(*vector));
}

template <typename It>
std::vector<HomogeneousPoint> copied(It first, It last) {
    return std::vector<HomogeneousPoint>(first, last);
}

}  // namespace

NurbsResult<std::vector<HomogeneousPoint>> weighted_control_points(std::vector<Point> points,
                                                                   std::vector<double> weights) {
    if (points.size() != weights.size())
        return std::unexpected(E::WeightCountMismatch{points.size(), weights.size()});
    if (points.empty()) return std::unexpected(E::EmptyControlPolygon{});
    if (!std::ranges::all_of(weights, [](double w) { return std::isfinite(w); }))
        return std::unexpected(E::NonFiniteData{"weights"});
    if (!std::ranges::all_of(points, [](const Point& p) { return is_finite(p); }))
        return std::unexpected(E::NonFiniteData{"control points"});
    std::vector<HomogeneousPoint> weighted;
    weighted.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        weighted.push_back(HomogeneousPoint::weighted(points[i], weights[i]));
        // Finite inputs can still overflow in the product.
        if (!is_finite(weighted.back())) return std::unexpected(E::NonFiniteData{"control points"});
    }
    return weighted;
}

NurbsResult<NurbsCurve> NurbsCurve::try_new(std::size_t degree, std::vector<HomogeneousPoint> control_points,
                                            KnotVector knots) {
    const std::size_t count = control_points.size();
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // A degree near the integer limit must not wrap the expected count round.
    const std::size_t expected = degree >= kMax - count ? kMax : count + degree + 1;
    if (knots.size() != expected) return std::unexpected(E::KnotCountMismatch{expected, knots.size()});
    if (control_points.empty()) return std::unexpected(E::EmptyControlPolygon{});
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint& p) { return std::isfinite(p.w); }))
        return std::unexpected(E::NonFiniteData{"weights"});
    if (!std::ranges::all_of(control_points, [](const HomogeneousPoint& p) { return is_finite(p); }))
        return std::unexpected(E::NonFiniteData{"control points"});
    if (count < degree + 1) {
        const auto [lo, hi] = knots.domain(degree);
        return std::unexpected(E::DegenerateInterval{lo, hi});
    }
    return NurbsCurve{degree, std::move(control_points), std::move(knots)};
}

Point NurbsCurve::point_at(double t) const { return curve_algorithms::point_at(*this, t); }

Vector NurbsCurve::derivative(double t, std::size_t order) const {
    return curve_algorithms::derivative(*this, t, order);
}

void NurbsCurve::insert_knot(double u) { curve_algorithms::insert_knot(*this, u); }

NurbsResult<NurbsCurve> NurbsCurve::clamped() const {
    const std::size_t p = degree;
    if (is_clamped(knots, p)) return *this;
    NurbsCurve work = *this;
    const auto [lo, hi] = domain();
    while (work.knots.multiplicity(lo) < p + 1) work.insert_knot(lo);
    while (work.knots.multiplicity(hi) < p + 1) work.insert_knot(hi);
    const auto u = work.knots.values();
    const auto first = static_cast<std::size_t>(std::ranges::find(u, lo) - u.begin());
    const auto last = static_cast<std::size_t>(u.rend() - std::ranges::find(u.rbegin(), u.rend(), hi)) - 1;
    std::vector<double> kept(u.begin() + static_cast<std::ptrdiff_t>(first),
                             u.begin() + static_cast<std::ptrdiff_t>(last + 1));
    // Points first … last − p − 1; none when the domain is a single value.
    std::vector<HomogeneousPoint> points;
    if (last >= first + p + 1)
        points = copied(work.control_points.begin() + static_cast<std::ptrdiff_t>(first),
                        work.control_points.begin() + static_cast<std::ptrdiff_t>(last - p));
    return build(p, std::move(points), std::move(kept));
}

NurbsCurve NurbsCurve::reversed() const { return curve_algorithms::reversed(*this); }

NurbsResult<std::pair<NurbsCurve, NurbsCurve>> NurbsCurve::split_at(double t) const {
    return curve_algorithms::split_at(*this, t);
}

NurbsResult<NurbsCurve> NurbsCurve::segment(double a, double b) const {
    return curve_algorithms::segment(*this, a, b);
}

NurbsResult<std::vector<BezierCurve>> NurbsCurve::to_bezier_segments() const {
    const std::size_t p = degree;
    // The pieces are read from the clamped form, where the first control point
    // is the curve's start.
    auto clamped_form = clamped();
    if (!clamped_form) return std::unexpected(clamped_form.error());
    NurbsCurve work = std::move(*clamped_form);
    const auto [lo, hi] = work.domain();
    const auto break_values = [&]() {
        std::vector<double> values;
        for (double v : work.knots.values())
            if (v >= lo && v <= hi && (values.empty() || v != values.back())) values.push_back(v);
        return values;
    };
    for (double v : break_values()) {
        if (v <= lo || v >= hi) continue;
        while (work.knots.multiplicity(v) < p) work.insert_knot(v);
    }
    const std::vector<double> breaks = break_values();
    const auto u = work.knots.values();
    std::vector<BezierCurve> pieces;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double d = breaks[i];
        const double e = breaks[i + 1];
        if (std::fabs(e - d) <= kParameterTolerance) return std::unexpected(E::DegenerateInterval{d, e});
        // The piece over [d, e] starts at the control point under the last copy
        // of d: with every interior knot at multiplicity p (or p + 1) that is
        // one point per knot past the curve's start.
        const auto last_copy = static_cast<std::size_t>(u.rend() - std::ranges::find(u.rbegin(), u.rend(), d)) - 1;
        expect(last_copy >= p, "a Bezier piece starts inside the control polygon");
        const std::size_t g = last_copy - p;
        checked_index(work.control_points.size(), g + p);
        const auto begin = work.control_points.begin() + static_cast<std::ptrdiff_t>(g);
        pieces.push_back(BezierCurve{copied(begin, begin + static_cast<std::ptrdiff_t>(p + 1)), p, d, e});
    }
    return pieces;
}

std::vector<double> interior_knots_of_curves(std::span<const NurbsCurve> curves) {
    std::vector<double> interior;
    for (const NurbsCurve& curve : curves) {
        const auto [lo, hi] = curve.domain();
        for (double k : curve.knots.values())
            if (lo < k && k < hi) interior.push_back(k);
    }
    return interior;
}

}  // namespace tolm
