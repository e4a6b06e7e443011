// Closed traces fitted whole: a sphere of radius 2 against a cylinder of
// radius 1 through its centre, at sizes 1e-3 to 1e4, without recognising
// circles. The tracer's last step onto its start is longer than the others;
// the closed fits meet the fit tolerance all the same. A tilted plane across
// a torus's tube: the loop, fitted and refined, ends where it starts.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm {
namespace {

using testing::distance_to_surface;

TEST(FitTracedBranch, ClosedTracesWithAnUnevenLastChordAtEveryScale) {
    for (const double s : testing::kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        IntersectionOptions o = testing::options_at_scale(s);
        o.recognise_analytic = false;
        const Sphere sphere{Frame::world(), 2.0 * s};
        const Cylinder cylinder{Frame::world(), s};
        const auto sphere_nurbs = sphere.patch_to_nurbs(0.0, kFullTurn, -kFullTurn / 4.0, kFullTurn / 4.0);
        const auto cylinder_nurbs = cylinder.patch_to_nurbs(0.0, kFullTurn, -3.0 * s, 3.0 * s);
        ASSERT_TRUE(sphere_nurbs.has_value() && cylinder_nurbs.has_value());
        const auto found = intersect_nurbs_surfaces(*sphere_nurbs, *cylinder_nurbs, o);
        ASSERT_TRUE(found.has_value());
        std::size_t fits = 0, accepted = 0, above = 0, below = 0;
        for (const IntersectionSeed& seed : found->seeds) {
            ++(seed.point.z > 0.0 ? above : below);
            const auto trace = trace_branch_from_seed(*sphere_nurbs, *cylinder_nurbs, seed, o);
            ASSERT_TRUE(trace.has_value());
            ASSERT_TRUE(trace->closed);
            const auto fit = fit_traced_branch(Surface(sphere), Surface(cylinder), trace->points, true, o);
            ASSERT_TRUE(fit.has_value());
            ++fits;
            if (fit->accepted) ++accepted;
            EXPECT_LE(fit->fit_error, o.fit_tolerance);
            for (const BranchPoint& p : fit->points) {
                EXPECT_LE(distance_to_surface(Surface(sphere), p.point), o.distance_tolerance);
                EXPECT_LE(distance_to_surface(Surface(cylinder), p.point), o.distance_tolerance);
            }
        }
        // Seeds on both loops, eight or more on each, and all but two of
        // their fits accepted.
        EXPECT_GE(above, 8u);
        EXPECT_GE(below, 8u);
        EXPECT_EQ(fits, found->seeds.size());
        EXPECT_GE(accepted + 2, fits);
    }
}

// A plane tilted across the outside of a torus's tube cuts it in one loop
// that crosses the tube's seam circle (v = 0). The march closes a few
// tolerances from its seed and its last point was projected from its
// neighbour: the loop's curve and pcurves ended about 1e-9 from their starts
// (4e-9 round the tube), and the two pieces a face cut from it met nowhere,
// so that the loop could not be placed on the torus.
TEST(FitTracedBranch, ClosedTracesFittedAndRefinedEndWhereTheyStartAtEveryScale) {
    for (const double s : testing::kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        const IntersectionOptions o = testing::options_at_scale(s);
        const Plane plane{Frame::from_xz({1.1 * s, 0.1 * s, 0}, {-0.3, 0, 1}, {1, 0.2, 0.3})};
        const Torus torus{Frame::world(), s, 0.4 * s};
        const auto plane_nurbs = plane.patch_to_nurbs(-2 * s, 2 * s, -2 * s, 2 * s);
        const auto torus_nurbs = torus.patch_to_nurbs(0.0, kFullTurn, 0.0, kFullTurn);
        ASSERT_TRUE(plane_nurbs.has_value() && torus_nurbs.has_value());
        const auto found = intersect_planar_nurbs_surfaces(*plane_nurbs, *torus_nurbs, o);
        ASSERT_TRUE(found.has_value() && found->has_value());
        std::size_t loops = 0;
        for (const IntersectionSeed& seed : (*found)->seeds) {
            const auto trace = trace_branch_from_seed(*plane_nurbs, *torus_nurbs, seed, o);
            ASSERT_TRUE(trace.has_value());
            if (!trace->closed) continue;
            auto fit = fit_traced_branch(Surface(plane), Surface(torus), trace->points, true, o);
            ASSERT_TRUE(fit.has_value());
            refine_fitted_branch(Surface(plane), Surface(torus), *fit, o);
            EXPECT_TRUE(fit->accepted);
            ++loops;
            const Interval i = fit->curve.interval;
            EXPECT_LE(fit->curve.curve.point_at(i.start).distance_to(fit->curve.curve.point_at(i.end)), 1e-12 * s);
            const Point2 a1 = fit->pcurve1.point_at_fraction(0.0), b1 = fit->pcurve1.point_at_fraction(1.0);
            EXPECT_LE(a1.distance_to(b1), 1e-12 * s);
            // Round the tube the ends are whole turns apart, to the rounding
            // of the turn.
            const Point2 a2 = fit->pcurve2.point_at_fraction(0.0), b2 = fit->pcurve2.point_at_fraction(1.0);
            const Vector2 d = b2 - a2;
            EXPECT_LE(std::fabs(d.x - kFullTurn * std::round(d.x / kFullTurn)), 1e-14);
            EXPECT_LE(std::fabs(d.y - kFullTurn * std::round(d.y / kFullTurn)), 1e-14);
        }
        EXPECT_GE(loops, 1u);
    }
}

}  // namespace
}  // namespace tolm
