/*
 * Checks the closed-form surfaces by running one set of properties over a table of lambdas, so
 * plane, cylinder, sphere, cone and torus share the same loops. The checks build on one another:
 * points are first compared with formulas written out here, partials with differences of those
 * points, normals with the cross product of the partials, and inversion with points and normals
 * already covered. Rigid motions follow, then hand-computed values at poles, apexes and axes,
 * where the general properties divide by zero or lose an angle. Tests share no mutable state,
 * because the table is rebuilt on request.
 */
#include "tolm/geometry/dim3/surface_analytic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include "special_values.h"
#include "geometry/dim3/curve_fixtures.h"

namespace tolm {
namespace {

using testing::expect_near;

// A frame in general position, so that no formula gets away with using world
// axes where it should use the frame's.
Frame tilted_frame() {
    // The two directions are perpendicular (−1 + 1 + 0 = 0) but have lengths √2 and √3. The checks
    // read local coordinates by plain dot products, so they rely on new_ giving unit axes.
    return Frame::new_({1.0, -2.0, 0.5}, Vector{1.0, 1.0, 0.0}, Vector{-1.0, 1.0, 1.0});
}

// One analytic kind seen through a common set of operations.
struct Kind {
    std::string name;
    std::function<Point(double, double)> point_at;
    std::function<SurfaceDerivatives(double, double)> partials;
    // Takes both parameters even where the surface needs fewer: the plane's normal depends on
    // neither and the cylinder's on u alone, and their lambdas drop the rest.
    std::function<Vector(double, double)> normal_at;
    std::function<Point2(const Point&)> parameters_of;
    // What the point must satisfy, in the frame's own coordinates.
    std::function<void(double, double, const Point&)> check_point;
    // Samples must lie inside the ranges that parameters_of returns and away from singular points,
    // because the inversion tests compare without wrapping angles and the normal test divides by
    // |∂u × ∂v|.
    std::vector<Point2> samples;
};

std::vector<Kind> kinds() {
    const Frame f = tilted_frame();
    // Captures the frame by value, as the lambdas below capture their surfaces and this helper:
    // the returned table outlives the locals of this function, so references would dangle.
    auto local = [f](const Point& p) {
        const Vector d = p - f.origin;
        return Vector{d.dot(f.x_dir), d.dot(f.y_dir), d.dot(f.z_dir)};
    };
    // The angles stay in [0, 2π), the largest being 5.9 against about 6.283, so a round trip gives
    // back the same number and not one a turn away.
    const std::vector<Point2> angles_and_heights = {{0.0, 0.0}, {0.3, -1.5}, {kPi / 2, 2.0}, {2.5, 0.25},
                                                    {kPi, -0.7}, {4.0, 3.0}, {5.9, 1.0}};
    std::vector<Kind> out;

    const Plane plane{f};
    out.push_back({"plane", [=](double u, double v) { return plane.point_at(u, v); },
                   [=](double u, double v) { return plane.partial_derivatives(u, v); },
                   [=](double, double) { return plane.normal_at(); },
                   [=](const Point& p) { return plane.parameters_of(p); },
                   [=](double u, double v, const Point& p) { expect_near(local(p), {u, v, 0.0}, 1e-12); },
                   {{0.0, 0.0}, {-3.0, 2.0}, {1e3, -7.5}, {0.5, 0.25}}});

    const Cylinder cylinder{f, 2.0};
    out.push_back({"cylinder", [=](double u, double v) { return cylinder.point_at(u, v); },
                   [=](double u, double v) { return cylinder.partial_derivatives(u, v); },
                   [=](double u, double) { return cylinder.normal_at(u); },
                   [=](const Point& p) { return cylinder.parameters_of(p); },
                   [=](double u, double v, const Point& p) {
                       expect_near(local(p), {2.0 * std::cos(u), 2.0 * std::sin(u), v}, 1e-12);
                   },
                   angles_and_heights});

    // The sample latitudes stop short of ±π/2 (1.4 against about 1.571). At a pole ∂S/∂u vanishes,
    // so u could not be recovered and the cross product would have no direction.
    const Sphere sphere{f, 1.5};
    out.push_back({"sphere", [=](double u, double v) { return sphere.point_at(u, v); },
                   [=](double u, double v) { return sphere.partial_derivatives(u, v); },
                   [=](double u, double v) { return sphere.normal_at(u, v); },
                   [=](const Point& p) { return sphere.parameters_of(p); },
                   [=](double u, double v, const Point& p) {
                       const double c = 1.5 * std::cos(v);
                       expect_near(local(p), {c * std::cos(u), c * std::sin(u), 1.5 * std::sin(v)}, 1e-12);
                   },
                   {{0.0, 0.0}, {0.3, -1.2}, {kPi / 2, 0.5}, {3.5, 1.4}, {6.0, -0.2}}});

    // The apex is at v = −1 / sin 0.4 ≈ −2.57, below the lowest sample. At v = −1.5 the radius is
    // about 0.416, and the offset test's −0.3 along the normal takes 0.3·cos 0.4 ≈ 0.276 off it,
    // which still leaves it positive.
    const Cone cone{f, 1.0, 0.4};
    out.push_back({"cone", [=](double u, double v) { return cone.point_at(u, v); },
                   [=](double u, double v) { return cone.partial_derivatives(u, v); },
                   [=](double u, double v) { return cone.normal_at(u, v); },
                   [=](const Point& p) { return cone.parameters_of(p); },
                   [=](double u, double v, const Point& p) {
                       const double rho = 1.0 + v * std::sin(0.4);
                       expect_near(local(p), {rho * std::cos(u), rho * std::sin(u), v * std::cos(0.4)}, 1e-12);
                   },
                   {{0.0, 0.0}, {0.3, -1.5}, {kPi / 2, 2.0}, {2.5, 0.25}, {4.0, 3.0}, {5.9, -1.0}}});

    // Here v is an angle round the tube, so it too must stay in [0, 2π). The sample at v = π lies
    // on the inner side, where the distance from the axis is 3 − 1 = 2.
    const Torus torus{f, 3.0, 1.0};
    out.push_back({"torus", [=](double u, double v) { return torus.point_at(u, v); },
                   [=](double u, double v) { return torus.partial_derivatives(u, v); },
                   [=](double u, double v) { return torus.normal_at(u, v); },
                   [=](const Point& p) { return torus.parameters_of(p); },
                   [=](double u, double v, const Point& p) {
                       const double rho = 3.0 + std::cos(v);
                       expect_near(local(p), {rho * std::cos(u), rho * std::sin(u), std::sin(v)}, 1e-12);
                   },
                   {{0.0, 0.0}, {0.3, 1.0}, {kPi / 2, kPi}, {2.5, 4.0}, {4.0, 6.0}, {5.9, 2.2}}});
    return out;
}

TEST(AnalyticSurfaces, PointsFollowTheirParameterisation) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        for (const Point2& s : k.samples) {
            SCOPED_TRACE(debug_text(s));
            k.check_point(s.x, s.y, k.point_at(s.x, s.y));
        }
    }
}

TEST(AnalyticSurfaces, PartialsMatchDifferencesOfPoints) {
    // Central differences err by about h², which is negligible here, so rounding sets the
    // tolerance. In the plane sample at u = 1e3 coordinates exceed 512, where doubles are about
    // 1.1e-13 apart; divided by 2h = 2e-6 that is about 6e-8, just under the 1e-7 allowed.
    constexpr double h = 1e-6;
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        for (const Point2& s : k.samples) {
            SCOPED_TRACE(debug_text(s));
            const SurfaceDerivatives d = k.partials(s.x, s.y);
            expect_near(d.point, k.point_at(s.x, s.y), 1e-12);
            const Vector du = (k.point_at(s.x + h, s.y) - k.point_at(s.x - h, s.y)) / (2 * h);
            const Vector dv = (k.point_at(s.x, s.y + h) - k.point_at(s.x, s.y - h)) / (2 * h);
            expect_near(d.du, du, 1e-7);
            expect_near(d.dv, dv, 1e-7);
        }
    }
}

TEST(AnalyticSurfaces, NormalsAreUnitAndAlongTheCrossProductOfPartials) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        for (const Point2& s : k.samples) {
            SCOPED_TRACE(debug_text(s));
            const Vector n = k.normal_at(s.x, s.y);
            EXPECT_NEAR(n.length(), 1.0, 1e-12);
            const SurfaceDerivatives d = k.partials(s.x, s.y);
            const Vector c = d.du.cross(d.dv);
            // Comparing vectors and not just directions up to sign also fixes the orientation: the
            // normal must follow ∂u × ∂v in that order.
            expect_near(n, c / c.length(), 1e-12);
        }
    }
}

TEST(AnalyticSurfaces, InversionRoundTrips) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        for (const Point2& s : k.samples) {
            SCOPED_TRACE(debug_text(s));
            const Point2 got = k.parameters_of(k.point_at(s.x, s.y));
            EXPECT_NEAR(got.x, s.x, 1e-9);
            EXPECT_NEAR(got.y, s.y, 1e-9);
        }
    }
}

TEST(AnalyticSurfaces, InversionOfAnOffsetPointIsItsFoot) {
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        for (const Point2& s : k.samples) {
            SCOPED_TRACE(debug_text(s));
            for (double offset : {-0.3, 0.2}) {
                // A point moved along the normal keeps its foot while an inward move stays short
                // of the centre of curvature. The tightest case is the torus tube of radius 1,
                // which the −0.3 offset reduces to 0.7.
                const Point p = k.point_at(s.x, s.y) + k.normal_at(s.x, s.y) * offset;
                const Point2 got = k.parameters_of(p);
                EXPECT_NEAR(got.x, s.x, 1e-9);
                EXPECT_NEAR(got.y, s.y, 1e-9);
            }
        }
    }
}

TEST(AnalyticSurfaces, RigidMotionMovesEveryPoint) {
    // The same composed motion is used on both sides of the comparisons, so the test does not
    // depend on which of the two parts compose applies first.
    const Rigid motion = Rigid::rotation_about({{0.5, 0.0, -1.0}, Vector{0.0, 0.6, 0.8}}, 1.1)
                             .compose(Rigid::translation_by({3.0, -1.0, 2.0}));
    const Frame f = tilted_frame();
    const Cylinder cylinder{f, 2.0};
    const Sphere sphere{f, 1.5};
    const Cone cone{f, 1.0, 0.4};
    const Torus torus{f, 3.0, 1.0};
    const Plane plane{f};
    for (double u : {0.0, 1.0, 4.0}) {
        for (double v : {-0.5, 0.7}) {
            // Moving the surface and then evaluating must equal evaluating and then moving at the
            // same (u, v). A transform that gave the right shape but shifted its parameters would
            // fail here.
            expect_near(plane.transformed(motion).point_at(u, v), motion.apply(plane.point_at(u, v)), 1e-12);
            expect_near(cylinder.transformed(motion).point_at(u, v), motion.apply(cylinder.point_at(u, v)), 1e-12);
            expect_near(sphere.transformed(motion).point_at(u, v), motion.apply(sphere.point_at(u, v)), 1e-12);
            expect_near(cone.transformed(motion).point_at(u, v), motion.apply(cone.point_at(u, v)), 1e-12);
            expect_near(torus.transformed(motion).point_at(u, v), motion.apply(torus.point_at(u, v)), 1e-12);
        }
    }
    // Exact equality: a rigid motion has no reason to recompute sizes, so they must come through
    // without rounding.
    EXPECT_EQ(cone.transformed(motion).half_angle, 0.4);
    EXPECT_EQ(torus.transformed(motion).minor_radius, 1.0);
}

TEST(AnalyticSurfaces, ClosedFormsAtChosenParameters) {
    const Frame w = Frame::world();
    // The cylinder's derivative uses Z × X, its point the rotation of X.
    const SurfaceDerivatives c = Cylinder{w, 2.0}.partial_derivatives(kPi / 2, 1.0);
    expect_near(c.point, {0.0, 2.0, 1.0}, 1e-15);
    // The derivative is (−2 sin u, 2 cos u, 0). In doubles cos(π/2) is about 6e-17 and not 0,
    // hence the small tolerance here, while the values that involve no such cosine are compared
    // exactly.
    expect_near(c.du, {-2.0, 0.0, 0.0}, 1e-15);
    EXPECT_EQ(c.dv, (Vector{0, 0, 1}));
    EXPECT_EQ(Cylinder(w, 2.0).point_at(0.0, 3.0), (Point{2, 0, 3}));

    // At a pole the sphere's ∂S/∂u vanishes but the normal is still defined.
    const SurfaceDerivatives pole = Sphere{w, 2.0}.partial_derivatives(0.3, kPi / 2);
    EXPECT_NEAR(pole.du.length(), 0.0, 1e-15);
    // The cross product of the partials is zero at the pole, so the normal has to come from the
    // direction of the point instead.
    expect_near(Sphere{w, 2.0}.normal_at(0.3, kPi / 2), {0, 0, 1}, 1e-15);

    // At the apex (v = −1 / sin α) the cone's normal is the un-negated n.
    const double alpha = kPi / 6;
    // With sin(π/6) = 0.5 the apex is at v = −2, where the radius 1 + (−2)·0.5 is 0.
    expect_near(Cone{w, 1.0, alpha}.normal_at(0.0, -2.0), {std::cos(alpha), 0.0, -std::sin(alpha)}, 1e-12);
    // The plane's normal is its z axis exactly as stored.
    const Frame skew{{}, {1, 0, 0}, {0, 1, 0}, {0, 0, 2}};
    // Normalising would give (0, 0, 1), so an axis of length 2 tells the stored vector from a
    // rescaled one.
    EXPECT_EQ(Plane{skew}.normal_at(), (Vector{0, 0, 2}));
}

TEST(AnalyticSurfaces, ConeNormalFlipsOnlyPastTheApexTolerance) {
    // sin(π/6) is 0.5 up to rounding; ρ(v) = 1 + v·sin α.
    const double alpha = kPi / 6;
    const Cone cone{Frame::world(), 1.0, alpha};
    const double s = std::sin(alpha);
    struct Case {
        double rho;
        bool negated;
    };
    // The first two cases bracket the switch: a radius of −0.5e-9 still counts as the apex, while
    // −2e-9 is on the second nappe and negates the normal.
    for (const Case c : {Case{-0.5e-9, false}, Case{-2e-9, true}, Case{0.5, false}, Case{-0.5, true}}) {
        SCOPED_TRACE(c.rho);
        // Solves ρ(v) = 1 + v·sin α for v: a radius of −0.5 gives v = −1.5 / 0.5 = −3.
        const double v = (c.rho - 1.0) / s;
        const Vector n = cone.normal_at(0.0, v);
        const Vector outward{std::cos(alpha), 0.0, -std::sin(alpha)};
        expect_near(n, c.negated ? -outward : outward, 1e-12);
    }
}

TEST(AnalyticSurfaces, InversionEdgeCases) {
    const Frame w = Frame::world();
    struct Case {
        const char* name;
        std::function<Point2(const Point&)> invert;
        Point p;
        Point2 expected;
    };
    const Sphere sphere{w, 2.0};
    const Cone cone{w, 1.0, kPi / 4};
    const Torus torus{w, 3.0, 1.0};
    const Cylinder cylinder{w, 1.0};
    // Where a point has no direction from the axis, u is expected to be 0. The torus point (2.5,
    // 0, 0) is 0.5 inside the centre circle, so its tube angle is π. The sphere point 1e-10 off
    // the axis must keep that offset in v: snapping to π/2 would miss by 1e-10, more than the
    // 1e-12 allowed.
    const Case cases[] = {
        {"sphere equator below X", [&](const Point& p) { return sphere.parameters_of(p); }, {0, -2, 0},
         {3 * kPi / 2, 0}},
        {"sphere centre", [&](const Point& p) { return sphere.parameters_of(p); }, {0, 0, 0}, {0, 0}},
        {"sphere polar axis", [&](const Point& p) { return sphere.parameters_of(p); }, {1e-10, 0, 1},
         {0, std::atan2(1.0, 1e-10)}},
        {"sphere south pole", [&](const Point& p) { return sphere.parameters_of(p); }, {0, 0, -2}, {0, -kPi / 2}},
        {"cone apex", [&](const Point& p) { return cone.parameters_of(p); },
         cone.point_at(1.0, -1.0 / std::sin(kPi / 4)), {0, -1.0 / std::sin(kPi / 4)}},
        {"torus inner equator", [&](const Point& p) { return torus.parameters_of(p); }, {2.5, 0, 0}, {0, kPi}},
        {"torus axis", [&](const Point& p) { return torus.parameters_of(p); }, {0, 0, 1},
         {0, std::atan2(1.0, -3.0)}},
        {"cylinder inside", [&](const Point& p) { return cylinder.parameters_of(p); }, {0, -0.5, 4},
         {3 * kPi / 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2 got = c.invert(c.p);
        EXPECT_NEAR(got.x, c.expected.x, 1e-12);
        EXPECT_NEAR(got.y, c.expected.y, 1e-12);
    }
}

TEST(AnalyticSurfaces, PointOnACylinderAxisKeepsItsHeight) {
    // Its u is the angle of a zero radial part and is left unspecified.
    const Cylinder cylinder{tilted_frame(), 2.0};
    // In a tilted frame rounding may leave a tiny radial part in place of zero, so u can come out
    // as an arbitrary angle; the test asks just that it be finite.
    const Point2 got = cylinder.parameters_of(cylinder.frame.point_at(0.0, 0.0, 3.5));
    EXPECT_NEAR(got.y, 3.5, 1e-12);
    EXPECT_TRUE(std::isfinite(got.x));
}

TEST(AnalyticSurfaces, ConePointNearerTheSecondNappe) {
    const Cone cone{Frame::world(), 1.0, kPi / 4};
    // Below the apex (v = −√2, at height −1) and off to +x: the far nappe at
    // u = π runs through the +x side there.
    const Point p = cone.point_at(kPi, -3.0);
    // The point is at x ≈ 1.12, height ≈ −2.12. On the ruling u = 0, which its +x side suggests,
    // the nearest point is the apex, about 1.59 away; on u = π the distance is zero. Inversion
    // therefore has to compare both rulings.
    const Point2 got = cone.parameters_of(p);
    EXPECT_NEAR(got.x, kPi, 1e-12);
    EXPECT_NEAR(got.y, -3.0, 1e-12);
    EXPECT_GT(p.x, 0.0);
    EXPECT_LT(cone.radius_at(got.y), 0.0);
}

TEST(AxisRotation, ZeroAngleIsExactlyTheIdentity) {
    const Vector v{0.1, 0.2, 0.3};
    // Exact equality requires the terms that depend on the angle to drop out at zero, without a
    // rounded remainder.
    EXPECT_EQ(AxisRotation({0.0, 0.6, 0.8}, 0.0).apply(v), v);
    // Fixes the sense of rotation: a positive quarter turn about z takes x to y.
    expect_near(AxisRotation({0, 0, 1}, kPi / 2).apply({1, 0, 0}), {0, 1, 0}, 1e-15);
}

}  // namespace
}  // namespace tolm
