/*
 * Checks the operations that reshape, cut, convert or build a NurbsCurve2, mostly by evaluating
 * the result at chosen parameters and comparing it with the source curve or the input points. Most
 * tests walk a table of named cases, with SCOPED_TRACE putting the case into any failure message.
 * insert_knot changes its curve in place, so those tests edit a copy. Splitting, segmenting,
 * Bezier conversion and interpolation return either a value or a NurbsError, and ASSERT_TRUE on
 * has_value guards the dereference in the table loops. reversed returns a plain curve and throws
 * on a broken one. The tests share helpers and fixtures but no mutable state, so their order does
 * not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geometry/dim2/pcurve_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/bezier.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "special_values.h"

namespace tolm {
namespace {

using E = NurbsError;
using pcurve_testing::expect_near;
using pcurve_testing::nurbs2;

// Points of `edited` at parameters in [lo, hi] equal those of `original`.
void expect_same_shape(const NurbsCurve2& original, const NurbsCurve2& edited, double lo, double hi,
                       double tolerance = 1e-12) {
    // Twenty-one evenly spaced samples, both ends included. Both curves are evaluated at the same
    // t, so an edit that kept the geometry but changed the parameterisation would fail too.
    for (int i = 0; i <= 20; ++i) {
        const double t = lo + (hi - lo) * i / 20.0;
        SCOPED_TRACE(t);
        expect_near(edited.point_at(t), original.point_at(t), tolerance);
    }
}

// Uniform knots [0 … 6], degree 2, four points: domain [2, 4], unclamped.
NurbsCurve2 unclamped_quadratic() { return nurbs2(2, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}, {0, 1, 2, 3, 4, 5, 6}); }

TEST(NurbsCurve2Edit, InsertKnotKeepsTheShape) {
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    // 0.3 is already a knot of the cubic, so inserting it raises its multiplicity from 1 to 2,
    // while 0.1 goes from 0 to 1. Either way exactly one control point is added.
    for (double t : {0.1, 0.3, 0.6, 0.75}) {
        SCOPED_TRACE(t);
        NurbsCurve2 refined = cubic;
        refined.insert_knot(t);
        EXPECT_EQ(refined.control_points.size(), cubic.control_points.size() + 1);
        EXPECT_EQ(refined.knots.multiplicity(t), cubic.knots.multiplicity(t) + 1);
        expect_same_shape(cubic, refined, 0, 1);
    }

    // Outside the domain the clamped parameter is inserted; at the end of an
    // unclamped domain the shape must survive too.
    struct Case {
        double t, inserted;
    };
    // The domain is [2, 4], so 10 is pulled back to 4 and -5 up to 2. Both are already simple
    // knots, hence the expected multiplicity of 2. The domain must stay as it was although the
    // knot vector has grown at one of its ends.
    for (const Case c : {Case{10, 4}, Case{-5, 2}}) {
        SCOPED_TRACE(c.t);
        const NurbsCurve2 original = unclamped_quadratic();
        NurbsCurve2 refined = original;
        refined.insert_knot(c.t);
        EXPECT_EQ(refined.knots.multiplicity(c.inserted), 2u);
        EXPECT_EQ(refined.domain(), original.domain());
        // The span search finds an empty span at an end knot of multiplicity
        // two, so compare inside the domain.
        expect_same_shape(original, refined, 2.01, 3.99);
    }

    // A NaN parameter cannot be clamped to an end, so the call must leave the curve exactly as it
    // was, knots and control points included.
    NurbsCurve2 untouched = cubic;
    untouched.insert_knot(kNaN);
    EXPECT_EQ(untouched, cubic);
}

TEST(NurbsCurve2Edit, SplitAt) {
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    struct Case {
        const char* name;
        double t;
        std::optional<NurbsError> error;
    };
    // A parameter 1e-9 from an end is still too close to split at. The error carries the interval
    // from the domain start to the requested t, even near the upper end: 1 - 1e-9 reports {0, 1 -
    // 1e-9}, not the short right-hand piece. A parameter below the domain is reported the same
    // way, unclamped, as {0, -3}.
    const Case cases[] = {
        {"at lo + 1e-9", 1e-9, E::DegenerateInterval{0, 1e-9}},
        {"at hi - 1e-9", 1 - 1e-9, E::DegenerateInterval{0, 1 - 1e-9}},
        {"below the domain", -3, E::DegenerateInterval{0, -3}},
        {"NaN", kNaN, std::nullopt},
        {"inside a span", 0.42, std::nullopt},
        {"at a simple interior knot", 0.3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = cubic.split_at(c.t);
        // NaN never equals itself, so an expected error holding it could not be compared with
        // EXPECT_EQ; its fields are checked one by one. This branch has to come first, because the
        // row's nullopt would otherwise be read as an expected success.
        if (std::isnan(c.t)) {
            ASSERT_FALSE(got.has_value());
            ASSERT_TRUE(got.error().is<E::ParameterOutOfRange>());
            const auto& e = std::get<E::ParameterOutOfRange>(got.error().value);
            EXPECT_TRUE(std::isnan(e.u));
            EXPECT_EQ(e.min, 0);
            EXPECT_EQ(e.max, 1);
            continue;
        }
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value());
        const auto& [left, right] = *got;
        // Exact equality, weight included: both halves must hold the same joint control point, so
        // no rounding gap can open between them.
        EXPECT_EQ(left.control_points.back(), right.control_points.front());
        EXPECT_EQ(left.domain(), (std::pair<double, double>{0, c.t}));
        EXPECT_EQ(right.domain(), (std::pair<double, double>{c.t, 1}));
        // Multiplicity 4 is degree + 1 for a cubic, which means both halves are clamped at the
        // cut. At 0.3 one of those knots already exists, so a split that inserted a fixed number
        // of knots would miss this count.
        EXPECT_EQ(left.knots.multiplicity(c.t), 4u);
        EXPECT_EQ(right.knots.multiplicity(c.t), 4u);
        expect_same_shape(cubic, left, 0, c.t);
        expect_same_shape(cubic, right, c.t, 1);
        EXPECT_TRUE(left.interpolation_parameters.empty());
        EXPECT_TRUE(right.interpolation_parameters.empty());
    }
}

TEST(NurbsCurve2Edit, Segment) {
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    struct Case {
        const char* name;
        double a, b;
        std::optional<NurbsError> error;
        // Read just for the rows that succeed; rows expecting an error leave it at its default.
        std::pair<double, double> domain{};
    };
    // Ends within 1e-9 of a domain end or a knot snap to it before the length is judged. Thus 0.3
    // - 6e-10 and 0.3 + 6e-10 lie 1.2e-9 apart, yet both become 0.3 and the error reports {0.3,
    // 0.3}. Likewise -5e-10 is accepted as 0, so the range error names the other end, 3.
    const Case cases[] = {
        {"degenerate", 0.5, 0.5 + 1e-9, E::DegenerateInterval{0.5, 0.5 + 1e-9}},
        {"below the domain", -0.5, 0.5, E::ParameterOutOfRange{-0.5, 0, 1}},
        {"slightly below, then far beyond", -5e-10, 3, E::ParameterOutOfRange{3, 0, 1}},
        {"degenerate after snapping both ends to 0.3", 0.3 - 6e-10, 0.3 + 6e-10, E::DegenerateInterval{0.3, 0.3}},
        {"NaN start", kNaN, 0.5, std::nullopt},
        {"inside", 0.2, 0.7, std::nullopt, {0.2, 0.7}},
        {"snapped to the knot 0.3", 0.3 + 4e-10, 0.8, std::nullopt, {0.3, 0.8}},
        {"reversed", 0.7, 0.2, std::nullopt, {0.2, 0.7}},
        {"to the end", 0.45, 1 + 5e-10, std::nullopt, {0.45, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = cubic.segment(c.a, c.b);
        if (std::isnan(c.a)) {
            ASSERT_FALSE(got.has_value());
            EXPECT_TRUE(got.error().is<E::ParameterOutOfRange>());
            continue;
        }
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value());
        // The tolerance is far below the snapping distance, so an end left at 0.3 + 4e-10 instead
        // of 0.3 would fail here.
        EXPECT_NEAR(got->domain().first, c.domain.first, 1e-15);
        EXPECT_NEAR(got->domain().second, c.domain.second, 1e-15);
        // Passing a > b yields the segment traversed backwards over the same ascending domain. A
        // parameter t then maps to a + b - t, here 0.7 + 0.2 - t = 0.9 - t, so 0.33 corresponds to
        // 0.57 on the source curve.
        if (c.a > c.b) {
            // The point at 0.2 of the reversed segment is the curve's point at 0.7.
            for (double t : {0.2, 0.33, 0.7}) expect_near(got->point_at(t), cubic.point_at(0.9 - t));
        } else {
            expect_same_shape(cubic, *got, c.domain.first, c.domain.second);
        }
    }

    // A segment reaching both ends within 1e-9 is a copy that keeps the
    // interpolation parameters.
    NurbsCurve2 interpolated = *NurbsCurve2::interpolate(std::vector<Point2>{{0, 0}, {1, 1}, {2, 0}, {3, 2}},
                                                         std::vector<double>{0, 0.2, 0.7, 1});
    auto whole = interpolated.segment(-5e-10, 1 + 5e-10);
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(*whole, interpolated);
    // Starting at 0.1 cuts off the first interpolated point, so the stored parameters no longer
    // describe the piece and must be dropped.
    auto part = interpolated.segment(0.1, 1);
    ASSERT_TRUE(part.has_value());
    EXPECT_TRUE(part->interpolation_parameters.empty());
}

TEST(NurbsCurve2Edit, Reversed) {
    // The interior knot and the weights are asymmetric, so reversing the points without their
    // weights, or without mirroring the knots, would change the evaluated shape.
    NurbsCurve2 curve = nurbs2(2, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {0, 0, 0, 0.3, 1, 1, 1}, {1, 2, 0.5, 1});
    curve.interpolation_parameters = {0, 0.1, 0.8};
    const NurbsCurve2 back = curve.reversed();
    // Knots are mirrored about the domain as lo + hi - k and put back in ascending order: 0.3
    // becomes 0 + 1 - 0.3 = 0.7. The interpolation parameters follow the same rule, so {0, 0.1,
    // 0.8} turns into {0.2, 0.9, 1}.
    EXPECT_EQ(back.knots.as_vector(), (std::vector<double>{0, 0, 0, 0.7, 1, 1, 1}));
    EXPECT_EQ(back.domain(), curve.domain());
    ASSERT_EQ(back.interpolation_parameters.size(), 3u);
    EXPECT_NEAR(back.interpolation_parameters[0], 0.2, 1e-15);
    EXPECT_NEAR(back.interpolation_parameters[1], 0.9, 1e-15);
    EXPECT_EQ(back.interpolation_parameters[2], 1.0);
    for (double t : {0.0, 0.25, 0.3, 0.81, 1.0}) expect_near(back.point_at(t), curve.point_at(1 - t));

    // Control points are only reordered and must return exactly. Knots go through two
    // subtractions, and 1 - (1 - 0.3) need not round back to 0.3, hence the tolerance.
    const NurbsCurve2 twice = back.reversed();
    EXPECT_EQ(twice.control_points, curve.control_points);
    for (std::size_t i = 0; i < curve.knots.size(); ++i) EXPECT_NEAR(twice.knots[i], curve.knots[i], 1e-15);

    // Aggregate initialisation bypasses the checks in try_new, which is how a curve without
    // control points can exist at all. Reversing it is a broken invariant, so it throws instead of
    // returning an error value.
    const NurbsCurve2 empty{1, {}, *KnotVector::try_new({0, 0, 1, 1}), {}};
    EXPECT_THROW(empty.reversed(), KernelFault);
}

TEST(NurbsCurve2Edit, BezierSegments) {
    struct Case {
        const char* name;
        NurbsCurve2 curve;
        std::vector<std::pair<double, double>> intervals;
    };
    const NurbsCurve2 no_interior = nurbs2(3, {{0, 0}, {1, 1}, {2, -1}, {3, 0}}, {0, 0, 0, 0, 1, 1, 1, 1});
    const NurbsCurve2 quadratic = nurbs2(2, {{0, 0}, {1, 1}, {2, 0}, {3, 1}}, {0, 0, 0, 0.5, 1, 1, 1});
    // A full circle of four quarter spans with double interior knots.
    const double r = std::sqrt(0.5);
    // Each interior knot already has multiplicity 2, equal to the degree, so the spans are in
    // Bezier form as they stand: nine control points make four pieces of three, with neighbours
    // sharing one.
    const NurbsCurve2 circle = nurbs2(2, {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}},
                                      {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4}, {1, r, 1, r, 1, r, 1, r, 1});
    const Case cases[] = {
        {"no interior knot", no_interior, {{0, 1}}},
        {"one interior knot", quadratic, {{0, 0.5}, {0.5, 1}}},
        {"circle", circle, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}},
        {"cubic with two interior knots", pcurve_testing::wavy_cubic(), {{0, 0.3}, {0.3, 0.6}, {0.6, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pieces = c.curve.to_bezier_segments();
        ASSERT_TRUE(pieces.has_value());
        ASSERT_EQ(pieces->size(), c.intervals.size());
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            const BezierCurve2& piece = (*pieces)[i];
            EXPECT_EQ(piece.degree, c.curve.degree);
            EXPECT_EQ(piece.control_points.size(), c.curve.degree + 1);
            // A piece keeps the parameter interval of its span instead of being rescaled to [0,
            // 1]. That is why the fraction f is mapped through start and end below, and why the
            // same t can be given to both the piece and the curve.
            EXPECT_EQ(std::pair(piece.start, piece.end), c.intervals[i]);
            if (i > 0) {
                EXPECT_EQ(piece.control_points.front(), (*pieces)[i - 1].control_points.back());
            }
            for (double f : {0.0, 0.3, 1.0}) {
                const double t = piece.start + f * (piece.end - piece.start);
                expect_near(piece.point_at(t), c.curve.point_at(t));
            }
        }
    }
    EXPECT_EQ((*no_interior.to_bezier_segments())[0].control_points, no_interior.control_points);

    // Regression: the pieces of an unclamped curve were read from its first
    // control point on, which lies off the curve; they come from its clamped
    // form and reproduce the curve.
    const NurbsCurve2 unclamped = unclamped_quadratic();
    auto pieces = unclamped.to_bezier_segments();
    ASSERT_TRUE(pieces.has_value());
    // The domain [2, 4] has the single interior knot 3, giving the pieces [2, 3] and [3, 4]. Knots
    // outside the domain must not produce pieces of their own.
    ASSERT_EQ(pieces->size(), 2u);
    for (const BezierCurve2& piece : *pieces)
        for (double f : {0.0, 0.5, 1.0}) {
            const double t = piece.start + f * (piece.end - piece.start);
            expect_near(piece.point_at(t), unclamped.point_at(t));
        }

    // The two interior knots are distinct but only 1e-9 apart. The span between them is reported
    // as an error, not silently skipped.
    const NurbsCurve2 close_knots =
        nurbs2(2, {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, {0, 0, 0, 0.5, 0.5 + 1e-9, 1, 1, 1});
    EXPECT_EQ(close_knots.to_bezier_segments().error(), NurbsError(E::DegenerateInterval{0.5, 0.5 + 1e-9}));
}

TEST(NurbsCurve2Edit, InterpolateErrors) {
    struct Case {
        const char* name;
        std::vector<Point2> points;
        std::vector<double> parameters;
        NurbsError error;
    };
    // The rows also fix which check reports a fault. NaN breaks the increasing order of the
    // parameters, whereas infinity passes it and is caught as a non-finite knot. The parameters 0,
    // 0.5, 1.5, 2 do increase, so the closed case fails on its knot vector instead. Equal first
    // and last points make a curve closed, which raises the minimum from two points to four.
    const Case cases[] = {
        {"one point", {{0, 0}}, {0}, E::InsufficientInterpolationPoints{2, 1}},
        {"one parameter too many", {{0, 0}, {1, 0}, {2, 1}}, {0, 0.5, 0.7, 1}, E::InterpolationParameterCountMismatch{3, 4}},
        {"equal parameters", {{0, 0}, {1, 0}, {2, 1}}, {0, 0.5, 0.5}, E::InvalidInterpolationParameters{}},
        {"NaN parameter", {{0, 0}, {1, 0}, {2, 1}}, {0, kNaN, 1}, E::InvalidInterpolationParameters{}},
        {"infinite parameter", {{0, 0}, {1, 0}}, {0, INFINITY}, E::NonFiniteData{"knots"}},
        {"NaN point", {{0, 0}, {kNaN, 0}, {2, 1}}, {0, 0.5, 1}, E::NonFiniteData{"points"}},
        {"closed with three points", {{0, 0}, {1, 0}, {0, 0}}, {0, 0.5, 1}, E::InsufficientInterpolationPoints{4, 3}},
        {"closed with a parameter beyond 1", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {0, 0.5, 1.5, 2}, E::UnsortedKnots{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = NurbsCurve2::interpolate(c.points, c.parameters);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.error);
    }
}

TEST(NurbsCurve2Edit, InterpolateOpenAndClosed) {
    struct Case {
        const char* name;
        std::vector<Point2> points;
        std::vector<double> parameters;
        std::size_t degree;
        std::vector<double> knots;
    };
    const double third = 1.0 / 3.0, two_thirds = 2.0 / 3.0;
    // Open curves use degree min(3, points - 1) with knots clamped at the first and last
    // parameter, which need not be 0 and 1. Five points need 5 + 3 + 1 = 9 knots, leaving one
    // interior knot: the mean of the three inner parameters, (0.2 + 0.5 + 0.6) / 3. Closed curves
    // repeat each inner parameter three times, so every span is a cubic Bezier piece.
    const Case cases[] = {
        {"two points", {{0, 0}, {2, 1}}, {1, 3}, 1, {1, 1, 3, 3}},
        {"three points", {{0, 0}, {1, 2}, {2, 0}}, {0, 0.4, 1}, 2, {0, 0, 0, 1, 1, 1}},
        {"four open points", {{0, 0}, {1, 2}, {2, -1}, {3, 0}}, {0, 0.3, 0.6, 1}, 3, {0, 0, 0, 0, 1, 1, 1, 1}},
        {"five open points", {{0, 0}, {1, 2}, {2, -1}, {3, 0}, {5, 1}}, {0, 0.2, 0.5, 0.6, 1}, 3,
         {0, 0, 0, 0, (0.2 + 0.5 + 0.6) / 3, 1, 1, 1, 1}},
        {"closed square", {{0, 0}, {1, 0}, {1, 1}, {0, 0}}, {0, third, two_thirds, 1}, 3,
         {0, 0, 0, 0, third, third, third, two_thirds, two_thirds, two_thirds, 1, 1, 1, 1}},
        {"closed within 1e-9", {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {1e-9, 0}}, {0, 0.25, 0.5, 0.75, 1}, 3,
         {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5, 0.75, 0.75, 0.75, 1, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = NurbsCurve2::interpolate(c.points, c.parameters);
        ASSERT_TRUE(got.has_value()) << got.error().diagnostic_text();
        EXPECT_EQ(got->degree, c.degree);
        EXPECT_EQ(got->interpolation_parameters, c.parameters);
        ASSERT_EQ(got->knots.size(), c.knots.size());
        for (std::size_t i = 0; i < c.knots.size(); ++i) EXPECT_NEAR(got->knots[i], c.knots[i], 1e-15);
        for (const auto& p : got->control_points) EXPECT_EQ(p.w, 1.0);
        const bool closed = c.points.front().distance_to(c.points.back()) <= 1e-9;
        // The last point of a closed input repeats the first within 1e-9, so it is not counted as
        // distinct; the curve's end is compared with the first point instead.
        const std::size_t distinct = closed ? c.points.size() - 1 : c.points.size();
        for (std::size_t i = 0; i < distinct; ++i) expect_near(got->point_at(c.parameters[i]), c.points[i], 1e-12);
        if (closed) {
            // Each cubic piece adds three control points and the first needs one more: three
            // distinct points give 10, matching the 14 knots listed (10 + 3 + 1).
            EXPECT_EQ(got->control_points.size(), 3 * distinct + 1);
            expect_near(got->point_at(1.0), c.points.front());
            // C1 at every joint: the derivative is the same from both sides.
            for (std::size_t i = 1; i < distinct; ++i) {
                const double t = c.parameters[i];
                // Triple knots by themselves guarantee only continuity of position, so matching
                // tangents must come from the placement of the control points. Sampling 1e-9 to
                // either side picks the two neighbouring spans, and the looser 1e-6 absorbs the
                // change of the derivative over that gap.
                expect_near(got->derivative(t - 1e-9, 1), got->derivative(t + 1e-9, 1), 1e-6);
            }
            // The seam is a joint as well: the tangent leaving the start must equal the one
            // arriving at the end.
            expect_near(got->derivative(0, 1), got->derivative(1, 1), 1e-12);
        }
    }
}

}  // namespace
}  // namespace tolm
