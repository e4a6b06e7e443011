/*
 * Evaluates the plane, cylinder, sphere, cone and torus at (u, v) and maps a point in space back
 * to (u, v), without iteration. Points of the round kinds combine a unit direction turned about
 * the frame's Z axis with an offset along Z. Inversion undoes this: it resolves the point along
 * the frame axes, takes u from the angle about Z and v from what remains, which relies on the axes
 * being orthonormal. A point off the surface is accepted and gives the parameters of a nearby
 * surface point. AxisRotation fills its matrix once, in its constructor, and later calls only read
 * it.
 */
#include "tolm/geometry/dim3/surface_analytic.h"

#include <cmath>

namespace tolm {
namespace {

// Radial distances at or below this count as lying on the axis (or at the apex):
// the angle of such a point is meaningless and is reported as 0.
constexpr double kOnAxis = 1e-9;

// Needs a vector of non-zero length, since the components are divided by it.
Vector normalised(const Vector& v) { return v / v.length(); }

// f(u) = cos u·Y − sin u·X, the derivative of e(u).
Vector tangential_direction(const Frame& frame, double u) {
    return frame.y_dir * std::cos(u) - frame.x_dir * std::sin(u);
}

// The coordinates of p in a frame: ((p − O)·X, (p − O)·Y, (p − O)·Z).
struct Local {
    double x, y, z;
};

Local local_coordinates(const Frame& frame, const Point& p) {
    const Vector d = p - frame.origin;
    return {d.dot(frame.x_dir), d.dot(frame.y_dir), d.dot(frame.z_dir)};
}

// The angle of (x, y) about the frame axis, or 0 for a point on the axis.
double angle_about_axis(double x, double y, double radial) {
    // atan2 gives angles in (−π, π]; wrap_angle moves the negative ones up a turn, so −π/2 becomes
    // 3π/2.
    return radial <= kOnAxis ? 0.0 : wrap_angle(std::atan2(y, x));
}

}  // namespace

AxisRotation::AxisRotation(const Vector& axis, double angle) {
    // The matrix stays all zeros on this path, so apply must test identity_ before using it.
    if (angle == 0.0) return;
    identity_ = false;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    const double d[3] = {axis.x, axis.y, axis.z};
    // [D]× as a matrix: its product with w is D × w.
    const double cross[3][3] = {{0.0, -axis.z, axis.y}, {axis.z, 0.0, -axis.x}, {-axis.y, axis.x, 0.0}};
    // For axis Z and a quarter turn, c = 0, s = 1 and t = 1, so m_[1][0] = 1, m_[0][1] = −1 and
    // m_[2][2] = 1: X goes to Y and Z stays put.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m_[i][j] = (i == j ? c : 0.0) + s * cross[i][j] + t * d[i] * d[j];
}

Vector AxisRotation::apply(const Vector& v) const {
    if (identity_) return v;
    return {m_[0][0] * v.x + m_[0][1] * v.y + m_[0][2] * v.z, m_[1][0] * v.x + m_[1][1] * v.y + m_[1][2] * v.z,
            m_[2][0] * v.x + m_[2][1] * v.y + m_[2][2] * v.z};
}

Vector radial_direction(const Frame& frame, double u) {
    return frame.x_dir * std::cos(u) + frame.y_dir * std::sin(u);
}

// Plane -----------------------------------------------------------------------

Point Plane::point_at(double u, double v) const { return frame.origin + frame.x_dir * u + frame.y_dir * v; }

SurfaceDerivatives Plane::partial_derivatives(double u, double v) const {
    return {point_at(u, v), frame.x_dir, frame.y_dir};
}

// The offset l.z is dropped, so a point off the plane gets the parameters of its perpendicular
// foot.
Point2 Plane::parameters_of(const Point& p) const {
    const Local l = local_coordinates(frame, p);
    return {l.x, l.y};
}

// Cylinder --------------------------------------------------------------------

Point Cylinder::point_at(double u, double v) const {
    const Vector radial = AxisRotation(frame.z_dir, u).apply(frame.x_dir);
    return frame.origin + radial * radius + frame.z_dir * v;
}

SurfaceDerivatives Cylinder::partial_derivatives(double u, double v) const {
    // Z × X stands in for the stored y_dir because point_at rotates X about Z by the right-hand
    // rule. parameters_of measures its angle against the same vector, and the three must agree for
    // u to survive a round trip.
    const Vector side = frame.z_dir.cross(frame.x_dir);
    const double c = std::cos(u);
    const double s = std::sin(u);
    const Point point = frame.origin + (frame.x_dir * c + side * s) * radius + frame.z_dir * v;
    return {point, (side * c - frame.x_dir * s) * radius, frame.z_dir};
}

// The point at v = 0 minus the origin is purely radial, so the normal doesn't depend on v; the
// radius must not be zero.
Vector Cylinder::normal_at(double u) const { return normalised(point_at(u, 0.0) - frame.origin); }

Point2 Cylinder::parameters_of(const Point& p) const {
    const Vector d = p - frame.origin;
    const double v = d.dot(frame.z_dir);
    const Vector w = d - frame.z_dir * v;
    double u = std::atan2(frame.z_dir.cross(frame.x_dir).dot(w), frame.x_dir.dot(w));
    if (u < 0.0) u = wrap_angle(u);
    return {u, v};
}

// Sphere ----------------------------------------------------------------------

Point Sphere::point_at(double u, double v) const {
    return frame.origin + radial_direction(frame, u) * (radius * std::cos(v)) + frame.z_dir * (radius * std::sin(v));
}

SurfaceDerivatives Sphere::partial_derivatives(double u, double v) const {
    const double cv = std::cos(v);
    const double sv = std::sin(v);
    const Vector e = radial_direction(frame, u);
    // The u partial has length radius·cos v and shrinks to nothing at the poles, so a normal can't
    // be had there from the cross product of the partials; normal_at builds it from the angles
    // instead.
    return {point_at(u, v), tangential_direction(frame, u) * (radius * cv), (frame.z_dir * cv - e * sv) * radius};
}

Vector Sphere::normal_at(double u, double v) const {
    return normalised(radial_direction(frame, u) * std::cos(v) + frame.z_dir * std::sin(v));
}

Point2 Sphere::parameters_of(const Point& p) const {
    const Local l = local_coordinates(frame, p);
    const double h = std::hypot(l.x, l.y);
    // On the axis u is fixed at 0 and the sign of l.z picks the pole: l.z = 5 with h = 0 gives v =
    // π/2. The centre, equally far from every surface point, gives (0, 0).
    if (h <= kOnAxis) return {0.0, std::fabs(l.z) <= kOnAxis ? 0.0 : std::atan2(l.z, h)};
    return {wrap_angle(std::atan2(l.y, l.x)), std::atan2(l.z, h)};
}

// Cone ------------------------------------------------------------------------

double Cone::radius_at(double v) const { return reference_radius + v * std::sin(half_angle); }

Point Cone::point_at(double u, double v) const {
    return frame.origin + radial_direction(frame, u) * radius_at(v) + frame.z_dir * (v * std::cos(half_angle));
}

SurfaceDerivatives Cone::partial_derivatives(double u, double v) const {
    const Vector du = tangential_direction(frame, u) * radius_at(v);
    const Vector dv = frame.z_dir * std::cos(half_angle) + radial_direction(frame, u) * std::sin(half_angle);
    return {point_at(u, v), du, dv};
}

Vector Cone::normal_at(double u, double v) const {
    // Perpendicular to the generator direction dv of partial_derivatives, as cos·sin − sin·cos =
    // 0. It doesn't involve the radius, so it stays defined at the apex.
    Vector n = radial_direction(frame, u) * std::cos(half_angle) - frame.z_dir * std::sin(half_angle);
    // On the far nappe the radial direction e(u) points back through the axis.
    if (radius_at(v) < -kOnAxis) n = -n;
    return normalised(n);
}

Point2 Cone::parameters_of(const Point& p) const {
    const Local l = local_coordinates(frame, p);
    const double sa = std::sin(half_angle);
    const double ca = std::cos(half_angle);
    const double r0 = reference_radius;
    const double b = std::hypot(l.x, l.y);
    const double u0 = angle_about_axis(l.x, l.y, b);
    // The point (b, z) of its half-plane, projected onto the generator of that
    // half-plane and onto the generator of the opposite one (radial −b).
    const double v1 = (b - r0) * sa + l.z * ca;
    const double rho1 = r0 + v1 * sa;
    const double v2 = (-b - r0) * sa + l.z * ca;
    const double rho2 = r0 + v2 * sa;
    // Squared distances from the point to its two projections. With r0 = 1, half_angle = π/4 and
    // the local point (2, 0, −3), v1 = −√2 and rho1 = 0 give d1 = 8, while v2 = −3√2 and rho2 = −2
    // give d2 = 0, so the second nappe wins with u = π.
    const double d1 = (v1 * ca - l.z) * (v1 * ca - l.z) + (rho1 - b) * (rho1 - b);
    const double d2 = (v2 * ca - l.z) * (v2 * ca - l.z) + (b + rho2) * (b + rho2);
    double u = u0, v = v1, rho = rho1;
    // A tie keeps the first candidate. The half turn is needed because a negative rho places the
    // point opposite to e(u).
    if (d1 > d2) {
        u = wrap_angle(u0 + kHalfTurn);
        v = v2;
        rho = rho2;
    }
    // At the apex every u gives the same point, so one fixed value is reported.
    if (std::fabs(rho) <= kOnAxis) u = 0.0;
    return {u, v};
}

// Torus -----------------------------------------------------------------------

Point Torus::point_at(double u, double v) const {
    return frame.origin + radial_direction(frame, u) * (major_radius + minor_radius * std::cos(v)) +
           frame.z_dir * (minor_radius * std::sin(v));
}

SurfaceDerivatives Torus::partial_derivatives(double u, double v) const {
    const double cv = std::cos(v);
    const double sv = std::sin(v);
    const Vector du = tangential_direction(frame, u) * (major_radius + minor_radius * cv);
    const Vector dv = (frame.z_dir * cv - radial_direction(frame, u) * sv) * minor_radius;
    return {point_at(u, v), du, dv};
}

Vector Torus::normal_at(double u, double v) const {
    // The direction from the centre of the tube circle at u, not from the torus origin, so neither
    // radius enters.
    return normalised(radial_direction(frame, u) * std::cos(v) + frame.z_dir * std::sin(v));
}

Point2 Torus::parameters_of(const Point& p) const {
    const Local l = local_coordinates(frame, p);
    const double g = std::hypot(l.x, l.y);
    // Subtracting major_radius measures v about the tube's centre: with major_radius = 3, the
    // local point (2, 0, 0) gives atan2(0, −1) = π, the inner side of the tube.
    return {angle_about_axis(l.x, l.y, g), wrap_angle(std::atan2(l.z, g - major_radius))};
}

}  // namespace tolm
