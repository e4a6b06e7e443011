// Sample curves in a tilted frame and near-equality checks shared by the curve
// kind tests (evaluation, inversion, NURBS forms) and the intersection tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "tolm/geometry/dim3/curve.h"

namespace tolm::testing {

inline void expect_near(const Vector& a, const Vector& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void expect_near(const Point& a, const Point& b, double tol) {
    expect_near(a.to_vector(), b.to_vector(), tol);
}

// A right-handed frame away from the world axes, so that no formula can lean
// on a zero coordinate: the world frame turned about (1, 2, 3) and moved.
inline Frame tilted_frame() {
    const Rigid turn = Rigid::rotation_about(Axis{{0, 0, 0}, Vector{1, 2, 3} / std::sqrt(14.0)}, 0.7);
    return Frame{{0.5, -1.25, 2.0}, turn.apply_vector({1, 0, 0}), turn.apply_vector({0, 1, 0}),
                 turn.apply_vector({0, 0, 1})};
}

inline Line sample_line() { return Line{Axis{{1, 2, 3}, Vector{2, -1, 2} / 3.0}, 2.5}; }
inline Circle sample_circle() { return Circle{tilted_frame(), 1.75}; }
inline Ellipse sample_ellipse() { return Ellipse{tilted_frame(), 3.0, 1.25}; }
inline Helix sample_helix() { return Helix{tilted_frame(), 1.5, 0.8}; }

// A rational cubic with two Bezier segments and unequal weights.
inline NurbsCurve sample_nurbs() {
    const std::vector<HomogeneousPoint> points{
        HomogeneousPoint::weighted({0, 0, 0}, 1.0), HomogeneousPoint::weighted({1, 2, 0.5}, 0.5),
        HomogeneousPoint::weighted({2, -1, 1}, 2.0), HomogeneousPoint::weighted({3, 1, -1}, 1.0),
        HomogeneousPoint::weighted({4, 0, 0.5}, 1.0)};
    return *NurbsCurve::try_new(3, points, *KnotVector::try_new({0, 0, 0, 0, 0.4, 1, 1, 1, 1}));
}

// A rigid motion with both a turn and a shift.
inline Rigid sample_motion() {
    return Rigid::rotation_about(Axis{{1, 0, -2}, Vector{0, 0.6, 0.8}}, 1.1).compose(Rigid::translation_by({3, -1, 0.5}));
}

}  // namespace tolm::testing
