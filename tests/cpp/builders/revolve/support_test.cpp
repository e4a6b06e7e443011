// The pieces every revolve shares: the error texts, the angle and axis checks,
// the surface a curve sweeps with its parameter map, and the axis tests.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "special_values.h"
#include "tolm/builders/revolve/revolve.h"

namespace tolm {
namespace {

// It passes check_revolve_axis below, so a refusal in the other tests comes from the curve or the
// angle and not from the axis.
const Axis kZAxis{{0, 0, 0}, {0, 0, 1}};

// The line takes a unit direction and the length as its scale, so the parameter runs from 0 at a
// to 1 at b: on a segment of length 2, s = 0.25 lies 0.5 from a. The points must differ, since a
// zero length would be divided by.
Curve segment(Point a, Point b) {
    const Vector d = b - a;
    return Line{Axis{a, d / d.length()}, d.length()};
}

// Messages are compared whole, so any rewording fails here. The -0.0 row shows that the sign of a
// zero angle survives formatting, and the TopologyFailed row that the wrapped edit error stays out
// of the text.
TEST(RevolveError, TextsNameTheirFields) {
    const struct {
        RevolveError error;
        const char* text;
    } cases[] = {
        {RevolveError::NonPlanarProfile{}, "The provided profile is not planar"},
        {RevolveError::MissingEdge{EdgeKey(3, 1)}, "Missing edge for key EdgeKey(3v1)"},
        {RevolveError::CornerSweptIntoBoundary{EdgeKey(2, 1)},
         "edge EdgeKey(2v1) carries a corner, which a whole turn sweeps into a boundary"},
        {RevolveError::SewFailed{Dart(4), Dart(9), Dim::Two}, "Darts Dart(4) and Dart(9) are not sewable in dimension Two"},
        {RevolveError::TopologyFailed{EditError::SameDart{Dart(1)}}, "failed to create revolved face topology"},
        {RevolveError::InvalidAngle{-0.0}, "revolve angle must be positive, got -0"},
        {RevolveError::InvalidAngle{-1.5}, "revolve angle must be positive, got -1.5"},
        {RevolveError::InvalidAxis{}, "revolve axis must have a finite origin and a non-zero finite direction"},
        {RevolveError::NoOuterLoop{FaceKey(1, 1)}, "face FaceKey(1v1) has no outer loop to revolve"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
    // The tags are pinned as plain numbers, so renumbering the alternatives shows up even when
    // every text stays the same.
    EXPECT_EQ(RevolveError(RevolveError::NoOuterLoop{FaceKey(1, 1)}).tag(), 14);
    // The tag depends on the alternative alone: an angle of 1 would pass the angle check, yet the
    // error built from it still reports 12.
    EXPECT_EQ(RevolveError(RevolveError::InvalidAngle{1}).tag(), 12);
}

TEST(RevolveAngle, RefusesNanAndNonPositiveAndClampsFullTurns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN compares false with everything, so a plain "angle <= 0" test would let it through; both
    // signs of NaN and of zero are tried. Negative infinity is refused, while positive infinity
    // counts as a full turn below.
    for (double bad : {nan, -nan, 0.0, -0.0, -1.0, -inf}) {
        const auto checked = checked_revolve_angle(bad);
        ASSERT_FALSE(checked.has_value()) << bad;
        EXPECT_TRUE(checked.error().is<RevolveError::InvalidAngle>());
    }
    // An angle within about 1e-9 of a whole turn counts as full: 0.5e-9 short does, 2e-9 short
    // does not. Only angles beyond the turn are clamped, so the nearly full one keeps its own
    // value instead of snapping to 2 * kPi.
    const struct {
        double angle;
        bool full;
        double value;
    } cases[] = {
        {7.0, true, 2 * kPi},           {inf, true, 2 * kPi},
        {2 * kPi - 0.5e-9, true, 2 * kPi - 0.5e-9}, {2 * kPi - 2e-9, false, 2 * kPi - 2e-9},
        {kPi / 2, false, kPi / 2},
    };
    for (const auto& c : cases) {
        const auto checked = checked_revolve_angle(c.angle);
        ASSERT_TRUE(checked.has_value()) << c.angle;
        EXPECT_EQ(checked->full, c.full) << c.angle;
        // Equality is exact on purpose, because a tolerance would hide whether the nearly full
        // angle had been rounded up.
        EXPECT_EQ(checked->value, c.value) << c.angle;
    }
}

TEST(RevolveAxis, RefusesZeroAndNonFiniteAxes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each axis breaks one part only: a NaN direction, a zero direction that cannot be normalised,
    // then an infinite and a NaN origin coordinate beside a good direction.
    for (const Axis& bad : {Axis{{0, 0, 0}, {nan, nan, nan}}, Axis{{0, 0, 0}, {0, 0, 0}}, Axis{{inf, 0, 0}, {0, 0, 1}},
                            Axis{{0, nan, 0}, {0, 0, 1}}}) {
        EXPECT_FALSE(check_revolve_axis(bad).has_value());
    }
    EXPECT_TRUE(check_revolve_axis(kZAxis).has_value());
}

TEST(RevolvedSurface, LinesGiveAnalyticSurfacesWhereOneFits) {
    const double s = 0.25;
    // The order of the mapped pair depends on the surface. Cylinder and cone take the angle first
    // and the distance along the line second, a surface of revolution takes the curve parameter
    // first, and a plane takes Cartesian coordinates: at s = 0.25 the annular row has radius 1 + 2
    // * 0.25 = 1.5, giving (1.5 cos 0.5, 1.5 sin 0.5).
    const struct {
        const char* name;
        Curve curve;
        std::size_t kind;  // Surface variant index
        Point2 mapped;     // the map at (s, a)
        double a;
    } cases[] = {
        {"cylinder", segment({1, 0, 0}, {1, 0, 2}), Surface(Cylinder{}).tag(), {0.5, 2 * s}, 0.5},
        {"annular plane", segment({1, 0, 0}, {3, 0, 0}), Surface(Plane{}).tag(),
         {(1 + 2 * s) * std::cos(0.5), (1 + 2 * s) * std::sin(0.5)}, 0.5},
        {"disc plane", segment({0, 0, 0}, {2, 0, 0}), Surface(Plane{}).tag(), {2 * s, 0}, 0.0},
        {"from the axis, slanted", segment({0, 0, 0}, {1, 0, 1}), Surface(SurfaceOfRevolution{}).tag(), {s, 0.5}, 0.5},
        {"cone", segment({1, 0, 0}, {0, 0, 1}), Surface(Cone{}).tag(), {0.5, std::sqrt(2.0) * s}, 0.5},
        {"circle", Circle{Frame::from_xz({3, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1.0}, Surface(SurfaceOfRevolution{}).tag(),
         {s, 0.5}, 0.5},
    };
    for (const auto& c : cases) {
        const RevolvedSurface revolved = RevolvedSurface::of_curve(c.curve, kZAxis);
        EXPECT_EQ(revolved.surface.tag(), c.kind) << c.name;
        const Point2 uv = revolved.map(s, c.a);
        EXPECT_NEAR(uv.x, c.mapped.x, 1e-12) << c.name;
        EXPECT_NEAR(uv.y, c.mapped.y, 1e-12) << c.name;
        // The map lands where the curve point turned by a lies.
        const Point turned = revolve_rotation(kZAxis, c.a).apply(c.curve.point_at(s));
        // The expected pair alone would also match a surface placed in the wrong frame; comparing
        // points in space ties the map and the surface together.
        EXPECT_LE(revolved.surface.point_at(uv.x, uv.y).distance_to(turned), 1e-12) << c.name;
    }
    const RevolvedSurface cone = RevolvedSurface::of_curve(segment({1, 0, 0}, {0, 0, 1}), kZAxis);
    const Cone* surface = cone.surface.get_if<Cone>();
    ASSERT_NE(surface, nullptr);
    // The radius falls from 1 to 0 while the height rises by 1, so the half angle is atan(-1) =
    // -kPi / 4; the negative sign means narrowing along the axis. The reference radius is the one
    // at the segment's start.
    EXPECT_NEAR(surface->half_angle, -kPi / 4, 1e-15);
    EXPECT_EQ(surface->reference_radius, 1.0);
    const RevolvedSurface plane = RevolvedSurface::of_curve(segment({1, 0, 0}, {3, 0, 0}), kZAxis);
    // The polar flag goes with a plane whose map turns radius and angle into Cartesian
    // coordinates, as in the annular row.
    EXPECT_TRUE(plane.polar);
    EXPECT_EQ(plane.surface.normal_at(0, 0), (Vector{0, 0, 1}));
}

TEST(IsoAnglePcurve, DegeneratesToAPointAtThePolarCentre) {
    const RevolvedSurface disc = RevolvedSurface::of_curve(segment({0, 0, 0}, {2, 0, 0}), kZAxis);
    // At s = 0 the curve point lies on the axis, so the sweep from angle 0 to 1 never leaves the
    // centre. The result is a line of scale 0 that still carries a unit direction, not a circle of
    // radius 0.
    const TrimmedCurve2 at_centre = iso_angle_pcurve(disc, 0.0, 0.0, 1.0);
    const Line2* line = at_centre.curve.get_if<Line2>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->scale, 0.0);
    EXPECT_EQ(line->direction, (Vector2{1, 0}));
    // At s = 0.5 the radius is 2 * 0.5 = 1, so the arc ends at angle 1 with x = cos 1.
    const TrimmedCurve2 arc = iso_angle_pcurve(disc, 0.5, 0.0, 1.0);
    ASSERT_NE(arc.curve.get_if<Circle2>(), nullptr);
    EXPECT_NEAR(arc.point_at_fraction(1.0).x, std::cos(1.0), 1e-15);
}

TEST(AxisTests, EndsAndInteriorCrossings) {
    const auto source = [](Curve curve, Point a, Point b) {
        return RevolveSourceEdge{std::move(curve), EdgeKey(1, 1), Dart(0), std::nullopt, a, std::nullopt, b};
    };
    // Both ends on the axis though the arc bulges away from it.
    const Curve semicircle = Circle{Frame::from_xz({0, 0, 0}, {0, 0, 1}, {0, -1, 0}), 1.0};
    // Two ends on the axis give EdgeOnAxis, even for a curve that leaves it in between; a single
    // end there gives EdgeTouchesAxis.
    const auto on = check_edge_ends_off_axis(kZAxis, source(semicircle, {0, 0, 1}, {0, 0, -1}));
    ASSERT_FALSE(on.has_value());
    EXPECT_TRUE(on.error().is<RevolveError::EdgeOnAxis>());
    const auto touching = check_edge_ends_off_axis(kZAxis, source(segment({0, 0, 0}, {1, 0, 1}), {0, 0, 0}, {1, 0, 1}));
    ASSERT_FALSE(touching.has_value());
    EXPECT_TRUE(touching.error().is<RevolveError::EdgeTouchesAxis>());

    // Its x is -1 + 2s, so it meets the axis halfway, at (0, 0, 0.5).
    const Curve crossing = segment({-1, 0, 0}, {1, 0, 1});
    const Curve beside = segment({1, 0, 0}, {2, 0, 1});
    // A circle in the xz plane crossing the axis twice, and one beside it.
    const Curve ring = Circle{Frame::from_xz({0.5, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1.0};
    const Curve far_ring = Circle{Frame::from_xz({3, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1.0};
    // A helix about a vertical axis through (1, 0, 0) of radius 1 meets the z axis.
    const Curve helix = Helix::new_(Axis{{1, 0, 0}, {0, 0, 1}}, 1.0, 1.0);
    const Curve far_helix = Helix::new_(Axis{{3, 0, 0}, {0, 0, 1}}, 1.0, 1.0);
    // Only meetings strictly inside s0..s1 are refused. The ring has x = 0.5 + cos t, zero at t =
    // 2 pi / 3, about 2.09, which the arc from -1 to 1 never reaches. The helix meets the axis at
    // parameter 0: inside -pi..pi, but merely an end of 0..2 pi.
    const struct {
        const char* name;
        const Curve* curve;
        double s0, s1;
        bool refused;
    } cases[] = {
        {"segment across", &crossing, 0.0, std::sqrt(5.0), true},
        {"segment ending short of the axis", &crossing, std::sqrt(5.0) * 0.75, std::sqrt(5.0), false},
        {"segment beside", &beside, 0.0, std::sqrt(2.0), false},
        {"circle across", &ring, 0.0, 2 * kPi, true},
        {"arc short of the crossings", &ring, -1.0, 1.0, false},
        {"circle beside", &far_ring, 0.0, 2 * kPi, false},
        {"helix across", &helix, -kPi, kPi, true},
        {"helix from the axis", &helix, 0.0, 2 * kPi, false},
        {"helix beside", &far_helix, 0.0, 2 * kPi, false},
    };
    for (const auto& c : cases) {
        const auto checked = check_edge_interior_off_axis(kZAxis, *c.curve, c.s0, c.s1, EdgeKey(1, 1));
        EXPECT_EQ(!checked.has_value(), c.refused) << c.name;
        if (!checked) {
            EXPECT_TRUE(checked.error().is<RevolveError::EdgeTouchesAxis>()) << c.name;
        }
    }
}

TEST(AxisCircle, StartsAtThePointAndTurnsWithTheAngleSign) {
    for (double angle : {1.0, -1.0}) {
        const Curve circle = axis_circle_through_point(kZAxis, {2, 0, 5}, angle);
        EXPECT_LE(circle.point_at(0).distance_to({2, 0, 5}), 1e-15);
        // Turning by the angle's size along the circle reaches the point turned by the angle.
        const Point turned = revolve_rotation(kZAxis, angle).apply({2, 0, 5});
        // The circle is walked by the size of the angle, so for -1.0 the circle itself must run
        // the other way round the axis.
        EXPECT_LE(circle.point_at(std::abs(angle)).distance_to(turned), 1e-12) << angle;
    }
    // A point on the axis has no offset to take a starting direction from, yet the circle of
    // radius 0 still needs perpendicular frame directions.
    const Curve point = axis_circle_through_point(kZAxis, {0, 0, 1}, 1.0);
    const Circle* circle = point.get_if<Circle>();
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->radius, 0.0);
    EXPECT_NEAR(circle->plane.x_dir.dot(circle->plane.z_dir), 0.0, 1e-15);
}

}  // namespace
}  // namespace tolm
