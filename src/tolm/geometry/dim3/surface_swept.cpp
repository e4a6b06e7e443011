#include "tolm/geometry/dim3/surface_swept.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "tolm/base/dense_lu.h"
#include "tolm/geometry/dim3/surface_analytic.h"
#include "tolm/geometry/dim3/zero_length.h"

namespace tolm {
namespace {

// Radial offsets at or below this leave the rotation angle undefined.
constexpr double kProfileOnAxis = 1e-9;
constexpr int kRuledIterations = 16;
// The ruled search has converged once its step is this short.
constexpr double kRuledStep = 1e-12;
// Where a revolution's normal vanishes, the normal nearby is taken this
// fraction of the profile's domain (or of the parameter) away.
constexpr double kRevolutionNormalNudge = 1e-6;
// A ruled direction whose squared share along its curve's plane normal is at
// most this fraction of its squared length meets that plane too far off for
// the foot of a point to start the inversion.
constexpr double kPlanarRulingLean = 1e-24;

// The foot of q on the line through `origin` along `direction`.
Point axis_foot(const Point& origin, const Vector& direction, const Point& q) {
    const double dd = direction.length_squared();
    if (dd < kZeroLengthSquared) return origin;
    return origin + direction * ((q - origin).dot(direction) / dd);
}

Vector unit_or(const Vector& v, const Vector& fallback) {
    const double squared = v.length_squared();
    if (squared > kZeroLengthSquared) return v / std::sqrt(squared);
    return fallback;
}

// Where a ruling through p meets the plane of a circle or an ellipse: p moved
// back along d by its height above that plane over d's, then the curve's
// parameter of that foot. Inverting p on the curve directly projects it along
// the plane's normal instead, which for a direction leaning far over the plane
// lands the search beside the wrong ruling, or on the back of the wall. None
// for other curves, or for a direction too near the plane to meet it.
std::optional<Point2> planar_ruling_start(const Curve& curve, const Vector& d, const Point& p) {
    const Frame* frame = nullptr;
    if (const Circle* circle = curve.get_if<Circle>()) frame = &circle->plane;
    if (const Ellipse* ellipse = curve.get_if<Ellipse>()) frame = &ellipse->frame;
    if (frame == nullptr) return std::nullopt;
    const Vector n = frame->z_dir;
    const double rise = d.dot(n);
    const double dd = d.length_squared();
    if (!(rise * rise > kPlanarRulingLean * dd)) return std::nullopt;
    const double v = (p - frame->origin).dot(n) / rise;
    if (!std::isfinite(v)) return std::nullopt;
    return Point2{curve.parameter_of(p - d * v), v};
}

}  // namespace

std::pair<double, double> embedded_curve_domain(const Curve& curve) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (curve.is<Circle>() || curve.is<Ellipse>()) return {0.0, kFullTurn};
    if (const auto* nurbs = curve.get_if<NurbsCurve>()) return nurbs->domain();
    return {-inf, inf};
}

// Ruled surface ---------------------------------------------------------------

Point RuledSurface::point_at(double u, double v) const { return curve.point_at(u) + direction * v; }

SurfaceDerivatives RuledSurface::derivatives(double u, double v) const {
    return {point_at(u, v), curve.derivative(u, 1), direction};
}

Vector RuledSurface::normal_at(double u, double) const {
    return unit_or(curve.derivative(u, 1).cross(direction), {0.0, 0.0, 1.0});
}

Point2 RuledSurface::parameters_of(const Point& p) const {
    const Vector d = direction;
    const double dd = d.length_squared();
    double u = 0.0;
    double v = 0.0;
    if (const auto start = planar_ruling_start(curve, d, p)) {
        u = start->x;
        v = start->y;
    } else {
        u = curve.parameter_of(p);
        v = dd > kZeroLengthSquared ? (p - curve.point_at(u)).dot(d) / dd : 0.0;
    }
    for (int i = 0; i < kRuledIterations; ++i) {
        const Vector r = curve.point_at(u) + d * v - p;
        const Vector c = curve.derivative(u, 1);
        const LuFactors lu = LuFactors::factor({c.dot(c), c.dot(d), c.dot(d), d.dot(d)}, 2);
        const double rhs[2] = {-c.dot(r), -d.dot(r)};
        const auto step = lu.solve(rhs);
        if (!step) break;
        u += (*step)[0];
        v += (*step)[1];
        if (std::hypot((*step)[0], (*step)[1]) <= kRuledStep) break;
    }
    return {u, v};
}

RuledSurface RuledSurface::transformed(const Rigid& motion) const {
    return {curve.transformed(motion), motion.apply_vector(direction)};
}

// Surface of revolution -------------------------------------------------------

Point SurfaceOfRevolution::foot_of(const Point& q) const { return axis_foot(axis.origin, axis.direction, q); }

Point SurfaceOfRevolution::point_at(double u, double v) const {
    const Point c = curve.point_at(u);
    const Point f = foot_of(c);
    return f + AxisRotation(axis.direction, v).apply(c - f);
}

SurfaceDerivatives SurfaceOfRevolution::derivatives(double u, double v) const {
    const Vector dc = curve.derivative(u, 1);
    const Point s = point_at(u, v);
    const Point fs = foot_of(s);
    return {s, AxisRotation(axis.direction, v).apply(dc), axis.direction.cross(s - fs)};
}

Vector SurfaceOfRevolution::normal_at(double u, double v) const {
    const SurfaceDerivatives d = derivatives(u, v);
    const Vector n = d.du.cross(d.dv);
    if (n.length_squared() > kZeroLengthSquared) return n / n.length();
    // Where the profile meets the axis (a pole) or stops (a cusp) the product
    // vanishes. The normal there is the limit of the normals nearby, which at
    // a pole lie along the axis: D or −D by the side the surface faces. D
    // alone would point into a sphere whose normals point inward, the
    // opposite of every normal around its pole.
    const auto [lo, hi] = embedded_curve_domain(curve);
    double steps[2];
    if (std::isfinite(lo) && std::isfinite(hi)) {
        // Toward the middle of the profile, the side the surface lies on.
        const double middle = (lo + hi) * 0.5;
        const double toward = (middle - u) * kRevolutionNormalNudge;
        steps[0] = toward != 0.0 ? toward : (hi - lo) * kRevolutionNormalNudge;
        steps[1] = -steps[0];
    } else {
        steps[0] = kRevolutionNormalNudge * std::max(1.0, std::fabs(u));
        steps[1] = -steps[0];
    }
    for (double step : steps) {
        const SurfaceDerivatives e = derivatives(u + step, v);
        const double side = e.du.cross(e.dv).dot(axis.direction);
        if (side > 0.0) return axis.direction;
        if (side < 0.0) return -axis.direction;
    }
    return axis.direction;
}

Point2 SurfaceOfRevolution::parameters_of(const Point& p) const {
    const Vector& d = axis.direction;
    const Point fp = foot_of(p);
    auto [lo, hi] = embedded_curve_domain(curve);
    if (!std::isfinite(lo)) lo = -1.0;
    if (!std::isfinite(hi)) hi = 1.0;
    // The profile's farthest radial direction is the zero of the rotation angle.
    const Vector ref = curve.max_radial_offset(lo, hi, axis.origin, d);
    const auto at_angle = [&](double v) {
        const Point turned_back = axis.origin + AxisRotation(d, -v).apply(p - axis.origin);
        return Point2{curve.parameter_of(turned_back), v};
    };
    if (!(ref.length() > kProfileOnAxis)) return at_angle(0.0);
    const Vector w = p - fp;
    const Point2 facing = at_angle(wrap_angle(std::atan2(d.cross(ref).dot(w), ref.dot(w))));
    // A profile that crosses the axis reaches the half-plane opposite its
    // farthest sample too: the point may lie on that part, turned by π more.
    const Point2 opposite = at_angle(wrap_angle(facing.y + kHalfTurn));
    const double facing_distance = point_at(facing.x, facing.y).distance_to(p);
    const double opposite_distance = point_at(opposite.x, opposite.y).distance_to(p);
    return opposite_distance < facing_distance ? opposite : facing;
}

SurfaceOfRevolution SurfaceOfRevolution::transformed(const Rigid& motion) const {
    return {curve.transformed(motion), Axis{motion.apply(axis.origin), motion.apply_vector(axis.direction)}};
}

}  // namespace tolm
