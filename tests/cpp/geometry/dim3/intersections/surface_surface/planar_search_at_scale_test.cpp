// The search of a sphere's NURBS form against a flat square at sizes 1e-3 to
// 1e4: a plane cutting a circle of latitude, one resting on a pole, one
// through both poles. Every seed lies on both surfaces within the distance
// tolerance of its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/scaled_options.h"
#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/intersections/time_limit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;
using surface_pairs::bezier_patch;
using testing::options_at_scale;

// The sphere of radius r on the world frame, over its whole domain.
NurbsSurface sphere_nurbs(double r) {
    auto s = Sphere{Frame::world(), r}.patch_to_nurbs(0.0, 2.0 * kPi, -kPi / 2.0, kPi / 2.0);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

// The flat square with the four corners given, in the order (u0, v0),
// (u1, v0), (u0, v1), (u1, v1).
NurbsSurface square(const Point& a, const Point& b, const Point& c, const Point& d) {
    return bezier_patch({a, b, c, d}, 2, 2);
}

void expect_seeds_on_both(const SeedSearchResult& r, const NurbsSurface& first, const NurbsSurface& second,
                          double tol) {
    for (const IntersectionSeed& s : r.seeds) {
        EXPECT_LE(first.point_at(s.u1, s.v1).distance_to(s.point), tol);
        EXPECT_LE(second.point_at(s.u2, s.v2).distance_to(s.point), tol);
    }
}

TEST(PlanarPatchSearch, CircleOfLatitudeAtEveryScale) {
    // Radius 2 against z = 1 over [−3, 3]²: the circle of radius √3, one
    // seed on each of the four patch sides it crosses; with the tolerances
    // of the size, and with those of a unit model (the crossings are
    // bisected to the distance tolerance, not to a parameter step).
    for (const double s : {1e-3, 1.0, 100.0, 1e4})
        for (const bool scaled : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "scale " << s << (scaled ? "" : ", unit tolerances"));
            const IntersectionOptions o = scaled ? options_at_scale(s) : IntersectionOptions{};
            const NurbsSurface sphere = sphere_nurbs(2.0 * s);
            const double e = 3 * s;
            const NurbsSurface flat = square({-e, -e, s}, {e, -e, s}, {-e, e, s}, {e, e, s});
            const auto r = intersect_planar_nurbs_surfaces(flat, sphere, o);
            ASSERT_TRUE(r.has_value());
            ASSERT_TRUE(r->has_value());
            const SeedSearchResult& found = **r;
            EXPECT_TRUE(found.issues.empty());
            EXPECT_TRUE(found.branches.empty());
            EXPECT_EQ(found.seeds.size(), 4u);
            expect_seeds_on_both(found, flat, sphere, o.distance_tolerance);
            for (const IntersectionSeed& seed : found.seeds)
                EXPECT_NEAR(std::hypot(seed.point.x, seed.point.y), std::sqrt(3.0) * s, o.distance_tolerance);
        }
}

TEST(PlanarPatchSearch, SphereRestingOnItsPoleAtEveryScale) {
    // Radius 2 on the square z = 2: the contact is the pole alone, reported
    // once as a point (a seed), never as a branch without length.
    for (const double s : testing::kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        const IntersectionOptions o = options_at_scale(s);
        const NurbsSurface sphere = sphere_nurbs(2.0 * s);
        const double h = 2 * s;
        const double e = 3 * s;
        const NurbsSurface flat = square({-e, -e, h}, {e, -e, h}, {-e, e, h}, {e, e, h});
        for (const bool flat_first : {true, false}) {
            const auto r = flat_first ? intersect_planar_nurbs_surfaces(flat, sphere, o)
                                      : intersect_planar_nurbs_surfaces(sphere, flat, o);
            ASSERT_TRUE(r.has_value());
            ASSERT_TRUE(r->has_value());
            const SeedSearchResult& found = **r;
            EXPECT_TRUE(found.branches.empty()) << found.branches.size() << " branches";
            EXPECT_TRUE(found.issues.empty());
            ASSERT_EQ(found.seeds.size(), 1u);
            EXPECT_LE(found.seeds[0].point.distance_to({0, 0, h}), o.distance_tolerance);
            expect_seeds_on_both(found, flat_first ? flat : sphere, flat_first ? sphere : flat, o.distance_tolerance);
            EXPECT_FALSE(found.overlap);
        }
    }
}

TEST(PlanarPatchSearch, PlaneThroughBothPolesAtEveryScale) {
    // Radius 2 against the square x = 0 with corners (0, ±3, ±3): the great
    // circle y² + z² = 4 runs along patch sides, through both poles. Its
    // seeds are the poles and the equator points, found in a few visits
    // rather than by splitting until the budget is gone.
    for (const double s : testing::kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        const IntersectionOptions o = options_at_scale(s);
        const NurbsSurface sphere = sphere_nurbs(2.0 * s);
        const double e = 3 * s;
        const NurbsSurface flat = square({0, -e, -e}, {0, e, -e}, {0, -e, e}, {0, e, e});
        testing::within_time_limit(60s, [&] {
            const ControlNetPlane plane = *control_net_plane(flat.control_points.points, o.distance_tolerance);
            PlanarPatchSearch search = PlanarPatchSearch::new_(flat, sphere, true, plane, o);
            const auto r = std::move(search).run();
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->issues.empty());
            EXPECT_LE(kSeedSearchBudget - search.budget, 16u);
            expect_seeds_on_both(*r, flat, sphere, o.distance_tolerance);
            const Point expected[] = {{0, 0, -2 * s}, {0, 2 * s, 0}, {0, -2 * s, 0}, {0, 0, 2 * s}};
            ASSERT_EQ(r->seeds.size(), 4u);
            for (const Point& p : expected)
                EXPECT_TRUE(std::ranges::any_of(r->seeds, [&](const IntersectionSeed& seed) {
                    return seed.point.distance_to(p) <= o.distance_tolerance;
                })) << p.x << " " << p.y << " " << p.z;
            // The seeds trace the circle in halves from pole to pole (the
            // march stops at a pole), together both halves, each fitted.
            bool halves[2] = {false, false};
            for (const IntersectionSeed& seed : r->seeds) {
                SCOPED_TRACE(::testing::Message() << "from " << seed.point.y << ", " << seed.point.z);
                const auto trace = trace_branch_from_seed(flat, sphere, seed, o);
                if (!trace || trace->points.size() < 2) continue;
                for (const TracePoint& p : trace->points) {
                    EXPECT_NEAR(p.point.x, 0.0, o.distance_tolerance);
                    EXPECT_NEAR(std::hypot(p.point.y, p.point.z), 2.0 * s, o.distance_tolerance);
                    if (std::fabs(p.point.y) > s) halves[p.point.y > 0 ? 1 : 0] = true;
                }
                EXPECT_NEAR(std::fabs(trace->points.front().point.z), 2.0 * s, o.distance_tolerance);
                EXPECT_NEAR(std::fabs(trace->points.back().point.z), 2.0 * s, o.distance_tolerance);
                const auto fit = fit_traced_branch(Surface(flat), Surface(sphere), trace->points, trace->closed, o);
                ASSERT_TRUE(fit.has_value());
                EXPECT_TRUE(fit->accepted) << "fit error " << fit->fit_error;
            }
            EXPECT_TRUE(halves[0] && halves[1]);
        });
    }
}

}  // namespace
}  // namespace tolm
