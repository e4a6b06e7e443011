#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tolm {
namespace {

using HitPoint = CurveSurfaceHit::Point;
using HitOnSurface = CurveSurfaceHit::OnSurface;

// Frames in general position, so that no closed form leans on world axes.
Frame placed(const Point& origin) {
    return Frame::new_(origin, Vector{2.0, 1.0, -2.0} / 3.0, Vector{1.0, 2.0, 2.0} / 3.0);
}

const Frame kFrame = placed({0.5, -1.0, 2.0});
const Plane kPlane{kFrame};
const Cylinder kCylinder{kFrame, 1.5};
const Sphere kSphere{kFrame, 2.0};
const Cone kCone{kFrame, 1.0, 0.4};

// A line through frame coordinates a, along frame direction d.
Line line_in(const Frame& f, const Point& a, const Vector& d, double scale = 1.0) {
    const Vector w = f.vector_at(d.x, d.y, d.z);
    return Line{Axis{f.point_at(a.x, a.y, a.z), w / w.length()}, scale};
}

Circle circle_in(const Frame& f, const Point& centre, double radius, const Vector& normal = {0, 0, 1}) {
    const Vector n = f.vector_at(normal.x, normal.y, normal.z);
    const Vector seed = std::fabs(normal.x) < 0.9 ? f.x_dir : f.y_dir;
    const Vector x = seed - n * seed.dot(n) / n.length_squared();
    return Circle{Frame::from_xz(f.point_at(centre.x, centre.y, centre.z), x, n), radius};
}

TEST(IntersectCurveSurfaceAnalytic, PairsInClosedForm) {
    struct Case {
        const char* name;
        Curve curve;
        Surface surface;
        int expected;  // -1 declined, -2 OnSurface {0, 2π}, else the number of point hits
    };
    const double gen = std::sin(0.4), gen_z = std::cos(0.4);
    const Case cases[] = {
        {"line in the plane", line_in(kFrame, {1, 2, 0}, {1, -1, 0}), kPlane, -1},
        {"line parallel to the plane at distance 1", line_in(kFrame, {1, 2, 1}, {1, -1, 0}), kPlane, 0},
        {"line across the plane", line_in(kFrame, {1, 2, 1}, {1, 0, -2}, 0.5), kPlane, 1},
        {"line on the cylinder", line_in(kFrame, {1.5, 0, -3}, {0, 0, 1}), kCylinder, -1},
        {"line along the cylinder's axis", line_in(kFrame, {0, 0, 0}, {0, 0, 1}), kCylinder, 0},
        {"line across the cylinder", line_in(kFrame, {-3, 0.5, 1}, {1, 0, 0.2}, 2.0), kCylinder, 2},
        {"line through the sphere's centre", line_in(kFrame, {-3, 0, 0}, {1, 0, 0}), kSphere, 2},
        {"line tangent to the sphere", line_in(kFrame, {-3, 2, 0}, {1, 0, 0}), kSphere, 1},
        {"line past the sphere", line_in(kFrame, {-3, 2.5, 0}, {1, 0, 0}), kSphere, 0},
        {"line across the cone", line_in(kFrame, {-3, 0.2, 0.5}, {1, 0, 0}), kCone, 2},
        // Every coefficient of its quadratic vanishes: declined like a line in a plane.
        {"line along a generator of the cone", line_in(kFrame, {1, 0, 0}, {gen, 0, gen_z}), kCone, -1},
        {"line along a generator, scaled", line_in(kFrame, {1 + 2 * gen, 0, 2 * gen_z}, {gen, 0, gen_z}, 1e-6),
         kCone, -1},
        {"line near a generator", line_in(kFrame, {1, 0, 0}, {gen + 1e-3, 0, gen_z}), kCone, 2},
        {"cone with a half angle that is not a number", line_in(kFrame, {-3, 0, 0}, {1, 0, 0}),
         Cone{kFrame, 1.0, std::numeric_limits<double>::quiet_NaN()}, -1},
        // In general position the coefficients of a circle lying on the surface
        // are rounding noise, which once gave two arbitrary points.
        {"circle in the plane", circle_in(kFrame, {1, 1, 0}, 0.5), kPlane, -2},
        {"the same circle 1 above", circle_in(kFrame, {1, 1, 1}, 0.5), kPlane, 0},
        {"circle across the plane", circle_in(kFrame, {1, 1, 0.2}, 0.5, {1, 0, 1}), kPlane, 2},
        {"circle of latitude on the sphere", circle_in(kFrame, {0, 0, 1}, std::sqrt(3.0)), kSphere, -2},
        {"circle across the sphere", circle_in(kFrame, {1.5, 0, 0}, 1.0, {1, 1, 0}), kSphere, 2},
        {"circle of latitude, world axes", circle_in(Frame::world(), {0, 0, 1}, std::sqrt(3.0)),
         Sphere{Frame::world(), 2.0}, -2},
        {"circle of latitude 1e-3 too wide", circle_in(Frame::world(), {0, 0, 1}, std::sqrt(3.0) + 1e-3),
         Sphere{Frame::world(), 2.0}, 0},
        // Square to the axis, a circle that misses the side, as a disc's rim
        // 1e-7 off a parallel cylinder, is answered as two circles in the
        // cross-section (it was subdivided until the pair was unresolved);
        // one lying on it is whole; one touching it, from outside, inside or
        // round it, touches it at one point (a rim round a cylinder inside
        // it was subdivided until the pair was unresolved); one that crosses
        // it is left to the subdivision, whose points the traced lines there
        // meet. A circle on the axis of a small cylinder far from the origin
        // leaves only rounding noise in the cross-section's equation.
        {"circle round the cylinder's axis, on it", circle_in(kFrame, {0, 0, 0}, 1.5), kCylinder, -2},
        {"circle round the axis, of another radius", circle_in(kFrame, {0, 0, 1}, 1.0), kCylinder, 0},
        {"circle round the axis of a small cylinder far off", circle_in(placed({1.39, -1.31, 1.34}), {0, 0, 1e-3}, 1e-3),
         Cylinder{placed({1.39, -1.31, 1.34}), 1e-3}, -2},
        {"circle square to the axis, across the side", circle_in(kFrame, {1.5, 0, 1}, 0.5), kCylinder, -1},
        {"circle square to the axis, touching the side", circle_in(kFrame, {2, 0, 1}, 0.5), kCylinder, 1},
        {"circle square to the axis, touching the side inside", circle_in(kFrame, {1, 0, 1}, 0.5), kCylinder, 1},
        {"circle round the side, touching it", circle_in(kFrame, {-0.5, 0, 1}, 2.0), kCylinder, 1},
        {"circle square to the axis, 1e-7 off the side", circle_in(kFrame, {2 + 1e-7, 0, 1}, 0.5), kCylinder, 0},
        {"circle tilted against a cylinder", circle_in(kFrame, {0, 0, 0}, 1.5, {0, 1, 1}), kCylinder, -1},
        {"ellipse", Ellipse{kFrame, 2.0, 1.0}, kPlane, -1},
        {"NURBS curve", *Curve(line_in(kFrame, {1, 2, 1}, {1, 0, -2})).to_nurbs(), kPlane, -1},
        // A line square to a torus's axis crosses the circles the torus
        // leaves in its plane (line_torus.h); a slanted one is subdivided.
        {"line across a torus's middle", line_in(kFrame, {-5, 0, 0}, {1, 0, 0}), Torus{kFrame, 3.0, 1.0}, 4},
        {"line slanted across a torus", line_in(kFrame, {-5, 0, 0.2}, {1, 0, 0.3}), Torus{kFrame, 3.0, 1.0}, -1},
        {"circle against a torus", circle_in(kFrame, {0, 0, 0}, 3.0), Torus{kFrame, 3.0, 1.0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = intersect_curve_surface_analytic(c.curve, c.surface, {});
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(!result->has_value(), c.expected == -1);
        if (c.expected == -1) continue;
        const CurveSurfaceIntersection& r = **result;
        EXPECT_FALSE(r.issues.has_value());
        if (c.expected == -2) {
            EXPECT_EQ(r.hits, (std::vector<CurveSurfaceHit>{HitOnSurface{0.0, kFullTurn}}));
            continue;
        }
        ASSERT_EQ(r.hits.size(), static_cast<std::size_t>(c.expected));
        double last = -std::numeric_limits<double>::infinity();
        for (const CurveSurfaceHit& hit : r.hits) {
            const HitPoint* p = hit.get_if<HitPoint>();
            ASSERT_NE(p, nullptr);
            EXPECT_GT(p->t, last);  // ascending
            last = p->t;
            EXPECT_EQ(p->point, c.curve.point_at(p->t));
            EXPECT_LE(c.surface.point_at(p->u, p->v).distance_to(p->point), 1e-6);
            if (c.curve.is<Circle>()) {
                EXPECT_GE(p->t, 0.0);
                EXPECT_LT(p->t, kFullTurn);
            }
        }
    }
}

TEST(IntersectCurveSurfaceAnalytic, SmallerParameterFirstThroughTheCentre) {
    const auto result = intersect_curve_surface_analytic(line_in(kFrame, {-3, 0, 0}, {1, 0, 0}), kSphere, {});
    ASSERT_TRUE(result.has_value() && result->has_value());
    const auto& hits = (*result)->hits;
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_NEAR(hits[0].get_if<HitPoint>()->t, 1.0, 1e-12);
    EXPECT_NEAR(hits[1].get_if<HitPoint>()->t, 5.0, 1e-12);
}

TEST(IntersectCurveSurfaceAnalytic, InvalidOptionsAreTheOnlyError) {
    IntersectionOptions options;
    options.angle_tolerance = 0.0;
    const auto result = intersect_curve_surface_analytic(Ellipse{kFrame, 2.0, 1.0}, kPlane, options);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), IntersectionError(IntersectionError::InvalidOptions{}));
}

TEST(IntersectCurveSurfaceAnalytic, BadInputEndsInAResult) {
    struct Case {
        const char* name;
        Curve curve;
        Surface surface;
    };
    const double huge = 1e200;
    const Case cases[] = {
        {"sphere of radius 0", line_in(kFrame, {-1, 0, 0}, {1, 0, 0}), Sphere{kFrame, 0.0}},
        {"cylinder of radius 0", line_in(kFrame, {-1, 0, 0}, {1, 0, 0}), Cylinder{kFrame, 0.0}},
        {"cone of radius 0 and angle 0", line_in(kFrame, {0, 0, -1}, {0, 0, 1}), Cone{kFrame, 0.0, 0.0}},
        {"line of length 0", line_in(kFrame, {-3, 0, 0}, {1, 0, 0}, 0.0), kSphere},
        {"circle of radius 0", circle_in(kFrame, {0, 0, 0}, 0.0), kSphere},
        {"huge sphere", line_in(kFrame, {-3 * huge, 0, 0}, {1, 0, 0}, huge), Sphere{kFrame, huge}},
        {"huge circle", circle_in(kFrame, {0, 0, 0}, huge), kPlane},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(intersect_curve_surface_analytic(c.curve, c.surface, {}).has_value());
    }
}

}  // namespace
}  // namespace tolm
