// Oriented boxes: construction from point sets by principal axes, fitting in a
// given frame, corners, the separating-axis overlap test and the box of a
// homogeneous control net; the axis-aligned bounds of a control net, the
// cheap first test of the subdivision searches. The box of a surface over a parameter rectangle is
// `Surface::patch_box` (surface.h, built in surface_box.cpp).
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <span>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/points.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

// A rectangular box in any orientation. Absent boxes (std::nullopt) stand for
// empty point sets; every operation taking a box accepts one.
struct OrientedBox {
    // Full lengths along the frame's x, y and z axes.
    std::array<double, 3> side_lengths{};
    // Its origin is the box centre.
    Frame frame;

    friend bool operator==(const OrientedBox&, const OrientedBox&) = default;

    // Principal axes of the points' covariance. Absent for no points, and for
    // points with a coordinate that is not finite: such a set has no box.
    static std::optional<OrientedBox> from_points(std::span<const Point> points);
    // The tight box of the points with the axes of `frame`; NaN coordinates
    // never become bounds. `frame` must be orthonormal.
    static OrientedBox fit_in_frame(std::span<const Point> points, const Frame& frame);
    // The same when the frame may be broken: the frame check's error when its
    // axes do not make a frame.
    static std::expected<OrientedBox, FrameError> try_fit_in_frame(std::span<const Point> points, const Frame& frame);
    // The Cartesian points (x·w/w, y·w/w, z·w/w), then `from_points`; no weight
    // test (see `control_points_box`).
    static std::optional<OrientedBox> from_homogeneous_points(std::span<const HomogeneousPoint> points);

    // Separating-axis test of the two boxes grown by `margin` (a negative or NaN
    // margin counts as 0); touching boxes intersect, an absent box meets nothing.
    static bool intersects(const std::optional<OrientedBox>& a, const std::optional<OrientedBox>& b,
                           double margin);
    // Corner k has +x when k ≥ 4, +y when k mod 4 ≥ 2, +z when k is odd.
    static std::optional<std::array<Point, 8>> corners(const std::optional<OrientedBox>& box);
};

// The state of a set or patch that has no usable box: a bound or a coordinate
// is not finite, a weight is not a positive finite number, or a NURBS form
// could not be built. Callers skip such a face or patch.
struct CannotBound {
    friend constexpr bool operator==(CannotBound, CannotBound) = default;
};

// The cannot-bound state, or an optional box (absent when nothing was bounded).
using BoundingBox = std::expected<std::optional<OrientedBox>, CannotBound>;

// The box of the Cartesian points of a homogeneous control net.
BoundingBox control_points_box(std::span<const HomogeneousPoint> points);

// The least and greatest coordinates of a set of points.
struct AxisBounds {
    Point lo, hi;

    friend bool operator==(const AxisBounds&, const AxisBounds&) = default;

    // More than `gap` apart along some axis. A piece of a curve or surface
    // lies in the hull of its control points, so two pieces whose control
    // bounds are apart cannot come within `gap` of each other.
    bool apart_from(const AxisBounds& other, double gap) const;
};

// The bounds of the Cartesian points of a homogeneous control net; absent for
// no points or a point that is not finite (the oriented box is absent then too).
std::optional<AxisBounds> control_points_bounds(std::span<const HomogeneousPoint> points);

}  // namespace tolm
