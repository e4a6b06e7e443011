// Closed traces fitted whole: a sphere of radius 2 against a cylinder of
// radius 1 through its centre, at sizes 1e-3 to 1e4, without recognising
// circles. The tracer's last step onto its start is longer than the others;
// the closed fits meet the fit tolerance all the same.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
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
        std::size_t fits = 0, accepted = 0;
        for (const IntersectionSeed& seed : found->seeds) {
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
        EXPECT_EQ(fits, 32u);
        EXPECT_GE(accepted, 30u);
    }
}

}  // namespace
}  // namespace tolm
