// NurbsCurve2: the rational B-spline curve of a surface's (u, v) plane, the most
// general pcurve. Construction, evaluation, projection and sampling are in
// nurbs.cpp; knot insertion, splitting, reversal, Bezier pieces and interpolation
// in nurbs_edit.cpp. The Bezier piece itself is in bezier.h, the other 2D curve
// kinds in curve.h.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/nurbs/knots.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct BezierCurve2;

// A 2D control point multiplied by its weight: (x·w, y·w, w).
struct HomogeneousPoint2 {
    double x = 0.0, y = 0.0, w = 1.0;

    friend constexpr bool operator==(const HomogeneousPoint2&, const HomogeneousPoint2&) = default;

    static constexpr HomogeneousPoint2 weighted(const Point2& p, double w) { return {p.x * w, p.y * w, w}; }
    constexpr HomogeneousPoint2 operator+(const HomogeneousPoint2& o) const { return {x + o.x, y + o.y, w + o.w}; }
    constexpr HomogeneousPoint2 operator*(double s) const { return {x * s, y * s, w * s}; }
    // The Cartesian point (x/w, y/w); no test of w.
    constexpr Point2 projected() const { return {x / w, y / w}; }
};

constexpr HomogeneousPoint2 operator*(double s, const HomogeneousPoint2& p) { return p * s; }

// (x·w, y·w) as a vector, for the algorithms shared with the 3D curve
// (nurbs/curve_algorithms.h).
inline Vector2 weighted_coordinates(const HomogeneousPoint2& p) { return {p.x, p.y}; }

// One evaluated sample of a curve: a parameter (or a fraction) and its point.
struct CurveSample2 {
    double t = 0.0;
    Point2 point;

    friend constexpr bool operator==(const CurveSample2&, const CurveSample2&) = default;
};

// Whether a projection landed within its tolerance, and the parameter it found.
struct Projection2 {
    bool within_tolerance = false;
    double t = 0.0;
};

// Homogeneous points (x·w, y·w, w) from Cartesian points and weights. Refuses
// differing counts, an empty polygon and non-finite coordinates, weights or
// products.
NurbsResult<std::vector<HomogeneousPoint2>> weighted_control_points2(std::span<const Point2> points,
                                                                    std::span<const double> weights);

struct NurbsCurve2 {
    std::size_t degree = 0;
    std::vector<HomogeneousPoint2> control_points;
    KnotVector knots;
    // The parameters at which interpolation placed its points, ascending; empty
    // for curves made any other way.
    std::vector<double> interpolation_parameters;

    friend bool operator==(const NurbsCurve2&, const NurbsCurve2&) = default;

    // Refuses an empty polygon, non-finite homogeneous data, a knot count other
    // than n + p + 1, and fewer than p + 1 points (their domain is reversed or
    // a single value: DegenerateInterval). The knots were validated as a
    // KnotVector.
    static NurbsResult<NurbsCurve2> try_new(std::size_t degree, std::vector<HomogeneousPoint2> control_points,
                                            KnotVector knots);

    NurbsCurve2 clone() const { return *this; }

    // [knots[p], knots[len − 1 − p]]; a degree not below the knot count is a
    // broken invariant.
    std::pair<double, double> domain() const;

    // Evaluation clamps t into the domain; nothing is allocated for degrees up
    // to 7.
    Point2 point_at(double t) const;
    // Order 0 (the point as a vector), 1 or 2; higher orders are a broken
    // invariant, since no caller has a use for them.
    Vector2 derivative(double t, std::size_t order) const;

    // The nearest parameter from 129 samples refined by at most 16 Newton steps,
    // and whether its point lies within `tolerance` of `point`.
    Projection2 project_point(Point2 point, double tolerance) const;
    // The projection's parameter when it lands on the curve; otherwise the
    // nearer of the Newton result and the best of 65 samples.
    double parameter_of(Point2 point) const;

    // Appends samples over (t0, t1] until the middle of each interval lies
    // within `tolerance` of the chord from the last sample, or `depth` runs out.
    // The list must hold a sample whose point is taken as the point at t0.
    void adaptive_samples(double t0, double t1, double tolerance, std::size_t depth,
                          std::vector<CurveSample2>& samples) const;

    // Editing (nurbs_edit.cpp).

    // One knot insertion (Boehm) at t clamped into the domain. A NaN parameter,
    // or a knot already of multiplicity p + 1, leaves the curve unchanged.
    void insert_knot(double t);
    // The curve before and after t; both share the control point at t.
    NurbsResult<std::pair<NurbsCurve2, NurbsCurve2>> split_at(double t) const;
    // The part from a to b, reversed when a > b; ends within 1e-9 of a knot are
    // snapped to it.
    NurbsResult<NurbsCurve2> segment(double a, double b) const;
    // The same points run the other way over the same domain.
    NurbsCurve2 reversed() const;
    // The rational Bezier pieces in parameter order (bezier.h).
    NurbsResult<std::vector<BezierCurve2>> to_bezier_segments() const;
    // The curve through point i at parameter i: an open interpolant of degree
    // min(3, m − 1), or a closed C1 cubic when the last point repeats the first.
    static NurbsResult<NurbsCurve2> interpolate(std::span<const Point2> points, std::span<const double> parameters);
};

// The distance from the point to a polyline of several pieces (degree 1,
// unit weights), found exactly piece by piece: no point of the curve is
// nearer, so a point farther than a tolerance from it is farther from every
// point a projection can give. Nothing for any other form, nor for a single
// straight piece, which the projection's own shortcut serves.
std::optional<double> polyline_distance_to(const NurbsCurve2& nurbs, Point2 point);

}  // namespace tolm
