#include "tolm/geometry/dim3/frame.h"

#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/zero_length.h"

namespace tolm {
namespace {

// Sine and cosine bounds on the angle between the two given directions.
constexpr double kAngleTolerance = 1e-9;

// A direction as given to a frame constructor: general vectors are tested for
// zero length and normalised, unit ones are taken as they are.
struct Direction {
    Vector value;
    bool unit;
};

std::expected<Vector, FrameError> unit_form(const Direction& d) {
    if (d.unit) return d.value;
    const Vector v = d.value;
    // An infinite component has no direction any more than a NaN one: both are
    // refused like a zero vector, never turned into NaN axes.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
        return std::unexpected(FrameError::ZeroDirection);
    const double squared = v.length_squared();
    if (!(squared > kZeroLengthSquared)) return std::unexpected(FrameError::ZeroDirection);
    // A long direction whose squared length overflows is still a direction.
    return unit_vector(v);
}

// The two checked unit directions and the derived third axis, for a pair whose
// right-handed product is first × second.
struct CheckedAxes {
    Vector first, second, third;
};

std::expected<CheckedAxes, FrameError> check_pair(const Direction& a, const Direction& b) {
    auto ua = unit_form(a);
    if (!ua) return std::unexpected(ua.error());
    auto ub = unit_form(b);
    if (!ub) return std::unexpected(ub.error());
    const Vector c = ua->cross(*ub);
    const double c_length = c.length();
    if (c_length <= kAngleTolerance) return std::unexpected(FrameError::ParallelDirections);
    if (std::fabs(ua->dot(*ub)) > kAngleTolerance) return std::unexpected(FrameError::NotPerpendicular);
    return CheckedAxes{*ua, *ub, c / c_length};
}

// x and y given, z = x × y.
std::expected<Frame, FrameError> from_xy(Point origin, Direction x, Direction y) {
    auto axes = check_pair(x, y);
    if (!axes) return std::unexpected(axes.error());
    return Frame{origin, axes->first, axes->second, axes->third};
}

// x and z given: the pair is tested in the order (x, z), and y = z × x. The
// product is formed in that order rather than negating x × z: the two agree
// except for the sign of zero components, and -x × z would turn the y of the
// world axes into (-0, 1, -0).
std::expected<Frame, FrameError> from_xz_pair(Point origin, Direction x, Direction z) {
    auto axes = check_pair(x, z);
    if (!axes) return std::unexpected(axes.error());
    const Vector y = axes->second.cross(axes->first);
    return Frame{origin, axes->first, y / y.length(), axes->second};
}

Frame or_fault(std::expected<Frame, FrameError> frame) {
    if (!frame) fault(to_string(frame.error()));
    return *frame;
}

Quaternion multiply(const Quaternion& a, const Quaternion& b) {
    return Quaternion{
        a.w * b.i + a.i * b.w + a.j * b.k - a.k * b.j,
        a.w * b.j - a.i * b.k + a.j * b.w + a.k * b.i,
        a.w * b.k + a.i * b.j - a.j * b.i + a.k * b.w,
        a.w * b.w - a.i * b.i - a.j * b.j - a.k * b.k,
    };
}

Vector rotate(const Quaternion& q, const Vector& v) {
    const Vector u{q.i, q.j, q.k};
    const Vector t = u.cross(v) * 2.0;
    return v + t * q.w + u.cross(t);
}

Quaternion conjugate(const Quaternion& q) { return Quaternion{-q.i, -q.j, -q.k, q.w}; }

}  // namespace

const char* to_string(FrameError error) {
    switch (error) {
        case FrameError::ZeroDirection: return "frame direction is zero";
        case FrameError::ParallelDirections: return "frame directions are parallel";
        case FrameError::NotPerpendicular: return "frame directions are not perpendicular";
    }
    return "frame error";
}

const char* diagnostic_text(FrameError error) {
    switch (error) {
        case FrameError::ZeroDirection: return "ZeroDirection";
        case FrameError::ParallelDirections: return "ParallelDirections";
        case FrameError::NotPerpendicular: return "NotPerpendicular";
    }
    return "FrameError";
}

std::expected<Frame, FrameError> Frame::try_new(Point origin, Vector x_dir, Vector y_dir) {
    return from_xy(origin, {x_dir, false}, {y_dir, false});
}

std::expected<Frame, FrameError> Frame::try_from_xz(Point origin, Vector x_dir, Vector z_dir) {
    return from_xz_pair(origin, {x_dir, false}, {z_dir, false});
}

std::expected<Frame, FrameError> Frame::try_from_yz(Point origin, Vector y_dir, Vector z_dir) {
    // y and z given, x = y × z.
    auto axes = check_pair({y_dir, false}, {z_dir, false});
    if (!axes) return std::unexpected(axes.error());
    return Frame{origin, axes->third, axes->first, axes->second};
}

Frame Frame::new_(Point origin, Vector x_dir, Vector y_dir) {
    return or_fault(try_new(origin, x_dir, y_dir));
}

Frame Frame::from_xz(Point origin, Vector x_dir, Vector z_dir) {
    return or_fault(try_from_xz(origin, x_dir, z_dir));
}

std::expected<Frame, FrameError> Frame::try_from_unit_xz(Point origin, UnitVector x_dir, UnitVector z_dir) {
    return from_xz_pair(origin, {x_dir.value, true}, {z_dir.value, true});
}

Frame Frame::from_unit_xz(Point origin, UnitVector x_dir, UnitVector z_dir) {
    return or_fault(try_from_unit_xz(origin, x_dir, z_dir));
}

Frame Frame::from_unit_x_z(Point origin, UnitVector x_dir, Vector z_dir) {
    return or_fault(from_xz_pair(origin, {x_dir.value, true}, {z_dir, false}));
}

Frame Frame::from_x_unit_z(Point origin, Vector x_dir, UnitVector z_dir) {
    return or_fault(from_xz_pair(origin, {x_dir, false}, {z_dir.value, true}));
}

Frame Frame::transformed(const Rigid& motion) const {
    return Frame{motion.apply(origin), motion.apply_vector(x_dir), motion.apply_vector(y_dir),
                 motion.apply_vector(z_dir)};
}

Rigid Rigid::rotation_about(const Axis& axis, double angle) {
    const double s = std::sin(angle / 2.0);
    const Quaternion q{s * axis.direction.x, s * axis.direction.y, s * axis.direction.z,
                       std::cos(angle / 2.0)};
    const Vector o = axis.origin.to_vector();
    return Rigid{q, o - rotate(q, o)};
}

Rigid Rigid::between_frames(const Frame& from, const Frame& to) {
    const Vector fx = from.x_dir, fy = from.y_dir, fz = from.z_dir;
    const Vector tx = to.x_dir, ty = to.y_dir, tz = to.z_dir;
    const double f[3][3] = {{fx.x, fx.y, fx.z}, {fy.x, fy.y, fy.z}, {fz.x, fz.y, fz.z}};
    const double t[3][3] = {{tx.x, tx.y, tx.z}, {ty.x, ty.y, ty.z}, {tz.x, tz.y, tz.z}};
    double r[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = t[0][i] * f[0][j] + t[1][i] * f[1][j] + t[2][i] * f[2][j];

    // Shepperd's method: branch on the largest of the trace and the diagonal so
    // the square root argument stays well away from zero.
    Quaternion q;
    const double trace = r[0][0] + r[1][1] + r[2][2];
    if (trace > 0.0) {
        const double s = 2.0 * std::sqrt(trace + 1.0);
        q = {(r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s, s / 4.0};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]);
        q = {s / 4.0, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s, (r[2][1] - r[1][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]);
        q = {(r[0][1] + r[1][0]) / s, s / 4.0, (r[1][2] + r[2][1]) / s, (r[0][2] - r[2][0]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]);
        q = {(r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4.0, (r[1][0] - r[0][1]) / s};
    }
    return Rigid{q, to.origin - to_point(rotate(q, from.origin.to_vector()))};
}

Rigid Rigid::compose(const Rigid& then) const {
    return Rigid{multiply(then.rotation, rotation), rotate(then.rotation, translation) + then.translation};
}

Rigid Rigid::inverse() const {
    const Quaternion c = conjugate(rotation);
    return Rigid{c, -rotate(c, translation)};
}

Vector Rigid::apply_vector(const Vector& v) const { return rotate(rotation, v); }

std::vector<double> turns_to_radians(const std::vector<double>& turns) {
    constexpr double kFullTurn = 6.283185307179586;
    std::vector<double> out;
    out.reserve(turns.size());
    for (double t : turns) out.push_back(t * kFullTurn);
    return out;
}

}  // namespace tolm
