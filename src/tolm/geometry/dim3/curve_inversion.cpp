// Point inversion of the curve kinds: the parameter of the nearest curve point
// and the nearest point itself. Closed forms for lines and circles, coarse
// samples plus Newton for ellipses, turn correction plus Newton for helices;
// NURBS curves project through nurbs/curve.h.
#include <algorithm>
#include <cmath>
#include <optional>

#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

// Outside these squared lengths a direction is read through its scaled copy
// (scaled_direction): its square has lost digits, or is near overflowing.
constexpr double kSmallLengthSquared = 1e-18;
constexpr double kLargeLengthSquared = 1e280;
// Newton stops on a derivative this small beside the squared size of the
// curve's own derivative: the step would be meaningless.
constexpr double kNewtonDenominator = 1e-14;
constexpr int kNewtonSteps = 16;
constexpr int kEllipseSeeds = 64;
// Helix pitches per radian at or below this fraction of the radius count as
// flat: no turn correction.
constexpr double kFlatHelixRise = 1e-9;
// A point nearer a circle's axis than this fraction of its radius is taken
// as on it: the direction to it from the axis keeps too few digits to name
// the nearest circle point.
constexpr double kNearAxisFraction = 1e-9;

// Whether a direction of this squared length is read as it stands. NaN is,
// and stays NaN.
bool direct_length_squared(double d2) {
    return std::isnan(d2) || (d2 >= kSmallLengthSquared && d2 <= kLargeLengthSquared);
}

// A direction whose square has lost digits or overflows, divided by its
// largest component in magnitude (`largest`): projections along `unit` keep
// their digits, and the direction is unit·largest. Nothing for a zero one.
struct ScaledDirection {
    Vector unit;
    double largest;
};
std::optional<ScaledDirection> scaled_direction(const Vector& d) {
    const double largest = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    if (!(largest > 0.0)) return std::nullopt;
    return ScaledDirection{d / largest, largest};
}

double line_parameter_of(const Line& line, const Point& p) {
    const Vector d = line.axis.direction;
    const double d2 = d.length_squared();
    // Every point of a line of scale 0 is its origin, reached at parameter 0.
    if (line.scale == 0.0) return 0.0;
    if (direct_length_squared(d2)) return (p - line.axis.origin).dot(d) / (d2 * line.scale);
    const auto s = scaled_direction(d);
    if (!s) return 0.0;
    return (p - line.axis.origin).dot(s->unit) / s->unit.length_squared() / s->largest / line.scale;
}

double circle_parameter_of(const Circle& circle, const Point& p) {
    const Vector v = p - circle.plane.origin;
    return std::atan2(v.dot(circle.plane.y_dir), v.dot(circle.plane.x_dir));
}

Point line_closest_point(const Line& line, const Point& p) {
    const Vector d = line.axis.direction;
    const double d2 = d.length_squared();
    if (direct_length_squared(d2)) return line.axis.origin + d * ((p - line.axis.origin).dot(d) / d2);
    // The foot does not depend on the direction's length, so a short or long
    // one is read through its scaled copy; only a zero direction has no foot.
    const auto s = scaled_direction(d);
    if (!s) return line.axis.origin;
    return line.axis.origin + s->unit * ((p - line.axis.origin).dot(s->unit) / s->unit.length_squared());
}

Point circle_closest_point(const Circle& circle, const Point& p) {
    const Frame& f = circle.plane;
    const Vector v = p - f.origin;
    const Vector in_plane = v - f.z_dir * v.dot(f.z_dir);
    // Through hypot where the squares would under- or overflow: the point's
    // distance from the axis of a circle of radius 1e-160 has no square.
    double length = in_plane.length();
    if (!(length > 1e-150 && length < 1e150)) length = std::hypot(in_plane.x, in_plane.y, in_plane.z);
    // Every circle point is equally near a point on the axis; take the one at
    // 0. Measured against the radius, so a circle of any size keeps its own
    // points.
    if (length <= kNearAxisFraction * circle.radius) return circle.point_at(0.0);
    return f.origin + in_plane * (circle.radius / length);
}

}  // namespace

double Ellipse::parameter_of(const Point& p) const {
    const double a = major_radius, b = minor_radius;
    const Vector v = p - frame.origin;

    // Seed: the first of the 64 sample angles strictly nearer than all before it.
    double theta = 0.0;
    double best = point_at(0.0).distance_squared_to(p);
    for (int k = 1; k < kEllipseSeeds; ++k) {
        const double angle = static_cast<double>(k) * kFullTurn / kEllipseSeeds;
        const double d = point_at(angle).distance_squared_to(p);
        if (d < best) {
            best = d;
            theta = angle;
        }
    }

    // Newton on h, the negated derivative of half the squared distance.
    const double D = a * v.dot(frame.x_dir);
    const double E = b * v.dot(frame.y_dir);
    const double ab = a * a - b * b;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const double s = std::sin(theta), c = std::cos(theta);
        const double h = ab * s * c - D * s + E * c;
        const double dh = ab * (c * c - s * s) - D * c - E * s;
        if (std::fabs(dh) <= kNewtonDenominator * (a * a)) break;
        const double next = theta - h / dh;
        const bool converged = std::fabs(next - theta) <= 1e-13;
        theta = next;
        if (converged) break;
    }
    return wrap_angle(theta);
}

double Helix::parameter_of(const Point& p) const {
    const Vector v = p - frame.origin;
    double u = std::atan2(v.dot(frame.y_dir), v.dot(frame.x_dir));
    const double rise = pitch / kFullTurn;
    if (std::fabs(rise) > kFlatHelixRise * radius) {
        // The planar angle names a turn; move it to the turn at the height of p.
        u += kFullTurn * std::round((v.dot(frame.z_dir) / rise - u) / kFullTurn);
    }
    for (int step = 0; step < kNewtonSteps; ++step) {
        // The derivatives by the phase shift of Curve::derivative.
        const double s1 = u + kQuarterTurn, s2 = u + 2.0 * kQuarterTurn;
        const Vector offset = point_at(u) - p;
        const Vector d1 = frame.x_dir * (radius * std::cos(s1)) + frame.y_dir * (radius * std::sin(s1)) +
                          frame.z_dir * rise;
        const Vector d2 = frame.x_dir * (radius * std::cos(s2)) + frame.y_dir * (radius * std::sin(s2));
        const double g = offset.dot(d1);
        const double K = d1.dot(d1) + offset.dot(d2);
        if (std::fabs(K) <= kNewtonDenominator * (radius * radius + rise * rise)) return u;
        const double next = u - g / K;
        if (std::fabs(next - u) <= 1e-12) return next;
        u = next;
    }
    return u;
}

double Curve::parameter_of(const Point& p) const {
    if (const Line* l = get_if<Line>()) return line_parameter_of(*l, p);
    if (const Circle* c = get_if<Circle>()) return circle_parameter_of(*c, p);
    if (const Ellipse* e = get_if<Ellipse>()) return e->parameter_of(p);
    if (const Helix* h = get_if<Helix>()) return h->parameter_of(p);
    return std::get<NurbsCurve>(kind).parameter_of(p);
}

Point Curve::closest_point(const Point& p) const {
    if (const Line* l = get_if<Line>()) return line_closest_point(*l, p);
    if (const Circle* c = get_if<Circle>()) return circle_closest_point(*c, p);
    return point_at(parameter_of(p));
}

}  // namespace tolm
