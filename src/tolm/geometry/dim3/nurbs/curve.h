// NurbsCurve: the rational B-spline curve of 3D space, its construction, its
// evaluation and its shape-preserving edits. Bezier pieces are in bezier.h,
// point projection and span length in curve_projection.cpp, interpolation in
// interpolation.h; the knot vector and basis functions in knots.h and basis.h,
// the algorithms shared with the 2D curve in nurbs/curve_algorithms.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/dim3/nurbs/knots.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct BezierCurve;

// Cartesian points and their weights as homogeneous points (x·w, y·w, z·w, w).
// Refuses count mismatches, an empty list and non-finite data (also a product
// that overflows), so that nothing non-finite reaches a curve.
NurbsResult<std::vector<HomogeneousPoint>> weighted_control_points(std::vector<Point> points,
                                                                   std::vector<double> weights);

// A curve point and the first derivative there.
struct CurvePointAndDerivative {
    Point point;
    Vector derivative;

    friend constexpr bool operator==(const CurvePointAndDerivative&, const CurvePointAndDerivative&) = default;
};

struct NurbsCurve {
    std::size_t degree;
    std::vector<HomogeneousPoint> control_points;
    KnotVector knots;

    friend bool operator==(const NurbsCurve&, const NurbsCurve&) = default;

    // Checks knot count = points + degree + 1, at least degree + 1 points (fewer
    // leave no valid span: their domain is reversed or a single value, refused
    // as DegenerateInterval) and finite homogeneous data. Weights are not
    // tested otherwise: a zero or negative weight is stored as given.
    static NurbsResult<NurbsCurve> try_new(std::size_t degree, std::vector<HomogeneousPoint> control_points,
                                           KnotVector knots);
    // The checks of try_new on data that is not (yet) a curve: the first
    // error try_new would return, or nothing. The knots must already be a
    // KnotVector's (finite, non-decreasing).
    static NurbsResult<void> validate(std::size_t degree, std::span<const HomogeneousPoint> control_points,
                                      std::span<const double> knots);

    NurbsCurve clone() const { return *this; }

    // [knots[p], knots[m − p]].
    std::pair<double, double> domain() const { return knots.domain(degree); }

    // Evaluation clamps t into the domain; nothing is allocated for degrees up
    // to 7.
    Point point_at(double t) const;
    // Order 0 (the point as a vector), 1 or 2; higher orders are refused as a
    // broken invariant, since no caller has a use for them. Where the span's
    // weights are all 1 the curve is a polynomial there, and the quotient rule
    // of rational curves is skipped.
    Vector derivative(double t, std::size_t order) const;
    // The point (bit for bit that of point_at) and the first derivative, from
    // one span search and one basis evaluation.
    CurvePointAndDerivative point_and_derivative(double t) const;

    // ---- editing (curve.cpp): every operation keeps the shape ----

    // Inserts u once (clamped into the domain). A NaN u, or a knot already of
    // multiplicity degree + 1, leaves the curve unchanged.
    void insert_knot(double u);
    // The same curve with p + 1 equal knots at each end of its domain.
    NurbsResult<NurbsCurve> clamped() const;
    // Runs the other way over the same domain: point at t = input at lo + hi − t.
    NurbsCurve reversed() const;
    // The pieces before and after t; both share the control point at t.
    NurbsResult<std::pair<NurbsCurve, NurbsCurve>> split_at(double t) const;
    // The part between a and b (reversed when a > b); ends within 1e-9 of a knot
    // snap to it.
    NurbsResult<NurbsCurve> segment(double a, double b) const;
    // One rational Bezier piece per non-empty knot span, in parameter order.
    NurbsResult<std::vector<BezierCurve>> to_bezier_segments() const;

    // ---- projection and length (curve_projection.cpp) ----

    // The parameter in the domain of the curve point nearest p: the best of 129
    // samples, refined by at most 16 Newton steps.
    double parameter_of(const Point& p) const;

    // One knot span [lo, hi] of a curve, as the length quadrature sees it: the
    // speed is never taken at the span ends but `inset` inside them, so a knot
    // of lower continuity is approached from within the span.
    struct SpanContext {
        const NurbsCurve& curve;
        double lo;
        double hi;
        double inset;
    };
    // One segment [a, b] of a span with the speeds at a, at the middle and at b,
    // its Simpson estimate, the tolerance and how many halvings remain.
    struct SpanSegment {
        double a;
        double b;
        double speed_a;
        double speed_mid;
        double speed_b;
        double simpson;
        double tolerance;
        std::uint32_t depth;
    };
    // Length of the segment by adaptive Simpson quadrature of the speed with
    // Richardson correction.
    static double span_length(const SpanContext& span, const SpanSegment& segment);

    // ---- interpolation (interpolation.cpp) ----

    // The curve through points[i] at parameters[i]: open lists by a global
    // interpolant of degree min(n − 1, 3) over averaged knots, closed lists
    // (last point on the first) by a closed C1 piecewise cubic over [0, 1].
    static NurbsResult<NurbsCurve> interpolate(std::span<const Point> points, std::span<const double> parameters);
};

// The knots of each curve strictly inside that curve's domain, curve after
// curve, each in knot order with repeated values kept.
std::vector<double> interior_knots_of_curves(std::span<const NurbsCurve> curves);

}  // namespace tolm
