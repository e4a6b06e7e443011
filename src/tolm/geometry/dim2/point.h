// Points and vectors of the plane: the (u, v) parameters of surfaces and the
// values of pcurves. The 3D twins are in dim3/point.h.
#pragma once

#include <cmath>
#include <limits>
#include <string>

namespace tolm {

struct Vector2 {
    double x = 0.0, y = 0.0;

    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(double s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(double s) const { return {x / s, y / s}; }
    constexpr Vector2& operator+=(const Vector2& o) { return *this = *this + o; }

    constexpr double dot(const Vector2& o) const { return x * o.x + y * o.y; }
    // The z component of the 3D cross product.
    constexpr double cross(const Vector2& o) const { return x * o.y - y * o.x; }
    constexpr double length_squared() const { return dot(*this); }
    // The plain root, bit for bit, wherever the square is a normal finite
    // number; otherwise hypot's, which scales instead of squaring.
    double length() const {
        const double squared = length_squared();
        if (squared >= std::numeric_limits<double>::min() && squared <= std::numeric_limits<double>::max()) {
            return std::sqrt(squared);
        }
        return std::hypot(x, y);
    }
};

constexpr Vector2 operator*(double s, const Vector2& v) { return v * s; }

struct Point2 {
    double x = 0.0, y = 0.0;

    friend constexpr bool operator==(const Point2&, const Point2&) = default;
    constexpr Point2 operator+(const Vector2& v) const { return {x + v.x, y + v.y}; }
    constexpr Point2 operator-(const Vector2& v) const { return {x - v.x, y - v.y}; }
    constexpr Vector2 operator-(const Point2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 to_vector() const { return {x, y}; }

    double distance_to(const Point2& o) const { return (*this - o).length(); }
    constexpr double distance_squared_to(const Point2& o) const { return (*this - o).length_squared(); }
};

// [x, y] with each coordinate in the debug number form.
std::string debug_text(const Point2& p);
std::string debug_text(const Vector2& v);

}  // namespace tolm
