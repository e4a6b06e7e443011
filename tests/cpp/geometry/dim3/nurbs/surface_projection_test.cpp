#include <gtest/gtest.h>

#include <cmath>

#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

using namespace fixtures;

TEST(SurfaceProjection, PointsOnTheSurfaceComeBack) {
    const NurbsSurface s = rational_surface();
    // Parameters between the grid samples converge onto the point.
    for (double u : {0.05, 0.3, 0.5, 0.62, 0.97})
        for (double v : {-0.9, 0.0, 0.5, 1.25, 1.9}) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            const Point2 found = s.parameters_of(s.point_at(u, v));
            EXPECT_NEAR(found.x, u, 1e-9);
            EXPECT_NEAR(found.y, v, 1e-9);
        }
    // The grid of a 6 × 5 net has 12 intervals each way: (0.5, 0.5) is on it.
    EXPECT_EQ(s.parameters_of(s.point_at(0.5, 0.5)), (Point2{0.5, 0.5}));
}

TEST(SurfaceProjection, FootPointsAndEdges) {
    const NurbsSurface s = flat_square();  // z = 0 over [0, 2]², parameters [0, 1]²
    struct Case {
        const char* name;
        Point target;
        Point2 expected;
    };
    const Case cases[] = {
        {"above the interior", {0.7, 1.3, 5}, {0.35, 0.65}},
        {"below the interior", {1.9, 0.2, -3}, {0.95, 0.1}},
        {"beyond one edge", {3, 1, 1}, {1, 0.5}},
        {"beyond a corner", {-1, -4, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2 found = s.parameters_of(c.target);
        EXPECT_NEAR(found.x, c.expected.x, 1e-12);
        EXPECT_NEAR(found.y, c.expected.y, 1e-12);
    }
}

TEST(SurfaceProjection, PointsOffTheSurfaceAlongItsNormalComeBack) {
    // Close enough to the surface for its curvature not to matter: the foot
    // point is the one the offset started from, and no sample is nearer.
    const NurbsSurface s = rational_surface();
    for (double u : {0.2, 0.55, 0.8})
        for (double v : {-0.5, 0.4, 1.6}) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            const SurfaceDerivatives d = s.derivatives(u, v);
            const Vector normal = d.du.cross(d.dv);
            const Point target = d.point + normal * (0.02 / normal.length());
            const Point2 found = s.parameters_of(target);
            EXPECT_NEAR(found.x, u, 1e-9);
            EXPECT_NEAR(found.y, v, 1e-9);
            const double distance = s.point_at(found.x, found.y).distance_to(target);
            for (double su : spread(s.u_domain(), 41))
                for (double sv : spread(s.v_domain(), 41))
                    EXPECT_LE(distance, s.point_at(su, sv).distance_to(target) + 1e-12);
        }
}

TEST(SurfaceProjection, NeverEndsFartherThanTheBestSample) {
    // Beyond a curved edge, the refinement of the best samples used to end
    // farther away (2.064) than a grid sample already was (2.043).
    const NurbsSurface s = rational_surface();
    const Point targets[] = {{-2, 0.5, 0}, {3, -1, 2}, {0.5, 4, -3}, {-1, -3, 1}};
    for (const Point& target : targets) {
        SCOPED_TRACE(debug_text(target));
        const Point2 found = s.parameters_of(target);
        const double found_distance = s.point_at(found.x, found.y).distance_to(target);
        const auto [u0, u1] = s.u_domain();
        const auto [v0, v1] = s.v_domain();
        for (int i = 0; i <= 12; ++i)
            for (int j = 0; j <= 12; ++j) {
                const double u = u0 + (i / 12.0) * (u1 - u0);
                const double v = v0 + (j / 12.0) * (v1 - v0);
                EXPECT_LE(found_distance, s.point_at(u, v).distance_to(target) + 1e-12);
            }
    }
}

TEST(SurfaceProjection, RefinementStopsAtAVanishingPartial) {
    // The v = 1 edge collapses into an apex: there ∂S/∂u is zero.
    const NurbsSurface cone = surface(1, 1, 2, 2, {{0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 1, 1},
                                      {0, 0, 1, 1});
    EXPECT_EQ(cone.refine_parameters({5, 5, 5}, 0.25, 1.0), (Point2{0.25, 1.0}));
    // Outside the domain the start comes back unchanged, not clamped.
    EXPECT_EQ(cone.refine_parameters({5, 5, 5}, -3.0, 4.0), (Point2{-3.0, 4.0}));
    // After any step the parameters are inside the domain.
    const Point2 stepped = flat_square().refine_parameters({7, -2, 1}, -3.0, 4.0);
    EXPECT_EQ(stepped, (Point2{1.0, 0.0}));
}

TEST(SurfaceProjection, NanInputsPropagateWithoutStopping) {
    const NurbsSurface s = rational_surface();
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(s.parameters_of({nan, 0, 0}).x));
    const Point2 refined = s.refine_parameters({1, 1, 1}, nan, 0.5);
    EXPECT_TRUE(std::isnan(refined.x));
}

TEST(SurfaceProjection, EquallyNearStartsKeepTheFirstSorted) {
    // A quadratic hump in u, straight in v. From below its middle the ends
    // u = 0 and u = 1 are equally near, mirror images to the last bit. The
    // four best samples are (0, 1/2), (1, 1/2), (0, 7/12), (1, 7/12): the
    // starts at u = 1 refine to exact mirrors of those at u = 0, so only the
    // tie rule keeps the result at u = 0.
    const std::vector<Point> hump{{0, 0, 0}, {0.5, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.5, 1, 1}, {1, 1, 0}};
    const NurbsSurface s = surface(2, 1, 3, 2, hump, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
    const Point target{0.5, 0.52, -10};
    const Point2 found = s.parameters_of(target);
    EXPECT_EQ(found.x, 0.0);
    EXPECT_NEAR(found.y, 0.52, 1e-15);
    const Point2 mirror = s.refine_parameters(target, 1.0, 7.0 / 12.0);
    EXPECT_EQ(s.point_at(mirror.x, mirror.y).distance_to(target), s.point_at(found.x, found.y).distance_to(target));
}

}  // namespace
}  // namespace tolm
