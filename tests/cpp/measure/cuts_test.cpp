// The cut points of measure/cuts.h: quarter turns, knots, the cleaning of span
// fractions and the inner cut lists, and the bounds that keep a vast or
// unbounded interval from listing turns without end.
#include "tolm/measure/cuts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

// The lists below are compared with ==, so a cut must equal the product k · kCutsQuarter exactly,
// not merely come close to it.
constexpr double kCutsQuarter = 1.5707963267948966;

TEST(QuarterTurnsBetween, ListsTheMultiplesStrictlyInside) {
    struct Case {
        std::string name;
        double a, b;
        std::vector<double> expected;
    };
    // Limits given backwards still yield an ascending list. Both ends are excluded: from -π to 0.1
    // the multiple -2 sits on the end and drops out, leaving -1 and 0.
    const std::vector<Case> cases = {
        {"a full turn", 0.0, 2.0 * kPi, {kCutsQuarter, 2.0 * kCutsQuarter, 3.0 * kCutsQuarter}},
        {"a full turn backwards", 2.0 * kPi, 0.0, {kCutsQuarter, 2.0 * kCutsQuarter, 3.0 * kCutsQuarter}},
        {"an end on a turn is no break", 0.0, kPi / 2.0, {}},
        {"negative angles", -kPi, 0.1, {-kCutsQuarter, 0.0}},
        {"an empty interval", 1.0, 1.0, {}},
    };
    for (const Case& c : cases) {
        const auto breaks = quarter_turns_between(c.a, c.b);
        ASSERT_TRUE(breaks.has_value()) << c.name;
        EXPECT_EQ(*breaks, c.expected) << c.name;
    }
}

// A helix edge loaded over [0, 1e300], or a pcurve that far out, once listed
// quarter turns until memory ran out; such limits now fail at once.
TEST(QuarterTurnsBetween, RefusesLimitsThatCannotBeListed) {
    struct Case {
        std::string name;
        double a, b;
    };
    // Two separate bounds are at work. (2^20 + 2) quarters hold 2^20 + 1 multiples strictly
    // inside, one too many. From 1e17 to 1e17 + 64 there are only about 40, but doubles there lie
    // 16 apart, so neighbouring multiples could not be told apart.
    const std::vector<Case> cases = {
        {"an infinite end", 0.0, kInf},
        {"a negative infinite end", -kInf, 1.0},
        {"a NaN end", kNaN, 1.0},
        {"1e300 wide", 0.0, 1e300},
        {"just over 2^20 quarter turns", 0.0, (1048576.0 + 2.0) * kCutsQuarter},
        {"beyond the resolution of a double", 1e17, 1e17 + 64.0},
    };
    for (const Case& c : cases) EXPECT_FALSE(quarter_turns_between(c.a, c.b).has_value()) << c.name;

    // The extra 1.0 is less than a quarter turn, so multiple 2^20 falls strictly inside and the
    // next does not: exactly 2^20 cuts, the longest list accepted.
    const auto most = quarter_turns_between(0.0, 1048576.0 * kCutsQuarter + 1.0);
    ASSERT_TRUE(most.has_value());
    EXPECT_EQ(most->size(), 1048576u);
    // A refused append must leave what the caller had already gathered untouched.
    std::vector<double> kept{7.0};
    EXPECT_FALSE(append_quarter_turns_between(0.0, kInf, kept));
    EXPECT_EQ(kept, std::vector<double>{7.0});
}

TEST(KnotsBetween, KeepsInteriorKnotsOnce) {
    const std::vector<double> knots = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    EXPECT_EQ(knots_between(knots, 0.0, 1.0), std::vector<double>{0.5});
    EXPECT_EQ(knots_between(knots, 1.0, 0.0), std::vector<double>{0.5});
    // A knot equal to a limit is no cut, even when it is repeated.
    EXPECT_EQ(knots_between(knots, 0.5, 1.0), std::vector<double>{});
    EXPECT_EQ(knots_between(std::vector<double>{0, 0.25, 0.5, 0.75, 1}, 0.1, 0.9), (std::vector<double>{0.25, 0.5, 0.75}));
}

TEST(InteriorUnitCuts, KeepsSortedDistinctInteriorValues) {
    // NaN has to go before any sorting, since it compares false with everything and would break
    // the ordering a sort relies on.
    std::vector<double> cuts = {0.75, 0.0, 0.25, 1.0, 0.25, kNaN};
    interior_unit_cuts(cuts);
    EXPECT_EQ(cuts, (std::vector<double>{0.25, 0.75}));
    // More than twenty values take the general sort.
    std::vector<double> many;
    // No k/31 equals 0.5, as 31 is odd, so 30 fractions and two halves leave 31 distinct values.
    for (int k = 30; k >= 1; --k) many.push_back(k / 31.0);
    many.push_back(0.5);
    many.push_back(0.5);
    interior_unit_cuts(many);
    ASSERT_EQ(many.size(), 31u);
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end()));
    EXPECT_EQ(std::adjacent_find(many.begin(), many.end()), many.end());
}

TEST(InnerCutList, RunsFromTheFirstLimitToTheSecond) {
    struct Case {
        std::string name;
        Surface surface;
        double a, b;
        std::vector<double> expected;
    };
    const Curve circle = Circle{Frame::world(), 1.0};
    // Unlike the break lists above, these include both limits and keep their direction. The
    // cylinder from 3 to 0 passes only one multiple, as two quarters are 3.14; equal limits still
    // give two entries.
    const std::vector<Case> cases = {
        {"cylinder downwards", Cylinder{Frame::world(), 1.0}, 3.0, 0.0, {3.0, kCutsQuarter, 0.0}},
        {"plane", Plane{Frame::world()}, 0.0, 5.0, {0.0, 5.0}},
        {"equal limits", Sphere{Frame::world(), 1.0}, 2.0, 2.0, {2.0, 2.0}},
        {"torus", Torus{Frame::world(), 2.0, 0.5}, 0.0, 4.0, {0.0, kCutsQuarter, 2.0 * kCutsQuarter, 4.0}},
        {"ruled on a line", RuledSurface{Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0, 0, 1}}, 0.0, 9.0, {0.0, 9.0}},
        {"revolved circle", SurfaceOfRevolution{circle, Axis{{3, 0, 0}, {0, 0, 1}}}, 0.0, 2.0, {0.0, kCutsQuarter, 2.0}},
    };
    for (const Case& c : cases) {
        const auto cuts = inner_cut_list(c.surface, c.a, c.b);
        ASSERT_TRUE(cuts.has_value()) << c.name;
        EXPECT_EQ(*cuts, c.expected) << c.name;
    }
    // The same limits pass on a plane, which needs no quarter turns: width alone is no reason to
    // refuse.
    EXPECT_FALSE(inner_cut_list(Cylinder{Frame::world(), 1.0}, 0.0, 1e300).has_value());
    EXPECT_TRUE(inner_cut_list(Plane{Frame::world()}, 0.0, 1e300).has_value());
}

}  // namespace
}  // namespace tolm
