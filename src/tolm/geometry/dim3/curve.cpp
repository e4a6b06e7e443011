// Evaluation, derivatives, reversal, rigid motion and closure of the curve
// kinds, and the helix constructor. Point inversion is in curve_inversion.cpp,
// the NURBS forms in curve_nurbs.cpp.
#include "tolm/geometry/dim3/curve.h"

#include <cmath>
#include <tuple>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/zero_length.h"

namespace tolm {
namespace {

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

// a·cos s·x + b·sin s·y with s = t + k·π/2: the k-th derivative of a circular
// or elliptic term, by the phase shift of sine and cosine.
Vector shifted_ellipse_term(const Frame& frame, double a, double b, double t, std::size_t order) {
    const double s = t + static_cast<double>(order) * kQuarterTurn;
    return frame.x_dir * (a * std::cos(s)) + frame.y_dir * (b * std::sin(s));
}

// The frame's x axis kept, the other two negated: the placement of a circle
// or helix run backwards.
Frame flipped_about_x(const Frame& frame) {
    return Frame::from_unit_x_z(frame.origin, UnitVector{frame.x_dir}, -frame.z_dir);
}

// A homogeneous control point moved as its Cartesian point, weight kept. A
// zero weight is a point at infinity: only its direction turns.
HomogeneousPoint moved(const HomogeneousPoint& h, const Rigid& motion) {
    if (h.w == 0.0) {
        const Vector d = motion.apply_vector({h.x, h.y, h.z});
        return {d.x, d.y, d.z, 0.0};
    }
    return HomogeneousPoint::weighted(motion.apply(h.projected()), h.w);
}

}  // namespace

double wrap_angle(double theta) {
    const double r = std::fmod(theta, kFullTurn);
    if (r >= 0.0) return r;
    const double up = r + kFullTurn;
    return up == kFullTurn ? 0.0 : up;
}

Point Line::point_at(double t) const { return axis.origin + derivative_vector() * t; }

Point Circle::point_at(double t) const {
    const Point o = plane.origin;
    const Vector x = plane.x_dir;
    if (t == 0.0) return o + x * radius;
    // Rotation of x about the unit axis z = (a, b, c) by t, row by row.
    const double a = plane.z_dir.x, b = plane.z_dir.y, c = plane.z_dir.z;
    const double C = std::cos(t), S = std::sin(t), U = 1.0 - C;
    const Vector rx{
        (a * a + (1.0 - a * a) * C) * x.x + (a * b * U - c * S) * x.y + (a * c * U + b * S) * x.z,
        (a * b * U + c * S) * x.x + (b * b + (1.0 - b * b) * C) * x.y + (b * c * U - a * S) * x.z,
        (a * c * U - b * S) * x.x + (b * c * U + a * S) * x.y + (c * c + (1.0 - c * c) * C) * x.z,
    };
    return o + rx * radius;
}

Point Ellipse::point_at(double t) const {
    return frame.origin + frame.x_dir * (major_radius * std::cos(t)) + frame.y_dir * (minor_radius * std::sin(t));
}

Helix Helix::new_(const Axis& axis, double radius, double pitch) {
    const Vector z = axis.direction;
    const Vector reference = z.x * z.x + z.y * z.y > kZeroLengthSquared ? Vector{0.0, 0.0, 1.0} : Vector{0.0, 1.0, 0.0};
    const Vector zx = z.cross(reference);
    const Vector x = zx / zx.length();
    // The frame checks x against z and sets y = normalise(z × x).
    return Helix{Frame::from_unit_xz(axis.origin, UnitVector{x}, UnitVector{z}), radius, pitch};
}

Point Helix::point_at(double t) const {
    return frame.origin + frame.x_dir * (radius * std::cos(t)) + frame.y_dir * (radius * std::sin(t)) +
           frame.z_dir * (t * pitch / kFullTurn);
}

Point Curve::point_at(double t) const {
    return std::visit([t](const auto& c) { return c.point_at(t); }, kind);
}

Vector Curve::derivative(double t, std::size_t order) const {
    return std::visit(
        Overloaded{
            [&](const Line& l) { return order == 1 ? l.derivative_vector() : Vector{}; },
            [&](const Circle& c) {
                const double s = t + static_cast<double>(order) * kQuarterTurn;
                return (c.plane.x_dir * std::cos(s) + c.plane.y_dir * std::sin(s)) * c.radius;
            },
            [&](const Ellipse& e) {
                return shifted_ellipse_term(e.frame, e.major_radius, e.minor_radius, t, order);
            },
            [&](const Helix& h) {
                Vector d = shifted_ellipse_term(h.frame, h.radius, h.radius, t, order);
                if (order == 1) d += h.frame.z_dir * (h.pitch / kFullTurn);
                return d;
            },
            [&](const NurbsCurve& n) { return n.derivative(t, order); },
        },
        kind);
}

Curve Curve::reversed() const {
    return std::visit(
        Overloaded{
            [](const Line& l) -> Curve {
                const Vector d = l.axis.direction;
                const double squared = d.length_squared();
                // A zero direction has no unit form; negating it keeps the
                // (degenerate) line defined instead of turning it into NaN.
                const Vector back = squared > kZeroLengthSquared ? -d / std::sqrt(squared) : -d;
                return Line{Axis{l.axis.origin, back}, l.scale};
            },
            [](const Circle& c) -> Curve { return Circle{flipped_about_x(c.plane), c.radius}; },
            [](const Ellipse& e) -> Curve {
                return Ellipse{Frame::new_(e.frame.origin, e.frame.x_dir, -e.frame.y_dir), e.major_radius,
                               e.minor_radius};
            },
            [](const Helix& h) -> Curve { return Helix{flipped_about_x(h.frame), h.radius, h.pitch}; },
            [](const NurbsCurve& n) -> Curve { return n.reversed(); },
        },
        kind);
}

Curve Curve::transformed(const Rigid& motion) const {
    return std::visit(
        Overloaded{
            [&](const Line& l) -> Curve {
                return Line{Axis{motion.apply(l.axis.origin), motion.apply_vector(l.axis.direction)}, l.scale};
            },
            [&](const Circle& c) -> Curve { return Circle{c.plane.transformed(motion), c.radius}; },
            [&](const Ellipse& e) -> Curve {
                return Ellipse{e.frame.transformed(motion), e.major_radius, e.minor_radius};
            },
            [&](const Helix& h) -> Curve { return Helix{h.frame.transformed(motion), h.radius, h.pitch}; },
            [&](const NurbsCurve& n) -> Curve {
                NurbsCurve out = n;
                for (HomogeneousPoint& h : out.control_points) h = moved(h, motion);
                return out;
            },
        },
        kind);
}

bool Curve::closes_at(const Point& p) const {
    double start = 0.0, end = 0.0;
    if (is<Circle>() || is<Ellipse>()) {
        end = kFullTurn;
    } else if (const NurbsCurve* n = get_if<NurbsCurve>()) {
        std::tie(start, end) = n->domain();
    } else {
        return false;  // lines and helices run without end
    }
    if (!std::isfinite(start) || !std::isfinite(end)) return false;
    if (!(point_at(start).distance_squared_to(p) <= kZeroLengthSquared)) return false;
    return point_at(end).distance_squared_to(p) <= kZeroLengthSquared;
}

Vector Curve::max_radial_offset(double a, double b, const Point& axis_origin, const Vector& axis_direction) const {
    const double d2 = axis_direction.length_squared();
    Vector best;
    double best_length = 0.0;
    for (int k = 0; k <= 16; ++k) {
        const double t = a + (static_cast<double>(k) * 0.0625) * (b - a);
        const Point p = point_at(t);
        const Point foot = d2 < kZeroLengthSquared
                               ? axis_origin
                               : axis_origin + axis_direction * ((p - axis_origin).dot(axis_direction) / d2);
        const Vector offset = p - foot;
        const double length = offset.length();
        // A later sample exactly as long as the longest so far takes its place.
        if (k == 0 || !total_order_less(length, best_length)) {
            best = offset;
            best_length = length;
        }
    }
    return best;
}

}  // namespace tolm
