/*
 * Exercises NurbsCurve through its whole life: weighting the points, checked construction,
 * evaluation of points and derivatives, then the edits that insert knots, clamp, reverse, split,
 * cut out a segment or break the curve into Bezier pieces. Evaluation is measured against
 * independent references such as the Cox–de Boor sum, central differences and the general quotient
 * rule. Edits are measured against the unedited curve at sample parameters, together with exact
 * checks of knots and domains. Refused input must come back as an error value, compared by its
 * text wherever it may hold a NaN, while a curve broken by writing its fields directly must end in
 * a KernelFault.
 */
#include "tolm/geometry/dim3/nurbs/curve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "geometry/dim3/nurbs/curve_fixtures.h"
#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "special_values.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/nurbs/bezier.h"

namespace tolm {
namespace {

using E = NurbsError;
using fixtures::reference_basis;
using testing::expect_near;
using testing::expect_same_points;
using testing::make_curve;
using testing::samples;

// NaN fields never compare equal, so errors are compared by their texts.
void expect_error(const NurbsResult<NurbsCurve>& result, const std::string& message) {
    // A fatal assertion leaves only this helper, not the test that called it. It has to come
    // first, because the next line reads an error that a successful result does not have.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), message);
}

TEST(WeightedControlPoints, ErrorsAndValues) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<double> weights;
        const char* error;
    };
    // The counts are compared before anything else, so two empty lists pass that check and fail as
    // an empty polygon. In the last case 1e308 and 10 are both finite but their product is not,
    // which shows that the weighted coordinates are checked and not just the inputs.
    const Case cases[] = {
        {"more points than weights", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 1}, "weight count mismatch: expected 3, got 2"},
        {"more weights than points", {{0, 0, 0}}, {1, 1}, "weight count mismatch: expected 1, got 2"},
        {"nothing at all", {}, {}, "control polygon is empty"},
        {"NaN weight", {{0, 0, 0}, {1, 0, 0}}, {1, kNaN}, "weights must be finite"},
        {"infinite weight", {{0, 0, 0}}, {-kInf}, "weights must be finite"},
        {"NaN coordinate", {{0, kNaN, 0}}, {1}, "control points must be finite"},
        {"infinite coordinate", {{0, 0, kInf}}, {1}, "control points must be finite"},
        {"product overflows", {{1e308, 0, 0}}, {10}, "control points must be finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = weighted_control_points(c.points, c.weights);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.error);
    }
    const auto weighted = weighted_control_points({{1, 2, 3}, {-1, 0, 4}}, {2, 0.5});
    ASSERT_TRUE(weighted.has_value());
    // Coordinates are stored already multiplied by the weight: (1, 2, 3) with weight 2 becomes (2,
    // 4, 6, 2).
    EXPECT_EQ(*weighted, (std::vector<HomogeneousPoint>{{2, 4, 6, 2}, {-0.5, 0, 2, 0.5}}));
}

TEST(NurbsCurveTryNew, Errors) {
    const HomogeneousPoint p{0, 0, 0, 1};
    struct Case {
        const char* name;
        std::size_t degree;
        std::vector<HomogeneousPoint> points;
        std::vector<double> knots;
        const char* error;
    };
    // Except in the cases about the count, the number of knots is right, so each case reaches the
    // check it names. With the largest degree the plain sum 2 + p + 1 would wrap round to 2 and
    // match the two knots given, so the expected count has to stop at the largest value instead.
    // With one point of degree 3 and knots 0 to 4, the domain runs from U[3] = 3 to U[1] = 1.
    const Case cases[] = {
        {"one knot short", 2, {p, p, p, p}, {0, 0, 0, 1, 1, 1}, "knot count mismatch: expected 7 (= n + p + 1), got 6"},
        {"one knot too many", 1, {p, p}, {0, 0, 0.5, 1, 1}, "knot count mismatch: expected 4 (= n + p + 1), got 5"},
        {"a degree that would wrap the count", std::numeric_limits<std::size_t>::max(), {p, p}, {0, 1},
         "knot count mismatch: expected 18446744073709551615 (= n + p + 1), got 2"},
        {"no control points", 1, {}, {0, 1}, "control polygon is empty"},
        {"NaN weight", 1, {p, {0, 0, 0, kNaN}}, {0, 0, 1, 1}, "weights must be finite"},
        {"infinite coordinate", 1, {p, {kInf, 0, 0, 1}}, {0, 0, 1, 1}, "control points must be finite"},
        // Fewer points than degree + 1 leave no span to evaluate: the domain
        // [U[p], U[m − p]] comes out reversed or as a single value.
        {"fewer points than the degree needs", 3, {p}, {0, 1, 2, 3, 4}, "parameter interval is degenerate: [3, 1]"},
        {"one point short", 2, {p, p}, {0, 0, 0, 1, 1}, "parameter interval is degenerate: [0, 0]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_error(NurbsCurve::try_new(c.degree, c.points, *KnotVector::try_new(c.knots)), c.error);
    }
}

// Guards domains that construction used to accept although every evaluation
// on them is NaN: spans too short for the basis to divide by, a length that
// overflows, a single value.
TEST(NurbsCurveTryNew, DomainsThatCannotBeEvaluatedAreRefused) {
    const HomogeneousPoint p{0, 0, 0, 1}, q{1, 0, 0, 1};
    // The smallest positive double. Dividing by it overflows, so a span of this length gives the
    // basis functions nothing usable.
    const double tiny = 5e-324;
    struct Case {
        const char* name;
        std::vector<double> knots;
        NurbsError error;
    };
    // All three cases have the right number of knots in ascending order, so only the length of the
    // domain decides. From -1e308 to 1e308 it would be 2e308, beyond the largest double of about
    // 1.8e308, although both ends are finite.
    const Case cases[] = {
        {"a subnormal domain", {0, 0, tiny, tiny}, E::DegenerateInterval{0, tiny}},
        {"a length that overflows", {-1e308, -1e308, 1e308, 1e308}, E::DegenerateInterval{-1e308, 1e308}},
        {"a single value", {3, 3, 3, 3}, E::DegenerateInterval{3, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = NurbsCurve::try_new(1, {p, q}, *KnotVector::try_new(c.knots));
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.error);
    }
    // A subnormal span inside a usable domain names the span.
    const auto inner = NurbsCurve::try_new(1, {p, q, p}, *KnotVector::try_new({0, 0, 1, 1 + 2e-16, 1 + 2e-16}));
    // 1 + 2e-16 rounds to the next double after 1. That span is as short as it can be at this
    // magnitude but still a normal number, so the curve is accepted.
    EXPECT_TRUE(inner.has_value());
    const auto subnormal = NurbsCurve::try_new(1, {p, q, p}, *KnotVector::try_new({0, 0, tiny, 1, 1}));
    ASSERT_FALSE(subnormal.has_value());
    // The error names the offending span [0, tiny] and not the domain [0, 1], which by itself
    // would be fine.
    EXPECT_EQ(subnormal.error(), NurbsError(E::DegenerateInterval{0, tiny}));
    // Only the fixed beginning of the text is compared, its first 34 characters, which leaves the
    // printed form of the tiny number open.
    EXPECT_EQ(subnormal.error().to_string().substr(0, 34), "parameter interval is degenerate: ");
    // Knots outside the domain may crowd as they like.
    EXPECT_TRUE(NurbsCurve::try_new(2, {p, q, p}, *KnotVector::try_new({0, tiny, 1, 2, 3, 4})).has_value());
}

TEST(NurbsCurveTryNew, KeepsTheDataAsGiven) {
    // Zero and negative weights are stored unchanged.
    const std::vector<HomogeneousPoint> points{{0, 0, 0, 1}, {1, 1, 0, 0}, {-2, 0, 0, -2}};
    // The second point has weight 0 and the third a negative one. Only finiteness is required of
    // weights, so construction neither rejects nor normalises them.
    const auto curve = NurbsCurve::try_new(2, points, *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->degree, 2u);
    EXPECT_EQ(curve->control_points, points);
    EXPECT_EQ(curve->knots.as_vector(), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(curve->domain(), (std::pair<double, double>{0, 1}));
    const NurbsCurve copy = curve->clone();
    EXPECT_EQ(copy, *curve);
}

// The road of outside data (a STEP or JSON curve): weights, knots, curve, then
// clamping, each stopping at its first error.
NurbsResult<NurbsCurve> from_outside(std::size_t degree, std::vector<Point> points, std::vector<double> weights,
                                     std::vector<double> knots) {
    // Lists are moved from step to step, so a caller's arguments are used up whichever step fails.
    // The order decides which error is seen: a bad weight is reported before a bad knot, and both
    // before a bad domain.
    auto homogeneous = weighted_control_points(std::move(points), std::move(weights));
    if (!homogeneous) return std::unexpected(homogeneous.error());
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    auto curve = NurbsCurve::try_new(degree, std::move(*homogeneous), std::move(*vector));
    // This result already has the return type and can be passed on whole. The two above hold other
    // value types, so their errors have to be wrapped again.
    if (!curve) return curve;
    return curve->clamped();
}

TEST(NurbsCurveTryNew, OutsideDataEndsInAnErrorNotAnInvariantStop) {
    // Before these were refused, a NaN knot or a reversed domain reached the
    // invariant stop "min > max, or either was NaN" while clamping.
    const Point p{0, 0, 0};
    struct Case {
        const char* name;
        std::size_t degree;
        std::vector<Point> points;
        std::vector<double> weights;
        std::vector<double> knots;
        const char* error;
    };
    // The last two cases get past the checks of the single values and fail on the domain. Two
    // points of degree 3 with knots 0 to 5 give [U[3], U[2]] = [3, 2], and four points of degree 2
    // give [U[2], U[4]] = [2, 2].
    const Case cases[] = {
        {"NaN knot", 2, {p, p, p}, {1, 1, 1}, {0, 0, 0, kNaN, 1, 1}, "knots must be finite"},
        {"infinite knot", 1, {p, p}, {1, 1}, {0, 0, 1, kInf}, "knots must be finite"},
        {"infinite weight", 1, {p, p}, {1, kInf}, {0, 0, 1, 1}, "weights must be finite"},
        {"NaN coordinate", 1, {p, {kNaN, 0, 0}}, {1, 1}, {0, 0, 1, 1}, "control points must be finite"},
        {"reversed domain from too few points", 3, {p, p}, {1, 1}, {0, 1, 2, 3, 4, 5}, "parameter interval is degenerate: [3, 2]"},
        {"unclamped with a single-value domain", 2, {p, p, p, p}, {1, 1, 1, 1}, {0, 1, 2, 2, 2, 3, 4},
         "parameter interval is degenerate: [2, 2]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A placeholder that none of the cases expects. If the call threw, it would still be here
        // and the text comparison would fail as well.
        NurbsResult<NurbsCurve> result = std::unexpected(NurbsError(E::DegreeZero{}));
        EXPECT_NO_THROW(result = from_outside(c.degree, c.points, c.weights, c.knots));
        expect_error(result, c.error);
    }
}

// The point by Cox–de Boor on the whole knot vector, for checking the
// span-based evaluator.
Point reference_curve_point(const NurbsCurve& curve, double t) {
    // Sums over every control point, including those whose basis function is zero at t, so the
    // result does not depend on any span search. The sum is taken in homogeneous coordinates and
    // divided by the weight only at the end; dividing each point first would be wrong for unequal
    // weights.
    HomogeneousPoint sum{0, 0, 0, 0};
    for (std::size_t i = 0; i < curve.control_points.size(); ++i)
        sum = sum + reference_basis(curve.knots.values(), i, curve.degree, t) * curve.control_points[i];
    return sum.projected();
}

TEST(NurbsCurvePointAt, QuarterCircleAndReference) {
    const NurbsCurve circle = testing::quarter_circle();
    const Point middle = circle.point_at(0.5);
    EXPECT_NEAR(middle.to_vector().length(), 1.0, 1e-15);
    // The control points and weights are symmetric about the diagonal, so the middle parameter
    // must give x = y. Other parameters do not divide the arc evenly, and for them only the
    // distance from the origin is checked.
    EXPECT_NEAR(middle.x, middle.y, 1e-15);
    EXPECT_EQ(middle.z, 0.0);
    for (double t : samples(0, 1)) EXPECT_NEAR(circle.point_at(t).to_vector().length(), 1.0, 1e-15) << t;

    for (const NurbsCurve& curve : {testing::rational_cubic(), testing::unclamped_quadratic()}) {
        const auto [lo, hi] = curve.domain();
        // Cox–de Boor's half-open intervals leave out the domain end.
        for (double t : samples(lo, hi)) {
            if (t < hi) expect_near(curve.point_at(t), reference_curve_point(curve, t), 1e-12);
        }
    }
}

TEST(NurbsCurvePointAt, ClampsIntoTheDomain) {
    const NurbsCurve cubic = testing::rational_cubic();
    // Exact equality is right here: after clamping, both calls evaluate at the same parameter.
    EXPECT_EQ(cubic.point_at(-1), cubic.point_at(0));
    EXPECT_EQ(cubic.point_at(7), cubic.point_at(1));
    EXPECT_EQ(cubic.point_at(-kInf), cubic.point_at(0));
    // A clamped curve starts and ends at its first and last control points.
    expect_near(cubic.point_at(-1), {0, 0, 0});
    expect_near(cubic.point_at(2), {5, 1, 0});
    // A NaN parameter is not clamped: it gives a NaN point, never a fault.
    EXPECT_TRUE(std::isnan(cubic.point_at(kNaN).x));
}

TEST(NurbsCurvePointAt, DomainEndOnARepeatedKnot) {
    // Regression: the span search used to return the empty span [1, 1) at the
    // start of [0, 1, 1, 1, 2, 3, 4] (and [3, 3) at the end of the mirrored
    // vector), so the point at the domain end came out 0/0.
    const NurbsCurve starts = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 1, 1, 1, 2, 3, 4});
    const NurbsCurve ends = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 1, 2, 3, 3, 3, 4});
    EXPECT_EQ(starts.domain(), (std::pair<double, double>{1, 2}));
    EXPECT_EQ(ends.domain(), (std::pair<double, double>{2, 3}));
    // The domain starts at U[2] = 1, and the span that holds it is [U[3], U[4]] = [1, 2], governed
    // by points 1 to 3. As 1 is repeated up to that span, the curve starts exactly on point 1. In
    // the mirrored curve the last span ends on point 2 in the same way.
    expect_near(starts.point_at(1), {1, 1, 0});
    // The neighbouring parameter catches a value at the end that is finite but taken from the
    // wrong span, as the curve is continuous there.
    expect_near(starts.point_at(1), starts.point_at(1 + 1e-13), 1e-12);
    expect_near(ends.point_at(3), {2, 0, 0});
    expect_near(ends.point_at(3), ends.point_at(3 - 1e-13), 1e-12);
}

TEST(NurbsCurvePointAt, BrokenDomainIsAnInvariantStop) {
    // Construction refuses such a curve; only editing the fields directly
    // makes one: degree 2 on two points gives the domain [U[2], U[1]].
    NurbsCurve curve = testing::straight_line();
    // Two points with four knots and degree 2 give the domain [U[2], U[1]] = [1.5, 0.5]. These are
    // the numbers the fault message must contain.
    curve.degree = 2;
    curve.knots = *KnotVector::try_new({0, 0.5, 1.5, 3});
    try {
        curve.point_at(0.5);
        FAIL() << "a reversed domain must stop the evaluation";
    } catch (const KernelFault& fault) {
        // The message is compared as well, so a KernelFault raised for some other reason does not
        // pass the test.
        EXPECT_EQ(fault.message(), "min > max, or either was NaN. min = 1.5, max = 0.5");
    }
}

TEST(NurbsCurveDerivative, LineAndRationalCurves) {
    const NurbsCurve line = testing::straight_line();
    // The line runs from 0 to 2 in x over [0, 1], so its speed is 2. Order 0 returns the position
    // as a vector, here 2 · 0.25 = 0.5.
    EXPECT_EQ(line.derivative(0.25, 1), (Vector{2, 0, 0}));
    EXPECT_EQ(line.derivative(0.25, 2), (Vector{0, 0, 0}));
    EXPECT_EQ(line.derivative(0.25, 0), (Vector{0.5, 0, 0}));

    // Central differences of the point and of the first derivative; the
    // rational degree-1 curve has no homogeneous second derivative, so its
    // second derivative comes from the weight terms alone.
    const NurbsCurve rational_line = make_curve(1, {{0, 0, 0}, {1, 1, 0}}, {1, 3}, {0, 0, 1, 1});
    for (const NurbsCurve& curve :
         {testing::rational_cubic(), testing::quarter_circle(), testing::unclamped_quadratic(), rational_line}) {
        const auto [lo, hi] = curve.domain();
        // The samples start and end 0.01 inside the domain, far more than this step, so t - h and
        // t + h are never clamped. A clamped neighbour would spoil the difference quotient.
        const double h = 1e-6;
        for (double t : samples(lo + 0.01, hi - 0.01, 9)) {
            SCOPED_TRACE(t);
            EXPECT_EQ(curve.derivative(t, 0), curve.point_at(t).to_vector());
            const Vector first = (curve.point_at(t + h) - curve.point_at(t - h)) / (2 * h);
            expect_near(curve.derivative(t, 1), first, 1e-6);
            const Vector second = (curve.derivative(t + h, 1) - curve.derivative(t - h, 1)) / (2 * h);
            // The tolerance is wider than for the first derivative because a difference quotient
            // is less accurate still when the curve's second derivative is involved. The samples
            // also keep clear of interior knots: the quadratic's second derivative may jump at 3,
            // and its nearest samples are 2.89 and 3.11.
            expect_near(curve.derivative(t, 2), second, 1e-4);
        }
    }
    // With weights 1 and 3 the curve is x = 3t / (1 + 2t), whose second derivative is -12 / (1 +
    // 2t)^3, or -1.5 at t = 0.5. The path is straight but the speed along it changes.
    EXPECT_NE(rational_line.derivative(0.5, 2), (Vector{0, 0, 0}));
    // Orders 0, 1 and 2 are supported. A higher one stops with a fault instead of returning a zero
    // vector.
    EXPECT_THROW(line.derivative(0.5, 3), KernelFault);
}

// Rational spans keep the quotient rule's order of operations, so they match
// the general formula bit for bit; spans whose weights are all 1 skip the
// rule and agree with it to rounding. The point of point_and_derivative is
// point_at's, bit for bit, and its derivative is derivative(t, 1).
TEST(NurbsCurveDerivative, AgreesWithTheGeneralRationalFormula) {
    using testing::bits;
    for (const testing::KnotCase& c : testing::knot_table()) {
        // Each knot vector is used twice, so that the short path for weights of 1 and the full
        // quotient rule both meet the same spans and parameters.
        for (const bool rational : {false, true}) {
            SCOPED_TRACE(c.name + (rational ? ", rational" : ", weights 1"));
            const NurbsCurve curve = testing::table_curve(c, rational);
            for (double t : testing::table_parameters(curve)) {
                for (std::size_t order : {1, 2}) {
                    const Vector got = curve.derivative(t, order);
                    const Vector expected = testing::reference_curve_derivative(curve, t, order);
                    if (rational) {
                        EXPECT_EQ(bits(got.x), bits(expected.x)) << t;
                        EXPECT_EQ(bits(got.y), bits(expected.y)) << t;
                        EXPECT_EQ(bits(got.z), bits(expected.z)) << t;
                    } else {
                        // The allowance grows with the length of the derivative but never falls
                        // below 1e-11, since a purely relative one would demand too much of a
                        // derivative near zero.
                        const double scale = std::max(1.0, expected.length());
                        expect_near(got, expected, 1e-11 * scale);
                    }
                }
                // The combined evaluation must give what the two separate calls give, so that a
                // caller may switch between them without moving any result.
                const CurvePointAndDerivative both = curve.point_and_derivative(t);
                const Point point = curve.point_at(t);
                const Vector first = curve.derivative(t, 1);
                EXPECT_EQ(bits(both.point.x), bits(point.x));
                EXPECT_EQ(bits(both.point.y), bits(point.y));
                EXPECT_EQ(bits(both.point.z), bits(point.z));
                EXPECT_EQ(both.derivative, first);
            }
        }
    }
}

TEST(NurbsCurveInsertKnot, KeepsTheShape) {
    const NurbsCurve cubic = testing::rational_cubic();
    const NurbsCurve unclamped = testing::unclamped_quadratic();
    struct Case {
        const NurbsCurve& curve;
        double u;
        double inserted;  // the knot that lands in the vector (u clamped)
    };
    // The cubic is clamped, so 0 and 1 already have four copies and nothing may be added, and -3
    // is first clamped to 0 and meets the same limit. The unclamped quadratic has one copy of 2
    // and of 4, so its domain ends do accept a knot; 9 is clamped to 4.
    const Case cases[] = {
        {cubic, 0.45, 0.45}, {cubic, 0.3, 0.3},       {cubic, 0.0, 0.0}, {cubic, 1.0, 1.0},
        {cubic, -3.0, 0.0},  {unclamped, 2.5, 2.5},   {unclamped, 2.0, 2.0}, {unclamped, 4.0, 4.0},
        {unclamped, 9.0, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.u);
        NurbsCurve edited = c.curve;
        edited.insert_knot(c.u);
        // A knot is full at degree + 1 copies, not at degree copies. The expected growth of knots
        // and control points is the same, 0 or 1, which keeps the count n + p + 1 valid.
        const bool full = c.curve.knots.multiplicity(c.inserted) > c.curve.degree;
        const std::size_t added = full ? 0 : 1;
        EXPECT_EQ(edited.knots.size(), c.curve.knots.size() + added);
        EXPECT_EQ(edited.control_points.size(), c.curve.control_points.size() + added);
        EXPECT_EQ(edited.knots.multiplicity(c.inserted), c.curve.knots.multiplicity(c.inserted) + added);
        // Inserting at a domain end shifts the indices. For the quadratic, a second 2 gives 0, 1,
        // 2, 2, 3, 4, 5, 6, where U[2] = 2 and U[5] = 4 still bound the domain.
        EXPECT_EQ(edited.domain(), c.curve.domain());
        const auto [lo, hi] = c.curve.domain();
        expect_same_points(c.curve, edited, lo, hi);
    }
}

TEST(NurbsCurveInsertKnot, RefusedInsertionsLeaveTheCurveUnchanged) {
    NurbsCurve cubic = testing::rational_cubic();
    const NurbsCurve original = cubic;
    cubic.insert_knot(kNaN);
    EXPECT_EQ(cubic, original);
    cubic.insert_knot(0.0);  // already four copies: the clamped start
    EXPECT_EQ(cubic, original);
    // The knot 0.3 is there once, so three insertions bring it to 4 = p + 1 copies, and the next
    // one must change nothing.
    for (int i = 0; i < 3; ++i) cubic.insert_knot(0.3);
    EXPECT_EQ(cubic.knots.multiplicity(0.3), 4u);
    const NurbsCurve full = cubic;
    cubic.insert_knot(0.3);
    EXPECT_EQ(cubic, full);
    // Even at full multiplicity the curve has no gap at 0.3. The extra knots would permit a jump,
    // but insertion places the points so that none appears.
    expect_same_points(original, cubic, 0, 1);
}

TEST(NurbsCurveClamped, CopiesClampedCurvesAndClampsOthers) {
    const NurbsCurve cubic = testing::rational_cubic();
    // A curve that is already clamped comes back exactly equal, with no rounding from needless
    // insertion.
    EXPECT_EQ(*cubic.clamped(), cubic);

    const NurbsCurve unclamped = testing::unclamped_quadratic();
    const auto clamped = unclamped.clamped();
    ASSERT_TRUE(clamped.has_value());
    // The outer knots 0, 1, 5 and 6 are replaced by extra copies of the domain ends 2 and 4. The
    // interior knot 3 and the parameters themselves stay as they were, so no remapping is needed
    // to compare points.
    EXPECT_EQ(clamped->knots.as_vector(), (std::vector<double>{2, 2, 2, 3, 4, 4, 4}));
    EXPECT_EQ(clamped->domain(), unclamped.domain());
    expect_same_points(unclamped, *clamped, 2, 4);
    expect_near(clamped->control_points.front().projected(), unclamped.point_at(2));
    expect_near(clamped->control_points.back().projected(), unclamped.point_at(4));

    // Extra knots outside the domain are dropped: [0, 1, 1, 1, 2, 3, 4].
    const NurbsCurve extra = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {0, 1, 1, 1, 2, 3, 4});
    const auto trimmed = extra.clamped();
    ASSERT_TRUE(trimmed.has_value());
    // The domain is [1, 2]. It already has three copies of 1, so only the end 2 needs more, and 0,
    // 3 and 4 go. Six knots of degree 2 leave a single span with three control points.
    EXPECT_EQ(trimmed->knots.as_vector(), (std::vector<double>{1, 1, 1, 2, 2, 2}));
    expect_same_points(extra, *trimmed, 1, 2);
}

TEST(NurbsCurveReversed, MirrorsKnotsAndParameters) {
    const NurbsCurve quadratic =
        make_curve(2, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}}, {1, 2, 0.5, 1}, {0, 0, 0, 0.3, 1, 1, 1});
    const NurbsCurve reversed = quadratic.reversed();
    // A knot u becomes lo + hi - u. The expected value is written as 1 - 0.3 and not 0.7, so that
    // it goes through the same rounding as the mirrored knot.
    EXPECT_EQ(reversed.knots.as_vector(), (std::vector<double>{0, 0, 0, 1 - 0.3, 1, 1, 1}));
    EXPECT_EQ(reversed.domain(), quadratic.domain());
    EXPECT_EQ(reversed.control_points.front(), quadratic.control_points.back());
    for (double t : samples(0, 1)) expect_near(reversed.point_at(t), quadratic.point_at(1 - t));
    const NurbsCurve twice = reversed.reversed();
    EXPECT_EQ(twice.control_points, quadratic.control_points);
    // Control points are only put in reverse order and come back exactly after two reversals. The
    // knots go through two subtractions, so they may differ by rounding.
    for (std::size_t i = 0; i < twice.knots.size(); ++i) EXPECT_NEAR(twice.knots[i], quadratic.knots[i], 1e-16);

    // An unclamped curve mirrors about the middle of its domain, not of its knots.
    const NurbsCurve unclamped = testing::unclamped_quadratic();
    const NurbsCurve back = unclamped.reversed();
    EXPECT_EQ(back.knots.as_vector(), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    // The domain [2, 4] mirrors by t to 2 + 4 - t, which is where the 6 comes from.
    for (double t : samples(2, 4)) expect_near(back.point_at(t), unclamped.point_at(6 - t));
}

TEST(NurbsCurveSplitAt, Errors) {
    const NurbsCurve cubic = testing::rational_cubic();
    struct Case {
        double t;
        NurbsError error;
    };
    // A split has to leave more than 1e-9 on both sides, and exactly 1e-9 is still refused. The
    // error gives the domain start and the parameter even when the parameter is too close to the
    // other end, as in the third case, or outside the domain altogether.
    const Case cases[] = {
        {5e-10, E::DegenerateInterval{0, 5e-10}},
        {1e-9, E::DegenerateInterval{0, 1e-9}},
        {1 - 5e-10, E::DegenerateInterval{0, 1 - 5e-10}},
        {-0.5, E::DegenerateInterval{0, -0.5}},
        {kInf, E::DegenerateInterval{0, kInf}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto result = cubic.split_at(c.t);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), c.error);
    }
    // Regression: a NaN parameter passed both end tests and came back as two
    // curves of NaN geometry.
    const auto nan = cubic.split_at(kNaN);
    ASSERT_FALSE(nan.has_value());
    // The NaN is reported as a parameter outside the domain, not as a short interval, and it is
    // checked by text because the error could not compare equal.
    EXPECT_EQ(nan.error().to_string(), "parameter NaN is outside domain [0, 1]");
}

TEST(NurbsCurveSplitAt, HalvesTraceTheCurve) {
    const NurbsCurve cubic = testing::rational_cubic();
    const NurbsCurve unclamped = testing::unclamped_quadratic();
    struct Case {
        const NurbsCurve& curve;
        double t;
    };
    // The cases cover a split inside a span, one on an existing knot and one barely beyond the
    // 1e-9 margin. The unclamped curve adds outer knots that must not survive in either half.
    const Case cases[] = {{cubic, 0.45}, {cubic, 0.3}, {cubic, 2e-9}, {unclamped, 3.0}, {unclamped, 2.75}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto halves = c.curve.split_at(c.t);
        ASSERT_TRUE(halves.has_value());
        const auto& [before, after] = *halves;
        const auto [lo, hi] = c.curve.domain();
        EXPECT_EQ(before.domain(), (std::pair<double, double>{lo, c.t}));
        EXPECT_EQ(after.domain(), (std::pair<double, double>{c.t, hi}));
        // The halves share this point in homogeneous form, weight included, so no gap can come
        // from rounding the two sides separately.
        EXPECT_EQ(before.control_points.back(), after.control_points.front());
        expect_near(before.control_points.back().projected(), c.curve.point_at(c.t));
        expect_same_points(c.curve, before, lo, c.t);
        expect_same_points(c.curve, after, c.t, hi);
        // Both halves are clamped at the cut, so each one needs degree + 1 copies of the split
        // parameter in its own knot vector.
        EXPECT_EQ(before.knots.multiplicity(c.t), c.curve.degree + 1);
        EXPECT_EQ(after.knots.multiplicity(c.t), c.curve.degree + 1);
    }
}

TEST(NurbsCurveSegment, Errors) {
    const NurbsCurve cubic = testing::rational_cubic();
    struct Case {
        double a, b;
        const char* error;
    };
    // Ends may lie outside the domain by less than the 1e-9 tolerance. That is why -5e-10 passes
    // in the third case and the error names the 3. In the case at 0.3 the ends are 1.2e-9 apart,
    // which would be long enough, but each is within the tolerance of the knot and snapping leaves
    // no length.
    const Case cases[] = {
        {-0.5, 0.5, "parameter -0.5 is outside domain [0, 1]"},
        {0.5, 1.5, "parameter 1.5 is outside domain [0, 1]"},
        {-5e-10, 3, "parameter 3 is outside domain [0, 1]"},
        {1.5, -0.5, "parameter -0.5 is outside domain [0, 1]"},  // reversed: checked as (-0.5, 1.5)
        {0.4, 0.4 + 5e-10, "parameter interval is degenerate: [0.4, 0.4000000005]"},
        // Both ends snap onto the knot 0.3.
        {0.3 - 6e-10, 0.3 + 6e-10, "parameter interval is degenerate: [0.3, 0.3]"},
        {-kInf, 0.5, "parameter -inf is outside domain [0, 1]"},
        {kNaN, 0.5, "parameter NaN is outside domain [0, 1]"},
        {0.5, kNaN, "parameter NaN is outside domain [0, 1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ", " + std::to_string(c.b));
        expect_error(cubic.segment(c.a, c.b), c.error);
    }
}

TEST(NurbsCurveSegment, PiecesTraceTheCurve) {
    const NurbsCurve cubic = testing::rational_cubic();
    struct Case {
        double a, b;
        double lo, hi;  // the domain of the segment
    };
    // The lo and hi of each case are the ends after snapping to a nearby knot or domain end.
    // Without that step, a cut at 0.3 + 4e-10 would leave a sliver of a span beside the knot 0.3.
    const Case cases[] = {
        {0.2, 0.7, 0.2, 0.7},
        {0.3 + 4e-10, 0.8, 0.3, 0.8},  // snapped onto the knot
        {5e-10, 0.5, 0, 0.5},          // within the tolerance of the start: the start is kept
        {0.5, 1 + 5e-10, 0.5, 1},
        {-5e-10, 1 + 5e-10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        const auto piece = cubic.segment(c.a, c.b);
        ASSERT_TRUE(piece.has_value());
        EXPECT_EQ(piece->domain(), (std::pair<double, double>{c.lo, c.hi}));
        expect_same_points(cubic, *piece, c.lo, c.hi);
    }
    const auto whole = cubic.segment(0, 1);
    // Asking for the full domain returns an equal curve, without inserted knots or changed points.
    EXPECT_EQ(*whole, cubic);

    // Ends given in falling order yield the same piece reversed. Its domain is still ascending,
    // [0.2, 0.7], so the parameter t corresponds to 0.2 + 0.7 - t = 0.9 - t on the original, and
    // the piece starts at the point for 0.7.
    const auto backwards = cubic.segment(0.7, 0.2);
    ASSERT_TRUE(backwards.has_value());
    // The domain ends are compared with a tolerance here, because mirroring computes them by
    // subtraction.
    EXPECT_NEAR(backwards->domain().first, 0.2, 1e-15);
    EXPECT_NEAR(backwards->domain().second, 0.7, 1e-15);
    for (double t : samples(0.2, 0.7)) expect_near(backwards->point_at(t), cubic.point_at(0.9 - t), 1e-12);
    expect_near(backwards->point_at(0.2), cubic.point_at(0.7));
}

TEST(NurbsCurveToBezierSegments, PiecesAndErrors) {
    const NurbsCurve quadratic =
        make_curve(2, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}}, {1, 2, 0.5, 1}, {0, 0, 0, 0.5, 1, 1, 1});
    const auto pieces = quadratic.to_bezier_segments();
    ASSERT_TRUE(pieces.has_value());
    // The one interior knot 0.5 gives two pieces. Each keeps its range of the curve's parameter
    // instead of starting again at 0, so it can be evaluated with the same t as the curve.
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ((*pieces)[0].start, 0.0);
    EXPECT_EQ((*pieces)[0].end, 0.5);
    EXPECT_EQ((*pieces)[1].start, 0.5);
    EXPECT_EQ((*pieces)[1].end, 1.0);
    EXPECT_EQ((*pieces)[0].control_points.back(), (*pieces)[1].control_points.front());

    const NurbsCurve close_knots = make_curve(2, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 0}, {4, 1, 0}},
                                              {0, 0, 0, 0.5, 0.5 + 5e-10, 1, 1, 1});
    const auto degenerate = close_knots.to_bezier_segments();
    ASSERT_FALSE(degenerate.has_value());
    // The two knots are different values, so there is a real span between them, but at 5e-10 it is
    // too short. The whole conversion is refused and the error names that span; it is not dropped
    // silently.
    EXPECT_EQ(degenerate.error(), NurbsError(E::DegenerateInterval{0.5, 0.5 + 5e-10}));

    const auto single = testing::quarter_circle().to_bezier_segments();
    ASSERT_TRUE(single.has_value());
    ASSERT_EQ(single->size(), 1u);
    // With no interior knot and clamped ends the curve is a single Bezier piece already, so its
    // control points must be handed over unchanged.
    EXPECT_EQ((*single)[0].control_points, testing::quarter_circle().control_points);
}

TEST(NurbsCurveToBezierSegments, PiecesTraceTheCurve) {
    // The unclamped curve is clamped first (its first control point is not its
    // start); the knot of multiplicity p + 2 at 0.5 leaves one control point
    // without influence, which the piece after it must skip.
    const NurbsCurve over_full = make_curve(
        2, {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {9, 9, 9}, {3, 0, 0}, {4, 1, 0}, {5, 0, 1}},
        {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1});
    // In over_full the point (9, 9, 9) is the one without influence, as the knots of its basis
    // function are all 0.5. The pieces must use points 0 to 2 and 4 to 6, and its large
    // coordinates make any use of it show up at once.
    for (const NurbsCurve& curve : {testing::rational_cubic(), testing::unclamped_quadratic(), over_full}) {
        const auto pieces = curve.to_bezier_segments();
        ASSERT_TRUE(pieces.has_value());
        const auto [lo, hi] = curve.domain();
        // With the check in the loop that each piece starts where the last one ended, this shows
        // that the pieces cover the whole domain without gap or overlap.
        EXPECT_EQ(pieces->front().start, lo);
        EXPECT_EQ(pieces->back().end, hi);
        for (std::size_t i = 0; i < pieces->size(); ++i) {
            const BezierCurve& piece = (*pieces)[i];
            SCOPED_TRACE(piece.start);
            if (i > 0) {
                EXPECT_EQ(piece.start, (*pieces)[i - 1].end);
            }
            // The count depends on the degree alone. A piece that took in the point without
            // influence would have one too many.
            EXPECT_EQ(piece.control_points.size(), curve.degree + 1);
            // Points on the inside of the piece: the over-full knot makes the
            // curve jump at 0.5.
            for (double t : samples(piece.start + 1e-9, piece.end - 1e-9, 8))
                expect_near(piece.point_at(t), curve.point_at(t), 1e-12);
        }
    }
}

TEST(InteriorKnotsOfCurves, KnotsStrictlyInsideEachDomain) {
    const NurbsCurve doubled = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}},
                                          {0, 0, 0, 0.5, 0.5, 1, 1, 1});
    const std::vector<NurbsCurve> one{doubled};
    // A repeated knot is listed once for each copy, so a caller that needs distinct values has to
    // remove duplicates itself.
    EXPECT_EQ(interior_knots_of_curves(one), (std::vector<double>{0.5, 0.5}));
    const std::vector<NurbsCurve> several{testing::quarter_circle(), testing::unclamped_quadratic(), doubled,
                                          testing::rational_cubic()};
    // The lists are joined in the order of the curves, neither sorted nor merged. The quarter
    // circle adds nothing, and the unclamped quadratic adds only 3, because 2 and 4 are the ends
    // of its domain and the remaining knots lie outside it.
    EXPECT_EQ(interior_knots_of_curves(several), (std::vector<double>{3, 0.5, 0.5, 0.3, 0.6}));
    EXPECT_TRUE(interior_knots_of_curves({}).empty());
}

}  // namespace
}  // namespace tolm
