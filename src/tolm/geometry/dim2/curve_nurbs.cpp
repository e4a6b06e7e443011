// NURBS forms of the 2D curve kinds: whole curves, arcs of circles and ellipses
// as rational quadratics in spans of at most a quarter turn, and the part of a
// curve between two parameters rescaled to [0, 1]. The kinds are in curve.cpp.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <type_traits>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim2/conic_span.h"
#include "tolm/geometry/dim2/curve.h"

namespace tolm {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2.0;
// Arcs no longer than this are degenerate.
constexpr double kDegenerateSweep = 1e-9;

// Appends one span (conic_span.h), its start point only to an empty list: each
// span starts where the one before ended.
template <typename Conic>
void append_span(const Conic& conic, double t0, double t1, double tm, std::vector<HomogeneousPoint2>& out) {
    const std::array<HomogeneousPoint2, 3> span = conic_span(conic, t0, t1, tm);
    if (out.empty()) out.push_back(span[0]);
    out.push_back(span[1]);
    out.push_back(span[2]);
}

NurbsResult<NurbsCurve2> build(std::size_t degree, std::vector<HomogeneousPoint2> points, std::vector<double> knots) {
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    return NurbsCurve2::try_new(degree, std::move(points), std::move(*knot_vector));
}

template <typename Conic>
NurbsResult<NurbsCurve2> whole_conic(const Conic& conic) {
    std::vector<HomogeneousPoint2> points;
    points.reserve(9);
    for (int j = 0; j < 4; ++j) {
        const double t = static_cast<double>(j) * kHalfPi;
        append_span(conic, t, t + kHalfPi, t + kPi / 4.0, points);
    }
    return build(2, std::move(points),
                 {0.0, 0.0, 0.0, kHalfPi, kHalfPi, kPi, kPi, 3.0 * kPi / 2.0, 3.0 * kPi / 2.0, 2.0 * kPi, 2.0 * kPi,
                  2.0 * kPi});
}

template <typename Conic>
NurbsResult<NurbsCurve2> conic_arc(const Conic& conic, double a, double b) {
    // An infinite or NaN bound has no arc; a span count derived from it would
    // saturate and exhaust memory.
    if (!std::isfinite(a) || !std::isfinite(b)) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    if (std::fabs(b - a) <= kDegenerateSweep) return std::unexpected(NurbsError::DegenerateInterval{a, b});
    if (a > b) {
        auto forward = conic_arc(conic, b, a);
        if (!forward) return forward;
        return forward->reversed();
    }
    // The end lies beyond the longest sweep from the start (nurbs/curve_algorithms.h).
    if (b - a > kMaxArcSweep) return std::unexpected(NurbsError::ParameterOutOfRange{b, a, a + kMaxArcSweep});
    const std::size_t n = std::max<std::size_t>(saturating_cast<std::size_t>(std::ceil((b - a) / kHalfPi)), 1);
    const double step = (b - a) / static_cast<double>(n);
    std::vector<HomogeneousPoint2> points;
    points.reserve(2 * n + 1);
    std::vector<double> knots{a, a, a};
    knots.reserve(2 * n + 4);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = a + static_cast<double>(i) * step;
        append_span(conic, t, t + step, t + step / 2.0, points);
        if (i + 1 < n) knots.insert(knots.end(), 2, t + step);
    }
    knots.insert(knots.end(), {b, b, b});
    return build(2, std::move(points), std::move(knots));
}

// The knots mapped linearly onto the domain [0, 1]; the interpolation
// parameters do not survive.
NurbsResult<NurbsCurve2> rescaled_to_unit_domain(const NurbsCurve2& curve) {
    const auto [k0, k1] = curve.domain();
    std::vector<double> knots(curve.knots.size());
    for (std::size_t i = 0; i < knots.size(); ++i) knots[i] = (curve.knots[i] - k0) / (k1 - k0);
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    const std::size_t expected = curve.control_points.size() + curve.degree + 1;
    if (knot_vector->size() != expected)
        return std::unexpected(NurbsError::KnotCountMismatch{expected, knot_vector->size()});
    return NurbsCurve2{curve.degree, curve.control_points, std::move(*knot_vector), {}};
}

}  // namespace

NurbsResult<NurbsCurve2> Circle2::arc_to_nurbs(double a, double b) const { return conic_arc(*this, a, b); }

NurbsResult<NurbsCurve2> Ellipse2::arc_to_nurbs(double a, double b) const { return conic_arc(*this, a, b); }

NurbsResult<NurbsCurve2> Curve2::to_nurbs() const {
    if (const auto* line = std::get_if<Line2>(&value)) {
        return build(1, {HomogeneousPoint2::weighted(line->origin, 1.0),
                         HomogeneousPoint2::weighted(line->origin + line->scale * line->direction, 1.0)},
                     {0.0, 0.0, 1.0, 1.0});
    }
    if (const auto* circle = std::get_if<Circle2>(&value)) return whole_conic(*circle);
    if (const auto* ellipse = std::get_if<Ellipse2>(&value)) return whole_conic(*ellipse);
    return std::get<NurbsCurve2>(value).clone();
}

NurbsResult<NurbsCurve2> Curve2::to_nurbs_between(double a, double b) const {
    NurbsResult<NurbsCurve2> form = std::unexpected(NurbsError::EmptyControlPolygon{});
    if (const auto* line = std::get_if<Line2>(&value)) {
        // An unbounded line (its natural interval) has no NURBS form.
        if (!std::isfinite(a) || !std::isfinite(b)) return std::unexpected(NurbsError::DegenerateInterval{a, b});
        form = build(1,
                     {HomogeneousPoint2::weighted(line->origin + (line->scale * a) * line->direction, 1.0),
                      HomogeneousPoint2::weighted(line->origin + (line->scale * b) * line->direction, 1.0)},
                     {0.0, 0.0, 1.0, 1.0});
    } else if (const auto* circle = std::get_if<Circle2>(&value)) {
        form = circle->arc_to_nurbs(a, b);
    } else if (const auto* ellipse = std::get_if<Ellipse2>(&value)) {
        form = ellipse->arc_to_nurbs(a, b);
    } else {
        const auto& nurbs = std::get<NurbsCurve2>(value);
        if (a > b) {
            // Already on [0, 1], which the reversal keeps.
            auto forward = to_nurbs_between(b, a);
            if (!forward) return forward;
            return forward->reversed();
        }
        form = nurbs.segment(a, b);
    }
    if (!form) return form;
    return rescaled_to_unit_domain(*form);
}

NurbsResult<NurbsCurve2> TrimmedCurve2::to_nurbs() const {
    return curve.to_nurbs_between(interval.start, interval.end);
}

}  // namespace tolm
