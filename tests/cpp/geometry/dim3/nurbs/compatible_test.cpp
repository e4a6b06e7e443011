/*
 * Checks that raising the degree, inserting knots and bringing several curves to one degree and
 * knot vector change only the representation of a curve. Each test builds curves from the shared
 * fixtures, runs one operation and then looks at two things: the resulting knots, mostly compared
 * exactly, and the points of old and new curve at the same parameters within a small tolerance.
 * The functions under test report refused input as an error value, so the tests look at
 * has_value() before they read a result. make_curves_compatible edits the vector it is given,
 * which is why its tests keep the input curves apart for the comparison.
 */
#include "tolm/geometry/dim3/nurbs/compatible.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "geometry/dim3/nurbs/curve_fixtures.h"

namespace tolm {
namespace {

using E = NurbsError;
using testing::expect_same_points;
using testing::make_curve;

// Degree 2 with a double interior knot and a break of full multiplicity.
NurbsCurve kinked_quadratic() {
    // Seven points and degree 2 need 7 + 2 + 1 = 10 knots. The knots 0.25 and 0.75 are single and
    // 0.5 is double, so the curve stays connected at 0.5 while its tangent may jump there, and
    // elevation meets different multiplicities in one curve.
    return make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}, {4, 1, 1}, {5, 0, 0}, {6, 2, 2}},
                      {1, 2, 0.5, 1, 1.5, 1, 0.8}, {0, 0, 0, 0.25, 0.5, 0.5, 0.75, 1, 1, 1});
}

// Degree 3 with a break (multiplicity 4) at 0.4.
NurbsCurve broken_cubic() {
    // With four copies of 0.4 the first four points and the last four form two independent cubics.
    // The left one ends at (3, 2, 0) and the right one starts at (4, 1, 1), so the curve jumps at
    // 0.4 and elevation must keep that gap.
    return make_curve(3, {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 2, 0}, {4, 1, 1}, {5, 0, 0}, {6, 2, 2}, {7, 1, 0}},
                      {0, 0, 0, 0, 0.4, 0.4, 0.4, 0.4, 1, 1, 1, 1});
}

// Counts the different knot values strictly inside the domain and, if asked, appends the
// multiplicity of each to the given vector without clearing it. It relies on ascending knots,
// since a repeat is recognised only by equality with the value before it. For kinked_quadratic()
// it returns 3 and appends 1, 2, 1.
std::size_t distinct_interior(const NurbsCurve& c, std::vector<std::size_t>* multiplicities = nullptr) {
    const auto [lo, hi] = c.domain();
    std::size_t count = 0;
    // Starting from the domain start is harmless, because the strict comparison below already
    // leaves that value out.
    double last = lo;
    for (double k : c.knots.values()) {
        if (!(lo < k && k < hi) || k == last) continue;
        last = k;
        ++count;
        if (multiplicities) multiplicities->push_back(c.knots.multiplicity(k));
    }
    return count;
}

// Raising the degree by r must add r copies of every distinct knot, because the curve has to keep
// its old continuity at each one. For kinked_quadratic() raised by 1 the multiplicities 3, 1, 2,
// 1, 3 become 4, 2, 3, 2, 4: 15 knots, hence 15 - 3 - 1 = 11 control points.
TEST(DegreeElevation, KeepsShapeAndRaisesEveryMultiplicity) {
    const NurbsCurve curves[] = {testing::straight_line(),     testing::quarter_circle(), testing::rational_cubic(),
                                 testing::unclamped_quadratic(), kinked_quadratic(),        broken_cubic()};
    for (const NurbsCurve& curve : curves) {
        // A raise of 0 is included because it still has to return clamped ends, which the
        // unclamped quadratic does not have.
        for (std::size_t raise : {0, 1, 2, 4}) {
            const std::size_t d = curve.degree + raise;
            SCOPED_TRACE(::testing::Message() << "degree " << curve.degree << " to " << d);
            const auto elevated = degree_elevated(curve, d);
            ASSERT_TRUE(elevated.has_value()) << elevated.error().diagnostic_text();
            EXPECT_EQ(elevated->degree, d);
            EXPECT_EQ(elevated->domain(), curve.domain());
            // The multiplicities are compared with those of the clamped curve, since elevation
            // returns clamped ends whatever came in. For the unclamped quadratic on [2, 4] this
            // leaves 3 as the one interior knot.
            const NurbsCurve clamped = *curve.clamped();
            std::vector<std::size_t> before, after;
            // Equal counts are required before the loop below, which indexes both lists by the
            // length of the first. The call also fills the two lists.
            ASSERT_EQ(distinct_interior(*elevated, &after), distinct_interior(clamped, &before));
            for (std::size_t k = 0; k < before.size(); ++k) EXPECT_EQ(after[k], before[k] + raise);
            EXPECT_EQ(elevated->knots.multiplicity(elevated->domain().first), d + 1);
            EXPECT_EQ(elevated->knots.multiplicity(elevated->domain().second), d + 1);
            EXPECT_EQ(elevated->control_points.size(), elevated->knots.size() - d - 1);
            expect_same_points(curve, *elevated, curve.domain().first, curve.domain().second, 1e-12);
        }
    }
    // A target below the present degree is refused, and the error carries the present degree first
    // and the requested one second.
    const auto refused = degree_elevated(testing::rational_cubic(), 2);
    EXPECT_EQ(refused.error(), NurbsError(E::DegreeReductionRefused{3, 2}));
    EXPECT_EQ(refused.error().to_string(), "degree 3 cannot be lowered to 2: elevation is exact, reduction approximates");
}

// Guards knots of multiplicity above p + 1, which construction accepts:
// elevation stopped with "degree elevation writes every control point and
// knot once" on an interior one and with an index outside the points on an
// end one. Their extra copies carry basis functions that are zero everywhere.
TEST(DegreeElevation, KnotsBeyondFullMultiplicity) {
    std::vector<Point> seven, five;
    for (int i = 0; i < 7; ++i) seven.push_back({double(i), double(i % 2), 0});
    for (int i = 0; i < 5; ++i) five.push_back({double(i), double(i % 2), 0});
    struct Case {
        const char* name;
        NurbsCurve curve;
        std::vector<double> elevated_knots;
    };
    // In degree 2 a knot counts at most three times, so elevation to 3 leaves four copies of it,
    // not five. The point without influence is number 3 in the first case, as its basis function
    // spans only 0.5 to 0.5; it is number 0 in the second case and number 4 in the third. A single
    // 0.5 becomes double as usual.
    const Case cases[] = {
        {"an interior knot four times", make_curve(2, seven, {0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1}),
         {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.5, 1, 1, 1, 1}},
        {"the first knot four times", make_curve(2, five, {0, 0, 0, 0, 0.5, 1, 1, 1}), {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}},
        {"the last knot four times", make_curve(2, five, {0, 0, 0, 0.5, 1, 1, 1, 1}), {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto elevated = degree_elevated(c.curve, 3);
        ASSERT_TRUE(elevated.has_value()) << elevated.error().to_string();
        EXPECT_EQ(elevated->degree, 3u);
        EXPECT_EQ(elevated->knots.as_vector(), c.elevated_knots);
        // k = 100 falls exactly on 0.5, where the first curve jumps from (2, 0, 0) to (4, 0, 0).
        // Both curves must therefore choose the same side of the break, not merely agree around
        // it.
        for (int k = 0; k <= 200; ++k) {
            const double t = k / 200.0;
            testing::expect_near(elevated->point_at(t), c.curve.point_at(t), 1e-12);
        }
        // And so the sections of a loft: raised to the other's degree.
        std::vector<NurbsCurve> curves{c.curve, make_curve(3, {{0, 0, 1}, {1, 1, 1}, {2, 1, 2}, {3, 0, 1}}, {0, 0, 0, 0, 1, 1, 1, 1})};
        // The domain is [0, 1] already, so the parameters are not remapped and the same t can be
        // used for the edited curve and its input.
        ASSERT_TRUE(make_curves_compatible(curves).has_value());
        for (int k = 0; k <= 200; ++k)
            testing::expect_near(curves[0].point_at(k / 200.0), c.curve.point_at(k / 200.0), 1e-12);
    }
}

TEST(KnotRefinement, KeepsShapeAndMergesTheKnots) {
    const NurbsCurve curve = testing::rational_cubic();  // interior knots 0.3, 0.6
    // The list is unsorted on purpose, holds 0.45 twice and repeats the existing knots 0.3 and
    // 0.6. The result must be in order with every copy kept: 10 + 6 = 16 knots, and one new
    // control point for each inserted knot, 6 + 6 = 12.
    const std::vector<double> added{0.6, 0.1, 0.3, 0.45, 0.45, 0.9};
    const auto refined = with_inserted_knots(curve, added);
    ASSERT_TRUE(refined.has_value()) << refined.error().diagnostic_text();
    EXPECT_EQ(refined->knots.as_vector(),
              (std::vector<double>{0, 0, 0, 0, 0.1, 0.3, 0.3, 0.45, 0.45, 0.6, 0.6, 0.9, 1, 1, 1, 1}));
    EXPECT_EQ(refined->control_points.size(), curve.control_points.size() + added.size());
    expect_same_points(curve, *refined, 0, 1, 1e-12);
    // Inserting nothing is a copy.
    EXPECT_EQ(*with_inserted_knots(curve, {}), curve);

    // Only values strictly inside the domain may be inserted, so both ends are refused along with
    // values beyond them and values that are not finite.
    for (double x : {0.0, 1.0, -0.2, 1.5, std::nan(""), HUGE_VAL}) {
        // A valid 0.5 stands before the bad value, so one bad entry must refuse the whole list and
        // not just be skipped.
        const std::vector<double> one{0.5, x};
        const auto got = with_inserted_knots(curve, one);
        ASSERT_FALSE(got.has_value()) << x;
        ASSERT_TRUE(got.error().is<E::ParameterOutOfRange>()) << x;
        const auto& e = std::get<E::ParameterOutOfRange>(got.error().value);
        EXPECT_EQ(e.min, 0.0);
        EXPECT_EQ(e.max, 1.0);
    }
}

TEST(MakeCurvesCompatible, EmptyAndSingleLists) {
    std::vector<NurbsCurve> none;
    EXPECT_TRUE(make_curves_compatible(none).has_value());

    // An open quadratic over [2, 4] comes back clamped on [0, 1].
    const NurbsCurve open = testing::unclamped_quadratic();
    std::vector<NurbsCurve> one{open};
    ASSERT_TRUE(make_curves_compatible(one).has_value());
    EXPECT_EQ(one[0].domain(), (std::pair<double, double>{0, 1}));
    // Mapping [2, 4] onto [0, 1] takes the knot 3 to (3 - 2) / 2 = 0.5. The next check goes back
    // the other way, from s to 2 + 2s.
    EXPECT_EQ(one[0].knots.as_vector(), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
    for (double s : testing::samples(0, 1)) testing::expect_near(one[0].point_at(s), open.point_at(2 + 2 * s));

    // Two nearly equal knots of one curve become one double knot at their mean.
    const NurbsCurve near = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}},
                                       {0, 0, 0, 0.3, 0.3 + 5e-10, 1, 1, 1});
    std::vector<NurbsCurve> snapped{near};
    ASSERT_TRUE(make_curves_compatible(snapped).has_value());
    // Written as sum and then half, because the knots are compared exactly and another order of
    // operations could differ in the last bit.
    const double mean = (0.3 + (0.3 + 5e-10)) / 2;
    EXPECT_EQ(snapped[0].knots.as_vector(), (std::vector<double>{0, 0, 0, mean, mean, 1, 1, 1}));
    // Snapping moves knots only. The control points stay as they were, so the shape shifts very
    // slightly instead of being refitted.
    EXPECT_EQ(snapped[0].control_points, near.control_points);
}

TEST(MakeCurvesCompatible, SharedDegreeAndKnots) {
    struct Case {
        const char* name;
        std::vector<NurbsCurve> curves;
        std::vector<double> knots;  // of every result curve
    };
    const NurbsCurve cubic_half = make_curve(3, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 1}, {4, 0, 0}},
                                             {0, 0, 0, 0, 0.5, 1, 1, 1, 1});
    const NurbsCurve cubic_plain = make_curve(3, {{0, 2, 0}, {1, 3, 0}, {2, 3, 1}, {3, 2, 2}},
                                              {1, 0.5, 2, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
    const NurbsCurve linear_half = make_curve(1, {{0, 0, 5}, {1, 1, 5}, {2, 0, 5}}, {0, 0, 0.5, 1, 1});
    const NurbsCurve wide = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}}, {2, 2, 2, 4, 6, 6, 6});
    const NurbsCurve quad_a = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}},
                                         {0, 0, 0, 0.3, 1, 1, 1});
    const NurbsCurve quad_b = make_curve(2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 1}},
                                         {0, 0, 0, 0.3 + 5e-10, 1, 1, 1});
    const NurbsCurve cluster_a = make_curve(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}},
                                            {0, 0, 0, 0.2, 0.2 + 1.6e-9, 1, 1, 1});
    const NurbsCurve cluster_b = make_curve(2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 1}},
                                            {0, 0, 0, 0.2 + 0.8e-9, 1, 1, 1});
    const double mean_03 = (0.3 + (0.3 + 5e-10)) / 2;
    const double mean_02 = (0.2 + (0.2 + 0.8e-9)) / 2;
    // Each case lists the union of the knots after clamping, mapping to [0, 1] and raising to the
    // highest degree. In the second case the line's single 0.5 gains two copies on the way from
    // degree 1 to 3, so the cubic without that knot receives three. In the third, the knot 4 of
    // the domain [2, 6] lands on (4 - 2) / 4 = 0.5.
    const Case cases[] = {
        {"one cubic lacks the knot", {cubic_half, cubic_plain}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
        {"a line is raised to the cubic", {linear_half, cubic_plain}, {0, 0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1, 1}},
        {"a domain [2, 6] is mapped onto [0, 1]", {wide, quad_a}, {0, 0, 0, 0.3, 0.5, 1, 1, 1}},
        {"knots 5e-10 apart meet at their mean", {quad_a, quad_b}, {0, 0, 0, mean_03, 1, 1, 1}},
        // 0.2 and 0.2 + 0.8e-9 are one cluster; 0.2 + 1.6e-9 is more than 1e-9
        // beyond its first value and opens the next.
        {"clusters are measured from their first value", {cluster_a, cluster_b},
         {0, 0, 0, mean_02, 0.2 + 1.6e-9, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The call below overwrites its vector, so it works on a copy and c.curves remains as the
        // reference for the shape.
        std::vector<NurbsCurve> curves = c.curves;
        const auto done = make_curves_compatible(curves);
        ASSERT_TRUE(done.has_value()) << done.error().diagnostic_text();
        for (std::size_t k = 0; k < curves.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(curves[k].knots.as_vector(), c.knots);
            EXPECT_EQ(curves[k].control_points.size(), curves[0].control_points.size());
            // Each curve keeps its shape, up to the knot snapping.
            const NurbsCurve& input = c.curves[k];
            const auto [a, b] = input.domain();
            // The tolerance is wider than elsewhere because averaging moves a knot, by up to 4e-10
            // in these cases, and the curve moves with it. The parameter is mapped from [0, 1]
            // back to the input's own domain.
            for (double s : testing::samples(0, 1)) testing::expect_near(curves[k].point_at(s), input.point_at(a + (b - a) * s), 1e-8);
        }
    }
}

TEST(MakeCurvesCompatible, ABreakKeepsItsFullMultiplicity) {
    // The cubic break at 0.4 has multiplicity 4: the others get 3 copies.
    std::vector<NurbsCurve> curves{broken_cubic(), make_curve(3, {{0, 0, 0}, {1, 1, 0}, {2, 1, 1}, {3, 0, 0}},
                                                              {0, 0, 0, 0, 1, 1, 1, 1})};
    ASSERT_TRUE(make_curves_compatible(curves).has_value());
    EXPECT_EQ(curves[0].knots.multiplicity(0.4), 4u);
    // Three copies are the degree, which makes the curve pass through a control point at 0.4
    // without letting it jump. A fourth would split a curve that is continuous there, so the two
    // knot vectors are left different by one knot.
    EXPECT_EQ(curves[1].knots.multiplicity(0.4), 3u);
    EXPECT_NE(curves[0].knots, curves[1].knots);
}

TEST(MakeCurvesCompatible, ADomainWithoutLengthIsRefused) {
    // Clamped, with every knot equal: the domain is the single value 2.
    // Construction refuses such a curve; one assembled field by field is
    // refused here as well.
    const std::vector<HomogeneousPoint> ends{{0, 0, 0, 1}, {1, 0, 0, 1}};
    // Two points of degree 1 need 2 + 1 + 1 = 4 knots, so the count is right and the domain alone
    // is the reason for the refusal.
    const KnotVector single = *KnotVector::try_new({2, 2, 2, 2});
    EXPECT_EQ(NurbsCurve::try_new(1, ends, single).error(), NurbsError(E::DegenerateInterval{2, 2}));
    const NurbsCurve point{1, ends, single};
    // The regular curve comes first, so the refusal must come from examining the later entries
    // too, and the error must name the interval of the offending one.
    std::vector<NurbsCurve> curves{testing::rational_cubic(), point};
    const auto got = make_curves_compatible(curves);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), NurbsError(E::DegenerateInterval{2, 2}));
    EXPECT_EQ(got.error().to_string(), "parameter interval is degenerate: [2, 2]");
}

}  // namespace
}  // namespace tolm
