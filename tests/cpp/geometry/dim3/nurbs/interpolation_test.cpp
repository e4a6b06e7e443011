/*
 * Checks interpolation at two levels: NurbsCurve::interpolate, which turns points and parameters
 * into a curve, and InterpolationSystem, which is built from parameters, a degree and knots and
 * then solves for homogeneous control points. Failure tests compare whole error strings, so they
 * pin which check reports first as well as its wording. Success tests evaluate the curve back at
 * the input parameters and look at degree, knots and control point counts. The last test assembles
 * the collocation matrix itself from find_knot_span and basis_functions, solves it densely and
 * compares the two results bit by bit. The tests share no state and can run in any order.
 */
#include "tolm/geometry/dim3/nurbs/interpolation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "geometry/dim3/nurbs/curve_fixtures.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/base/dense_lu.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/nurbs/basis.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::expect_near;

TEST(NurbsCurveInterpolate, Errors) {
    // Repeating a as the last point is what makes a list closing in the cases below; lists that
    // end elsewhere take the open path.
    const Point a{0, 0, 0}, b{1, 0, 0}, c{1, 1, 0}, d{0, 1, 1}, e{2, 1, 0};
    struct Case {
        const char* name;
        std::vector<Point> points;
        std::vector<double> parameters;
        const char* error;
    };
    // Several rows depend on the order of checks. NaN compares false with everything, so a NaN
    // parameter is reported as not increasing, while 0, 1, infinity does increase and fails only
    // once knots are made. Two or three points suffice for an open list but not for a closing one,
    // and an end 1e-10 away from the start already counts as closing. The last two rows have
    // strictly increasing parameters; they fail because interior values such as 1.2 or -0.2 fall
    // outside 0 to 1 and break the order of the closed curve's knots.
    const Case cases[] = {
        {"no point", {}, {}, "interpolation requires at least 2 points, got 0"},
        {"one point", {a}, {0}, "interpolation requires at least 2 points, got 1"},
        {"a parameter too many", {a, b, c}, {0, 0.5, 0.7, 1}, "interpolation parameter count mismatch: expected 3, got 4"},
        {"a parameter short", {a, b, c}, {0, 1}, "interpolation parameter count mismatch: expected 3, got 2"},
        {"two equal parameters", {a, b, c}, {0, 0.5, 0.5}, "interpolation parameters must be strictly increasing"},
        {"descending parameters", {a, b}, {1, 0}, "interpolation parameters must be strictly increasing"},
        {"a NaN parameter", {a, b, c}, {0, kNaN, 1}, "interpolation parameters must be strictly increasing"},
        {"an infinite parameter", {a, b, c}, {0, 1, kInf}, "knots must be finite"},
        {"a NaN point", {a, {kNaN, 0, 0}, c, d}, {0, 0.3, 0.6, 1}, "control points must be finite"},
        {"two points closing", {a, a}, {0, 1}, "interpolation requires at least 4 points, got 2"},
        {"three points closing", {a, b, {0, 0, 1e-10}}, {0, 0.5, 1}, "interpolation requires at least 4 points, got 3"},
        {"closed, interior parameter above 1", {a, b, c, d, a}, {0, 0.5, 1.2, 1.5, 2}, "knot vector must be non-decreasing"},
        {"closed, interior parameter below 0", {a, b, c, e, a}, {-0.5, -0.2, 0.3, 0.6, 1}, "knot vector must be non-decreasing"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const auto result = NurbsCurve::interpolate(k.points, k.parameters);
        // Stops before error() is read if a case unexpectedly succeeds.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), k.error);
    }
}

TEST(NurbsCurveInterpolate, OpenListsPassThroughTheirPoints) {
    const std::vector<Point> points{{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 2}, {4, 0, -1}, {5, 1, 0}, {7, 2, 2}};
    // Uneven steps and a start at -1 show that an open curve keeps the caller's parameter range
    // instead of being rescaled to 0 to 1.
    const std::vector<double> parameters{-1, -0.4, 0.1, 0.35, 1.2, 2, 2.5};
    struct Case {
        std::size_t n;
        std::size_t degree;
    };
    // The degree is the smaller of n - 1 and 3: two points give a line, three a quadratic, and
    // from four points on the curve stays cubic.
    for (const Case c : {Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{7, 3}}) {
        SCOPED_TRACE(c.n);
        const std::span<const Point> some(points.data(), c.n);
        const std::span<const double> at(parameters.data(), c.n);
        const auto curve = NurbsCurve::interpolate(some, at);
        ASSERT_TRUE(curve.has_value()) << curve.error().to_string();
        EXPECT_EQ(curve->degree, c.degree);
        EXPECT_EQ(curve->control_points.size(), c.n);
        EXPECT_EQ(curve->domain(), (std::pair<double, double>{at.front(), at.back()}));
        EXPECT_EQ(curve->knots.as_vector(), KnotVector::averaged(at, c.degree)->as_vector());
        // Plain points carry no weights, so the comparison is exact: a weight that had been
        // through the solve could differ from 1 by rounding.
        for (const HomogeneousPoint& q : curve->control_points) EXPECT_EQ(q.w, 1.0);
        // Includes both ends of the domain, where i is 0 and n - 1.
        for (std::size_t i = 0; i < c.n; ++i) expect_near(curve->point_at(at[i]), some[i], 1e-12);
    }
    // Two points: the segment itself.
    const auto line = NurbsCurve::interpolate(std::span(points.data(), 2), std::span(parameters.data(), 2));
    EXPECT_EQ(line->knots.as_vector(), (std::vector<double>{-1, -1, -0.4, -0.4}));
    EXPECT_EQ(line->control_points,
              (std::vector<HomogeneousPoint>{{0, 0, 0, 1}, {1, 2, 0, 1}}));
}

TEST(NurbsCurveInterpolate, ClosedListGivesAClosedC1Cubic) {
    const std::vector<Point> points{{1, 0, 0}, {0, 1, 0.5}, {-1, -0.5, 0}, {1, 0, 0}};
    // Written as the same divisions as third and two_thirds below, because the knots are compared
    // exactly.
    const std::vector<double> parameters{0, 1.0 / 3, 2.0 / 3, 1};
    const auto curve = NurbsCurve::interpolate(points, parameters);
    ASSERT_TRUE(curve.has_value());
    EXPECT_EQ(curve->degree, 3u);
    // Three cubic pieces that share their end points need 3 * 3 + 1 = 10 control points, and so 10
    // + 3 + 1 = 14 knots.
    EXPECT_EQ(curve->control_points.size(), 10u);
    const double third = 1.0 / 3, two_thirds = 2.0 / 3;
    EXPECT_EQ(curve->knots.as_vector(),
              (std::vector<double>{0, 0, 0, 0, third, third, third, two_thirds, two_thirds, two_thirds, 1, 1, 1, 1}));
    // Exact equality, so the curve closes without a rounding gap.
    EXPECT_EQ(curve->control_points.front(), curve->control_points.back());
    // Stops before the fourth point, which is checked against points[0] on the next line.
    for (std::size_t i = 0; i < 3; ++i) expect_near(curve->point_at(parameters[i]), points[i], 1e-15);
    expect_near(curve->point_at(1), points[0], 1e-15);
    // One tangent at each joint, and the same tangent where the curve closes.
    for (double joint : {third, two_thirds}) {
        // A triple knot in a cubic guarantees only a continuous position, so a shared tangent has
        // to come from where the control points lie. Evaluating on both sides of the joint reaches
        // both pieces; the 1e-9 tolerance leaves room for the tangent to turn over the 2e-12
        // between the samples.
        expect_near(curve->derivative(joint - 1e-12, 1), curve->derivative(joint + 1e-12, 1), 1e-9);
    }
    expect_near(curve->derivative(0, 1), curve->derivative(1, 1), 1e-12);

    // The closing point only has to lie within 1e-9 of the first; the curve
    // closes exactly on the first.
    std::vector<Point> nearly = points;
    nearly.back() = {1, 0, 5e-10};
    const auto closed = NurbsCurve::interpolate(nearly, parameters);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->point_at(1), closed->point_at(0));
    EXPECT_EQ(closed->control_points.size(), 10u);
}

TEST(InterpolationSystem, Errors) {
    const std::vector<double> cubic_knots{0, 0, 0, 0, 1, 1, 1, 1};
    struct Case {
        const char* name;
        std::vector<double> parameters;
        std::size_t degree;
        std::vector<double> knots;
        const char* error;
    };
    // Each row aims at one check. In the first, 7 knots do match 3 + 3 + 1, so only the point
    // count is at fault: degree p needs p + 1 points. With no parameters and degree 0 the same
    // rule asks for 1. A NaN knot is reported as not finite rather than as out of order.
    const Case cases[] = {
        {"degree not below the count", {0, 0.5, 1}, 3, {0, 0, 0, 0, 1, 1, 1}, "interpolation requires at least 4 points, got 3"},
        {"no parameters", {}, 0, {}, "interpolation requires at least 1 points, got 0"},
        {"knot count", {0, 0.3, 0.6, 1}, 3, {0, 0, 0, 0, 1, 1, 1}, "knot count mismatch: expected 8 (= n + p + 1), got 7"},
        {"repeated parameter", {0, 0.3, 0.3, 1}, 3, cubic_knots, "interpolation parameters must be strictly increasing"},
        {"NaN knot", {0, 0.3, 0.6, 1}, 3, {0, 0, 0, 0, kNaN, 1, 1, 1}, "knots must be finite"},
        {"unsorted knots", {0, 0.3, 0.6, 1}, 3, {0, 0, 0, 1, 0, 1, 1, 1}, "knot vector must be non-decreasing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = InterpolationSystem::new_(c.parameters, c.degree, c.knots);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), c.error);
    }
    const auto system = InterpolationSystem::new_(std::vector<double>{0, 0.3, 0.6, 1}, 3, cubic_knots);
    ASSERT_TRUE(system.has_value());
    // The system was built for 4 parameters, so solve takes exactly 4 data points.
    const std::vector<HomogeneousPoint> three(3);
    EXPECT_EQ(system->solve(three).error().to_string(), "interpolation parameter count mismatch: expected 4, got 3");

    // Degree 1 on [0, 0, 1, 2, 2] with every parameter in the first span: the
    // last basis function is zero at all of them.
    const auto singular = InterpolationSystem::new_(std::vector<double>{0, 0.25, 0.5}, 1, std::vector<double>{0, 0, 1, 2, 2});
    ASSERT_TRUE(singular.has_value());
    const std::vector<HomogeneousPoint> data{{0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}};
    EXPECT_EQ(singular->solve(data).error().to_string(), "interpolation system is singular");
}

TEST(InterpolationSystem, SolvesHomogeneousColumns) {
    const std::vector<double> parameters{0, 0.2, 0.5, 0.9, 1};
    const auto knots = *KnotVector::averaged(parameters, 3);
    const auto system = InterpolationSystem::new_(parameters, 3, knots.values());
    ASSERT_TRUE(system.has_value());
    EXPECT_EQ(system->size(), 5u);
    EXPECT_EQ(system->degree(), 3u);
    EXPECT_EQ(std::vector<double>(system->knots().begin(), system->knots().end()), knots.as_vector());

    // Weights within 1e-9 of the first are copied, not solved.
    const std::vector<HomogeneousPoint> nearly_constant{
        {0, 0, 0, 1}, {1, 1, 0, 1 + 1e-10}, {2, 0, 1, 1}, {3, 2, 0, 1}, {4, 0, 0, 1}};
    const auto copied = system->solve(nearly_constant);
    ASSERT_TRUE(copied.has_value());
    // The second input weight was 1 + 1e-10, so exact ones here mean that the first weight is used
    // for all the control points.
    for (const HomogeneousPoint& q : *copied) EXPECT_EQ(q.w, 1.0);

    // Rational data: the curve on the solved points passes through the
    // Cartesian data points.
    std::vector<HomogeneousPoint> rational;
    const std::vector<Point> points{{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}, {4, 0, 0}};
    const std::vector<double> weights{1, 2, 0.5, 1.5, 1};
    for (std::size_t i = 0; i < points.size(); ++i) rational.push_back(HomogeneousPoint::weighted(points[i], weights[i]));
    const auto solved = system->solve(rational);
    ASSERT_TRUE(solved.has_value());
    // The solve treats x, y, z and w as separate columns. Since evaluation divides by w, a curve
    // that meets the homogeneous data at a parameter also meets the projected point there.
    const auto curve = NurbsCurve::try_new(3, *solved, knots);
    ASSERT_TRUE(curve.has_value());
    for (std::size_t i = 0; i < points.size(); ++i) expect_near(curve->point_at(parameters[i]), points[i], 1e-12);
    // The same factors serve any number of solves.
    EXPECT_EQ(*system->solve(rational), *solved);
}

// The collocation matrix is solved as a band; the control points must be those
// of the dense solve, bit for bit, on the interpolations of this file and on
// longer and unevenly spaced lists.
TEST(InterpolationSystem, BandSolveGivesTheDenseSolveBitForBit) {
    struct Case {
        const char* name;
        std::vector<double> parameters;
        std::size_t degree;
        std::vector<HomogeneousPoint> data;
    };
    // Empty weights mean 1 for each point.
    const auto homogeneous = [](const std::vector<Point>& points, const std::vector<double>& weights) {
        std::vector<HomogeneousPoint> out;
        for (std::size_t i = 0; i < points.size(); ++i)
            out.push_back(HomogeneousPoint::weighted(points[i], weights.empty() ? 1.0 : weights[i]));
        return out;
    };
    const std::vector<Point> seven{{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 2}, {4, 0, -1}, {5, 1, 0}, {7, 2, 2}};
    const std::vector<double> seven_at{-1, -0.4, 0.1, 0.35, 1.2, 2, 2.5};
    std::vector<Case> cases;
    for (std::size_t n : {2, 3, 4, 7}) {
        const std::vector<Point> points(seven.begin(), seven.begin() + static_cast<std::ptrdiff_t>(n));
        // Uses the same degree rule as the open lists above, so these systems match the ones
        // interpolate needs for those points.
        cases.push_back({"open list", std::vector<double>(seven_at.begin(), seven_at.begin() + static_cast<std::ptrdiff_t>(n)),
                         std::min<std::size_t>(n - 1, 3), homogeneous(points, {})});
    }
    cases.push_back({"rational columns", {0, 0.2, 0.5, 0.9, 1}, 3,
                     homogeneous({{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}, {4, 0, 0}}, {1, 2, 0.5, 1.5, 1})});
    std::vector<Point> wave;
    std::vector<double> even, uneven;
    for (int i = 0; i < 100; ++i) {
        wave.push_back({0.1 * i, std::sin(0.2 * i), std::cos(0.13 * i)});
        even.push_back(i / 99.0);
        // Clusters of parameters, so that rows exchange in the factorisation.
        uneven.push_back(i + 0.45 * std::sin(1.7 * i));
    }
    cases.push_back({"100 points", even, 3, homogeneous(wave, {})});
    cases.push_back({"100 points, uneven", uneven, 3, homogeneous(wave, {})});
    cases.push_back({"100 points, degree 5", uneven, 5, homogeneous(wave, {})});

    for (const Case& c : cases) {
        // The point count tells apart the four cases that are all named "open list".
        SCOPED_TRACE(::testing::Message() << c.name << ", " << c.parameters.size() << " points");
        const std::size_t n = c.parameters.size(), p = c.degree;
        const auto knots = *KnotVector::averaged(c.parameters, p);
        const auto system = InterpolationSystem::new_(c.parameters, p, knots.values());
        ASSERT_TRUE(system.has_value());
        const auto solved = system->solve(c.data);
        ASSERT_TRUE(solved.has_value());
        std::vector<double> dense(n * n, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            // Takes the index of the last control point, n - 1, not the count. The last parameter
            // sits on the end knot and must still give span n - 1, or the row below would run past
            // its end.
            const std::size_t span = find_knot_span(knots.values(), n - 1, p, c.parameters[i]);
            const BasisValues basis = basis_functions(span, c.parameters[i], p, knots.values());
            // Only p + 1 basis functions can be nonzero at a parameter, in columns span - p to
            // span. For n = 7 and p = 3, the first row fills columns 0 to 3 and the last fills
            // columns 3 to 6.
            for (std::size_t k = 0; k <= p; ++k) dense[i * n + span - p + k] = basis[k];
        }
        // One factorisation serves all four coordinate columns.
        const LuFactors lu = LuFactors::factor(dense, n);
        for (double HomogeneousPoint::*coordinate : {&HomogeneousPoint::x, &HomogeneousPoint::y, &HomogeneousPoint::z,
                                                     &HomogeneousPoint::w}) {
            std::vector<double> column;
            for (const HomogeneousPoint& q : c.data) column.push_back(q.*coordinate);
            // Exact equality picks the same columns as the system's 1e-9 tolerance here, because
            // the weights in these cases are either all 1 or differ by at least 0.5 somewhere. A
            // dense solve of a constant column could round away from 1, so it is no reference for
            // copied weights. The rational case does compare w.
            const bool constant = std::ranges::all_of(column, [&](double w) { return w == column[0]; });
            if (coordinate == &HomogeneousPoint::w && constant) continue;  // copied, not solved
            const auto expected = lu.solve(column);
            ASSERT_TRUE(expected.has_value());
            // Comparing bits is stricter than comparing doubles, which would accept 0.0 for -0.0.
            // Changing the order of operations in either solver can therefore fail this test even
            // when the result is just as accurate.
            for (std::size_t j = 0; j < n; ++j)
                EXPECT_EQ(testing::bits((*solved)[j].*coordinate), testing::bits((*expected)[j])) << j;
        }
    }
}

}  // namespace
}  // namespace tolm
