// Two cylinders of radius 1 crossed at right angles touch at (0, 0, ±1),
// where the seed search meets near-tangent pieces: a ruling of one lying
// within the tolerance of a small, nearly flat patch of the other over part
// of its length only. At every size the claims the searches make hold at
// their samples, and the answer keeps the branches it had.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "geometry/dim3/intersections/scaled_options.h"
#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm {
namespace {

using testing::kScales;
using testing::options_at_scale;

TEST(IntersectCurveSurface, NearTangentRulingHoldsItsClaimsAtEveryScale) {
    // The ruling y = 4.3e-5, z = √(1 − y²) of the cylinder about x, over
    // x in [0, 1.22e-4], against the patch u in [0, 4.4e-5], v in [0, 1.2e-4]
    // of the cylinder x² + z² = 1 about y, at the top: the ruling is 9.2e-10
    // from it at x = 0 and 6.5e-9 at its far end, though within the
    // tolerance of the plane of the patch, which is flat within it.
    for (const double s : kScales) {
        SCOPED_TRACE(::testing::Message() << "scale " << s);
        const IntersectionOptions o = options_at_scale(s);
        const double y = 4.3e-5 * s;
        const double z = std::sqrt(s * s - y * y);
        const Line ruling{Axis{{0, y, z}, {1, 0, 0}}, 1.22e-4 * s};
        const auto curve = CurveBezierForm::from_curve(ruling);
        ASSERT_TRUE(curve.has_value());
        const Cylinder about_y{Frame::from_xz({0, 0, 0}, {0, 0, 1}, {0, 1, 0}), s};
        const auto patch = about_y.patch_to_nurbs(0.0, 4.4e-5, 0.0, 1.2e-4 * s);
        ASSERT_TRUE(patch.has_value());
        const auto form = Surface(patch->clone()).to_nurbs_patches();
        ASSERT_TRUE(form.has_value());
        const auto r = intersect_curve_surface(*curve, *form, o);
        ASSERT_TRUE(r.has_value());
        const auto off_cylinder = [&](const Point& p) { return std::fabs(std::hypot(p.x, p.z) - s); };
        for (const CurveSurfaceHit& hit : r->hits) {
            if (const auto* at = hit.get_if<CurveSurfaceHit::Point>()) {
                EXPECT_LE(curve->curve.point_at(at->t).distance_to(at->point), o.distance_tolerance);
                EXPECT_LE(off_cylinder(at->point), o.distance_tolerance);
                continue;
            }
            const auto& on = *hit.get_if<CurveSurfaceHit::OnSurface>();
            for (int k = 0; k <= 16; ++k)
                EXPECT_LE(off_cylinder(curve->curve.point_at(on.t0 + (on.t1 - on.t0) * k / 16.0)),
                          o.on_surface_tolerance)
                    << "claimed on the surface over [" << on.t0 << ", " << on.t1 << "]";
        }
    }
}

// The four arcs of the two ellipses x = ±y, z² = 1 − x², between the tangent
// points, that traces from the seeds run along.
std::size_t arcs_traced(const NurbsSurface& a, const NurbsSurface& b, const SeedSearchResult& r,
                        const IntersectionOptions& o, double s) {
    std::set<int> arcs;
    for (const IntersectionSeed& seed : r.seeds) {
        const auto trace = trace_branch_from_seed(a, b, seed, o);
        if (!trace) continue;
        for (const TracePoint& p : trace->points)
            if (std::fabs(p.point.z) < 0.9 * s)
                arcs.insert((p.point.x * p.point.y > 0 ? 2 : 0) + (p.point.x > 0 ? 1 : 0));
    }
    return arcs.size();
}

TEST(IntersectNurbsSurfaces, CrossedCylindersAtEveryScale) {
    // Radius 1 about x against radius 1 (tangent at (0, 0, ±1)) and radius
    // 0.5 about y, both over heights [−2, 2]: seeds on both surfaces, and
    // traces from them along every arc of the answer.
    struct Case {
        const char* name;
        double radius;
        std::size_t arcs;
    };
    const Case cases[] = {{"equal radii", 1.0, 4}, {"radii 1 and 0.5", 0.5, 4}};
    for (const double s : kScales)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            const IntersectionOptions o = options_at_scale(s);
            const NurbsSurface along_x = surface_pairs::cylinder_nurbs({0, 1, 0}, {1, 0, 0}, s, -2 * s, 2 * s);
            const NurbsSurface along_y =
                surface_pairs::cylinder_nurbs({1, 0, 0}, {0, 1, 0}, c.radius * s, -2 * s, 2 * s);
            const auto r = intersect_nurbs_surfaces(along_x, along_y, o);
            ASSERT_TRUE(r.has_value());
            ASSERT_FALSE(r->seeds.empty());
            for (const IntersectionSeed& seed : r->seeds) {
                EXPECT_LE(along_x.point_at(seed.u1, seed.v1).distance_to(seed.point), o.distance_tolerance);
                EXPECT_LE(along_y.point_at(seed.u2, seed.v2).distance_to(seed.point), o.distance_tolerance);
            }
            if (c.radius < 1.0) {
                EXPECT_TRUE(r->issues.empty());
                EXPECT_FALSE(r->overlap);
            } else {
                EXPECT_EQ(arcs_traced(along_x, along_y, *r, o, s), c.arcs);
            }
        }
}

}  // namespace
}  // namespace tolm
