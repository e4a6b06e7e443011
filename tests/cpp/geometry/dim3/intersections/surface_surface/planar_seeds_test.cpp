#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/intersections/time_limit.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;
using surface_pairs::bezier_patch;
using surface_pairs::bilinear_patch;
using surface_pairs::flat_square;

const ControlNetPlane kGroundPlane{{0, 0, 0}, {0, 0, 1}};

std::expected<SeedSearchResult, IntersectionError> search_against_plane(const NurbsSurface& planar,
                                                                        const NurbsSurface& general,
                                                                        bool planar_first = true,
                                                                        const IntersectionOptions& options = {}) {
    return PlanarPatchSearch::new_(planar, general, planar_first, kGroundPlane, options).run();
}

// A quarter of the cylinder of radius 1 about the line y = 0, z = 1, over
// x in [0, 1]: u runs along the axis, v round the arc from the contact
// ruling on z = 0 (v = v_min) to the side y = 1, z = 1. The row next to the
// contact lies on z = 0 as well.
NurbsSurface resting_quarter_cylinder(double u1 = 1.0) {
    const double w = std::sqrt(0.5);
    return bezier_patch({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}}, 2, 3, {1, 1, w, w, 1, 1},
                        0.0, u1);
}

std::vector<double> signed_heights(const NurbsSurface& patch) {
    std::vector<double> d;
    for (const HomogeneousPoint& h : patch.control_points.points) d.push_back(h.projected().z);
    return d;
}

std::vector<double> weighted_heights(const NurbsSurface& patch) {
    std::vector<double> c;
    for (const HomogeneousPoint& h : patch.control_points.points) c.push_back(h.w * h.projected().z);
    return c;
}

void expect_seed_on_both(const IntersectionSeed& s, const NurbsSurface& first, const NurbsSurface& second) {
    const Point p1 = first.point_at(s.u1, s.v1);
    const Point p2 = second.point_at(s.u2, s.v2);
    EXPECT_LE(p1.distance_to(p2), 1e-9);
    EXPECT_LE(s.point.distance_to(to_point((p1.to_vector() + p2.to_vector()) / 2.0)), 1e-15);
    EXPECT_EQ(s.residual, p1.distance_to(p2));
}

TEST(ControlNetPlane, FlatnessWithinTheTolerance) {
    const double tol = 1e-6;
    struct Case {
        const char* name;
        std::vector<Point> points;
        bool flat;
    };
    const Case cases[] = {
        {"collinear", {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, false},
        {"one point", {{0, 0, 0}}, false},
        {"flat", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, true},
        {"one point lifted by twice the tolerance", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2 * tol}}, false},
        {"one point lifted by half the tolerance", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, tol / 2}}, true},
        // The first spanning pair fixes the normal: rows collinear until (0, 1).
        {"first row collinear", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}}, true},
        {"not finite", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {kNaN, 1, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HomogeneousPoint> h;
        for (const Point& p : c.points) h.push_back(HomogeneousPoint::weighted(p, 2.0));
        const auto plane = control_net_plane(h, tol);
        ASSERT_EQ(plane.has_value(), c.flat);
        if (!plane) continue;
        EXPECT_EQ(plane->origin, c.points.front());
        EXPECT_EQ(plane->normal, (Vector{0, 0, 1}));
    }
}

TEST(IntersectPlanarNurbsSurfaces, WhichSurfaceIsPlanar) {
    const NurbsSurface ground = flat_square(0, 1, 0, 1);
    const NurbsSurface trough = surface_pairs::parabolic_trough();
    const auto neither = intersect_planar_nurbs_surfaces(trough, trough, {});
    ASSERT_TRUE(neither.has_value());
    EXPECT_FALSE(neither->has_value());

    // z = 1/4 against z = x²: the flat one first or second, (u1, v1) on the
    // first surface either way.
    const NurbsSurface lifted = flat_square(0, 1, 0, 1, 0.25);
    for (const bool flat_first : {true, false}) {
        SCOPED_TRACE(flat_first ? "flat first" : "flat second");
        const NurbsSurface& s1 = flat_first ? lifted : trough;
        const NurbsSurface& s2 = flat_first ? trough : lifted;
        const auto r = intersect_planar_nurbs_surfaces(s1, s2, {});
        ASSERT_TRUE(r.has_value() && r->has_value());
        ASSERT_EQ((*r)->seeds.size(), 2u);
        for (const IntersectionSeed& s : (*r)->seeds) {
            expect_seed_on_both(s, s1, s2);
            EXPECT_NEAR(s.point.x, 0.5, 1e-9);
        }
    }

    // Both flat: the first is the planar one, so the seeds lie on the sides
    // of the second, in its side order. The second runs in u against y, so
    // its side u = u_min is y = 1.
    const NurbsSurface wall = bilinear_patch({0.5, 1, -1}, {0.5, 0, -1}, {0.5, 1, 1}, {0.5, 0, 1});
    const auto both = intersect_planar_nurbs_surfaces(ground, wall, {});
    ASSERT_TRUE(both.has_value() && both->has_value());
    ASSERT_EQ((*both)->seeds.size(), 2u);
    EXPECT_NEAR((*both)->seeds[0].point.y, 1.0, 1e-12);
    EXPECT_NEAR((*both)->seeds[1].point.y, 0.0, 1e-12);
    for (const IntersectionSeed& s : (*both)->seeds) expect_seed_on_both(s, ground, wall);
}

TEST(PlanarPatchSearch, PatchCases) {
    struct Case {
        const char* name;
        NurbsSurface planar;
        NurbsSurface general;
        std::vector<Point> seeds;  // the seed points, in order
        IssueList issues;
    };
    const Case cases[] = {
        {"above the plane", flat_square(-1, 2, -1, 2),
         bilinear_patch({0, 0, 1}, {1, 0, 1.5}, {0, 1, 1.2}, {1, 1, 2}), {}, {}},
        {"within the tolerance of the plane", flat_square(-1, 2, -1, 2),
         bilinear_patch({0, 0, 0}, {1, 0, 5e-10}, {0, 1, -5e-10}, {1, 1, 0}), {},
         {IntersectionIssue::CoincidentRegion}},
        // z = x − 1/2: monotone in u, crossed once.
        {"one straight branch", flat_square(-1, 2, -1, 2),
         bilinear_patch({0, 0, -0.5}, {1, 0, 0.5}, {0, 1, -0.5}, {1, 1, 0.5}), {{0.5, 0, 0}, {0.5, 1, 0}}, {}},
        // z = x + y − 1 meets the plane from corner (1, 0) to corner (0, 1):
        // each corner is found on two sides.
        {"branch through two corners", flat_square(-1, 2, -1, 2),
         bilinear_patch({0, 0, -1}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}), {{1, 0, 0}, {0, 1, 0}}, {}},
        // The patch sides meet the plane at y = 0 and y = 1, outside the flat
        // square; its own sides y = 0.3 and y = 0.7 cross the patch.
        {"crossings outside the flat surface", flat_square(0.2, 0.8, 0.3, 0.7),
         bilinear_patch({0, 0, -0.5}, {1, 0, 0.5}, {0, 1, -0.5}, {1, 1, 0.5}), {{0.5, 0.3, 0}, {0.5, 0.7, 0}}, {}},
        // The middle node of a biquadratic touches the plane; its normal there
        // is the plane's.
        {"tangent interior node", flat_square(-1, 2, -1, 2),
         bezier_patch({{0, 0, 1}, {0.5, 0, 1}, {1, 0, 1}, {0, 0.5, 1}, {0.5, 0.5, 0}, {1, 0.5, 1}, {0, 1, 1},
                       {0.5, 1, 1}, {1, 1, 1}},
                      3, 3),
         {}, {IntersectionIssue::UnresolvedPair}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = search_against_plane(c.planar, c.general);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->issues, c.issues);
        EXPECT_TRUE(r->branches.empty());
        EXPECT_FALSE(r->overlap);
        ASSERT_EQ(r->seeds.size(), c.seeds.size());
        for (std::size_t k = 0; k < c.seeds.size(); ++k) {
            EXPECT_LE(r->seeds[k].point.distance_to(c.seeds[k]), 1e-9);
            expect_seed_on_both(r->seeds[k], c.planar, c.general);
        }
    }
}

// z = y − 1/2 − (x − 1/2)² meets the plane along y = 1/2 + (x − 1/2)²,
// which crosses the patch's sides x = 0 and x = 1 at y = 3/4. The flat
// square ends at x = 0.9 and y = 0.55: the branch enters it at x = 0,
// leaves it across y = 0.55, comes back across y = 0.55 and leaves across
// x = 0.9. The second arc crosses no side of the patch on the square, and
// was given no seed, so that a block's side cut by a cone lost that arc.
TEST(PlanarPatchSearch, ABranchThatLeavesTheFlatSurfaceAndComesBackInOnePatch) {
    std::vector<Point> points;
    for (double y : {0.0, 1.0})
        for (const auto& [x, bend] : {std::pair{0.0, 0.25}, std::pair{0.5, -0.25}, std::pair{1.0, 0.25}})
            points.push_back({x, y, y - 0.5 - bend});
    const NurbsSurface general = bezier_patch(points, 3, 2);
    const NurbsSurface planar = flat_square(-1, 0.9, 0.55, 2);
    const auto r = search_against_plane(planar, general);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->issues.empty());
    const double dip = std::sqrt(0.05);
    bool first_arc = false, second_arc = false;
    for (const IntersectionSeed& seed : r->seeds) {
        expect_seed_on_both(seed, planar, general);
        const double x = seed.point.x;
        EXPECT_LE(x, 0.9 + 1e-9);
        EXPECT_TRUE(x <= 0.5 - dip + 1e-9 || x >= 0.5 + dip - 1e-9) << "a seed off the square at x = " << x;
        first_arc = first_arc || x < 0.5;
        second_arc = second_arc || x > 0.5;
    }
    EXPECT_TRUE(first_arc);
    EXPECT_TRUE(second_arc);
}

TEST(PlanarPatchSearch, SeedsOfNeighbouringPatchesAreDeduplicated) {
    // z = y − 1/2 over two patches in u: the branch along u crosses their
    // common side, which both patches find.
    std::vector<HomogeneousPoint> h;
    for (double y : {0.0, 1.0})
        for (double x : {0.0, 0.5, 1.0}) h.push_back({x, y, y - 0.5, 1.0});
    const NurbsSurface general = *NurbsSurface::try_new(1, 1, *ControlNet::try_new(h, 3, 2),
                                                        *KnotVector::try_new({0, 0, 0.5, 1, 1}),
                                                        *KnotVector::try_new({0, 0, 1, 1}));
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    const auto r = search_against_plane(planar, general, false);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->seeds.size(), 3u);
    const IntersectionOptions o;
    for (std::size_t a = 0; a < r->seeds.size(); ++a) {
        expect_seed_on_both(r->seeds[a], general, planar);
        for (std::size_t b = a + 1; b < r->seeds.size(); ++b) {
            const IntersectionSeed &s = r->seeds[a], &t = r->seeds[b];
            EXPECT_GT(s.point.distance_to(t.point), o.distance_tolerance);
            const double dp = std::hypot(std::hypot(s.u1 - t.u1, s.v1 - t.v1), std::hypot(s.u2 - t.u2, s.v2 - t.v2));
            EXPECT_GT(dp, 10.0 * o.parameter_tolerance);
        }
    }
}

TEST(PlanarPatchSearch, LimitsOfTheSearch) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    // A saddle crossed along u = 0.3 and v = 0.6: it must be split.
    const auto saddle_height = [](double x, double y) { return (x - 0.3) * (y - 0.6); };
    const NurbsSurface saddle = bilinear_patch({0, 0, saddle_height(0, 0)}, {1, 0, saddle_height(1, 0)},
                                               {0, 1, saddle_height(0, 1)}, {1, 1, saddle_height(1, 1)});
    IntersectionOptions no_depth;
    no_depth.max_depth = 0;
    const auto at_depth = search_against_plane(planar, saddle, true, no_depth);
    ASSERT_TRUE(at_depth.has_value());
    EXPECT_EQ(at_depth->issues, IssueList{IntersectionIssue::WorkLimit});

    // 65 × 65 saddles in a checkerboard: more patches than the budget, each
    // needing splits. The budget's issue is noted once.
    std::vector<HomogeneousPoint> h;
    const std::size_t n = 66;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i)
            h.push_back({i / 65.0, j / 65.0, (i + j) % 2 == 0 ? 0.01 : -0.01, 1.0});
    std::vector<double> k{0};
    for (std::size_t i = 0; i < n; ++i) k.push_back(i / 65.0);
    k.push_back(1.0);
    const NurbsSurface board =
        *NurbsSurface::try_new(1, 1, *ControlNet::try_new(h, n, n), *KnotVector::try_new(k), *KnotVector::try_new(k));
    testing::within_time_limit(60s, [&] {
        const auto r = search_against_plane(planar, board);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(std::ranges::count(r->issues, IntersectionIssue::WorkLimit), 1);
    });
}

TEST(PlanarPatchSearch, InvalidWeightsGiveNoSeeds) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    const NurbsSurface crossing = bilinear_patch({0, 0, -0.5}, {1, 0, 0.5}, {0, 1, -0.5}, {1, 1, 0.5});
    struct Case {
        const char* name;
        bool in_planar;
        HomogeneousPoint point;
    };
    const Case cases[] = {
        {"zero weight", false, {0, 0, 0, 0}},
        {"negative weight", false, {0, 0, 0.5, -1}},
        {"NaN weight", false, {0, 0, 0, kNaN}},
        {"Cartesian point beyond the doubles", false, {1, 0, 0, 1e-310}},
        {"zero weight in the flat surface", true, {-1, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NurbsSurface p = planar, g = crossing;
        (c.in_planar ? p : g).control_points.points[0] = c.point;
        testing::within_time_limit(10s, [&] {
            const auto r = search_against_plane(p, g);
            ASSERT_TRUE(r.has_value());
            EXPECT_TRUE(r->seeds.empty());
            EXPECT_TRUE(r->branches.empty());
            EXPECT_EQ(r->issues, IssueList{IntersectionIssue::InvalidWeight});
        });
    }
}

TEST(PlanarPatchSearch, HardNetsEndInAResultOrAnError) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    std::vector<HomogeneousPoint> repeated;
    for (double y : {0.0, 1.0})
        for (double x : {0.0, 0.5, 0.5, 0.5, 1.0}) repeated.push_back({x, y, x - 0.4, 1.0});
    struct Case {
        const char* name;
        NurbsSurface general;
    };
    const Case cases[] = {
        // A knot of multiplicity 3 in a degree-1 net, beyond p + 1.
        {"high multiplicity",
         *NurbsSurface::try_new(1, 1, *ControlNet::try_new(repeated, 5, 2),
                                *KnotVector::try_new({0, 0, 0.5, 0.5, 0.5, 1, 1}), *KnotVector::try_new({0, 0, 1, 1}))},
        {"patch of one point", bilinear_patch({0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0}, {0.5, 0.5, 0})},
        {"narrow domain", bezier_patch({{0, 0, -1}, {1, 0, 1}, {0, 1, -1}, {1, 1, 1}}, 2, 2, {}, 0.0, 1e-12)},
        // z = (x − 1/2)² + (y − 1/2)² touches the plane at its middle.
        {"tangent", bezier_patch({{0, 0, 0.5}, {0.5, 0, 0}, {1, 0, 0.5}, {0, 0.5, 0}, {0.5, 0.5, -0.5}, {1, 0.5, 0},
                                  {0, 1, 0.5}, {0.5, 1, 0}, {1, 1, 0.5}},
                                 3, 3)},
    };
    const IssueList allowed{IntersectionIssue::DepthLimit, IntersectionIssue::CoincidentRegion,
                            IntersectionIssue::UnresolvedPair, IntersectionIssue::WorkLimit};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::within_time_limit(60s, [&] {
            const auto r = search_against_plane(planar, c.general);
            if (!r) {
                EXPECT_TRUE(r.error().is<IntersectionError::Nurbs>());
                return;
            }
            for (IntersectionIssue issue : r->issues) EXPECT_EQ(std::ranges::count(allowed, issue), 1);
            for (const IntersectionSeed& s : r->seeds) expect_seed_on_both(s, planar, c.general);
        });
    }
}

TEST(PlanarPatchSearch, OptionsRefusedByTheCurveIntersectorPassThrough) {
    IntersectionOptions bad;
    bad.min_piece_size = 0.0;
    const NurbsSurface planar = flat_square(0.2, 0.8, 0.3, 0.7);
    const NurbsSurface crossing = bilinear_patch({0, 0, -0.5}, {1, 0, 0.5}, {0, 1, -0.5}, {1, 1, 0.5});
    const auto r = search_against_plane(planar, crossing, true, bad);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is<IntersectionError::InvalidOptions>());
}

TEST(TangentBoundaryBranches, CylinderRestingOnThePlane) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    const NurbsSurface cylinder = resting_quarter_cylinder();
    for (const bool planar_first : {true, false}) {
        SCOPED_TRACE(planar_first ? "planar first" : "planar second");
        const auto r = search_against_plane(planar, cylinder, planar_first);
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->seeds.empty());
        EXPECT_TRUE(r->issues.empty());
        ASSERT_EQ(r->branches.size(), 1u);
        const IntersectionBranch& b = r->branches[0];
        EXPECT_EQ(b.curve.interval, (Interval{0.0, 1.0}));
        EXPECT_TRUE(b.curve.curve.is<NurbsCurve>());
        EXPECT_EQ(b.max_residual, 0.0);
        EXPECT_EQ(b.fit_error, 0.0);
        EXPECT_TRUE(b.accepted);
        EXPECT_FALSE(b.closed);
        EXPECT_EQ(b.marker, kContactMarker);
        const TrimmedCurve2& on_planar = planar_first ? b.pcurve1 : b.pcurve2;
        const TrimmedCurve2& on_patch = planar_first ? b.pcurve2 : b.pcurve1;
        EXPECT_EQ(on_patch.curve, Curve2(Line2{{0, 0}, {1, 0}, 1.0}));
        EXPECT_EQ(on_planar.interval, (Interval{0.0, 1.0}));
        ASSERT_EQ(b.points.size(), 2u);
        for (std::size_t k = 0; k < 2; ++k) {
            const double f = static_cast<double>(k);
            const BranchPoint& p = b.points[k];
            EXPECT_EQ(p.point, b.curve.curve.point_at(f));
            EXPECT_EQ(p.point, (Point{f, 0, 0}));
            EXPECT_EQ(p.marker, kContactMarker);
            EXPECT_EQ(p.residual, 0.0);
            const Point2 patch_uv = planar_first ? p.uv2 : p.uv1;
            const Point2 planar_uv = planar_first ? p.uv1 : p.uv2;
            EXPECT_EQ(patch_uv, (Point2{f, 0}));
            EXPECT_LE(planar.point_at(planar_uv.x, planar_uv.y).distance_to(p.point), 1e-15);
        }
        for (double f : {0.25, 0.5, 0.75}) {
            const Point2 uv = on_planar.point_at_fraction(f);
            EXPECT_LE(planar.point_at(uv.x, uv.y).distance_to(b.curve.curve.point_at(f)), 1e-15);
        }
    }
}

TEST(TangentBoundaryBranches, SidesThatAreNoContact) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    const PlanarPatchSearch search = PlanarPatchSearch::new_(planar, planar, true, kGroundPlane, {});
    struct Case {
        const char* name;
        NurbsSurface patch;
    };
    const Case cases[] = {
        // The side v = v_min lies in the plane but the patch rises from it at
        // 45°: boundary-edge seeds, not a contact.
        {"meets the plane at an angle", bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1})},
        {"wholly in the plane", bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0})},
        {"no side in the plane", bilinear_patch({0, 0, 1}, {1, 0, 1}, {0, 1, 2}, {1, 1, 2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = tangent_boundary_branches(search, c.patch, weighted_heights(c.patch), signed_heights(c.patch));
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->empty());
    }
    // The search seeds the angled patch at the ends of its side instead.
    const NurbsSurface angled = bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1});
    const auto r = search_against_plane(planar, angled);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->branches.empty());
    ASSERT_EQ(r->seeds.size(), 2u);
    EXPECT_LE(r->seeds[0].point.distance_to({0, 0, 0}), 1e-12);
    EXPECT_LE(r->seeds[1].point.distance_to({1, 0, 0}), 1e-12);
}

TEST(TangentBoundaryBranches, CollapsedSideGivesALineOfScaleZero) {
    const NurbsSurface planar = flat_square(-1, 2, -1, 2);
    const NurbsSurface thin = resting_quarter_cylinder(1e-10);
    const auto r = search_against_plane(planar, thin, false);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->branches.size(), 1u);
    EXPECT_EQ(r->branches[0].pcurve1.curve, Curve2(Line2{{0, 0}, {1, 0}, 0.0}));
}

TEST(TangentBoundaryBranches, CornerFrameOfTheFlatSurface) {
    const NurbsSurface cylinder = resting_quarter_cylinder();
    // P10 − P00 and P01 − P00 parallel: no frame, whatever the net's flatness.
    const NurbsSurface sheared = bilinear_patch({-1, -1, 0}, {2, -1, 0}, {3, -1, 0}, {2, 2, 0});
    const auto refused = search_against_plane(sheared, cylinder);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), IntersectionError(IntersectionError::Nurbs{NurbsError::DegenerateInterval{0.0, 1.0}}));

    // Short corner directions are a frame: a knot domain 10⁵ wide gives
    // |X| = |Y| = 3·10⁻⁵, and |X|²·|Y|² far below 2⁻⁵².
    const NurbsSurface wide = bezier_patch({{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}, {2, 2, 0}}, 2, 2, {}, 0.0, 1e5, 0.0,
                                           1e5);
    const auto r = search_against_plane(wide, cylinder);
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->branches.size(), 1u);
    const TrimmedCurve2& on_wide = r->branches[0].pcurve1;
    for (double f : {0.0, 0.5, 1.0}) {
        const Point2 uv = on_wide.point_at_fraction(f);
        EXPECT_LE(wide.point_at(uv.x, uv.y).distance_to({f, 0, 0}), 1e-12);
    }
}

}  // namespace
}  // namespace tolm
