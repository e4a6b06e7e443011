#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/dim3/surface_fixtures.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

using testing::expect_near;
using testing::kZAxis;

const Axis kWorldZ{{0, 0, 0}, {0, 0, 1}};

// The u of a ruled or revolved surface is its curve's own parameter: a circle
// gives it in (−π, π], so those compare modulo a turn.
bool u_is_a_circle_angle(const Surface& s) {
    if (const auto* r = s.get_if<RuledSurface>()) return r->curve.is<Circle>();
    if (const auto* r = s.get_if<SurfaceOfRevolution>()) return r->curve.is<Circle>();
    return false;
}

TEST(SurfaceInversion, RoundTripsOnEveryKind) {
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        for (const Point2& p : samples) {
            SCOPED_TRACE(debug_text(p));
            const auto got = s.parameters_of(s.point_at(p.x, p.y));
            ASSERT_TRUE(got.has_value());
            const double u = u_is_a_circle_angle(s) ? wrap_angle(got->x) : got->x;
            EXPECT_NEAR(u, p.x, 1e-7);
            EXPECT_NEAR(got->y, p.y, 1e-7);
        }
    }
}

TEST(SurfaceInversion, OffsetPointsComeBackToTheirFoot) {
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        for (const Point2& p : samples) {
            SCOPED_TRACE(debug_text(p));
            const Point off = s.point_at(p.x, p.y) + s.normal_at(p.x, p.y) * 0.05;
            const auto got = s.parameters_of(off);
            ASSERT_TRUE(got.has_value());
            expect_near(s.point_at(got->x, got->y), s.point_at(p.x, p.y), 1e-6);
        }
    }
}

TEST(SurfaceInversion, AnglesStayInTheirRanges) {
    const Frame f = testing::general_frame();
    const std::vector<Surface> round = {Cylinder{f, 2}, Sphere{f, 2}, Cone{f, 1, 0.3}, Torus{f, 3, 1},
                                        SurfaceOfRevolution{Curve(testing::half_circle(1)), kWorldZ}};
    for (const Surface& s : round) {
        SCOPED_TRACE(int(s.tag()));
        for (double u : {-7.0, -1e-12, -kPi / 2, 0.0, 3.0, 2 * kPi, 9.0}) {
            for (double v : {-0.3, 0.4, 1.2}) {
                const auto got = s.parameters_of(s.point_at(u, v));
                ASSERT_TRUE(got.has_value());
                const bool revolution = s.is<SurfaceOfRevolution>();
                const double angle = revolution ? got->y : got->x;
                EXPECT_GE(angle, 0.0);
                EXPECT_LT(angle, 2 * kPi);
                if (s.is<Sphere>()) {
                    EXPECT_LE(std::fabs(got->y), kPi / 2);
                }
                if (s.is<Torus>()) {
                    EXPECT_GE(got->y, 0.0);
                    EXPECT_LT(got->y, 2 * kPi);
                }
            }
        }
    }
}

TEST(SurfaceInversion, RuledAndRevolvedParametersAreTheCurvesOwn) {
    // A helix parameter counts turns and is not reduced.
    const Helix helix = Helix::new_(kWorldZ, 1.0, 0.5);
    const RuledSurface ruled{Curve(helix), {0.2, 0.1, 0.0}};
    const auto got = Surface(ruled).parameters_of(ruled.point_at(5 * kPi, 0.25));
    EXPECT_NEAR(got->x, 5 * kPi, 1e-9);
    EXPECT_NEAR(got->y, 0.25, 1e-9);

    // A circle profile comes back in (−π, π], as the circle's inversion gives it.
    const Circle circle{Frame::new_({3, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 1.0};
    const SurfaceOfRevolution rev{Curve(circle), kWorldZ};
    const auto r = Surface(rev).parameters_of(rev.point_at(1.5 * kPi, 1.0));
    EXPECT_NEAR(r->x, -kPi / 2, 1e-9);
    EXPECT_NEAR(r->y, 1.0, 1e-9);
}

TEST(SurfaceInversion, RuledWallsLeaningOverTheirCurvesPlaneRoundTrip) {
    // Walls swept from a circle or an ellipse in the xz plane along directions
    // that lean far over it: inverting on the curve alone starts the search
    // beside the wrong ruling, or on the back of the wall.
    const std::vector<Vector> leans = {{-0.696, -0.022, 1}, {2, 0.05, 0}, {0.3, -0.4, 1}, {-4, 1e-3, -2}};
    for (double scale : {1e-3, 1.0, 1e4}) {
        const Frame xz = Frame::new_({3.13 * scale, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1});
        for (const Curve& curve : {Curve(Circle{xz, scale}), Curve(Ellipse{xz, 1.5 * scale, 0.5 * scale})}) {
            for (const Vector& lean : leans) {
                const RuledSurface ruled{curve, lean * (2 * scale)};
                SCOPED_TRACE(debug_text(ruled.direction));
                for (double u : {0.3, 1.9, 3.5, 5.2}) {
                    for (double v : {0.0, 0.4, 1.0}) {
                        const Point p = ruled.point_at(u, v);
                        const auto got = Surface(ruled).parameters_of(p);
                        ASSERT_TRUE(got.has_value());
                        EXPECT_LE(ruled.point_at(got->x, got->y).distance_to(p), 1e-12 * scale) << u << ", " << v;
                        EXPECT_NEAR(got->y, v, 1e-9);
                    }
                }
            }
        }
    }
}

TEST(SurfaceInversion, DegenerateRuledAndRevolvedSurfaces) {
    // A zero direction: the start v is 0 and the system is singular at once.
    const Line line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0};
    const auto ruled = Surface(RuledSurface{Curve(line), {0, 0, 0}}).parameters_of({2.5, 1.0, 0.0});
    EXPECT_EQ(*ruled, (Point2{2.5, 0.0}));

    // A profile on the axis: no radial direction, so v is 0 and u is the
    // profile parameter of the point itself.
    const SurfaceOfRevolution on_axis{Curve(Line{kWorldZ, 1.0}), kWorldZ};
    const auto rev = Surface(on_axis).parameters_of({0.0, 0.0, 4.0});
    EXPECT_EQ(*rev, (Point2{4.0, 0.0}));
}

// Guards a profile that crosses the axis: the angle taken from its farthest
// sample put (0.5, 0, 0.5) on the far half-plane, and the inversion gave
// (0.5, π), whose point is the origin.
TEST(SurfaceInversion, ProfilesCrossingTheAxisReachBothHalfPlanes) {
    const Point a{-1, 0, -1}, b{1, 0, 1};
    const Line line{Axis{a, (b - a) / (b - a).length()}, (b - a).length()};
    const SurfaceOfRevolution cone{Curve(line), kZAxis};
    const auto got = Surface(cone).parameters_of({0.5, 0, 0.5});
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->x, 0.75, 1e-12);
    EXPECT_NEAR(got->y, 0.0, 1e-12);
    // Points all round both nappes come back onto themselves.
    for (double u : {0.1, 0.3, 0.75, 0.95})
        for (double v : {0.0, 1.0, kPi, 4.5}) {
            SCOPED_TRACE(::testing::Message() << u << ", " << v);
            const Point p = cone.point_at(u, v);
            const auto back = Surface(cone).parameters_of(p);
            expect_near(cone.point_at(back->x, back->y), p, 1e-12);
        }
}

TEST(SurfaceInversion, NearInversionUsesTheHintOnlyForNurbs) {
    const Surface plane = Plane{testing::general_frame()};
    const Point p = plane.point_at(0.3, -0.4);
    EXPECT_EQ(*plane.parameters_of_near(p, {100, 100}, 1e-9), *plane.parameters_of(p));

    const Surface dome = testing::dome_patch();
    const Point q = dome.point_at(0.6, 1.3);
    // A good hint refines to the point; a hint that refines to somewhere else
    // falls back to the global search.
    const auto near = dome.parameters_of_near(q, {0.55, 1.25}, 1e-9);
    EXPECT_NEAR(near->x, 0.6, 1e-9);
    EXPECT_NEAR(near->y, 1.3, 1e-9);
    const auto far = dome.parameters_of_near(q, {0.0, 0.0}, 0.0);
    expect_near(dome.point_at(far->x, far->y), q, 1e-7);
    // A NaN tolerance also takes the global search.
    const auto nan = dome.parameters_of_near(q, {0.55, 1.25}, std::nan(""));
    expect_near(dome.point_at(nan->x, nan->y), q, 1e-7);
}

}  // namespace
}  // namespace tolm
