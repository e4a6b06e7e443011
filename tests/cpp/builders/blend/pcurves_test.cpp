// The pcurves of blend curves on planes and cylinders, and the boundary uses
// of rails and planned edges.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "builders/blend/blend_fixtures.h"
#include "special_values.h"
#include "tolm/builders/blend/plan.h"

namespace tolm {
namespace blend_pcurves_test {

// The largest distance between the curve and the surface point of its
// pcurve at 65 matching fractions.
double stray(const Surface& surface, const TrimmedCurve& curve, const TrimmedCurve2& pcurve) {
    double worst = 0;
    for (int k = 0; k <= 64; ++k) {
        const double f = k / 64.0;
        const Point2 uv = pcurve.point_at_fraction(f);
        // The same fraction is taken linearly on both intervals, so a pcurve with the right shape
        // but a different speed also counts as straying.
        const Point p = curve.curve.point_at(curve.interval.start + f * (curve.interval.end - curve.interval.start));
        worst = std::max(worst, surface.point_at(uv.x, uv.y).distance_to(p));
    }
    return worst;
}

// The x axis matches that of the world frame, so a circle in this frame starts at u = 0 of the
// cylinder about the world's z axis.
Frame at_height(double z) { return Frame::from_xz({0, 0, z}, {1, 0, 0}, {0, 0, 1}); }

// The two directions are perpendicular, as their dot product is −1 + 1 + 0, and with the shifted
// origin they keep a mix-up of plane and world coordinates from passing unnoticed.
const Frame kTilted = Frame::from_xz({1, 2, 3}, {1, 1, 0}, {-1, 1, 1});

TEST(BlendPcurves, FitsOnPlanesAndCylinders) {
    const Surface plane = Plane{kTilted};
    const Surface cylinder = Cylinder{Frame::world(), 2.0};
    struct Case {
        const char* name;
        Surface surface;
        TrimmedCurve curve;
        std::uint8_t kind;  // of the pcurve
    };
    const Point o = kTilted.origin;
    // The last field is the expected variant index. An arc at constant height on the cylinder
    // unrolls to a straight line in (u, v), so it expects 0 like the lines, while a circle on the
    // plane stays curved and expects 1. The last line runs from (2, 0, 0) to (2, 0, 5), parallel
    // to the axis.
    const std::vector<Case> cases{
        {"a line on a plane", plane, {testing::line_between(o, o + kTilted.x_dir * 3), {0.5, 2.5}}, 0},
        {"a circle on a plane", plane, {Circle{kTilted, 1.5}, {0.25, 2.0}}, 1},
        {"an arc of a cylinder", cylinder, {Circle{at_height(1), 2.0}, {0.5, 2.0}}, 0},
        {"a slanted line on a cylinder", cylinder,
         {testing::line_between({2, 0, 0}, {2, 0, 5}), {0, 5}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pcurve = fit_blend_pcurve(c.surface, c.curve);
        ASSERT_TRUE(pcurve.has_value()) << pcurve.error().message();
        EXPECT_EQ(pcurve->curve.value.index(), c.kind);
        EXPECT_LT(stray(c.surface, c.curve, *pcurve), 1e-7);
        if (c.surface.is<Plane>()) {
            // On a plane the pcurve keeps the curve's own parameters, so one parameter value names
            // the same point on both. On the cylinder just the matching fractions are checked.
            EXPECT_EQ(pcurve->interval, c.curve.interval);
        }
    }
    // A helix has no plane form.
    const TrimmedCurve helix{Helix::new_(Axis{o, kTilted.z_dir}, 1.0, 0.5), {0, 3}};
    auto refused = fit_blend_pcurve(plane, helix);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "a blend pcurve could not be written");
}

TEST(BlendPcurves, ClosedRails) {
    const Surface cylinder = Cylinder{Frame::world(), 2.0};
    FaceAttr face = FaceAttr::closed(cylinder, Dart(0), {});
    Model model;
    model.add_dart();
    struct Case {
        const char* name;
        Curve rail;
        bool straight;
    };
    // The x axis points to −45°, so this circle crosses u = 0 an eighth of a turn after its start.
    const Frame skew = Frame::from_xz({0, 0, 3}, {std::cos(-kPi / 4), std::sin(-kPi / 4), 0}, {0, 0, 1});
    // The plane z = 3 + x/2 cuts the cylinder in an ellipse.
    const Frame cut = Frame::from_xz({0, 0, 3}, {1, 0, 0.5}, {-0.5, 0, 1});
    // Along the slope the ellipse reaches x = 2 while rising by 1, so its half-axis is √(4 + 1) =
    // 2·√1.25. Its height varies with the angle, which is why its pcurve cannot be straight.
    const std::vector<Case> cases{
        {"a circle round the axis", Circle{at_height(3), 2.0}, true},
        {"a circle starting before the seam", Circle{skew, 2.0}, true},
        {"a slanted ellipse", Ellipse{cut, 2 * std::sqrt(1.25), 2.0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedCurve rail{c.rail, {0, 2 * kPi}};
        auto pcurve = closed_rail_pcurve(model, face, Dart(0), rail);
        ASSERT_TRUE(pcurve.has_value()) << pcurve.error().message();
        EXPECT_EQ(pcurve->curve.is<Line2>(), c.straight);
        EXPECT_LT(stray(cylinder, rail, *pcurve), 1e-6);
        // One whole turn in u, with no jump at the seam.
        const Point2 a = pcurve->point_at_fraction(0), b = pcurve->point_at_fraction(1);
        EXPECT_NEAR(std::abs(b.x - a.x), 2 * kPi, 1e-9);
        for (int k = 0; k < 64; ++k) {
            // One step turns by 2π/64, about 0.098, and on the ellipse the height adds at most as
            // much again, giving about 0.14. A jump of a whole turn would be far over the limit of
            // 0.2.
            EXPECT_LT(pcurve->point_at_fraction(k / 64.0).distance_to(pcurve->point_at_fraction((k + 1) / 64.0)), 0.2);
        }
    }
    // The face's own pcurve of the blended edge starts a turn on: so does
    // the rail's.
    face.pcurves.insert_or_assign(Dart(0), TrimmedCurve2{Line2{{2 * kPi, 4}, {1, 0}, 2 * kPi}, {0, 1}});
    auto shifted = closed_rail_pcurve(model, face, Dart(0), {Circle{at_height(3), 2.0}, {0, 2 * kPi}});
    ASSERT_TRUE(shifted.has_value());
    // Angles 0 and 2π give the same point in space, so the distance check could not tell them
    // apart; the start value of u has to be compared directly.
    EXPECT_NEAR(shifted->point_at_fraction(0).x, 2 * kPi, 1e-9);
}

TEST(BlendPcurves, RailAndEdgeUses) {
    const TrimmedCurve rail{testing::line_between({0, 0, 0}, {4, 0, 0}), {1, 3}};
    // The interval starts and ends at 2, which gives a rail of no length.
    const TrimmedCurve still{testing::line_between({0, 0, 0}, {4, 0, 0}), {2, 2}};
    const auto section = [](SectionShape shape) {
        return EdgeSection{{testing::line_between({0, 0, 0}, {1, 0, 0}), testing::line_between({0, 0, 0}, {1, 0, 0})},
                           shape, Plane{}, true};
    };
    struct Case {
        const char* name;
        SectionShape shape;
        std::uint64_t side;
        const TrimmedCurve* rail;
        bool reversed;
        Line2 line;
        Interval interval;
    };
    // The first two numbers of the revolved shape and the two of the swept shape are the v values
    // expected on sides 0 and 1.
    const SectionShape revolved = SectionShape::Revolved{0.25, 1.75, 0, 1};
    const SectionShape swept = SectionShape::Swept{0, 1};
    // The rail runs over [1, 3], so its line starts at u = 1 with length 2 and reaches u = 3 at
    // parameter 1. A reversed use keeps that line and swaps the interval to [1, 0]. The rail of no
    // length keeps a valid direction and interval and stays at u = 2.
    const std::vector<Case> cases{
        {"revolved, side 0", revolved, 0, &rail, false, {{1, 0.25}, {1, 0}, 2}, {0, 1}},
        {"revolved, side 1 reversed", revolved, 1, &rail, true, {{1, 1.75}, {1, 0}, 2}, {1, 0}},
        {"swept, side 0", swept, 0, &rail, false, {{1, 0}, {1, 0}, 2}, {0, 1}},
        {"swept, side 1", swept, 1, &rail, false, {{1, 1}, {1, 0}, 2}, {0, 1}},
        {"swept, a rail of no length", swept, 1, &still, false, {{2, 1}, {1, 0}, 0}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto use = blend_rail_use(section(c.shape), 3, c.side, *c.rail, c.reversed);
        ASSERT_TRUE(use.has_value()) << use.error().message();
        EXPECT_EQ(use->edge, UsedEdge(UsedEdge::RailSide{3, c.side}));
        EXPECT_EQ(use->reversed, c.reversed);
        EXPECT_EQ(use->pcurve, (TrimmedCurve2{c.line, c.interval}));
    }
    // On a bevel the rail's pcurve is fitted to the blend surface.
    auto bevel = blend_rail_use(section(SectionShape::CreaseBevel{Frame::world()}), 0, 0, rail, true);
    ASSERT_TRUE(bevel.has_value());
    // The use is reversed, so it starts at the rail's far parameter 3 and ends at 1; the rail lies
    // on the frame's x axis, which keeps v at 0.
    EXPECT_EQ(bevel->pcurve.point_at_fraction(0), (Point2{3, 0}));
    EXPECT_EQ(bevel->pcurve.point_at_fraction(1), (Point2{1, 0}));

    const TrimmedCurve unit{testing::line_between({0, 0, 0}, {0, 1, 0}), {0, 1}};
    auto forward = planned_edge_use(Plane{}, 5, unit, false);
    auto backward = planned_edge_use(Plane{}, 5, unit, true);
    ASSERT_TRUE(forward.has_value() && backward.has_value());
    EXPECT_EQ(backward->edge, UsedEdge(UsedEdge::Planned{5}));
    EXPECT_EQ(forward->pcurve.interval, (Interval{0, 1}));
    EXPECT_EQ(backward->pcurve.interval, (Interval{1, 0}));
    // Direction is carried by the interval alone, so both uses of a planned edge have the same
    // underlying curve.
    EXPECT_EQ(backward->pcurve.curve, forward->pcurve.curve);
    auto helix = planned_edge_use(Plane{}, 0, {Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1, 1), {0, 1}}, false);
    ASSERT_FALSE(helix.has_value());
    EXPECT_EQ(helix.error().message(), "a blend pcurve could not be written");
}

}  // namespace blend_pcurves_test
}  // namespace tolm
