// The pcurves of plane cuts of cylinders and spheres, which every section
// edge on those faces carries: each lies within a quarter of the distance
// tolerance of its exact curve at every fraction, also in the end spans of a
// closed cut and where a circle swings past a pole, at every scale.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/dim3/intersections/scaled_options.h"
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

namespace tolm {
namespace {

using testing::kScales;
using testing::options_at_scale;

// The largest distance, over 2001 even fractions of every piece, between the
// surface point of each pcurve and the curve point at the same fraction.
double largest_pcurve_gap(const SurfaceIntersection& cut, const Surface& first, const Surface& second) {
    const auto* curves = cut.get_if<SurfaceIntersection::Curves>();
    EXPECT_NE(curves, nullptr);
    if (curves == nullptr) return INFINITY;
    double largest = 0.0;
    for (const AnalyticBranch& b : curves->branches) {
        const auto [t0, t1] = b.curve.interval;
        for (int k = 0; k <= 2000; ++k) {
            const double s = k / 2000.0;
            const Point p = b.curve.curve.point_at(t0 + (t1 - t0) * s);
            const Point2 uv1 = b.pcurve1.point_at_fraction(s), uv2 = b.pcurve2.point_at_fraction(s);
            largest = std::fmax(largest, first.point_at(uv1.x, uv1.y).distance_to(p));
            largest = std::fmax(largest, second.point_at(uv2.x, uv2.y).distance_to(p));
        }
    }
    return largest;
}

TEST(SectionPcurves, PlaneCutsStayWithinAQuarterOfTheDistanceTolerance) {
    // Before, a cut's pcurve interpolated 129 or 513 even samples and was
    // judged at 133 fractions: a tilted cut of a cylinder lay 1e-8 off in its
    // first and last spans, and a circle passing 0.01 from a sphere's pole
    // 1e-6 off where its u swings round.
    struct Case {
        const char* name;
        Frame plane;  // at scale 1
        bool sphere;
    };
    const Case cases[] = {
        {"ellipse on a cylinder", Frame::from_xz({0, 0, 0.2}, {1, 0, 0}, {0, 0.6, 0.8}), false},
        {"steep ellipse on a cylinder", Frame::from_xz({0.1, 0, 0}, {0, 1, 0}, {0.95, 0, 0.3122498999}), false},
        {"circle 0.05 from a sphere's pole", Frame::from_xz({0.05, 0, 0}, {0, 1, 0}, {1, 0, 0}), true},
        {"circle 0.01 from a sphere's pole", Frame::from_xz({0.01, 0, 0}, {0, 1, 0}, {1, 0, 0}), true},
    };
    for (const double scale : kScales)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << scale);
            const IntersectionOptions o = options_at_scale(scale);
            const Frame& f = c.plane;
            const Plane plane{Frame::from_xz(to_point(f.origin.to_vector() * scale), f.x_dir, f.z_dir)};
            // Radius 1 about z; the sphere's circles pass its pole at (0, 0, 1)
            // at the plane's distance from the centre.
            const Frame world = Frame::world();
            const Surface other = c.sphere ? Surface(Sphere{world, scale}) : Surface(Cylinder{world, scale});
            const auto cut = c.sphere ? intersect_plane_sphere(plane, *other.get_if<Sphere>(), false, o)
                                      : intersect_plane_cylinder(plane, *other.get_if<Cylinder>(), false, o);
            ASSERT_TRUE(cut.has_value());
            EXPECT_LE(largest_pcurve_gap(*cut, Surface(plane), other), 0.25 * o.distance_tolerance);
        }
}

}  // namespace
}  // namespace tolm
