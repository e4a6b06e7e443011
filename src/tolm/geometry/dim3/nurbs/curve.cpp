// NurbsCurve construction, evaluation and editing. Every edit rests on single
// knot insertion and keeps the shape; Bezier evaluation is in bezier.cpp,
// projection and length in curve_projection.cpp, interpolation in
// interpolation.cpp.
#include "tolm/geometry/dim3/nurbs/curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"
#include "tolm/geometry/nurbs/basis.h"
#include "tolm/text/number.h"

namespace tolm {
namespace {

using E = NurbsError;

// Parameters this close to a knot or to a domain end count as on it.
constexpr double kParameterTolerance = 1e-9;

bool is_finite(const HomogeneousPoint& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.w);
}

bool is_finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

constexpr HomogeneousPoint kZero{0.0, 0.0, 0.0, 0.0};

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

// The knot span of a clamped t and the index of its first control point. A
// span below the degree only arises on a curve with fewer points than its
// degree needs, which construction refuses.
std::size_t span_of(const NurbsCurve& curve, double t) {
    expect(!curve.control_points.empty(), "a NURBS curve has at least one control point");
    const std::size_t span = find_knot_span(curve.knots.values(), curve.control_points.size() - 1, curve.degree, t);
    expect(span >= curve.degree, "the knot span of a NURBS curve starts at its degree");
    return span;
}

// CK[0 … order] of the rational curve: the homogeneous derivatives from the
// basis derivatives, then the weight terms removed order by order.
std::array<Vector, 3> rational_derivatives(const NurbsCurve& curve, double t, std::size_t order) {
    expect(order <= 2, "NURBS curve derivatives are defined up to order 2");
    const auto [lo, hi] = curve.domain();
    t = clamp_to_domain(t, lo, hi);
    const std::size_t p = curve.degree;
    const std::size_t span = span_of(curve, t);
    // Orders above the degree have zero homogeneous derivatives.
    const std::size_t basis_order = std::min(p, order);
    const auto ders = basis_function_derivatives(span, t, p, curve.knots.values(), basis_order);

    std::array<Vector, 3> a{};
    std::array<double, 3> w{};
    for (std::size_t q = 0; q <= basis_order; ++q) {
        for (std::size_t j = 0; j <= p; ++j) {
            const HomogeneousPoint& cp = curve.control_points[span - p + j];
            a[q] = a[q] + Vector{cp.x, cp.y, cp.z} * ders[q][j];
            w[q] = w[q] + ders[q][j] * cp.w;
        }
    }
    std::array<Vector, 3> ck{};
    for (std::size_t q = 0; q <= order; ++q) {
        Vector v = a[q];
        const auto qf = static_cast<double>(q);
        const double binomial[3] = {1.0, qf, qf * (qf - 1.0) / 2.0};
        for (std::size_t i = 1; i <= q; ++i) v = v - ck[q - i] * (binomial[i] * w[i]);
        ck[q] = v / w[0];
    }
    return ck;
}

// The knot within the tolerance of u that is nearest to it (the first on a
// tie), or u itself when no knot is that close.
double snapped_to_knot(const KnotVector& knots, double u) {
    double best = u;
    double best_distance = std::numeric_limits<double>::infinity();
    for (double k : knots.values()) {
        const double distance = std::fabs(k - u);
        if (distance <= kParameterTolerance && distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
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

void reversed_domain_fault(double min, double max) {
    fault("min > max, or either was NaN. min = " + text::plain(min) + ", max = " + text::plain(max));
}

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

Point NurbsCurve::point_at(double t) const {
    const auto [lo, hi] = domain();
    t = clamp_to_domain(t, lo, hi);
    const std::size_t span = span_of(*this, t);
    const BasisValues basis = basis_functions(span, t, degree, knots.values());
    const HomogeneousPoint* first = control_points.data() + (span - degree);
    HomogeneousPoint sum = kZero;
    for (std::size_t j = 0; j <= degree; ++j) sum = sum + basis[j] * first[j];
    return sum.projected();
}

Vector NurbsCurve::derivative(double t, std::size_t order) const {
    if (order == 0) return point_at(t).to_vector();
    return rational_derivatives(*this, t, order)[order];
}

void NurbsCurve::insert_knot(double u) {
    const auto [lo, hi] = domain();
    u = clamp_to_domain(u, lo, hi);
    if (std::isnan(u)) return;
    const auto knot = knots.values();
    const std::size_t p = degree;
    const std::size_t s = knots.multiplicity(u);
    if (s > p) return;
    // k: the last index with U[k] ≤ u and U[k] < U[k + 1] (0 when none).
    std::size_t k = 0;
    for (std::size_t i = knot.size() - 1; i-- > 0;) {
        if (knot[i] <= u && knot[i] < knot[i + 1]) {
            k = i;
            break;
        }
    }
    const auto ks = static_cast<std::ptrdiff_t>(k);
    const auto ps = static_cast<std::ptrdiff_t>(p);
    const auto ss = static_cast<std::ptrdiff_t>(s);
    const std::size_t size = control_points.size();
    std::vector<HomogeneousPoint> refined(size + 1);
    for (std::ptrdiff_t i = 0; i <= static_cast<std::ptrdiff_t>(size); ++i) {
        const auto at = [&](std::ptrdiff_t index) -> const HomogeneousPoint& {
            return control_points[checked_index(size, static_cast<std::size_t>(index))];
        };
        const auto iu = static_cast<std::size_t>(i);
        if (i <= ks - ps) {
            refined[iu] = at(i);
        } else if (i >= ks - ss + 1) {
            refined[iu] = at(i - 1);
        } else {
            const double lower = knot[checked_index(knot.size(), iu)];
            const double denominator = knot[checked_index(knot.size(), iu + p)] - lower;
            const double alpha = denominator == 0.0 ? 0.0 : (u - lower) / denominator;
            refined[iu] = (1.0 - alpha) * at(i - 1) + alpha * at(i);
        }
    }
    control_points = std::move(refined);
    knots.insert(k + 1, u);
}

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

NurbsCurve NurbsCurve::reversed() const {
    const auto [lo, hi] = domain();
    const double mirror = lo + hi;
    const auto u = knots.values();
    std::vector<double> flipped(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) flipped[i] = mirror - u[u.size() - 1 - i];
    auto vector = KnotVector::try_new(std::move(flipped));
    if (!vector) fault("reversing a valid knot vector remains valid: " + vector.error().diagnostic_text());
    auto curve = try_new(degree, std::vector<HomogeneousPoint>(control_points.rbegin(), control_points.rend()),
                         std::move(*vector));
    if (!curve) fault("reversing a non-empty control polygon remains non-empty: " + curve.error().diagnostic_text());
    return std::move(*curve);
}

NurbsResult<std::pair<NurbsCurve, NurbsCurve>> NurbsCurve::split_at(double t) const {
    const auto [lo, hi] = domain();
    if (std::isnan(t)) return std::unexpected(E::ParameterOutOfRange{t, lo, hi});
    if (t <= lo + kParameterTolerance || t >= hi - kParameterTolerance)
        return std::unexpected(E::DegenerateInterval{lo, t});
    const std::size_t p = degree;
    NurbsCurve work = *this;
    for (std::size_t s = knots.multiplicity(t); s < p; ++s) work.insert_knot(t);
    const auto u = work.knots.values();
    const auto& q = work.control_points;
    const std::size_t k = span_of(work, t);

    std::vector<double> first_knots(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(k + 1));
    first_knots.push_back(t);
    std::vector<double> second_knots(p + 1, t);
    second_knots.insert(second_knots.end(), u.begin() + static_cast<std::ptrdiff_t>(k + 1), u.end());
    const auto shared = q.begin() + static_cast<std::ptrdiff_t>(k - p);

    auto first = build(p, copied(q.begin(), shared + 1), std::move(first_knots));
    if (!first) return std::unexpected(first.error());
    auto second = build(p, copied(shared, q.end()), std::move(second_knots));
    if (!second) return std::unexpected(second.error());
    return std::pair{std::move(*first), std::move(*second)};
}

NurbsResult<NurbsCurve> NurbsCurve::segment(double a, double b) const {
    const auto [lo, hi] = domain();
    if (std::isnan(a)) return std::unexpected(E::ParameterOutOfRange{a, lo, hi});
    if (std::isnan(b)) return std::unexpected(E::ParameterOutOfRange{b, lo, hi});
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(E::DegenerateInterval{a, b});
    if (a > b) {
        auto forward = segment(b, a);
        if (!forward) return forward;
        return forward->reversed();
    }
    if (a < lo - kParameterTolerance || b > hi + kParameterTolerance)
        return std::unexpected(E::ParameterOutOfRange{a < lo - kParameterTolerance ? a : b, lo, hi});
    a = snapped_to_knot(knots, a);
    b = snapped_to_knot(knots, b);
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(E::DegenerateInterval{a, b});

    // An end within the tolerance of the domain keeps the curve's own end.
    NurbsCurve piece = *this;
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
