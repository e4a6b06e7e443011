/*
 * Checks single Bezier pieces in three uses: conversion to a NURBS curve, evaluation, and
 * splitting at a parameter. Valid results are held against a second route to the same answer, the
 * parent curve for evaluation and knot insertion in the NURBS form for splitting. Conversion and
 * splitting hand back their errors as values, while evaluating a piece that has no NURBS form
 * throws a KernelFault.
 */
#include "tolm/geometry/dim3/nurbs/bezier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "geometry/dim3/nurbs/curve_fixtures.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/base/fault.h"
#include "special_values.h"

namespace tolm {
namespace {

using E = NurbsError;
using testing::expect_near;
using testing::samples;

// The middle piece of the rational cubic, over [0.3, 0.6].
BezierCurve middle_piece() { return (*testing::rational_cubic().to_bezier_segments())[1]; }

TEST(BezierCurveToNurbs, KnotsAndErrors) {
    const BezierCurve piece = middle_piece();
    ASSERT_EQ(piece.start, 0.3);
    ASSERT_EQ(piece.end, 0.6);
    const auto curve = piece.to_nurbs();
    ASSERT_TRUE(curve.has_value());
    // Degree 3 repeats each end 3 + 1 = 4 times. The resulting 8 knots are what 4 control points
    // need (4 + 3 + 1), so the points carry over unchanged.
    EXPECT_EQ(curve->knots.as_vector(), (std::vector<double>{0.3, 0.3, 0.3, 0.3, 0.6, 0.6, 0.6, 0.6}));
    EXPECT_EQ(curve->control_points, piece.control_points);
    EXPECT_EQ(curve->degree, 3u);

    struct Case {
        const char* name;
        BezierCurve piece;
        const char* error;
    };
    // One point serves every case, since these errors depend on the number of points, the degree
    // and the two ends, not on positions.
    const HomogeneousPoint p{0, 0, 0, 1};
    // The knot vector is built from the degree and the ends alone, so a wrong number of points
    // shows up as a count mismatch: degree 2 makes 2 · 3 = 6 knots, while 2 points call for 2 + 2
    // + 1 = 5.
    const Case cases[] = {
        {"start after end", {{p, p}, 1, 1.0, 0.5}, "knot vector must be non-decreasing"},
        {"a point short", {{p, p}, 2, 0.0, 1.0}, "knot count mismatch: expected 5 (= n + p + 1), got 6"},
        // Both tests fail: the knot order is checked first.
        {"a point short and reversed", {{p}, 1, 1.0, 0.0}, "knot vector must be non-decreasing"},
        {"NaN start", {{p, p}, 1, kNaN, 1.0}, "knots must be finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = c.piece.to_nurbs();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.error);
    }
}

TEST(BezierCurveEvaluation, FollowsTheParentCurve) {
    const NurbsCurve cubic = testing::rational_cubic();
    const BezierCurve piece = middle_piece();
    for (double t : samples(0.3, 0.6, 12)) {
        SCOPED_TRACE(t);
        expect_near(piece.point_at(t), cubic.point_at(t));
        // The tolerance widens with the order of the derivative, since each differentiation
        // magnifies rounding errors.
        expect_near(piece.derivative(t, 1), cubic.derivative(t, 1), 1e-10);
        expect_near(piece.derivative(t, 2), cubic.derivative(t, 2), 1e-8);
    }
    // The parameter is clamped into the piece.
    EXPECT_EQ(piece.point_at(0.0), piece.point_at(0.3));
    EXPECT_EQ(piece.point_at(1.0), piece.point_at(0.6));
}

TEST(BezierCurveEvaluation, InvalidPieceIsAnInvariantStop) {
    // Two points fit degree 1, so the reversed ends are the only defect and the fault must name
    // the knot order.
    const BezierCurve reversed{{{0, 0, 0, 1}, {1, 0, 0, 1}}, 1, 1.0, 0.0};
    try {
        reversed.point_at(0.5);
        FAIL() << "a piece without a NURBS form must stop the evaluation";
    } catch (const KernelFault& fault) {
        EXPECT_EQ(fault.message(), "valid Bezier data must build a NURBS curve: UnsortedKnots");
    }
    // Derivatives must stop in the same way as points.
    EXPECT_THROW(reversed.derivative(0.5, 1), KernelFault);
}

TEST(BezierCurveSplitAt, Errors) {
    const BezierCurve piece = middle_piece();
    struct Case {
        double t;
        std::string error;
    };
    // Two tests apply in turn. A parameter 2e-9 before the start is outside the domain, but one
    // 5e-10 before it passes that test within its tolerance and is then refused because it would
    // cut off a piece only 5e-10 wide. The same width just inside either end is refused too.
    const Case cases[] = {
        {0.3 - 2e-9, "parameter 0.299999998 is outside domain [0.3, 0.6]"},
        {0.7, "parameter 0.7 is outside domain [0.3, 0.6]"},
        {0.3 - 5e-10, "parameter interval is degenerate: [0.3, 0.2999999995]"},
        {0.3 + 5e-10, "parameter interval is degenerate: [0.3, 0.3000000005]"},
        // Near the end the piece's start is still reported.
        {0.6 - 5e-10, "parameter interval is degenerate: [0.3, 0.5999999994999999]"},
        // Regression: a NaN parameter passed every range test and was
        // inserted as a knot.
        {kNaN, "parameter NaN is outside domain [0.3, 0.6]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto result = piece.split_at(c.t);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.error);
    }
}

TEST(BezierCurveSplitAt, HalvesTraceThePiece) {
    const BezierCurve piece = middle_piece();
    // One split near each end and one in the middle, all far enough inside to avoid the degenerate
    // case.
    for (double t : {0.31, 0.45, 0.59}) {
        SCOPED_TRACE(t);
        const auto halves = piece.split_at(t);
        ASSERT_TRUE(halves.has_value());
        const auto& [before, after] = *halves;
        // The ends are compared exactly: t must be stored as given in both halves, so that their
        // domains meet without a gap or an overlap.
        EXPECT_EQ(before.start, 0.3);
        EXPECT_EQ(before.end, t);
        EXPECT_EQ(after.start, t);
        EXPECT_EQ(after.end, 0.6);
        EXPECT_EQ(before.degree, 3u);
        EXPECT_EQ(before.control_points.size(), 4u);
        EXPECT_EQ(after.control_points.size(), 4u);
        // Both halves hold the very same joint point, so the split opens no crack between them,
        // not even one of rounding size.
        EXPECT_EQ(before.control_points.back(), after.control_points.front());
        for (double s : samples(0.3, t, 8)) expect_near(before.point_at(s), piece.point_at(s));
        for (double s : samples(t, 0.6, 8)) expect_near(after.point_at(s), piece.point_at(s));
    }
}

// De Casteljau's triangle makes the points that inserting t degree times
// into the piece's NURBS form makes, bit for bit: on the pieces of every
// curve of the knot table (degrees 1 to 7, clamped or not, rational or not).
TEST(BezierCurveSplitAt, DeCasteljauMatchesKnotInsertionBitForBit) {
    for (const testing::KnotCase& c : testing::knot_table()) {
        for (const bool rational : {false, true}) {
            SCOPED_TRACE(c.name + (rational ? ", rational" : ""));
            const auto pieces = testing::table_curve(c, rational).to_bezier_segments();
            ASSERT_TRUE(pieces.has_value());
            for (const BezierCurve& piece : *pieces) {
                // Fractions of the piece's own domain, so t falls inside whatever its ends are.
                // 0.5 is exact in binary while 0.1 and 0.77 are not, which brings rounding into
                // the blends and would expose a different order of operations.
                for (double f : {0.5, 0.1, 0.77}) {
                    const double t = piece.start + f * (piece.end - piece.start);
                    const auto split = piece.split_at(t);
                    // The second route: the piece becomes a NURBS curve first and is split there.
                    const auto by_insertion = piece.to_nurbs()->split_at(t);
                    ASSERT_TRUE(split.has_value());
                    ASSERT_TRUE(by_insertion.has_value());
                    // Bit patterns are compared because == would accept 0.0 for −0.0. The sizes
                    // are compared first, as the loop indexes both lists by the length of the
                    // first.
                    const auto same = [](const std::vector<HomogeneousPoint>& a, const std::vector<HomogeneousPoint>& b) {
                        if (a.size() != b.size()) return false;
                        for (std::size_t i = 0; i < a.size(); ++i)
                            if (testing::bits(a[i].x) != testing::bits(b[i].x) ||
                                testing::bits(a[i].y) != testing::bits(b[i].y) ||
                                testing::bits(a[i].z) != testing::bits(b[i].z) ||
                                testing::bits(a[i].w) != testing::bits(b[i].w))
                                return false;
                        return true;
                    };
                    EXPECT_TRUE(same(split->first.control_points, by_insertion->first.control_points)) << t;
                    EXPECT_TRUE(same(split->second.control_points, by_insertion->second.control_points)) << t;
                    EXPECT_EQ(split->first.end, t);
                    EXPECT_EQ(split->second.start, t);
                }
            }
        }
    }
}

}  // namespace
}  // namespace tolm
