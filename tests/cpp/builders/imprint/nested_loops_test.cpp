#include "tolm/builders/imprint/nested_loops.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

namespace tolm {
namespace {

constexpr double kTurn = 2 * std::numbers::pi;

std::vector<Point2> square(Point2 lo, Point2 hi) { return {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}}; }

// Two rings on one face, the first around the second on the surface; the
// first's (u, v) samples may lie whole periods away from the second's, as a
// ring whose pcurve crosses a seam is laid out past it.
struct Case {
    const char* name;
    Point2 outer_lo, outer_hi;
    Point2 periods;
    bool nested;
};

TEST(NestedLoops, ARingIsSeenAroundAnotherAWholePeriodAway) {
    const Case cases[] = {
        {"the same turn", {2.0, -1.0}, {4.0, 1.0}, {kTurn, 0}, true},
        {"a turn below, periodic in u", {2.0 - kTurn, -1.0}, {4.0 - kTurn, 1.0}, {kTurn, 0}, true},
        {"two turns above, periodic in u", {2.0 + 2 * kTurn, -1.0}, {4.0 + 2 * kTurn, 1.0}, {kTurn, 0}, true},
        {"a turn away in v on a torus", {2.0, -1.0 + kTurn}, {4.0, 1.0 + kTurn}, {kTurn, kTurn}, true},
        {"a turn below on a plane", {2.0 - kTurn, -1.0}, {4.0 - kTurn, 1.0}, {0, 0}, false},
        {"beside it, a turn below", {4.5 - kTurn, -1.0}, {5.5 - kTurn, 1.0}, {kTurn, 0}, false},
    };
    for (const Case& c : cases) {
        const std::vector<std::vector<Point2>> samples = {square(c.outer_lo, c.outer_hi),
                                                          square({2.8, -0.2}, {3.2, 0.2})};
        const std::vector<Point2> probes = {c.outer_lo, {2.8, 0.0}};
        NestedLoops nested = NestedLoops::of(2, samples, probes, c.periods);
        EXPECT_EQ(nested.depth[0], 0u) << c.name;
        EXPECT_EQ(nested.depth[1], c.nested ? 1u : 0u) << c.name;
        // Placed outermost first, the inner ring goes into the outer's face.
        const FaceKey face(1, 1), inside(2, 1);
        nested.placed(0, inside);
        EXPECT_EQ(nested.host(1, face), c.nested ? inside : face) << c.name;
    }
}

}  // namespace
}  // namespace tolm
