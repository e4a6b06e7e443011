// Point inversion of the curve kinds: the parameter of the nearest curve point
// and the nearest point itself. Closed forms for lines and circles, coarse
// samples plus Newton for ellipses, turn correction plus Newton for helices;
// NURBS curves project through nurbs/curve.h.
#include <cmath>

#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

constexpr double kZeroLengthSquared = 1e-18;
// Newton stops on a derivative this small: the step would be meaningless.
constexpr double kNewtonDenominator = 1e-14;
constexpr int kNewtonSteps = 16;
constexpr int kEllipseSeeds = 64;
// Helix pitches per radian at or below this count as flat: no turn correction.
constexpr double kFlatHelixRise = 1e-9;

double line_parameter_of(const Line& line, const Point& p) {
    const Vector d = line.axis.direction;
    const double d2 = d.length_squared();
    // Every point of a line of scale 0 is its origin, reached at parameter 0.
    if (d2 < kZeroLengthSquared || line.scale == 0.0) return 0.0;
    return (p - line.axis.origin).dot(d) / (d2 * line.scale);
}

double circle_parameter_of(const Circle& circle, const Point& p) {
    const Vector v = p - circle.plane.origin;
    return std::atan2(v.dot(circle.plane.y_dir), v.dot(circle.plane.x_dir));
}

Point line_closest_point(const Line& line, const Point& p) {
    const Vector d = line.axis.direction;
    const double d2 = d.length_squared();
    if (d2 < kZeroLengthSquared) return line.axis.origin;
    return line.axis.origin + d * ((p - line.axis.origin).dot(d) / d2);
}

Point circle_closest_point(const Circle& circle, const Point& p) {
    const Frame& f = circle.plane;
    const Vector v = p - f.origin;
    const Vector in_plane = v - f.z_dir * v.dot(f.z_dir);
    const double length = in_plane.length();
    // Every circle point is equally near a point on the axis; take the one at 0.
    if (length <= 1e-9) return circle.point_at(0.0);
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
        if (std::fabs(dh) <= kNewtonDenominator) break;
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
    if (std::fabs(rise) > kFlatHelixRise) {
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
        if (std::fabs(K) <= kNewtonDenominator) return u;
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
