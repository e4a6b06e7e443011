// Points, vectors and axes of 3D space: the plain values that every curve,
// surface, frame and model record is expressed in. Frames and rigid motions
// live in frame.h; homogeneous NURBS points in nurbs/points.h.
#pragma once

#include <cmath>
#include <string>

namespace tolm {

struct Vector {
    double x = 0.0, y = 0.0, z = 0.0;

    friend constexpr bool operator==(const Vector&, const Vector&) = default;
    constexpr Vector operator-() const { return {-x, -y, -z}; }
    constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vector operator/(double s) const { return {x / s, y / s, z / s}; }
    constexpr Vector& operator+=(const Vector& o) { return *this = *this + o; }
    constexpr Vector& operator-=(const Vector& o) { return *this = *this - o; }

    constexpr double dot(const Vector& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vector cross(const Vector& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr double length_squared() const { return dot(*this); }
    double length() const { return std::sqrt(length_squared()); }
};

constexpr Vector operator*(double s, const Vector& v) { return v * s; }

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;

    friend constexpr bool operator==(const Point&, const Point&) = default;
    constexpr Point operator+(const Vector& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr Point operator-(const Vector& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr Vector operator-(const Point& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector to_vector() const { return {x, y, z}; }

    double distance_to(const Point& o) const { return (*this - o).length(); }
    constexpr double distance_squared_to(const Point& o) const { return (*this - o).length_squared(); }
};

constexpr Point to_point(const Vector& v) { return {v.x, v.y, v.z}; }

// v / |v|, also for lengths whose square overflows or underflows (components
// beyond about 1e154 or below 1e-154), which the plain division would turn into
// zero or NaN. Ordinary lengths take the plain division, bit for bit; a zero or
// non-finite vector gives what the plain division gives.
Vector unit_vector(const Vector& v);

// A directed line: origin and unit direction. The constructors that build an
// axis from outside data check the direction; the struct itself trusts it.
struct Axis {
    Point origin;
    Vector direction;

    friend constexpr bool operator==(const Axis&, const Axis&) = default;
};

// [x, y, z] with each coordinate in the debug number form.
std::string debug_text(const Point& p);
std::string debug_text(const Vector& v);

}  // namespace tolm
