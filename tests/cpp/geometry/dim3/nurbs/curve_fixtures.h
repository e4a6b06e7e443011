// Small NURBS curves shared by the curve, Bezier, projection and interpolation
// tests, and the comparison of two curves at sample parameters.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm::testing {

inline NurbsCurve make_curve(std::size_t degree, std::vector<Point> points, std::vector<double> weights,
                             std::vector<double> knots) {
    auto homogeneous = weighted_control_points(std::move(points), std::move(weights));
    EXPECT_TRUE(homogeneous.has_value());
    auto vector = KnotVector::try_new(std::move(knots));
    EXPECT_TRUE(vector.has_value());
    auto curve = NurbsCurve::try_new(degree, std::move(*homogeneous), std::move(*vector));
    EXPECT_TRUE(curve.has_value()) << curve.error().to_string();
    return std::move(*curve);
}

inline NurbsCurve make_curve(std::size_t degree, std::vector<Point> points, std::vector<double> knots) {
    std::vector<double> weights(points.size(), 1.0);
    return make_curve(degree, std::move(points), std::move(weights), std::move(knots));
}

// The unit quarter circle from (1, 0, 0) to (0, 1, 0) over [0, 1].
inline NurbsCurve quarter_circle() {
    return make_curve(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, std::sqrt(0.5), 1}, {0, 0, 0, 1, 1, 1});
}

// The straight degree-1 curve from (0, 0, 0) to (2, 0, 0) over [0, 1].
inline NurbsCurve straight_line() { return make_curve(1, {{0, 0, 0}, {2, 0, 0}}, {0, 0, 1, 1}); }

// A clamped rational cubic in space with two interior knots.
inline NurbsCurve rational_cubic() {
    return make_curve(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 2}, {4, 0, -1}, {5, 1, 0}},
                      {1, 0.5, 2, 1, 0.75, 1}, {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1});
}

// A quadratic on the uniform, unclamped knots 0 … 6 (domain [2, 4]).
inline NurbsCurve unclamped_quadratic() {
    return make_curve(2, {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 0}}, {1, 2, 1, 0.5}, {0, 1, 2, 3, 4, 5, 6});
}

inline void expect_near(const Point& a, const Point& b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void expect_near(const Vector& a, const Vector& b, double tolerance = 1e-12) {
    expect_near(to_point(a), to_point(b), tolerance);
}

// Parameters spread over [lo, hi], ends included.
inline std::vector<double> samples(double lo, double hi, int count = 23) {
    std::vector<double> t;
    for (int i = 0; i <= count; ++i) t.push_back(lo + (hi - lo) * i / count);
    return t;
}

// `edited` traces `original` over [lo, hi]: the same point at every sample.
inline void expect_same_points(const NurbsCurve& original, const NurbsCurve& edited, double lo, double hi,
                               double tolerance = 1e-12) {
    for (double t : samples(lo, hi)) {
        SCOPED_TRACE(t);
        expect_near(edited.point_at(t), original.point_at(t), tolerance);
    }
}

}  // namespace tolm::testing
