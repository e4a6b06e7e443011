// Frame (right-handed orthonormal placement) with its checking constructors,
// FrameError, and Rigid (unit quaternion plus translation). Curve and surface
// kinds, their NURBS forms and oriented boxes are all placed by frames.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "tolm/geometry/dim3/point.h"

namespace tolm {

enum class FrameError : std::uint8_t {
    ZeroDirection = 0,
    ParallelDirections = 1,
    NotPerpendicular = 2,
};

// "frame direction is zero", ...
const char* to_string(FrameError error);
// The variant name: ZeroDirection, ...
const char* diagnostic_text(FrameError error);

struct Rigid;

// A direction the caller already knows to be of unit length (an axis direction,
// another frame's axis). Frame constructors use it exactly as given: no zero
// test, no normalisation.
struct UnitVector {
    Vector value;
};

struct Frame {
    Point origin;
    Vector x_dir{1.0, 0.0, 0.0};
    Vector y_dir{0.0, 1.0, 0.0};
    Vector z_dir{0.0, 0.0, 1.0};

    friend constexpr bool operator==(const Frame&, const Frame&) = default;

    // The world frame.
    static constexpr Frame world() { return Frame{}; }

    static std::expected<Frame, FrameError> try_new(Point origin, Vector x_dir, Vector y_dir);
    static std::expected<Frame, FrameError> try_from_xz(Point origin, Vector x_dir, Vector z_dir);
    static std::expected<Frame, FrameError> try_from_yz(Point origin, Vector y_dir, Vector z_dir);
    // The checks of from_unit_xz as a value: for directions that should be unit
    // and perpendicular but come from outside data, where a refusal is the
    // caller's error to report rather than a broken invariant.
    static std::expected<Frame, FrameError> try_from_unit_xz(Point origin, UnitVector x_dir, UnitVector z_dir);

    // For callers that have guaranteed valid directions: a failure is a broken
    // invariant and stops the operation with the FrameError's message.
    static Frame new_(Point origin, Vector x_dir, Vector y_dir);
    static Frame from_xz(Point origin, Vector x_dir, Vector z_dir);
    static Frame from_unit_xz(Point origin, UnitVector x_dir, UnitVector z_dir);
    static Frame from_unit_x_z(Point origin, UnitVector x_dir, Vector z_dir);
    static Frame from_x_unit_z(Point origin, Vector x_dir, UnitVector z_dir);

    // origin + a·x_dir + b·y_dir + c·z_dir
    Point point_at(double a, double b, double c) const {
        return origin + x_dir * a + y_dir * b + z_dir * c;
    }
    Vector vector_at(double a, double b, double c) const { return x_dir * a + y_dir * b + z_dir * c; }

    // The origin moves as a point, the axes rotate as vectors; no re-normalisation.
    Frame transformed(const Rigid& motion) const;
};

struct Quaternion {
    double i = 0.0, j = 0.0, k = 0.0, w = 1.0;

    friend constexpr bool operator==(const Quaternion&, const Quaternion&) = default;
};

// A point p moves to q·p + translation; a vector v moves to q·v.
struct Rigid {
    Quaternion rotation;
    Vector translation;

    friend constexpr bool operator==(const Rigid&, const Rigid&) = default;

    static constexpr Rigid identity() { return Rigid{}; }
    static constexpr Rigid translation_by(Vector offset) { return Rigid{Quaternion{}, offset}; }
    // About `axis` (its direction used unchanged as the unit axis) by `angle`
    // radians; points of the axis line stay fixed.
    static Rigid rotation_about(const Axis& axis, double angle);
    // The motion that carries frame `from` onto frame `to`.
    static Rigid between_frames(const Frame& from, const Frame& to);

    // Applies *this first, then `then`.
    Rigid compose(const Rigid& then) const;
    Rigid inverse() const;
    Point apply(const Point& p) const { return to_point(apply_vector(p.to_vector())) + translation; }
    Vector apply_vector(const Vector& v) const;
};

// Fractions of a full turn to radians, element by element.
std::vector<double> turns_to_radians(const std::vector<double>& turns);

}  // namespace tolm
