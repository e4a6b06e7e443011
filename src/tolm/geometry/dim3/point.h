// Points, vectors and axes of 3D space: the plain values that every curve,
// surface, frame and model record is expressed in. Frames and rigid motions
// live in frame.h; homogeneous NURBS points in nurbs/points.h.
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace tolm {

struct Vector;
// |v| by the largest coordinate first, for the vectors whose squared length
// overflows or underflows; NaN for a NaN coordinate, inf for an infinite one.
double scaled_length(const Vector& v);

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
    // The plain root, bit for bit, wherever the square is a normal finite
    // number; otherwise scaled first, so that a vector of coordinates beyond
    // about 1e154 keeps its finite length and one below 1e-154 its non-zero one.
    double length() const {
        const double squared = length_squared();
        if (squared >= std::numeric_limits<double>::min() && squared <= std::numeric_limits<double>::max()) {
            return std::sqrt(squared);
        }
        return scaled_length(*this);
    }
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
