#include "tolm/geometry/nurbs/closed_restart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;

// A closed curve restarted inside its domain runs through the same points,
// the part after the cut first: a closed edge cut at its first vertex was once
// left with the old curve, clamped at its old start, and an interval that ran
// past it (its face then had no bounds in (u, v)). A pcurve that wraps round a
// periodic surface, its end a step from its start, is restarted with the part
// before the cut moved by that step.
TEST(RestartedClosedCurve, RunsThroughTheSamePointsFromTheCut) {
    const auto moved_by = [](Vector2 d) {
        return [d](const HomogeneousPoint2& h) { return HomogeneousPoint2{h.x + d.x * h.w, h.y + d.y * h.w, h.w}; };
    };
    struct Case {
        const char* name;
        NurbsCurve2 curve;
        Vector2 step;
        double cut;
    };
    const Case cases[] = {
        {"a rational circle", *Circle2{{1, 2}, {1, 0}, {0, 1}, 3}.arc_to_nurbs(0, kTurn), {0, 0}, 1.0},
        {"a rational circle cut in its last span", *Circle2{{1, 2}, {1, 0}, {0, 1}, 3}.arc_to_nurbs(0, kTurn), {0, 0},
         kTurn - 1e-3},
        {"a wave a period long", *NurbsCurve2::try_new(2, {{0, 0, 1}, {1, 2, 2}, {2, -1, 1}, {3, 0, 1}},
                                                       *KnotVector::try_new({0, 0, 0, 0.5, 1, 1, 1})),
         {3, 0}, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [lo, hi] = c.curve.domain();
        const auto restarted = restarted_closed_curve(c.curve, c.cut, moved_by(c.step));
        ASSERT_TRUE(restarted.has_value());
        const auto [a, b] = restarted->domain();
        EXPECT_DOUBLE_EQ(a, c.cut);
        EXPECT_DOUBLE_EQ(b, c.cut + (hi - lo));
        for (int k = 0; k <= 64; ++k) {
            const double x = a + (b - a) * k / 64.0;
            const Point2 want = x <= hi ? c.curve.point_at(x) : c.curve.point_at(x - (hi - lo)) + c.step;
            EXPECT_LT(restarted->point_at(x).distance_to(want), 1e-12) << x;
        }
    }
    // At or outside the domain's ends there is nothing to restart.
    const NurbsCurve2 circle = *Circle2{{0, 0}, {1, 0}, {0, 1}, 1}.arc_to_nurbs(0, kTurn);
    for (double t : {0.0, kTurn, -1.0, 7.0}) EXPECT_FALSE(restarted_closed_curve(circle, t, moved_by({0, 0})));
}

TEST(RestartedClosedCurve, ClosedSpaceCurve) {
    const NurbsCurve circle = *Circle{Frame::world(), 2.0}.arc_to_nurbs(0, kTurn);
    const auto restarted = restarted_closed_curve(circle, 2.5, [](const HomogeneousPoint& h) { return h; });
    ASSERT_TRUE(restarted.has_value());
    for (int k = 0; k <= 64; ++k) {
        const double x = 2.5 + kTurn * k / 64.0;
        const double y = x <= kTurn ? x : x - kTurn;
        EXPECT_LT(restarted->point_at(x).distance_to(circle.point_at(y)), 1e-12) << x;
    }
}

}  // namespace
}  // namespace tolm
