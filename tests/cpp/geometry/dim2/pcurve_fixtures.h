// Small curves shared by the 2D geometry tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "tolm/geometry/dim2/nurbs.h"

namespace tolm {

// Failures show the error's diagnostic form instead of its bytes.
inline void PrintTo(const NurbsError& error, std::ostream* os) { *os << error.diagnostic_text(); }

}  // namespace tolm

namespace tolm::pcurve_testing {

// A NURBS curve from Cartesian points, weights (all 1 when empty) and knots.
inline NurbsCurve2 nurbs2(std::size_t degree, std::vector<Point2> points, std::vector<double> knots,
                          std::vector<double> weights = {}) {
    if (weights.empty()) weights.assign(points.size(), 1.0);
    auto control = weighted_control_points2(points, weights);
    EXPECT_TRUE(control.has_value());
    auto knot_vector = KnotVector::try_new(std::move(knots));
    EXPECT_TRUE(knot_vector.has_value());
    auto curve = NurbsCurve2::try_new(degree, std::move(*control), std::move(*knot_vector));
    EXPECT_TRUE(curve.has_value()) << curve.error().diagnostic_text();
    return std::move(*curve);
}

// The straight degree-1 curve from (0, 0) to (1, 0) over [0, 1].
inline NurbsCurve2 unit_segment() { return nurbs2(1, {{0, 0}, {1, 0}}, {0, 0, 1, 1}); }

// The unit quarter circle from (1, 0) to (0, 1) over [0, 1].
inline NurbsCurve2 quarter_circle() {
    return nurbs2(2, {{1, 0}, {1, 1}, {0, 1}}, {0, 0, 0, 1, 1, 1}, {1, std::sqrt(0.5), 1});
}

// A clamped rational cubic with two interior knots.
inline NurbsCurve2 wavy_cubic() {
    return nurbs2(3, {{0, 0}, {1, 2}, {2, -1}, {3, 1.5}, {4, 0.5}, {5, 2}},
                  {0, 0, 0, 0, 0.3, 0.6, 1, 1, 1, 1}, {1, 0.8, 1.3, 1, 0.7, 1});
}

inline void expect_near(Point2 a, Point2 b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

inline void expect_near(Vector2 a, Vector2 b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

}  // namespace tolm::pcurve_testing
