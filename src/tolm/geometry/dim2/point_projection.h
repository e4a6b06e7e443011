// Point projection onto a 2D NURBS form: the nearest of uniform samples,
// refined by Newton's method. A template over the form (anything with
// `degree`, `control_points`, `knots.values()` and `domain()`, as the shared
// curve algorithms read it), so that a NurbsCurve2, a Bezier piece evaluated
// without its NURBS copy and a straight piece held on the stack all project
// step for step alike, and so bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>

#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"

namespace tolm::point_projection2 {

// Samples of the coarse search before Newton: 129 over the domain.
inline constexpr std::size_t kProjectionIntervals = 128;
inline constexpr int kNewtonSteps = 16;
// Newton stops on a denominator this small (machine epsilon) and on a step
// this small.
inline constexpr double kNewtonDenominator = 2.220446049250313e-16;
inline constexpr double kNewtonStep = 1e-12;

// max(lo, t), then min(hi, that), each passing over NaN: a NaN Newton step
// lands on lo.
inline double clamp_newton_step(double t, double lo, double hi) { return std::fmin(hi, std::fmax(lo, t)); }

// The parameter of the sample nearest to `point` among intervals + 1 uniform
// samples; the earliest on ties; a NaN distance never wins, and when no
// sample wins the start of the domain stays.
template <typename Form>
double nearest_sample(const Form& form, Point2 point, std::size_t intervals) {
    const auto [lo, hi] = form.domain();
    double best_t = lo;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= intervals; ++i) {
        const double t = lo + (static_cast<double>(i) / static_cast<double>(intervals)) * (hi - lo);
        const double d = curve_algorithms::point_at(form, t).distance_squared_to(point);
        if (d < best) {
            best = d;
            best_t = t;
        }
    }
    return best_t;
}

// The same answer for a straight form (degree 1, two points of one weight),
// whose squared distance to the point is a quadratic in the sample index: only
// the five samples round the foot of the point are evaluated. The answer is
// taken only when the others are sure to lie farther by much more than
// rounding (the least of the five inside the window, a segment not too short
// for its coordinates nor too near the point's distance); otherwise, and for
// every other form, all samples are.
template <typename Form>
double nearest_sample_fast(const Form& form, Point2 point, std::size_t intervals) {
    const auto& c = form.control_points;
    if (form.degree != 1 || c.size() != 2 || !(c[0].w == c[1].w)) return nearest_sample(form, point, intervals);
    const Point2 a = c[0].projected(), b = c[1].projected();
    const Vector2 d = b - a;
    const double length2 = d.dot(d);
    const double size = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y),
                                  std::fabs(point.x), std::fabs(point.y)});
    const double n = static_cast<double>(intervals);
    const double f = (point - a).dot(d) / length2;
    if (!(length2 > 0.0) || !std::isfinite(length2) || !(std::sqrt(length2) >= 1e-6 * size) || !std::isfinite(f))
        return nearest_sample(form, point, intervals);
    const double centre = std::round(std::clamp(f, -1.0, 2.0) * n);
    const double first = std::max(0.0, centre - 2.0), last = std::min(n, centre + 2.0);
    const auto [lo, hi] = form.domain();
    double best_t = lo;
    double best = std::numeric_limits<double>::infinity();
    double best_i = -1.0;
    for (double i = first; i <= last; ++i) {
        const double t = lo + (i / n) * (hi - lo);
        const double dist = curve_algorithms::point_at(form, t).distance_squared_to(point);
        if (dist < best) {
            best = dist;
            best_t = t;
            best_i = i;
        }
    }
    const bool inside = best_i >= 0.0 && (best_i > first || first == 0.0) && (best_i < last || last == n);
    if (!inside || !(length2 / (n * n) >= 1e-8 * best)) return nearest_sample(form, point, intervals);
    return best_t;
}

// At most 16 Newton steps from t, each clamped to [lo, hi].
template <typename Form>
double newton_from(const Form& form, Point2 point, double t, double lo, double hi) {
    for (int step = 0; step < kNewtonSteps; ++step) {
        const Point2 c = curve_algorithms::point_at(form, t);
        const Vector2 d1 = curve_algorithms::derivative(form, t, 1);
        const Vector2 d2 = curve_algorithms::derivative(form, t, 2);
        const Vector2 d = c - point;
        const double den = d1.dot(d1) + d.dot(d2);
        if (std::fabs(den) <= kNewtonDenominator) break;
        const double next = clamp_newton_step(t - d.dot(d1) / den, lo, hi);
        const bool converged = std::fabs(next - t) <= kNewtonStep;
        t = next;
        if (converged) break;
    }
    return t;
}

// Where Newton stopped on an inner knot at which the form only joins its
// pieces (a corner of a polyline), the foot point may lie on the piece the
// nearest sample was not on: the nearest sample just past a corner draws
// Newton onto the corner, whose tangent there is the far piece's. The two
// pieces that meet at the corner are then searched each within its own
// span, and the nearest answer is kept. Nothing when t is no such knot.
template <typename Form>
std::optional<double> beside_corner(const Form& form, Point2 point, double t) {
    const std::span<const double> knots = form.knots.values();
    const std::size_t p = form.degree;
    const auto [lo, hi] = form.domain();
    if (!(t > lo && t < hi)) return std::nullopt;
    // The knot Newton stopped on (within its own step), and its
    // multiplicity: a corner needs at least the degree.
    const double reach = kNewtonStep * std::max(1.0, std::fabs(t));
    std::size_t first = knots.size(), count = 0;
    for (std::size_t k = 0; k < knots.size(); ++k) {
        if (!(std::fabs(knots[k] - t) <= reach) || !(knots[k] > lo && knots[k] < hi)) continue;
        if (first == knots.size()) first = k;
        if (knots[k] != knots[first]) break;
        ++count;
    }
    if (count == 0 || count < p) return std::nullopt;
    const double corner = knots[first];
    // The neighbouring distinct knots bound the two spans.
    double before = lo, after = hi;
    for (std::size_t k = first; k-- > 0;)
        if (knots[k] < corner) {
            before = std::max(lo, knots[k]);
            break;
        }
    for (std::size_t k = first + count; k < knots.size(); ++k)
        if (knots[k] > corner) {
            after = std::min(hi, knots[k]);
            break;
        }
    double best_t = t;
    double best = curve_algorithms::point_at(form, t).distance_squared_to(point);
    for (const auto& [a, b] : {std::pair{before, corner}, std::pair{corner, after}}) {
        if (!(b > a)) continue;
        const double found = newton_from(form, point, 0.5 * (a + b), a, b);
        const double d = curve_algorithms::point_at(form, found).distance_squared_to(point);
        if (d < best) {
            best = d;
            best_t = found;
        }
    }
    return best_t;
}

// Where Newton settled inside a piece of the form, off the point, next to a
// corner (an inner knot of multiplicity at least the degree, as a polyline's
// vertex is), the foot may lie on the piece beyond that corner: where the
// corner turns back by more than a right angle, the nearest sample just past
// it draws Newton onto the foot of the point on its own piece, a local
// minimum of the distance. The pieces on the far side of each corner that
// bounds t's piece are searched, each within its own span, and the nearest
// answer is kept. Nothing when neither end of t's piece is a corner.
template <typename Form>
std::optional<double> across_corner(const Form& form, Point2 point, double t) {
    const std::span<const double> knots = form.knots.values();
    const std::size_t p = form.degree;
    const auto [lo, hi] = form.domain();
    if (!(t > lo && t < hi) || p == 0) return std::nullopt;
    // The knots ascend: each neighbour and multiplicity is a binary search,
    // so that a long polyline is not read whole for one point.
    const auto multiplicity = [&](double k) {
        return static_cast<std::size_t>(std::upper_bound(knots.begin(), knots.end(), k) -
                                        std::lower_bound(knots.begin(), knots.end(), k));
    };
    const auto below = [&](double x) {
        const auto it = std::lower_bound(knots.begin(), knots.end(), x);
        return it == knots.begin() ? lo : std::max(lo, *(it - 1));
    };
    const auto above = [&](double x) {
        const auto it = std::upper_bound(knots.begin(), knots.end(), x);
        return it == knots.end() ? hi : std::min(hi, *it);
    };
    // t's piece runs between the last knot at or before it and the next one.
    const auto at_or_before = std::upper_bound(knots.begin(), knots.end(), t);
    const double start = at_or_before == knots.begin() ? lo : std::max(lo, *(at_or_before - 1));
    const double end = above(t);
    double best_t = t;
    double best = curve_algorithms::point_at(form, t).distance_squared_to(point);
    bool searched = false;
    const auto search = [&](double a, double b) {
        if (!(b > a)) return;
        searched = true;
        const double found = newton_from(form, point, 0.5 * (a + b), a, b);
        const double d = curve_algorithms::point_at(form, found).distance_squared_to(point);
        if (d < best) {
            best = d;
            best_t = found;
        }
    };
    if (start > lo && multiplicity(start) >= p) search(below(start), start);
    if (end < hi && multiplicity(end) >= p) search(end, above(end));
    if (!searched) return std::nullopt;
    return best_t;
}

// The nearest parameter from 129 samples refined by at most 16 Newton steps,
// and whether its point lies within `tolerance` of `point`.
template <typename Form>
Projection2 project_point(const Form& form, Point2 point, double tolerance) {
    const auto [lo, hi] = form.domain();
    double t = newton_from(form, point, nearest_sample_fast(form, point, kProjectionIntervals), lo, hi);
    bool within = curve_algorithms::point_at(form, t).distance_to(point) <= tolerance;
    if (!within) {
        if (const auto beside = beside_corner(form, point, t)) {
            t = *beside;
            within = curve_algorithms::point_at(form, t).distance_to(point) <= tolerance;
        }
    }
    if (!within) {
        if (const auto across = across_corner(form, point, t)) {
            t = *across;
            within = curve_algorithms::point_at(form, t).distance_to(point) <= tolerance;
        }
    }
    return {within, t};
}

}  // namespace tolm::point_projection2
