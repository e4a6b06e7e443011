// The 3D curve kinds of edges (Line, Circle, Ellipse, Helix) and `Curve`, the
// one value that holds any of them or a NURBS curve. Evaluation, reversal, motion
// and closure are in curve.cpp, point inversion in curve_inversion.cpp and the
// exact NURBS forms in curve_nurbs.cpp; the NURBS curve itself is nurbs/curve.h.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

inline constexpr double kHalfTurn = std::numbers::pi;
inline constexpr double kQuarterTurn = std::numbers::pi / 2.0;
inline constexpr double kFullTurn = 2.0 * std::numbers::pi;

// θ reduced into [0, 2π): the remainder with the sign of θ, plus 2π when it is
// negative. A remainder so small that adding 2π rounds to 2π itself gives 0, so
// the result never leaves the half-open turn.
double wrap_angle(double theta);

// origin + t·scale·direction. The direction is of unit length whenever it comes
// from an `Axis`; `scale` stretches the parameter.
struct Line {
    Axis axis;
    double scale = 1.0;

    friend bool operator==(const Line&, const Line&) = default;

    Point point_at(double t) const;
    // scale·direction: the first derivative, constant along the line.
    Vector derivative_vector() const { return axis.direction * scale; }
};

// centre + radius·(x turned about z by the angle t); `plane` is the circle's
// frame: origin the centre, z the normal. Periodic in t with period 2π.
struct Circle {
    Frame plane;
    double radius = 1.0;

    friend bool operator==(const Circle&, const Circle&) = default;

    // Exactly 0 takes no trigonometry: the point is centre + radius·x.
    Point point_at(double t) const;

    // The arc from angle a to angle b as a rational quadratic, knots in
    // [min(a, b), max(a, b)], running from the point at a to the point at b.
    NurbsResult<NurbsCurve> arc_to_nurbs(double a, double b) const;
    // The full circle, 9 control points over [0, 2π].
    NurbsResult<NurbsCurve> to_nurbs() const;
};

// origin + major_radius·cos t·x + minor_radius·sin t·y.
struct Ellipse {
    Frame frame;
    double major_radius = 1.0;
    double minor_radius = 1.0;

    friend bool operator==(const Ellipse&, const Ellipse&) = default;

    Point point_at(double t) const;
    // The parameter of the nearest point, in [0, 2π).
    double parameter_of(const Point& p) const;
    NurbsResult<NurbsCurve> arc_to_nurbs(double a, double b) const;
};

// origin + radius·cos t·x + radius·sin t·y + (t·pitch/2π)·z: the parameter
// counts turns and is not periodic.
struct Helix {
    Frame frame;
    double radius = 1.0;
    double pitch = 0.0;

    friend bool operator==(const Helix&, const Helix&) = default;

    // The frame is placed on the axis with z exactly its direction, which must
    // be of unit length; radius and pitch are stored as given.
    static Helix new_(const Axis& axis, double radius, double pitch);

    Point point_at(double t) const;
    // Any real value: the nearest point's parameter on the turn nearest to the
    // height of `p`.
    double parameter_of(const Point& p) const;
};

// The curve of an edge. The kinds keep this order: it is the tag, and the kind
// names are those the model JSON writes.
class Curve {
public:
    using Kind = std::variant<Line, Circle, Ellipse, Helix, NurbsCurve>;

    Kind kind;

    Curve() = default;
    template <typename K>
        requires std::constructible_from<Kind, K>
    Curve(K k) : kind(std::move(k)) {}

    friend bool operator==(const Curve&, const Curve&) = default;

    // 0 for a Line … 4 for a NURBS curve.
    std::uint8_t tag() const { return static_cast<std::uint8_t>(kind.index()); }
    template <typename K>
    bool is() const {
        return std::holds_alternative<K>(kind);
    }
    template <typename K>
    const K* get_if() const {
        return std::get_if<K>(&kind);
    }

    Point point_at(double t) const;
    // The k-th derivative with respect to the parameter (k is 1 or 2 in use).
    Vector derivative(double t, std::size_t order) const;
    // The parameter of the curve point nearest to `p`. A circle gives its raw
    // angle in (−π, π]; an ellipse [0, 2π); a helix any real value.
    double parameter_of(const Point& p) const;
    Point closest_point(const Point& p) const;
    // The same kind run the other way: for the analytic kinds the point at t of
    // the result is the point at −t of this curve.
    Curve reversed() const;
    Curve transformed(const Rigid& motion) const;
    // True when the curve has a finite domain and both of its ends lie at `p`.
    bool closes_at(const Point& p) const;
    // The offset from the axis to the farthest of 17 samples over [a, b].
    Vector max_radial_offset(double a, double b, const Point& axis_origin, const Vector& axis_direction) const;

    // The whole curve as NURBS: a helix has no exact form and is refused.
    NurbsResult<NurbsCurve> to_nurbs() const;
    // The piece from the point at t0 to the point at t1, knots rescaled to [0, 1].
    NurbsResult<NurbsCurve> to_nurbs_between(double t0, double t1) const;
    NurbsResult<std::vector<BezierCurve>> to_bezier_segments() const;
};

// An independent copy; `Curve` is a value, so this is a plain copy.
inline Curve clone_curve(const Curve& curve) { return curve; }

// The 9 homogeneous control points of the full circle of `radius` in the
// frame's (x, y) plane, and their 9 weights.
struct CircleControlPoints {
    std::vector<HomogeneousPoint> points;
    std::vector<double> weights;
};
CircleControlPoints circle_control_points(const Frame& frame, double radius);

// min(a, b), max(a, b), then the quarter-turn angles between them: where a
// circular arc reaches its extremes along the frame's axes.
std::vector<double> arc_sample_angles(double a, double b);

// Every multiple of π/2 between min(a, b) and max(a, b), ascending. Past a
// full turn the list would only repeat the same directions, so it stops there:
// at most 5 angles.
std::vector<double> quarter_turn_angles(double a, double b);

// kMaxArcSweep, the longest sweep an arc may have in its NURBS form, is shared
// with the 2D arcs: nurbs/curve_algorithms.h.

}  // namespace tolm
