// The 2D curve kinds of face pcurves (Curve2: Line2, Circle2, Ellipse2,
// NurbsCurve2) and TrimmedCurve2, a curve with the interval an edge covers,
// addressed by fractions of that interval. Their value operations are in
// curve.cpp, their NURBS forms in curve_nurbs.cpp; the NURBS kind itself is in
// nurbs.h and the 2D intersector in intersections.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/nurbs/error.h"
#include "tolm/base/variant_value.h"

namespace tolm {

// origin + (t·scale)·direction; the direction is unit in practice.
struct Line2 {
    Point2 origin;
    Vector2 direction{1.0, 0.0};
    double scale = 1.0;

    friend constexpr bool operator==(const Line2&, const Line2&) = default;

    Point2 point_at(double t) const { return origin + (t * scale) * direction; }
    Vector2 derivative(double /*t*/) const { return scale * direction; }
};

// center + radius·(cos t·x_dir + sin t·y_dir); the axes are used as stored.
struct Circle2 {
    Point2 center;
    Vector2 x_dir{1.0, 0.0};
    Vector2 y_dir{0.0, 1.0};
    double radius = 1.0;

    friend constexpr bool operator==(const Circle2&, const Circle2&) = default;

    Point2 point_at(double t) const;
    Vector2 derivative(double t) const;
    // The rational quadratic arc from angle a to angle b in spans of at most a
    // quarter turn, knot domain [min(a, b), max(a, b)] (curve_nurbs.cpp).
    NurbsResult<NurbsCurve2> arc_to_nurbs(double a, double b) const;
};

// center + major_radius·cos t·x_dir + minor_radius·sin t·y_dir.
struct Ellipse2 {
    Point2 center;
    Vector2 x_dir{1.0, 0.0};
    Vector2 y_dir{0.0, 1.0};
    double major_radius = 1.0;
    double minor_radius = 1.0;

    friend constexpr bool operator==(const Ellipse2&, const Ellipse2&) = default;

    Point2 point_at(double t) const;
    Vector2 derivative(double t) const;
    NurbsResult<NurbsCurve2> arc_to_nurbs(double a, double b) const;
};

struct Curve2 : VariantQueries<Curve2> {
    using Variant = std::variant<Line2, Circle2, Ellipse2, NurbsCurve2>;
    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    Curve2(V v) : value(std::move(v)) {}

    friend bool operator==(const Curve2&, const Curve2&) = default;

    Point2 point_at(double t) const;
    // dC/dt at the raw curve parameter t.
    Vector2 derivative(double t) const;

    // NURBS forms (curve_nurbs.cpp). The whole curve: a line over [0, 1], a
    // circle or ellipse in four quarter spans, a NURBS curve copied.
    NurbsResult<NurbsCurve2> to_nurbs() const;
    // The part from a to b with its knot domain rescaled to [0, 1].
    NurbsResult<NurbsCurve2> to_nurbs_between(double a, double b) const;
};

struct TrimmedCurve2 {
    Curve2 curve;
    Interval interval;  // start > end: the pcurve runs against its curve

    friend bool operator==(const TrimmedCurve2&, const TrimmedCurve2&) = default;

    // The curve with its natural interval: (−∞, +∞) for a line, [0, 2π] for
    // circles and ellipses, the knot domain for NURBS.
    static TrimmedCurve2 from_curve(Curve2 curve);

    // The curve parameter of fraction s, start + (end − start)·s, not clamped.
    double parameter_at_fraction(double s) const { return interval.start + (interval.end - interval.start) * s; }
    Point2 point_at_fraction(double s) const;
    // The raw curve parameter of the point; circle and ellipse angles are moved
    // to the turn nearest the middle of the interval.
    double parameter_of(Point2 point) const;
    // The points at fractions i/n, i = 0 … n.
    std::vector<Point2> sample_points(std::size_t count) const;
    // Samples (fraction, point) at uniform fractions, their count chosen per
    // kind so that chords stay within the tolerance, capped at 2^depth.
    std::vector<CurveSample2> polyline(double tolerance, std::uint32_t depth) const;
    // The number of segments of that polyline (it has one point more).
    std::uint64_t polyline_segment_count(double tolerance, std::uint32_t depth) const;
    // Whether that count is at least `segments`: the same test of the same
    // points, stopped once it gets there.
    bool polyline_segment_count_reaches(double tolerance, std::uint32_t depth, std::uint64_t segments) const;
    // The points of the polyline of n segments: fractions j/n for j < n, then
    // the end at fraction 1; for a count already made.
    std::vector<Point2> polyline_points(std::uint64_t n) const;
    // On the untrimmed curve within the tolerance, and its parameter inside the
    // interval widened by tolerance / speed at the middle.
    bool contains_point(Point2 point, double tolerance) const;
    // The same curve with the interval run the other way.
    TrimmedCurve2 reversed() const { return {curve, {interval.end, interval.start}}; }
    // Moved by (dx, dy); a NURBS pcurve without control points cannot move.
    NurbsResult<TrimmedCurve2> translated(Vector2 offset) const;

    // Curve2::to_nurbs_between over the interval (curve_nurbs.cpp).
    NurbsResult<NurbsCurve2> to_nurbs() const;
};

// The line or circle of the blend corner planner; not a Curve2.
struct LineOrCircle2 {
    struct Line {
        Point2 origin;
        Vector2 direction;
        friend constexpr bool operator==(const Line&, const Line&) = default;
    };
    struct Circle {
        double radius = 0.0;
        Point2 center;
        friend constexpr bool operator==(const Circle&, const Circle&) = default;
    };
    std::variant<Line, Circle> value;

    friend constexpr bool operator==(const LineOrCircle2&, const LineOrCircle2&) = default;

    // A line gives the two parallels at ±d along its left normal; a circle the
    // concentric circles of radius r + d and |r − d| that are not degenerate.
    std::vector<LineOrCircle2> offsets(double distance) const;
};

}  // namespace tolm
