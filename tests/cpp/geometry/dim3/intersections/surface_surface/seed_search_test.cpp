#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/intersections/scaled_options.h"
#include "geometry/dim3/intersections/time_limit.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;
using surface_pairs::bezier_patch;
using surface_pairs::bilinear_patch;
using surface_pairs::flat_square;

void expect_on_both_surfaces(const SeedSearchResult& r, const NurbsSurface& s1, const NurbsSurface& s2,
                             double tolerance = 1e-9) {
    for (const IntersectionSeed& s : r.seeds) {
        EXPECT_LE(s1.point_at(s.u1, s.v1).distance_to(s.point), tolerance);
        EXPECT_LE(s2.point_at(s.u2, s.v2).distance_to(s.point), tolerance);
    }
}

// The paraboloid z = (x − 1/2)² + (y − 1/2)² over [0, 1]², touching z = 0 at
// its middle: the heights a_i + a_j with a = (1/4, −1/4, 1/4).
NurbsSurface touching_bowl() {
    const double a[3] = {0.25, -0.25, 0.25};
    std::vector<Point> points;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) points.push_back({i / 2.0, j / 2.0, a[i] + a[j]});
    return bezier_patch(points, 3, 3);
}

// An n × n bilinear board over [0, 1]² whose heights alternate ±h.
NurbsSurface checkerboard(std::size_t n, double h) {
    std::vector<HomogeneousPoint> points;
    std::vector<double> knots{0};
    const double last = static_cast<double>(n - 1);
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) points.push_back({i / last, j / last, (i + j) % 2 == 0 ? h : -h, 1.0});
    for (std::size_t i = 0; i < n; ++i) knots.push_back(i / last);
    knots.push_back(1.0);
    return *NurbsSurface::try_new(1, 1, *ControlNet::try_new(points, n, n), *KnotVector::try_new(knots),
                                  *KnotVector::try_new(knots));
}

TEST(SplitPatchInQuadrants, QuartersInOrder) {
    const NurbsSurface patch = surface_pairs::parabolic_trough();
    const auto q = split_patch_in_quadrants(patch);
    ASSERT_TRUE(q.has_value());
    const Point2 lows[4] = {{0, 0}, {0, 0.5}, {0.5, 0}, {0.5, 0.5}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ((*q)[k].u_domain(), std::pair(lows[k].x, lows[k].x + 0.5));
        EXPECT_EQ((*q)[k].v_domain(), std::pair(lows[k].y, lows[k].y + 0.5));
        EXPECT_LE((*q)[k].point_at(lows[k].x + 0.1, lows[k].y + 0.2).distance_to(
                      patch.point_at(lows[k].x + 0.1, lows[k].y + 0.2)),
                  1e-15);
    }
}

TEST(NormalConeSubdivision, OnePairAtATime) {
    const IntersectionOptions options;
    struct Case {
        const char* name;
        NurbsSurface first;
        NurbsSurface second;
        std::size_t seeds;
        std::uint64_t budget_used;
        bool overlap;
    };
    const Case cases[] = {
        // Planes at 90°: the cones are disjoint at once; the second patch's
        // sides x = 0.2 and x = 0.8 cross the first.
        {"crossing flat patches", flat_square(0, 1, 0, 1),
         bilinear_patch({0.2, 0.5, -1}, {0.8, 0.5, -1}, {0.2, 0.5, 1}, {0.8, 0.5, 1}), 2, 1, false},
        {"boxes apart", flat_square(0, 1, 0, 1), flat_square(0, 1, 0, 1, 1.0), 0, 1, false},
        // The wall's lowest side lies on the floor: an interval, no seed; its
        // upright sides meet the floor at the interval's ends.
        {"side lying on the other patch", flat_square(0, 1, 0, 1),
         bilinear_patch({0.2, 0.5, 0}, {0.8, 0.5, 0}, {0.2, 0.5, 1}, {0.8, 0.5, 1}), 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NurbsSeedSearch search{{}, options, kSeedSearchBudget};
        ASSERT_TRUE(normal_cone_subdivision(search, c.first, c.second, 0).has_value());
        dedup_seeds(search.found.seeds, options.distance_tolerance, options.parameter_tolerance);
        EXPECT_EQ(search.found.seeds.size(), c.seeds);
        EXPECT_EQ(kSeedSearchBudget - search.budget, c.budget_used);
        EXPECT_EQ(search.found.overlap, c.overlap);
        EXPECT_TRUE(search.found.issues.empty());
        expect_on_both_surfaces(search.found, c.first, c.second);
    }
}

TEST(NormalConeSubdivision, TangentPatchesReachTheDepthLimitOnce) {
    IntersectionOptions options;
    options.max_depth = 6;
    testing::within_time_limit(30s, [&] {
        const auto r = intersect_nurbs_surfaces(flat_square(0, 1, 0, 1), touching_bowl(), options);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::ranges::count(r->issues, IntersectionIssue::DepthLimit), 1);
        expect_on_both_surfaces(*r, flat_square(0, 1, 0, 1), touching_bowl(), 1e-6);
    });
}

TEST(IntersectNurbsSurfaces, OneBranchAcrossTwoBicubics) {
    const NurbsSurface trough = surface_pairs::parabolic_trough();
    const NurbsSurface valley = surface_pairs::shallow_valley();
    const auto r = intersect_nurbs_surfaces(trough, valley, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->issues.empty());
    EXPECT_TRUE(r->branches.empty());
    ASSERT_FALSE(r->seeds.empty());
    expect_on_both_surfaces(*r, trough, valley);
    for (const IntersectionSeed& s : r->seeds) EXPECT_NEAR(s.point.x, surface_pairs::trough_valley_x(s.point.y), 1e-9);
    // The branch's two ends, on the sides y = 0 and y = 1 of both patches.
    const auto at_y = [&](double y) {
        return std::ranges::any_of(r->seeds, [y](const IntersectionSeed& s) { return std::fabs(s.point.y - y) < 1e-9; });
    };
    EXPECT_TRUE(at_y(0.0));
    EXPECT_TRUE(at_y(1.0));
}

TEST(IntersectNurbsSurfaces, TheBudgetIsSharedByAllPairs) {
    // 65² patches, each crossing the floor: more pairs than the budget.
    testing::within_time_limit(60s, [&] {
        const auto r = intersect_nurbs_surfaces(checkerboard(66, 0.01), flat_square(0, 1, 0, 1), {});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::ranges::count(r->issues, IntersectionIssue::WorkLimit), 1);
    });
}

TEST(IntersectNurbsSurfaces, InvalidWeightsGiveNoSeeds) {
    const NurbsSurface wall = bilinear_patch({0.2, 0.5, -1}, {0.8, 0.5, -1}, {0.2, 0.5, 1}, {0.8, 0.5, 1});
    const NurbsSurface floor = flat_square(0, 1, 0, 1);
    const HomogeneousPoint bad_points[] = {{0, 0, 0, 0}, {0, 0, 0, -2}, {0, 0, 0, kInf}, {1, 0, 0, 1e-310}};
    for (const HomogeneousPoint& bad : bad_points)
        for (const bool in_first : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "weight " << bad.w << (in_first ? " in the first" : " in the second"));
            NurbsSurface a = floor, b = wall;
            (in_first ? a : b).control_points.points[1] = bad;
            testing::within_time_limit(10s, [&] {
                const auto r = intersect_nurbs_surfaces(a, b, {});
                ASSERT_TRUE(r.has_value());
                EXPECT_TRUE(r->seeds.empty());
                EXPECT_EQ(r->issues, IssueList{IntersectionIssue::InvalidWeight});
            });
        }
}

TEST(IntersectNurbsSurfaces, HardNetsEndInAResultOrAnError) {
    const NurbsSurface floor = flat_square(0, 1, 0, 1);
    std::vector<HomogeneousPoint> repeated;
    for (double y : {0.0, 1.0})
        for (double x : {0.0, 0.5, 0.5, 0.5, 1.0}) repeated.push_back({x, y, x - 0.4, 1.0});
    // A knot of multiplicity 3 in a degree-1 net, beyond p + 1.
    const NurbsSurface many_copies =
        *NurbsSurface::try_new(1, 1, *ControlNet::try_new(repeated, 5, 2), *KnotVector::try_new({0, 0, 0.5, 0.5, 0.5, 1, 1}),
                               *KnotVector::try_new({0, 0, 1, 1}));
    const NurbsSurface point_patch = bilinear_patch({0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0});
    const NurbsSurface narrow = bezier_patch({{0, 0, -1}, {1, 0, 1}, {0, 1, -1}, {1, 1, 1}}, 2, 2, {}, 0.0, 1e-12);
    const NurbsSurface coincident = flat_square(0.25, 0.75, 0.25, 0.75);
    struct Case {
        const char* name;
        NurbsSurface surface;
    };
    const Case cases[] = {{"high multiplicity", many_copies}, {"patch of one point", point_patch},
                          {"narrow domain", narrow},         {"coincident", coincident},
                          {"tangent", touching_bowl()}};
    const IssueList allowed{IntersectionIssue::DepthLimit, IntersectionIssue::CoincidentRegion,
                            IntersectionIssue::UnresolvedPair, IntersectionIssue::WorkLimit};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::within_time_limit(60s, [&] {
            const auto r = intersect_nurbs_surfaces(floor, c.surface, {});
            if (!r) {
                EXPECT_TRUE(r.error().is<IntersectionError::Nurbs>());
                return;
            }
            for (IntersectionIssue issue : r->issues) EXPECT_TRUE(std::ranges::count(allowed, issue) == 1);
            expect_on_both_surfaces(*r, floor, c.surface, 1e-6);
        });
    }
}

TEST(IntersectNurbsSurfaces, CrossedCylinders) {
    // The thinner cylinder pierces the other: two loops, y² + z² = 1 and
    // x² + z² = 0.64, without a tangent point.
    const NurbsSurface along_x = surface_pairs::cylinder_nurbs({0, 1, 0}, {1, 0, 0}, 1.0, -2.0, 2.0);
    const NurbsSurface along_y = surface_pairs::cylinder_nurbs({1, 0, 0}, {0, 1, 0}, 0.8, -2.0, 2.0);
    const auto r = intersect_nurbs_surfaces(along_x, along_y, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->issues.empty());
    ASSERT_FALSE(r->seeds.empty());
    expect_on_both_surfaces(*r, along_x, along_y);
    const auto on_loop = [&](double sign) {
        return std::ranges::any_of(r->seeds, [sign](const IntersectionSeed& s) { return s.point.y * sign > 0.5; });
    };
    EXPECT_TRUE(on_loop(1.0));
    EXPECT_TRUE(on_loop(-1.0));
}

TEST(IntersectNurbsSurfaces, ACylinderHoldingASpherePoleOffItsAxis) {
    // The sphere's patches at the pole have no plain normal cone and the
    // pole lies inside the cylinder's patch boxes: quartering the pole's
    // pieces never parted them, and the search reached the depth limit and
    // ran out of budget. Both loops round the poles must get seeds, with the
    // sphere's latitudes ending at the poles and running past them by 1% of
    // their span (a face's widened domain, where each pole lies inside a
    // patch), in either order of the surfaces.
    for (const double scale : testing::kScales) {
        for (const double past : {0.0, 0.01 * kPi}) {
            SCOPED_TRACE(::testing::Message() << "scale " << scale << ", past the poles by " << past);
            const auto sphere =
                Sphere{Frame::world(), scale}.patch_to_nurbs(0.0, 2 * kPi, -kPi / 2 - past, kPi / 2 + past);
            const auto pin = Cylinder{Frame::from_xz({0.1 * scale, 0.15 * scale, -1.5 * scale}, {1, 0, 0}, {0, 0, 1}),
                                      0.2 * scale}
                                 .patch_to_nurbs(0.0, 2 * kPi, 0.0, 3 * scale);
            ASSERT_TRUE(sphere.has_value());
            ASSERT_TRUE(pin.has_value());
            const IntersectionOptions options = testing::options_at_scale(scale);
            for (const bool sphere_first : {true, false}) {
                SCOPED_TRACE(sphere_first ? "sphere first" : "cylinder first");
                const NurbsSurface& first = sphere_first ? *sphere : *pin;
                const NurbsSurface& second = sphere_first ? *pin : *sphere;
                testing::within_time_limit(30s, [&] {
                    const auto r = intersect_nurbs_surfaces(first, second, options);
                    ASSERT_TRUE(r.has_value());
                    EXPECT_EQ(r->issues, IssueList{});
                    expect_on_both_surfaces(*r, first, second, 1e-9 * scale);
                    for (const double side : {1.0, -1.0})
                        EXPECT_TRUE(std::ranges::any_of(
                            r->seeds, [&](const IntersectionSeed& s) { return s.point.z * side > 0.9 * scale; }));
                });
            }
        }
    }
}

TEST(IntersectNurbsSurfaces, ASpherePoleJustOutsideATorusPatchBox) {
    // A sphere through a torus's tube twice, the sphere's pole outside the
    // torus but within a hair of one torus patch's control box. Its patch at
    // the pole has no normal cone and was quartered: every quarter along the
    // pole's line keeps the pole's point, so the pieces there doubled at
    // each depth until they came apart from that box, and the search ran
    // out of budget. Both rings round the tube must get seeds, in either
    // order of the surfaces.
    for (const double scale : testing::kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const Point centre{0.20141690561299816 * scale, -0.69382561058329 * scale, -0.5971589442876625 * scale};
        const auto torus = Torus{Frame::new_(centre, {1, 0, 0}, {0, 1, 0}), 1.0133062915959294 * scale,
                                 0.33655965016959805 * scale}
                               .patch_to_nurbs(0.0, 2 * kPi, 0.0, 2 * kPi);
        const auto sphere =
            Sphere{Frame::new_({-0.27115955705193373 * scale, 0.6588196107709808 * scale, -0.491871288733695 * scale},
                               {-0.08299989875218923, 0.0, 0.9965495556203546},
                               {-0.06443167827822839, 0.9979076917429232, -0.005366339027864553}),
                   1.7465509007318643 * scale}
                .patch_to_nurbs(0.0, 2 * kPi, -kPi / 2, kPi / 2);
        ASSERT_TRUE(torus.has_value());
        ASSERT_TRUE(sphere.has_value());
        const IntersectionOptions options = testing::options_at_scale(scale);
        for (const bool sphere_first : {true, false}) {
            SCOPED_TRACE(sphere_first ? "sphere first" : "torus first");
            const NurbsSurface& first = sphere_first ? *sphere : *torus;
            const NurbsSurface& second = sphere_first ? *torus : *sphere;
            testing::within_time_limit(30s, [&] {
                const auto r = intersect_nurbs_surfaces(first, second, options);
                ASSERT_TRUE(r.has_value());
                EXPECT_EQ(r->issues, IssueList{});
                expect_on_both_surfaces(*r, first, second, 1e-9 * scale);
                // The rings cross the tube on either side of the torus's
                // centre, along x.
                for (const double side : {1.0, -1.0})
                    EXPECT_TRUE(std::ranges::any_of(r->seeds, [&](const IntersectionSeed& s) {
                        return (s.point.x - centre.x) * side > 0.5 * scale;
                    }));
            });
        }
    }
}

}  // namespace
}  // namespace tolm
