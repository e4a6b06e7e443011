// The NURBS curve algorithms that the 3D NurbsCurve (dim3/nurbs/curve.h) and
// the 2D NurbsCurve2 (dim2/nurbs.h) share step for step: domain clamping, point
// and derivative evaluation, single knot insertion, clamping, splitting,
// segments, reversal and the Bezier pieces, and the longest arc sweep of both. Each is a template over the curve type, which provides `degree`,
// `control_points` (homogeneous points), `knots` (KnotVector), `domain()` and
// a checking `try_new`; the coordinates of a homogeneous point as a vector come
// from an overload of `weighted_coordinates`.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/knots.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/nurbs/basis.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// Stops the operation with the fixed invariant text for a reversed or NaN
// domain; every evaluator clamps through `clamp_to_domain`.
[[noreturn]] void reversed_domain_fault(double min, double max);

// t clamped into [min, max]; a NaN t stays NaN.
inline double clamp_to_domain(double t, double min, double max) {
    if (!(min <= max)) reversed_domain_fault(min, max);
    if (t < min) return min;
    if (t > max) return max;
    return t;
}

// The longest sweep a circle or ellipse arc may have in its NURBS form, 2D or
// 3D. Edges, pcurves and surfaces of revolution sweep at most a full turn, and
// a few turns cover every arc that wraps; beyond that a sweep is a mistake, and
// each quarter turn costs two control points, so an unbounded sweep would
// exhaust memory.
inline constexpr double kMaxArcSweep = 64.0 * 2.0 * std::numbers::pi;

// (x·w, y·w, z·w) as a vector: what the basis derivatives combine.
inline Vector weighted_coordinates(const HomogeneousPoint& p) { return {p.x, p.y, p.z}; }

namespace curve_algorithms {

// Parameters this close to a knot or to a domain end count as on it.
inline constexpr double kParameterTolerance = 1e-9;

template <typename H>
H zero_point() {
    H zero{};
    zero.w = 0.0;
    return zero;
}

// The knot span of a clamped t. A span below the degree only arises on a curve
// with fewer points than its degree needs, which construction refuses.
template <typename Curve>
std::size_t span_of(const Curve& curve, double t) {
    expect(!curve.control_points.empty(), "a NURBS curve has at least one control point");
    const std::size_t span = find_knot_span(curve.knots.values(), curve.control_points.size() - 1, curve.degree, t);
    expect(span >= curve.degree, "the knot span of a NURBS curve starts at its degree");
    return span;
}

// The point at t of the span whose p + 1 control points start at `first` and
// whose knot span is `span`.
template <typename H>
auto span_point(const H* first, std::size_t p, std::span<const double> knots, std::size_t span, double t) {
    const BasisValues basis = basis_functions(span, t, p, knots);
    auto sum = zero_point<H>();
    for (std::size_t j = 0; j <= p; ++j) sum = sum + basis[j] * first[j];
    return sum.projected();
}

// The point at t clamped into the domain; nothing is allocated for degrees up
// to 7.
template <typename Curve>
auto point_at(const Curve& curve, double t) {
    // A straight piece (degree 1, two control points), of which splitting a
    // line leaves many: the steps below for its one span written out, the
    // same operations in the same order, without the span search and the
    // basis list.
    const auto knots = curve.knots.values();
    if (curve.degree == 1 && curve.control_points.size() == 2 && knots.size() == 4 && knots[1] <= knots[2]) {
        if (t < knots[1]) t = knots[1];
        else if (t > knots[2]) t = knots[2];
        const double left = t - knots[1];
        const double right = knots[2] - t;
        const double d = right + left;
        const double temp = d == 0.0 ? 0.0 : 1.0 / d;
        const double b0 = 0.0 + right * temp;
        const double b1 = left * temp;
        auto sum = zero_point<std::decay_t<decltype(curve.control_points[0])>>();
        sum = sum + b0 * curve.control_points[0];
        sum = sum + b1 * curve.control_points[1];
        return sum.projected();
    }
    const auto [lo, hi] = curve.domain();
    t = clamp_to_domain(t, lo, hi);
    const std::size_t p = curve.degree;
    const std::size_t span = span_of(curve, t);
    return span_point(curve.control_points.data() + (span - p), p, curve.knots.values(), span, t);
}

// How the derivatives of a span whose weights are all exactly 1 are formed.
enum class QuotientRule {
    // Skipped: the span is a polynomial, and its homogeneous derivatives are
    // the derivatives themselves. Exact, and the rule's weight terms (a sum of
    // basis derivatives that is zero only up to rounding) never enter.
    when_rational,
    // Applied whatever the weights, as for a rational span: the order of
    // operations of callers whose results are compared bit for bit.
    always,
};

// CK[0 … order] at t of the span whose p + 1 control points start at `first`
// and whose knot span is `span`: the homogeneous derivatives from the basis
// derivatives, then the weight terms removed order by order. CK[0] is the
// point exactly as `point_at` gives it. Nothing is allocated for degrees up
// to 7.
template <typename H>
auto span_derivatives(const H* first, std::size_t p, std::span<const double> knots, std::size_t span, double t,
                      std::size_t order, QuotientRule rule = QuotientRule::when_rational) {
    using V = decltype(weighted_coordinates(*first));
    expect(order <= 2, "NURBS curve derivatives are defined up to order 2");
    // Orders above the degree have zero homogeneous derivatives.
    const std::size_t basis_order = std::min(p, order);
    const BasisDerivatives ders = basis_function_derivatives(span, t, p, knots, basis_order);

    std::array<V, 3> a{};
    std::array<double, 3> w{};
    bool unit_weights = true;
    for (std::size_t j = 0; j <= p; ++j) unit_weights = unit_weights && first[j].w == 1.0;
    for (std::size_t q = 0; q <= basis_order; ++q) {
        for (std::size_t j = 0; j <= p; ++j) {
            const H& cp = first[j];
            a[q] = a[q] + weighted_coordinates(cp) * ders[q][j];
            w[q] = w[q] + ders[q][j] * cp.w;
        }
    }
    std::array<V, 3> ck{};
    ck[0] = a[0] / w[0];
    if (unit_weights && rule == QuotientRule::when_rational) {
        for (std::size_t q = 1; q <= order; ++q) ck[q] = a[q];
        return ck;
    }
    for (std::size_t q = 1; q <= order; ++q) {
        V v = a[q];
        const auto qf = static_cast<double>(q);
        const double binomial[3] = {1.0, qf, qf * (qf - 1.0) / 2.0};
        for (std::size_t i = 1; i <= q; ++i) v = v - ck[q - i] * (binomial[i] * w[i]);
        ck[q] = v / w[0];
    }
    return ck;
}

// CK[0 … order] of the curve at t clamped into the domain.
template <typename Curve>
auto rational_derivatives(const Curve& curve, double t, std::size_t order,
                          QuotientRule rule = QuotientRule::when_rational) {
    const auto [lo, hi] = curve.domain();
    t = clamp_to_domain(t, lo, hi);
    const std::size_t p = curve.degree;
    const std::size_t span = span_of(curve, t);
    return span_derivatives(curve.control_points.data() + (span - p), p, curve.knots.values(), span, t, order, rule);
}

// Order 0 (the point as a vector), 1 or 2.
template <typename Curve>
auto derivative(const Curve& curve, double t, std::size_t order) {
    if (order == 0) return point_at(curve, t).to_vector();
    return rational_derivatives(curve, t, order)[order];
}

// One insertion of u (clamped into the domain) by Boehm's algorithm. A NaN u,
// or a knot already of multiplicity degree + 1, leaves the curve unchanged.
template <typename Curve>
void insert_knot(Curve& curve, double u) {
    const auto [lo, hi] = curve.domain();
    u = clamp_to_domain(u, lo, hi);
    if (std::isnan(u)) return;
    const auto knot = curve.knots.values();
    const std::size_t p = curve.degree;
    const std::size_t s = curve.knots.multiplicity(u);
    if (s > p) return;
    // k: the last index with U[k] ≤ u < U[k + 1] (0 when none). At the end of
    // an unclamped domain the span search would report the span before, and
    // the insertion would change the curve.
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
    auto& points = curve.control_points;
    const std::size_t size = points.size();
    // In place, from the last point down: point i is made from the old points
    // i − 1 and i, which no earlier step has overwritten; the points up to
    // k − p keep their places. The list grows by one (amortised, not a new
    // list per insertion).
    points.resize(size + 1);
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(size); i > ks - ps && i >= 0; --i) {
        const auto at = [&](std::ptrdiff_t index) -> const auto& {
            return points[checked_index(size, static_cast<std::size_t>(index))];
        };
        const auto iu = static_cast<std::size_t>(i);
        if (i >= ks - ss + 1) {
            points[iu] = at(i - 1);
        } else {
            const double lower = knot[checked_index(knot.size(), iu)];
            const double denominator = knot[checked_index(knot.size(), iu + p)] - lower;
            const double alpha = denominator == 0.0 ? 0.0 : (u - lower) / denominator;
            points[iu] = (1.0 - alpha) * at(i - 1) + alpha * at(i);
        }
    }
    curve.knots.insert(k + 1, u);
}

// The control points of the halves of one rational Bezier span at the blend
// ratio alpha = (t − start)/(end − start), by de Casteljau's triangle:
// `lower` gets the first point of each level, `upper` the last, in reverse,
// so that each half runs in the piece's own direction. Every blend is
// (1 − α)·P[i − 1] + α·P[i], the step of inserting t into the span's NURBS
// form; degree insertions make the same points, bit for bit. Both outputs
// hold points.size() entries.
template <typename H>
void bezier_halves(std::span<const H> points, double alpha, std::span<H> lower, std::span<H> upper) {
    const std::size_t p = points.size() - 1;
    std::copy(points.begin(), points.end(), lower.begin());
    upper[p] = lower[p];
    for (std::size_t level = 1; level <= p; ++level) {
        for (std::size_t i = p; i >= level; --i) lower[i] = (1.0 - alpha) * lower[i - 1] + alpha * lower[i];
        upper[p - level] = lower[p];
    }
}

template <typename Curve, typename Points>
NurbsResult<Curve> build(std::size_t degree, Points points, std::vector<double> knots) {
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return Curve::try_new(degree, std::move(points), std::move(*vector));
}

// The pieces before and after t; both share the control point at t and are
// built through the curve's checks.
template <typename Curve>
NurbsResult<std::pair<Curve, Curve>> split_at(const Curve& curve, double t) {
    using E = NurbsError;
    const auto [lo, hi] = curve.domain();
    // A NaN parameter would pass the end tests below and reach knot insertion.
    if (std::isnan(t)) return std::unexpected(E::ParameterOutOfRange{t, lo, hi});
    if (t <= lo + kParameterTolerance || t >= hi - kParameterTolerance)
        return std::unexpected(E::DegenerateInterval{lo, t});
    const std::size_t p = curve.degree;
    Curve work = curve;
    for (std::size_t s = curve.knots.multiplicity(t); s < p; ++s) insert_knot(work, t);
    const auto u = work.knots.values();
    const auto& q = work.control_points;
    using Points = std::remove_cvref_t<decltype(q)>;
    const std::size_t k = span_of(work, t);

    std::vector<double> first_knots(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(k + 1));
    first_knots.push_back(t);
    std::vector<double> second_knots(p + 1, t);
    second_knots.insert(second_knots.end(), u.begin() + static_cast<std::ptrdiff_t>(k + 1), u.end());
    const auto shared = q.begin() + static_cast<std::ptrdiff_t>(k - p);

    auto first = build<Curve>(p, Points(q.begin(), shared + 1), std::move(first_knots));
    if (!first) return std::unexpected(first.error());
    auto second = build<Curve>(p, Points(shared, q.end()), std::move(second_knots));
    if (!second) return std::unexpected(second.error());
    return std::pair{std::move(*first), std::move(*second)};
}

// At least 2p + 2 knots, the first p + 1 equal and the last p + 1 equal.
inline bool is_clamped(const KnotVector& knots, std::size_t p) {
    const auto u = knots.values();
    if (u.size() < 2 * p + 2) return false;
    const bool start = std::all_of(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                   [&](double k) { return k == u.front(); });
    const bool end = std::all_of(u.end() - static_cast<std::ptrdiff_t>(p + 1), u.end(),
                                 [&](double k) { return k == u.back(); });
    return start && end;
}

// The same curve with p + 1 equal knots at each end of its domain: the domain
// ends inserted until they are, then the knots and points outside dropped.
template <typename Curve>
NurbsResult<Curve> clamped(const Curve& curve) {
    const std::size_t p = curve.degree;
    if (is_clamped(curve.knots, p)) return curve;
    Curve work = curve;
    const auto [lo, hi] = curve.domain();
    while (work.knots.multiplicity(lo) < p + 1) insert_knot(work, lo);
    while (work.knots.multiplicity(hi) < p + 1) insert_knot(work, hi);
    const auto u = work.knots.values();
    const auto first = static_cast<std::size_t>(std::ranges::find(u, lo) - u.begin());
    const auto last = static_cast<std::size_t>(u.rend() - std::ranges::find(u.rbegin(), u.rend(), hi)) - 1;
    std::vector<double> kept(u.begin() + static_cast<std::ptrdiff_t>(first),
                             u.begin() + static_cast<std::ptrdiff_t>(last + 1));
    // Points first … last − p − 1; none when the domain is a single value.
    using Points = std::remove_cvref_t<decltype(work.control_points)>;
    Points points;
    if (last >= first + p + 1)
        points = Points(work.control_points.begin() + static_cast<std::ptrdiff_t>(first),
                        work.control_points.begin() + static_cast<std::ptrdiff_t>(last - p));
    return build<Curve>(p, std::move(points), std::move(kept));
}

// One rational Bezier piece {points, degree, start, end} per non-empty knot
// span, in parameter order, read from the clamped form so that an unclamped
// curve gives its own pieces too.
template <typename Piece, typename Curve>
NurbsResult<std::vector<Piece>> bezier_segments(const Curve& curve) {
    using E = NurbsError;
    const std::size_t p = curve.degree;
    auto clamped_form = clamped(curve);
    if (!clamped_form) return std::unexpected(clamped_form.error());
    Curve work = std::move(*clamped_form);
    const auto [lo, hi] = work.domain();
    const auto break_values = [&]() {
        std::vector<double> values;
        for (double v : work.knots.values())
            if (v >= lo && v <= hi && (values.empty() || v != values.back())) values.push_back(v);
        return values;
    };
    for (double v : break_values()) {
        if (v <= lo || v >= hi) continue;
        while (work.knots.multiplicity(v) < p) insert_knot(work, v);
    }
    const std::vector<double> breaks = break_values();
    const auto u = work.knots.values();
    using Points = std::remove_cvref_t<decltype(work.control_points)>;
    std::vector<Piece> pieces;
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
        pieces.push_back(Piece{Points(begin, begin + static_cast<std::ptrdiff_t>(p + 1)), p, d, e});
    }
    return pieces;
}

// The knot within the tolerance of u that is nearest to it (the first on a
// tie), or u itself when no knot is that close.
inline double snapped_to_knot(const KnotVector& knots, double u) {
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

// The part between a and b, reversed (by the curve's own `reversed`) when
// a > b; ends within 1e-9 of a knot snap to it, and an end within 1e-9 of the
// domain keeps the curve's own end.
template <typename Curve>
NurbsResult<Curve> segment(const Curve& curve, double a, double b) {
    using E = NurbsError;
    const auto [lo, hi] = curve.domain();
    if (std::isnan(a)) return std::unexpected(E::ParameterOutOfRange{a, lo, hi});
    if (std::isnan(b)) return std::unexpected(E::ParameterOutOfRange{b, lo, hi});
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(E::DegenerateInterval{a, b});
    if (a > b) {
        auto forward = segment(curve, b, a);
        if (!forward) return forward;
        return forward->reversed();
    }
    if (a < lo - kParameterTolerance || b > hi + kParameterTolerance)
        return std::unexpected(E::ParameterOutOfRange{a < lo - kParameterTolerance ? a : b, lo, hi});
    a = snapped_to_knot(curve.knots, a);
    b = snapped_to_knot(curve.knots, b);
    if (std::fabs(b - a) <= kParameterTolerance) return std::unexpected(E::DegenerateInterval{a, b});

    Curve piece = curve;
    if (a > lo + kParameterTolerance) {
        auto halves = split_at(curve, a);
        if (!halves) return std::unexpected(halves.error());
        piece = std::move(halves->second);
    }
    if (b >= hi - kParameterTolerance) return piece;
    auto halves = split_at(piece, b);
    if (!halves) return std::unexpected(halves.error());
    return std::move(halves->first);
}

// The control points in reverse order over the mirrored knots (lo + hi − u):
// the point at t moves to lo + hi − t. Both checks are invariants a valid curve
// always passes.
template <typename Curve>
Curve reversed(const Curve& curve) {
    const auto [lo, hi] = curve.domain();
    const double mirror = lo + hi;
    const auto u = curve.knots.values();
    std::vector<double> flipped(u.size());
    for (std::size_t i = 0; i < u.size(); ++i) flipped[i] = mirror - u[u.size() - 1 - i];
    auto vector = KnotVector::try_new(std::move(flipped));
    if (!vector) fault("reversing a valid knot vector remains valid: " + vector.error().diagnostic_text());
    using Points = std::remove_cvref_t<decltype(curve.control_points)>;
    auto result = Curve::try_new(curve.degree, Points(curve.control_points.rbegin(), curve.control_points.rend()),
                                 std::move(*vector));
    if (!result)
        fault("reversing a non-empty control polygon remains non-empty: " + result.error().diagnostic_text());
    return std::move(*result);
}

}  // namespace curve_algorithms
}  // namespace tolm
