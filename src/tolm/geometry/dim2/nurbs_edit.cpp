// NurbsCurve2 editing: knot insertion, splitting, segments, reversal, the Bezier
// pieces, and interpolation through points. Evaluation is in nurbs.cpp, the
// Bezier piece's own operations in bezier.cpp.
#include <algorithm>
#include <cmath>

#include "tolm/base/dense_lu.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/bezier.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/nurbs_detail.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {
namespace {

// Parameters this close are one: the ends of a domain, the snapping of segment
// ends to knots, the length of a Bezier piece.
constexpr double kParameterTolerance = 1e-9;
// Interpolation points this close close the curve.
constexpr double kClosureTolerance = 1e-9;

// A curve from validated pieces: the knots through KnotVector's checks, then
// the curve's own.
NurbsResult<NurbsCurve2> build(std::size_t degree, std::vector<HomogeneousPoint2> points, std::vector<double> knots) {
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    return NurbsCurve2::try_new(degree, std::move(points), std::move(*knot_vector));
}

// The knot nearest to u among those within the tolerance, the earliest on
// ties; u itself when none is that close.
double snapped_to_knot(const KnotVector& knots, double u) {
    double best = u;
    double best_distance = kParameterTolerance;
    bool found = false;
    for (double k : knots.values()) {
        const double d = std::fabs(k - u);
        if (d <= kParameterTolerance && (!found || d < best_distance)) {
            best = k;
            best_distance = d;
            found = true;
        }
    }
    return best;
}

// The span that receives an inserted knot: the largest k with U[k] ≤ t <
// U[k + 1], 0 when there is none. Inside the domain it is the span search's
// answer; at the end of an unclamped domain the search would report the span
// before, and the insertion would change the curve.
std::size_t insertion_span(const KnotVector& knots, double t) {
    for (std::size_t k = knots.size() - 1; k-- > 0;)
        if (knots[k] <= t && knots[k] < knots[k + 1]) return k;
    return 0;
}

// The distinct knot values within [lo, hi], in knot order.
std::vector<double> distinct_knots_within(const KnotVector& knots, double lo, double hi) {
    std::vector<double> out;
    for (double k : knots.values()) {
        if (k < lo || k > hi) continue;
        if (!out.empty() && out.back() == k) continue;
        out.push_back(k);
    }
    return out;
}

NurbsResult<NurbsCurve2> interpolate_closed(std::span<const Point2> points, std::span<const double> t) {
    // h distinct points; the last given point (equal to the first) and its
    // parameter are not used: the curve runs over [0, 1] with period 1.
    const std::size_t h = points.size() - 1;
    auto point = [&](std::size_t i) { return points[i % h]; };
    auto after = [&](std::size_t i) { return i + 1 < h ? t[i + 1] : 1.0; };
    auto before = [&](std::size_t i) { return i > 0 ? t[i - 1] : t[h - 1] - 1.0; };

    std::vector<Vector2> tangents(h);
    for (std::size_t i = 0; i < h; ++i)
        tangents[i] = (point(i + 1) - point(i + h - 1)) / (after(i) - before(i));

    std::vector<Point2> cartesian;
    cartesian.reserve(3 * h + 1);
    cartesian.push_back(point(0));
    for (std::size_t i = 0; i < h; ++i) {
        const double delta = (after(i) - t[i]) / 3.0;
        cartesian.push_back(point(i) + delta * tangents[i]);
        cartesian.push_back(point(i + 1) - delta * tangents[(i + 1) % h]);
        cartesian.push_back(point(i + 1));
    }
    // The knots first: a parameter outside [0, 1] is the cause to report, not
    // the non-finite tangent it may have made.
    std::vector<double> knots(4, 0.0);
    for (std::size_t i = 1; i < h; ++i) knots.insert(knots.end(), 3, t[i]);
    knots.insert(knots.end(), 4, 1.0);
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    const std::vector<double> weights(cartesian.size(), 1.0);
    auto control = weighted_control_points2(cartesian, weights);
    if (!control) return std::unexpected(control.error());
    auto curve = NurbsCurve2::try_new(3, std::move(*control), std::move(*knot_vector));
    if (!curve) return curve;
    curve->interpolation_parameters.assign(t.begin(), t.end());
    return curve;
}

NurbsResult<NurbsCurve2> interpolate_open(std::span<const Point2> points, std::span<const double> t) {
    const std::size_t m = points.size();
    const std::size_t p = std::min<std::size_t>(3, m - 1);
    auto knots = KnotVector::averaged(t, p);
    if (!knots) return std::unexpected(knots.error());

    std::vector<double> matrix(m * m, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        const std::size_t span = find_knot_span(knots->values(), m - 1, p, t[i]);
        const BasisValues basis = basis_functions(span, t[i], p, knots->values());
        for (std::size_t k = 0; k <= p; ++k) matrix[i * m + checked_index(m, span - p + k)] = basis[k];
    }
    const LuFactors lu = LuFactors::factor(std::move(matrix), m);
    std::vector<double> xs(m), ys(m);
    for (std::size_t i = 0; i < m; ++i) {
        xs[i] = points[i].x;
        ys[i] = points[i].y;
    }
    const auto x = lu.solve(xs);
    if (!x) return std::unexpected(NurbsError::SingularInterpolationSystem{});
    const auto y = lu.solve(ys);
    if (!y) return std::unexpected(NurbsError::SingularInterpolationSystem{});

    std::vector<HomogeneousPoint2> control(m);
    for (std::size_t j = 0; j < m; ++j) control[j] = {(*x)[j], (*y)[j], 1.0};
    auto curve = NurbsCurve2::try_new(p, std::move(control), std::move(*knots));
    if (!curve) return curve;
    curve->interpolation_parameters.assign(t.begin(), t.end());
    return curve;
}

}  // namespace

void NurbsCurve2::insert_knot(double t) {
    const auto [lo, hi] = domain();
    t = detail::clamp_to_domain(t, lo, hi);
    if (std::isnan(t)) return;
    const std::size_t n = control_points.size();
    expect(n != 0, "knot insertion preserves control points");
    const std::size_t p = degree;
    const std::size_t k = insertion_span(knots, t);
    const std::size_t s = knots.multiplicity(t);

    // Q_j = P_j up to k − p, blends for k − p < j ≤ k − s, P_{j−1} after.
    std::vector<HomogeneousPoint2> next;
    next.reserve(n + 1);
    for (std::size_t j = 0; j <= n; ++j) {
        if (j + p <= k) {
            next.push_back(control_points[checked_index(n, j)]);
        } else if (j + s <= k) {
            const double den = knots[checked_index(knots.size(), j + p)] - knots[j];
            const double alpha = den == 0.0 ? 0.0 : (t - knots[j]) / den;
            next.push_back(alpha * control_points[checked_index(n, j)] + (1.0 - alpha) * control_points[j - 1]);
        } else {
            next.push_back(control_points[checked_index(n, j - 1)]);
        }
    }
    expect(!next.empty(), "knot insertion preserves control points");
    std::vector<double> refined = knots.as_vector();
    refined.insert(refined.begin() + static_cast<std::ptrdiff_t>(k + 1), t);
    auto knot_vector = KnotVector::try_new(std::move(refined));
    expect(knot_vector.has_value(), "knot insertion preserves ordering");
    control_points = std::move(next);
    knots = std::move(*knot_vector);
}

NurbsResult<std::pair<NurbsCurve2, NurbsCurve2>> NurbsCurve2::split_at(double t) const {
    const auto [lo, hi] = domain();
    // A NaN parameter would pass the end tests below and reach knot insertion.
    if (std::isnan(t)) return std::unexpected(NurbsError::ParameterOutOfRange{t, lo, hi});
    if (t <= lo + kParameterTolerance || t >= hi - kParameterTolerance)
        return std::unexpected(NurbsError::DegenerateInterval{lo, t});

    NurbsCurve2 refined = clone();
    refined.interpolation_parameters.clear();
    while (refined.knots.multiplicity(t) < degree) refined.insert_knot(t);

    const std::size_t p = degree;
    const std::size_t count = refined.control_points.size();
    const std::size_t k = find_knot_span(refined.knots.values(), count - 1, p, t);
    const std::size_t r = k - p;
    const auto& u = refined.knots.as_vector();

    std::vector<HomogeneousPoint2> left_points(refined.control_points.begin(),
                                               refined.control_points.begin() + static_cast<std::ptrdiff_t>(r + 1));
    std::vector<double> left_knots(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(k + 1));
    left_knots.push_back(t);
    auto left_vector = KnotVector::try_new(std::move(left_knots));
    if (!left_vector) return std::unexpected(left_vector.error());
    if (left_vector->size() != r + 1 + p + 1)
        return std::unexpected(NurbsError::KnotCountMismatch{r + 1 + p + 1, left_vector->size()});
    auto left = NurbsCurve2::try_new(p, std::move(left_points), std::move(*left_vector));
    if (!left) return std::unexpected(left.error());

    std::vector<HomogeneousPoint2> right_points(refined.control_points.begin() + static_cast<std::ptrdiff_t>(r),
                                                refined.control_points.end());
    std::vector<double> right_knots(p + 1, t);
    right_knots.insert(right_knots.end(), u.begin() + static_cast<std::ptrdiff_t>(k + 1), u.end());
    auto right = build(p, std::move(right_points), std::move(right_knots));
    if (!right) return std::unexpected(right.error());
    return std::pair{std::move(*left), std::move(*right)};
}

NurbsResult<NurbsCurve2> NurbsCurve2::segment(double a, double b) const {
    const auto [lo, hi] = domain();
    if (std::isnan(a)) return std::unexpected(NurbsError::ParameterOutOfRange{a, lo, hi});
    if (std::isnan(b)) return std::unexpected(NurbsError::ParameterOutOfRange{b, lo, hi});
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    if (a > b) {
        auto forward = segment(b, a);
        if (!forward) return forward;
        return forward->reversed();
    }
    if (a < lo - kParameterTolerance || b > hi + kParameterTolerance)
        return std::unexpected(NurbsError::ParameterOutOfRange{a < lo - kParameterTolerance ? a : b, lo, hi});
    a = snapped_to_knot(knots, a);
    b = snapped_to_knot(knots, b);
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(NurbsError::DegenerateInterval{a, b});

    NurbsCurve2 piece = clone();
    if (a > lo + kParameterTolerance) {
        auto halves = split_at(a);
        if (!halves) return std::unexpected(halves.error());
        piece = std::move(halves->second);
    }
    if (b >= hi - kParameterTolerance) return piece;
    auto halves = piece.split_at(b);
    if (!halves) return std::unexpected(halves.error());
    return std::move(halves->first);
}

NurbsCurve2 NurbsCurve2::reversed() const {
    expect(!control_points.empty(), "reversing a non-empty control polygon remains non-empty");
    const auto [lo, hi] = domain();
    const auto& u = knots.as_vector();
    std::vector<double> reflected(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) reflected[i] = (lo + hi) - u[u.size() - 1 - i];
    auto knot_vector = KnotVector::try_new(std::move(reflected));
    expect(knot_vector.has_value(), "reversing a valid knot vector remains valid");

    std::vector<double> parameters(interpolation_parameters.size());
    for (std::size_t i = 0; i < parameters.size(); ++i) parameters[i] = (lo + hi) - interpolation_parameters[i];
    std::ranges::sort(parameters);
    return NurbsCurve2{degree, std::vector(control_points.rbegin(), control_points.rend()), std::move(*knot_vector),
                       std::move(parameters)};
}

NurbsResult<std::vector<BezierCurve2>> NurbsCurve2::to_bezier_segments() const {
    const auto [lo, hi] = domain();
    const std::size_t p = degree;
    NurbsCurve2 refined = clone();
    for (double u : distinct_knots_within(knots, lo, hi)) {
        if (u <= lo || u >= hi) continue;
        while (refined.knots.multiplicity(u) < p) refined.insert_knot(u);
    }
    const std::vector<double> breaks = distinct_knots_within(refined.knots, lo, hi);
    const std::size_t count = refined.control_points.size();
    std::vector<BezierCurve2> pieces;
    std::size_t g = 0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double d = breaks[i];
        const double e = breaks[i + 1];
        if (!(d < e)) continue;
        checked_index(count, g + p);
        if (std::fabs(e - d) <= kParameterTolerance) return std::unexpected(NurbsError::DegenerateInterval{d, e});
        const auto first = refined.control_points.begin() + static_cast<std::ptrdiff_t>(g);
        pieces.push_back({std::vector(first, first + static_cast<std::ptrdiff_t>(p + 1)), p, d, e});
        g += std::min(p + 1, refined.knots.multiplicity(e));
    }
    return pieces;
}

NurbsResult<NurbsCurve2> NurbsCurve2::interpolate(std::span<const Point2> points, std::span<const double> parameters) {
    const std::size_t m = points.size();
    if (m < 2) return std::unexpected(NurbsError::InsufficientInterpolationPoints{2, m});
    if (parameters.size() != m)
        return std::unexpected(NurbsError::InterpolationParameterCountMismatch{m, parameters.size()});
    // Written as a failed `<` so that a NaN parameter is refused too.
    for (std::size_t i = 0; i + 1 < m; ++i)
        if (!(parameters[i] < parameters[i + 1])) return std::unexpected(NurbsError::InvalidInterpolationParameters{});
    for (const Point2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected(NurbsError::NonFiniteData{"points"});
    const bool closed = points.front().distance_to(points.back()) <= kClosureTolerance;
    if (closed && m < 4) return std::unexpected(NurbsError::InsufficientInterpolationPoints{4, m});
    return closed ? interpolate_closed(points, parameters) : interpolate_open(points, parameters);
}

}  // namespace tolm
