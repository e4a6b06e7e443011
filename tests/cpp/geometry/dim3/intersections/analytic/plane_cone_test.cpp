/*
 * Checks the closed form for a plane square to a cone's axis, which gives one circle, and that
 * other planes come back as an empty optional. The planes are built from the cone's own frame by
 * slant distance and tilt, and each is tried in both face orders. A circle is checked for its
 * radius, for its axes, and for pcurves that follow it on both surfaces at equal fractions.
 */
#include "tolm/geometry/dim3/intersections/analytic/plane_cone.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolm {
namespace {

// A cone off the origin on a tilted axis, widening from radius 2 by a half
// angle of 0.3 along its slant (v), so that the cut at v = 1 has radius
// 2 + sin 0.3.
const Frame kSquareCutFrame = Frame::from_xz({0.5, -1.0, 3.0}, Vector{0.0, 0.8, 0.6}, Vector{1.0, 0.0, 0.0});
const Cone kSquareCutCone{kSquareCutFrame, 2.0, 0.3};

// v runs along the slant, so the plane stands at height v · cos 0.3 on the axis, where the radius
// is 2 + v · sin 0.3. The tilt is added to the unit axis before normalising, so a small one is
// about the lean in radians. The frame's x is the cone's x made square to the new normal.
Plane plane_square_to_cone_at(double v, Vector tilt = {}) {
    const Vector a = kSquareCutFrame.z_dir;
    const Vector n = (a + tilt) / (a + tilt).length();
    const Vector x = kSquareCutFrame.x_dir - n * kSquareCutFrame.x_dir.dot(n);
    return Plane{Frame::from_xz(kSquareCutFrame.origin + a * (v * std::cos(0.3)), x / x.length(), n)};
}

TEST(IntersectPlaneConeSquare, ACircleWhereThePlaneIsSquareAndNothingElsewhere) {
    struct Case {
        const char* name;
        Plane plane;
        bool circle;
        double radius;
    };
    const Vector side = kSquareCutFrame.y_dir;
    // The apex lies at v = -2 / sin 0.3, about -6.77. At v = -10 the radius formula gives 2 - 2.96
    // = -0.96, past the apex, and no circle is expected.
    const Case cases[] = {
        {"square at v = 1", plane_square_to_cone_at(1.0), true, 2.0 + std::sin(0.3)},
        {"square at the reference circle", plane_square_to_cone_at(0.0), true, 2.0},
        {"square within the angle tolerance", plane_square_to_cone_at(1.0, side * 1e-10), true, 2.0 + std::sin(0.3)},
        {"tilted: an ellipse, traced", plane_square_to_cone_at(1.0, side * 0.2), false, 0.0},
        {"through the apex", plane_square_to_cone_at(-2.0 / std::sin(0.3)), false, 0.0},
        {"on the far nappe", plane_square_to_cone_at(-10.0), false, 0.0},
    };
    for (const Case& c : cases) {
        for (const bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? ", cone first" : ", plane first"));
            const auto result = intersect_plane_cone_square(c.plane, kSquareCutCone, swapped, {});
            // The optional's presence is the decision itself: it is filled for the square cuts and
            // empty for the rest.
            ASSERT_EQ(result.has_value(), c.circle);
            if (!c.circle) continue;
            ASSERT_TRUE(result->has_value());
            const auto* curves = (*result)->get_if<SurfaceIntersection::Curves>();
            ASSERT_NE(curves, nullptr);
            ASSERT_EQ(curves->branches.size(), 1u);
            const AnalyticBranch& b = curves->branches.front();
            const Circle* circle = b.curve.curve.get_if<Circle>();
            ASSERT_NE(circle, nullptr);
            EXPECT_NEAR(circle->radius, c.radius, 1e-12);
            // The cone's own axes: the circle's angle is the cone's u.
            EXPECT_EQ(circle->plane.x_dir, kSquareCutFrame.x_dir);
            // This holds for the plane leaning by 1e-10 too: the circle follows the cone's axis
            // and not the plane's normal.
            EXPECT_EQ(circle->plane.z_dir, kSquareCutFrame.z_dir);
            // Pcurves follow the face order, so the plane's is the second one when the cone comes
            // first.
            const TrimmedCurve2& on_plane = swapped ? b.pcurve2 : b.pcurve1;
            const TrimmedCurve2& on_cone = swapped ? b.pcurve1 : b.pcurve2;
            for (int k = 0; k <= 16; ++k) {
                const double s = k / 16.0;
                const Point p =
                    circle->point_at(b.curve.interval.start + (b.curve.interval.end - b.curve.interval.start) * s);
                const Point2 uv = on_plane.point_at_fraction(s);
                const Point2 cone_uv = on_cone.point_at_fraction(s);
                // The circle of the leaning plane leaves it by up to 2.3 · 1e-10, which fits
                // within 1e-9.
                EXPECT_LE(c.plane.point_at(uv.x, uv.y).distance_to(p), 1e-9) << "on the plane at " << s;
                EXPECT_LE(kSquareCutCone.point_at(cone_uv.x, cone_uv.y).distance_to(p), 1e-9) << "on the cone at " << s;
            }
        }
    }
}

}  // namespace
}  // namespace tolm
