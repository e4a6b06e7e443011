/*
 * Checks a single Bezier piece of a NURBS curve: its conversion to NURBS, its evaluation and
 * projection, and its refusal of invalid data. A piece carries the interval it was cut from, so
 * its results are compared with the parent curve at the same parameter. to_nurbs returns invalid
 * data as an error value, while the evaluating methods raise a KernelFault for it.
 */
#include "tolm/geometry/dim2/bezier.h"

#include <gtest/gtest.h>

#include <optional>

#include "geometry/dim2/pcurve_fixtures.h"
#include "tolm/base/fault.h"

namespace tolm {
namespace {

using E = NurbsError;
using pcurve_testing::expect_near;

TEST(BezierCurve2, ToNurbs) {
    const std::vector<HomogeneousPoint2> three{{0, 0, 1}, {1, 2, 2}, {2, 0, 1}};
    struct Case {
        const char* name;
        BezierCurve2 piece;
        std::optional<NurbsError> error;
    };
    // The knots repeat each end degree + 1 times, and their count must be control points + degree
    // + 1. Two points of degree 2 need 5 knots but the ends give 6; no points at degree 1 need 2
    // but get 4.
    const Case cases[] = {
        {"valid", {three, 2, 0.25, 0.5}, std::nullopt},
        {"start after end", {three, 2, 0.5, 0.25}, E::UnsortedKnots{}},
        {"p control points", {{{0, 0, 1}, {1, 0, 1}}, 2, 0, 1}, E::KnotCountMismatch{5, 6}},
        {"no control points", {{}, 1, 0, 1}, E::KnotCountMismatch{2, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = c.piece.to_nurbs();
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->knots.as_vector(), (std::vector<double>{0.25, 0.25, 0.25, 0.5, 0.5, 0.5}));
        EXPECT_EQ(got->control_points, three);
        EXPECT_TRUE(got->interpolation_parameters.empty());
    }
}

TEST(BezierCurve2, EvaluatesInTheParentParameter) {
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    const auto pieces = cubic.to_bezier_segments();
    ASSERT_TRUE(pieces.has_value());
    const BezierCurve2& middle = (*pieces)[1];  // [0.3, 0.6]
    for (double t : {0.3, 0.41, 0.6}) {
        SCOPED_TRACE(t);
        expect_near(middle.point_at(t), cubic.point_at(t));
        expect_near(middle.derivative(t), cubic.derivative(t, 1), 1e-9);
        const Projection2 projection = middle.project_point(cubic.point_at(t), 1e-9);
        EXPECT_TRUE(projection.within_tolerance);
        EXPECT_NEAR(projection.t, t, 1e-10);
    }
    // Outside its interval the piece is clamped to its own ends.
    EXPECT_EQ(middle.point_at(0.1), middle.point_at(0.3));
    EXPECT_EQ(middle.point_at(0.9), middle.point_at(0.6));
    // The point at 0.9 is on the parent but past the piece, whose projection stays within [0.3,
    // 0.6].
    EXPECT_FALSE(middle.project_point(cubic.point_at(0.9), 1e-9).within_tolerance);
}

// Newton's method on pieces takes both from one evaluation; its steps must be
// those of the two separate calls, bit for bit, on rational and polynomial
// pieces, inside and at the ends.
TEST(BezierCurve2, PointAndDerivativeAreThoseOfTheSeparateCalls) {
    const auto pieces = pcurve_testing::wavy_cubic().to_bezier_segments();
    ASSERT_TRUE(pieces.has_value());
    // All weights are 1 and the interval has length 3, so f = 0.5 below gives t = -1 + 0.5 · 3 =
    // 0.5.
    const BezierCurve2 polynomial{{{0, 0, 1}, {1, 3, 1}, {2, -1, 1}, {3, 0.5, 1}}, 3, -1, 2};
    for (const BezierCurve2& piece : {(*pieces)[0], (*pieces)[2], polynomial}) {
        for (double f : {0.0, 0.17, 0.5, 0.93, 1.0}) {
            const double t = piece.start + f * (piece.end - piece.start);
            SCOPED_TRACE(t);
            const auto [point, derivative] = piece.point_and_derivative(t);
            EXPECT_EQ(point, piece.point_at(t));
            EXPECT_EQ(derivative, piece.derivative(t));
        }
    }
}

TEST(BezierCurve2, InvalidDataIsAnInvariantStop) {
    // The ends 1 and 0 make the knots {1, 1, 0, 0}, which decrease.
    const BezierCurve2 reversed{{{0, 0, 1}, {1, 0, 1}}, 1, 1, 0};
    try {
        reversed.point_at(0.5);
        // Without this line a point_at that returned normally would let the test pass.
        FAIL() << "no stop";
    } catch (const KernelFault& fault) {
        EXPECT_EQ(fault.message(), "valid Bezier data must build a NURBS curve: UnsortedKnots");
    }
    EXPECT_THROW(reversed.derivative(0.5), KernelFault);
    EXPECT_THROW(reversed.project_point({0, 0}, 1), KernelFault);
}

}  // namespace
}  // namespace tolm
