// Plane cuts of a torus in closed form at sizes 1e-3 to 1e4 on a slanted
// frame: none, the circle of contact at the tube's top or bottom (marked as a
// touch), the two circles of a cut square to the axis, one point where a
// tilted plane reaches the tube's outside, and the general way otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/analytic/plane_torus.h"

namespace tolm {
namespace {

using testing::distance_to_surface;
using testing::kScales;
using testing::options_at_scale;

const Vector kTorusAxis = Vector{2.0, -1.0, 2.0} / 3.0;
const Vector kTorusX = Vector{1.0, 2.0, 0.0} / std::sqrt(5.0);

Torus torus_at(double scale) {
    return Torus{Frame::from_xz(Point{0.4 * scale, -1.1 * scale, 0.7 * scale}, kTorusX, kTorusAxis), 2.0 * scale, 0.5 * scale};
}

// The plane at height d along the axis from the torus's centre, tilted by
// `tilt` radians about the torus's x axis.
Plane plane_across(const Torus& torus, double d, double tilt) {
    const Vector y = torus.frame.y_dir;
    const Vector n = torus.frame.z_dir * std::cos(tilt) - y * std::sin(tilt);
    return Plane{Frame::from_xz(torus.frame.origin + n * d, torus.frame.x_dir, n)};
}

TEST(IntersectPlaneTorus, SquareToTheAxis) {
    struct Case {
        const char* name;
        double d;         // in units of the minor radius
        double off;       // in units of the distance tolerance, added to d
        int circles;      // -1 none
        bool touching;
    };
    const Case cases[] = {
        {"through the middle", 0.0, 0.0, 2, false},
        {"half way up the tube", 0.6, 0.0, 2, false},
        {"just inside the top", 1.0, -4.0, 2, false},
        {"at the top, a little below", 1.0, -0.5, 1, true},
        {"at the top, a little above", 1.0, 0.5, 1, true},
        {"at the bottom", -1.0, 0.5, 1, true},
        {"just above the top", 1.0, 2.0, -1, false},
        {"far below", -3.0, 0.0, -1, false},
    };
    for (const double scale : kScales) {
        const IntersectionOptions o = options_at_scale(scale);
        const Torus torus = torus_at(scale);
        const double tol = o.distance_tolerance;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const double d = c.d * torus.minor_radius + c.off * tol;
            const Plane plane = plane_across(torus, d, 0.0);
            for (const bool swapped : {false, true}) {
                const auto cut = intersect_plane_torus(plane, torus, swapped, o);
                ASSERT_TRUE(cut.has_value());
                ASSERT_TRUE(cut->has_value());
                if (c.circles < 0) {
                    EXPECT_TRUE((*cut)->is<SurfaceIntersection::None>());
                    continue;
                }
                const auto* curves = (*cut)->get_if<SurfaceIntersection::Curves>();
                ASSERT_NE(curves, nullptr);
                ASSERT_EQ(curves->branches.size(), static_cast<std::size_t>(c.circles));
                const Surface first = swapped ? Surface(torus) : Surface(plane);
                const Surface second = swapped ? Surface(plane) : Surface(torus);
                const double h = std::sqrt(std::fmax(0.0, torus.minor_radius * torus.minor_radius - d * d));
                for (std::size_t k = 0; k < curves->branches.size(); ++k) {
                    const AnalyticBranch& b = curves->branches[k];
                    EXPECT_EQ(b.touching, c.touching);
                    const Circle* circle = b.curve.curve.get_if<Circle>();
                    ASSERT_NE(circle, nullptr);
                    const double radius = c.circles == 1 ? torus.major_radius
                                                         : torus.major_radius + (k == 0 ? h : -h);
                    EXPECT_NEAR(circle->radius, radius, 1e-12 * scale);
                    for (int j = 0; j <= 32; ++j) {
                        const double s = j / 32.0;
                        const Point p = b.curve.curve.point_at(b.curve.interval.start +
                                                               (b.curve.interval.end - b.curve.interval.start) * s);
                        EXPECT_LE(distance_to_surface(first, p), tol);
                        EXPECT_LE(distance_to_surface(second, p), tol);
                        const Point2 uv1 = b.pcurve1.point_at_fraction(s), uv2 = b.pcurve2.point_at_fraction(s);
                        EXPECT_LE(first.point_at(uv1.x, uv1.y).distance_to(p), tol) << "first pcurve at " << s;
                        EXPECT_LE(second.point_at(uv2.x, uv2.y).distance_to(p), tol) << "second pcurve at " << s;
                    }
                }
                // Sampled, a touch is a marked branch: it bounds no face piece.
                const BranchList list = sample_analytic_branch(**cut, first, second, tol, o.fit_tolerance);
                for (const BranchListEntry& e : list.entries) {
                    const auto* branch = std::get_if<IntersectionBranch>(&e.value);
                    ASSERT_NE(branch, nullptr);
                    EXPECT_TRUE(branch->accepted);
                    EXPECT_EQ(branch->marker, c.touching ? 1 : 0);
                }
            }
        }
    }
}

TEST(IntersectPlaneTorus, TiltedPlanesReachingTheOutside) {
    const double tilt = 0.4;
    for (const double scale : kScales) {
        const IntersectionOptions o = options_at_scale(scale);
        const Torus torus = torus_at(scale);
        const double tol = o.distance_tolerance;
        const double reach = torus.major_radius * std::sin(tilt) + torus.minor_radius;
        SCOPED_TRACE(scale);
        // Touching the outside of the tube at one point, from above and below.
        for (const double side : {1.0, -1.0}) {
            const Plane plane = plane_across(torus, side * (reach + tol / 4), tilt);
            const auto cut = intersect_plane_torus(plane, torus, false, o);
            ASSERT_TRUE(cut.has_value() && cut->has_value());
            const auto* touch = (*cut)->get_if<SurfaceIntersection::Point>();
            ASSERT_NE(touch, nullptr);
            EXPECT_LE(distance_to_surface(Surface(torus), touch->point), tol);
            EXPECT_LE(distance_to_surface(Surface(plane), touch->point), tol);
        }
        // Beyond the reach: nothing.
        const auto miss = intersect_plane_torus(plane_across(torus, reach + 3 * tol, tilt), torus, false, o);
        ASSERT_TRUE(miss.has_value() && miss->has_value());
        EXPECT_TRUE((*miss)->is<SurfaceIntersection::None>());
        // Through the tube: the general way.
        EXPECT_FALSE(intersect_plane_torus(plane_across(torus, 0.5 * reach, tilt), torus, false, o).has_value());
        EXPECT_FALSE(intersect_plane_torus(plane_across(torus, 0.0, 1.2), torus, false, o).has_value());
    }
}

TEST(IntersectPlaneTorus, TubesThatMeetTheAxisTakeTheGeneralWay) {
    const IntersectionOptions o;
    for (const double minor : {1.0, 1.5}) {
        const Torus torus{Frame::world(), 1.0, minor};
        EXPECT_FALSE(intersect_plane_torus(plane_across(torus, 0.2, 0.0), torus, false, o).has_value()) << minor;
    }
}

}  // namespace
}  // namespace tolm
