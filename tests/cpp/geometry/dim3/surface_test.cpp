/*
 * Tests the analytic, swept and NURBS surface kinds through the common Surface interface: points,
 * derivatives, normals, domains, periods, singular parameters, poles, rigid motions and copies.
 * Generic properties run over a shared list of kinds with sample parameters, while tables hold the
 * expected values per kind. Several tests concentrate on places where a side shrinks to a point
 * and the cross product of the partials vanishes, so that a normal has to come from a limit or a
 * fallback. Profiles in the xz plane turned about the z axis recur, because their points and
 * crossings can be worked out by hand.
 */
#include "tolm/geometry/dim3/surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/dim3/surface_fixtures.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::expect_near;

using testing::kZAxis;

TEST(Surface, PartialsMatchDifferencesAndNormalsTheirCrossProduct) {
    // A central difference has an error of order h², about 1e-12 here, plus rounding of roughly
    // 1e-16 / h = 1e-10 for values near one. Both stay well below the tolerance of 1e-6.
    constexpr double h = 1e-6;
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        for (const Point2& p : samples) {
            SCOPED_TRACE(debug_text(p));
            const SurfaceDerivatives d = s.partial_derivatives(p.x, p.y);
            expect_near(d.point, s.point_at(p.x, p.y), 1e-12);
            expect_near(d.du, (s.point_at(p.x + h, p.y) - s.point_at(p.x - h, p.y)) / (2 * h), 1e-6);
            expect_near(d.dv, (s.point_at(p.x, p.y + h) - s.point_at(p.x, p.y - h)) / (2 * h), 1e-6);
            // The order du × dv fixes which side the normal points to, so a flipped normal fails
            // as well. Samples must keep away from poles, where this length is zero and the
            // division gives NaN.
            const Vector c = d.du.cross(d.dv);
            expect_near(s.normal_at(p.x, p.y), c / c.length(), 1e-9);
        }
    }
}

TEST(Surface, RevolutionTurnsTheProfileAboutItsAxis) {
    const NurbsCurve profile = testing::half_circle(2.0);
    const SurfaceOfRevolution rev{Curve(profile), kZAxis};
    for (double u : {0.3, 1.0, 2.5}) {
        // At v = 0 no rotation is applied at all.
        expect_near(rev.point_at(u, 0.0), profile.point_at(u), 1e-15);
        const Point c = profile.point_at(u);
        for (double v : {0.5, kPi, 5.0}) {
            const Point s = rev.point_at(u, v);
            // The profile lies in the plane y = 0, so turning (x, 0, z) by v about the z axis
            // gives (x cos v, x sin v, z).
            expect_near(s, {c.x * std::cos(v), c.x * std::sin(v), c.z}, 1e-12);
        }
    }
}

TEST(Surface, DegenerateNormalsFallBack) {
    // A ruled surface whose direction runs along its line: C′ × d vanishes.
    const RuledSurface along{Curve(Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}), {2, 0, 0}};
    // The product (1, 0, 0) × (2, 0, 0) is zero and cannot be normalised. The expected fallback is
    // an exact unit vector, hence the comparison without tolerance.
    EXPECT_EQ(Surface(along).normal_at(0.5, 0.5), (Vector{0, 0, 1}));
    // A profile lying on the axis revolves into the axis itself.
    const SurfaceOfRevolution on_axis{Curve(Line{Axis{{0, 0, 0}, {0, 0, 1}}, 1.0}), Axis{{0, 0, 0}, {0, 0, 1}}};
    EXPECT_EQ(Surface(on_axis).normal_at(0.5, 1.0), (Vector{0, 0, 1}));
}

TEST(Surface, NurbsNormalAtACollapsedEdgeIsTheLimitFromInside) {
    // Row v = 0 of this net is one point, so ∂S/∂u vanishes along it.
    std::vector<HomogeneousPoint> points = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    // The net lists its points with u running fastest, so the first two form the row v = 0 and the
    // surface is S(u, v) = v · (u, 1, 0).
    const NurbsSurface fan = *NurbsSurface::try_new(1, 1, *ControlNet::try_new(std::move(points), 2, 2),
                                                    *KnotVector::try_new({0, 0, 1, 1}),
                                                    *KnotVector::try_new({0, 0, 1, 1}));
    // Inside the patch ∂S/∂u × ∂S/∂v = (v, 0, 0) × (u, 1, 0) = (0, 0, v), which has the direction
    // (0, 0, 1) for any v > 0. At v = 0 the product itself is zero, so the normal has to be taken
    // from that limit.
    const Vector n = Surface(fan).normal_at(0.5, 0.0);
    expect_near(n, {0, 0, 1}, 1e-9);
}

TEST(Surface, Domains) {
    const NurbsCurve arc = testing::half_circle(1.0);
    struct Case {
        const char* name;
        Surface surface;
        SurfaceDomain expected;
    };
    const Frame w = Frame::world();
    // The bounds are listed as u from, u to, v from, v to. Swept kinds take u from their curve: a
    // line is unbounded whatever its scale, an ellipse spans one turn, a NURBS arc its knot range.
    // The ruling direction is limited to [0, 1] and a revolution's v to one turn.
    const Case cases[] = {
        {"plane", Plane{w}, {-kInf, kInf, -kInf, kInf}},
        {"cylinder", Cylinder{w, 1}, {0, 2 * kPi, -kInf, kInf}},
        {"sphere", Sphere{w, 1}, {0, 2 * kPi, -kPi / 2, kPi / 2}},
        {"cone", Cone{w, 1, 0.3}, {0, 2 * kPi, -kInf, kInf}},
        {"torus", Torus{w, 3, 1}, {0, 2 * kPi, 0, 2 * kPi}},
        {"ruled over a line", RuledSurface{Curve(Line{kZAxis, 1}), {1, 0, 0}}, {-kInf, kInf, 0, 1}},
        {"ruled over an ellipse", RuledSurface{Curve(Ellipse{w, 2, 1}), {0, 0, 1}}, {0, 2 * kPi, 0, 1}},
        {"revolution of a NURBS arc", SurfaceOfRevolution{Curve(arc), kZAxis}, {0, kPi, 0, 2 * kPi}},
        {"revolution of a helix", SurfaceOfRevolution{Curve(Helix::new_(kZAxis, 1, 1)), kZAxis},
         {-kInf, kInf, 0, 2 * kPi}},
        {"NURBS", testing::dome_patch(), {0, 1, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.surface.domain(), c.expected);
    }
}

// Expected global shape of one surface: its periods, the parameters at which a whole side shrinks
// to a point, and whether it encloses a volume without a border.
struct ShapeCase {
    const char* name;
    Surface surface;
    Periodicity periodicity;
    // Listed in the order in which singular_parameters returns them, because the test compares
    // index by index.
    std::vector<double> singular_u, singular_v;
    bool closed;
};

std::vector<ShapeCase> shape_cases() {
    const Frame w = Frame::world();
    const NurbsCurve half = testing::half_circle(1.0);
    // A quarter circle from the pole (0, 0, 1) to (1, 0, 0): one end off the axis.
    const NurbsCurve quarter = *Circle{Frame{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, 1.0}.arc_to_nurbs(0, kPi / 2);
    // The points are (3 + cos t, 0, sin t), so x stays between 2 and 4 and the circle does not
    // reach the z axis. Its revolution is a ring, periodic both ways and without singular
    // parameters.
    const Circle off_axis{Frame::new_({3, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 1.0};
    // The cone's radius at v is 1 + v · sin α, which is zero at v = −1 / sin α, that is −2 for α =
    // π/6. At half angle 0 that division has no finite result and the cone has no apex. The half
    // circle ends on the axis twice and is closed; the quarter circle ends there once and leaves
    // an open rim.
    return {
        {"plane", Plane{w}, Periodicity::None{}, {}, {}, false},
        {"cylinder", Cylinder{w, 1}, Periodicity::U{2 * kPi}, {}, {}, false},
        {"sphere", Sphere{w, 1}, Periodicity::U{2 * kPi}, {}, {-kPi / 2, kPi / 2}, true},
        {"cone", Cone{w, 1, kPi / 6}, Periodicity::U{2 * kPi}, {}, {-1 / std::sin(kPi / 6)}, false},
        {"cone of half angle 0", Cone{w, 1, 0.0}, Periodicity::U{2 * kPi}, {}, {}, false},
        {"torus", Torus{w, 3, 1}, Periodicity::UV{2 * kPi, 2 * kPi}, {}, {}, true},
        {"ruled over a circle", RuledSurface{Curve(Circle{w, 1}), {0, 0, 1}}, Periodicity::U{2 * kPi}, {}, {},
         false},
        {"ruled over a line", RuledSurface{Curve(Line{kZAxis, 1}), {1, 0, 0}}, Periodicity::None{}, {}, {}, false},
        {"revolution of a half circle", SurfaceOfRevolution{Curve(half), kZAxis}, Periodicity::V{2 * kPi},
         {0, kPi}, {}, true},
        {"revolution of a quarter circle", SurfaceOfRevolution{Curve(quarter), kZAxis}, Periodicity::V{2 * kPi},
         {0}, {}, false},
        {"revolution of a circle off the axis", SurfaceOfRevolution{Curve(off_axis), kZAxis},
         Periodicity::UV{2 * kPi, 2 * kPi}, {}, {}, true},
        {"revolution of a line", SurfaceOfRevolution{Curve(Line{Axis{{1, 0, 0}, {0, 0, 1}}, 1}), kZAxis},
         Periodicity::V{2 * kPi}, {}, {}, false},
        // The curve intersector cannot convert a helix: no singular parameters.
        {"revolution of a helix", SurfaceOfRevolution{Curve(Helix::new_(Axis{{0, 0, 0}, {1, 0, 0}}, 1, 1)), kZAxis},
         Periodicity::V{2 * kPi}, {}, {}, false},
        {"NURBS", testing::dome_patch(), Periodicity::None{}, {}, {}, false},
    };
}

TEST(Surface, PeriodicitySingularParametersAndClosure) {
    for (const ShapeCase& c : shape_cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.surface.periodicity(), c.periodicity);
        // The flag selects the direction: false asks for u values, true for v values.
        const auto u = c.surface.singular_parameters(false);
        const auto v = c.surface.singular_parameters(true);
        // The sizes must match before the loop indexes both lists; the fatal assertion stops the
        // test otherwise.
        ASSERT_EQ(u.size(), c.singular_u.size());
        // The u values come from intersecting a profile with the axis numerically and get a looser
        // bound than the v values, which have closed forms.
        for (std::size_t i = 0; i < u.size(); ++i) EXPECT_NEAR(u[i], c.singular_u[i], 1e-7);
        ASSERT_EQ(v.size(), c.singular_v.size());
        for (std::size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.singular_v[i], 1e-12);
        EXPECT_EQ(c.surface.is_closed(), c.closed);
    }
}

// The axis line handed to the curve intersector covered only A to A + D
// through its NURBS form, so a profile meeting the axis elsewhere had no
// singular parameter there.
TEST(Surface, RevolutionSingularParametersAlongTheWholeAxis) {
    // The three origins describe the same infinite line, so the result must not change. Seen from
    // z = 5, the unit half circle's ends lie behind the origin; seen from z = −40, they lie far
    // ahead of it.
    for (const Point origin : {Point{0, 0, 0}, Point{0, 0, 5}, Point{0, 0, -40}}) {
        SCOPED_TRACE(debug_text(origin));
        const Surface s = SurfaceOfRevolution{Curve(testing::half_circle(1.0)), Axis{origin, {0, 0, 1}}};
        const auto u = s.singular_parameters(false);
        ASSERT_EQ(u.size(), 2u);
        // Taking the minimum and maximum leaves the order of the two results open.
        EXPECT_NEAR(std::min(u[0], u[1]), 0.0, 1e-7);
        EXPECT_NEAR(std::max(u[0], u[1]), kPi, 1e-7);
    }
    // An ellipse profile crossing the axis twice, far from the axis origin.
    const Ellipse ellipse{Frame::new_({0, 0, 7}, Vector{0, 0, 1}, Vector{1, 0, 0}), 2.0, 1.0};
    // The ellipse is (sin t, 0, 7 + 2 cos t). It meets the axis at t = 0, where z = 9, and at t =
    // π, where z = 5.
    const auto u = Surface(SurfaceOfRevolution{Curve(ellipse), kZAxis}).singular_parameters(false);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_NEAR(std::min(u[0], u[1]), 0.0, 1e-7);
    EXPECT_NEAR(std::max(u[0], u[1]), kPi, 1e-7);
}

// Guards an ellipse profile: its crossings of the axis came back as
// parameters of its NURBS form, 1.8389 and 4.4443, not its angles.
TEST(Surface, RevolutionSingularParametersOfAnEllipseAreItsAngles) {
    const Ellipse ellipse{Frame::new_({0.5, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 2.0, 1.0};
    const auto u = Surface(SurfaceOfRevolution{Curve(ellipse), kZAxis}).singular_parameters(false);
    ASSERT_EQ(u.size(), 2u);
    // Here x = 0.5 + 2 cos t, which is zero for cos t = −0.25. That gives t ≈ 1.8235 and, on the
    // other half, 2π − 1.8235 ≈ 4.4597.
    EXPECT_NEAR(std::min(u[0], u[1]), std::acos(-0.25), 1e-9);
    EXPECT_NEAR(std::max(u[0], u[1]), 2 * kPi - std::acos(-0.25), 1e-9);
    // Evaluating the ellipse itself at the results confirms that they are its own parameters.
    for (double t : u) EXPECT_NEAR(ellipse.point_at(t).x, 0.0, 1e-9);
}

// Guards the normal at a pole: on a sphere revolved from a half circle, whose
// normals point inward, the fallback D pointed out of the top pole although
// the normal just below it is (0, 0, −1).
TEST(Surface, RevolutionNormalAtAPoleFollowsTheNormalsAroundIt) {
    const Circle unit{Frame::new_({0, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 1.0};
    // The profile (cos u, 0, sin u) climbs from the bottom pole to the top. With du = (−sin u, 0,
    // cos u) and dv pointing along +y at v = 0, du × dv points back towards the centre.
    const Surface sphere = SurfaceOfRevolution{Curve(*unit.arc_to_nurbs(-kPi / 2, kPi / 2)), kZAxis};
    // A pole is one point for every v, so its normal must not depend on v.
    for (double v : {0.0, 1.0, 4.0}) {
        SCOPED_TRACE(v);
        // At 1e-4 from the pole the normal is tilted by about that angle, well within the
        // tolerance of 1e-3.
        expect_near(sphere.normal_at(kPi / 2 - 1e-4, v), {0, 0, -1}, 1e-3);
        EXPECT_EQ(sphere.normal_at(kPi / 2, v), (Vector{0, 0, -1}));
        expect_near(sphere.normal_at(-kPi / 2 + 1e-4, v), {0, 0, 1}, 1e-3);
        EXPECT_EQ(sphere.normal_at(-kPi / 2, v), (Vector{0, 0, 1}));
    }
    // The same profile run the other way faces outward: D at the top pole.
    const Surface outward = SurfaceOfRevolution{Curve(*unit.arc_to_nurbs(kPi / 2, -kPi / 2)), kZAxis};
    // The arc's domain is sorted to [−π/2, π/2] although it was requested from π/2 down, so u =
    // −π/2 is now the top pole and u = π/2 the bottom one.
    EXPECT_EQ(outward.normal_at(-kPi / 2, 1.0), (Vector{0, 0, 1}));
    EXPECT_EQ(outward.normal_at(kPi / 2, 1.0), (Vector{0, 0, -1}));
}

TEST(Surface, PeriodsOfAClosedNurbsProfile) {
    // A full circle as NURBS closes with its knot span as the u period.
    const NurbsCurve full = *Circle{Frame::new_({3, 0, 0}, Vector{1, 0, 0}, Vector{0, 0, 1}), 1.0}.to_nurbs();
    EXPECT_EQ(Surface(SurfaceOfRevolution{Curve(full), kZAxis}).periodicity(),
              Periodicity(Periodicity::UV{2 * kPi, 2 * kPi}));
    // The accessors return an empty optional for a direction without a period, so a caller can
    // tell "not periodic" from a number.
    EXPECT_EQ(Periodicity(Periodicity::UV{1, 2}).u_period(), 1.0);
    EXPECT_EQ(Periodicity(Periodicity::V{2}).u_period(), std::nullopt);
    EXPECT_EQ(Periodicity(Periodicity::V{2}).v_period(), 2.0);
}

// In floating point cos(π/2) is about 6e-17, so at radius 1e8 the pole's circle still measures
// about 6e-9, and at 1e300 it is huge. One micro-radian off the pole at radius 1e-3 the circle
// measures just 1e-9, yet that is no pole. No absolute limit sorts these cases correctly; a ratio
// to the radius does.
TEST(Surface, Poles) {
    const Frame w = Frame::world();
    struct Case {
        const char* name;
        Surface surface;
        double u, v;
        bool pole;
    };
    const double alpha = kPi / 6;
    // The torus with equal radii touches its axis at v = π, where 1 + cos π = 0, and is still
    // expected to report no pole.
    const Case cases[] = {
        {"sphere north pole", Sphere{w, 2}, 1.0, kPi / 2, true},
        // The pole test is relative to the radius: it holds at every size.
        {"sphere of radius 1e8 at its pole", Sphere{w, 1e8}, 1.0, kPi / 2, true},
        {"sphere of radius 1e300 at its south pole", Sphere{w, 1e300}, 1.0, -kPi / 2, true},
        {"sphere of radius 1e-3 a micro-radian off its pole", Sphere{w, 1e-3}, 1.0, kPi / 2 - 1e-6, false},
        {"sphere equator", Sphere{w, 2}, 1.0, 0.0, false},
        {"cone apex", Cone{w, 1, alpha}, 2.0, -1 / std::sin(alpha), true},
        {"cone reference circle", Cone{w, 1, alpha}, 2.0, 0.0, false},
        {"revolution at the profile end on the axis", SurfaceOfRevolution{Curve(testing::half_circle(1)), kZAxis},
         0.0, 1.0, true},
        {"revolution in between", SurfaceOfRevolution{Curve(testing::half_circle(1)), kZAxis}, 1.0, 1.0, false},
        {"torus never", Torus{w, 1, 1}, 0.0, kPi, false},
        {"plane never", Plane{w}, 0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.surface.is_pole(c.u, c.v), c.pole);
    }
}

// The first two arguments are the sides to test, the next two the range sampled along them, and
// the flag says whether the sides are v values.
TEST(Surface, SidesCollapseReadsBothSidesAndReplacesInfiniteBounds) {
    const Surface sphere = Sphere{Frame::world(), 1.0};
    EXPECT_TRUE(sphere.sides_collapse(kPi / 2, -kPi / 2, 0, 2 * kPi, true));
    // One side is a pole and the other the equator. Both have to collapse for a true result.
    EXPECT_FALSE(sphere.sides_collapse(kPi / 2, 0.0, 0, 2 * kPi, true));
    // An infinite side counts as not collapsed, unlike an infinite sample bound, which is replaced
    // by a finite one.
    EXPECT_FALSE(sphere.sides_collapse(-kInf, kPi / 2, 0, 2 * kPi, true));
    // Infinite sample bounds become −1 and 1.
    EXPECT_TRUE(sphere.sides_collapse(-kPi / 2, kPi / 2, -kInf, kInf, true));
    // With u sides the samples are v values, and no u side of a sphere collapses.
    EXPECT_FALSE(sphere.sides_collapse(0, 2 * kPi, -kPi / 2, kPi / 2, false));
}

TEST(Surface, RigidMotionMovesEveryKind) {
    // The rotation axis misses the origin and is tilted, so the motion mixes turning and shifting
    // in several coordinates. Its direction has unit length, as 0.36 + 0.64 = 1.
    const Rigid motion = Rigid::rotation_about({{0.5, 0.0, -1.0}, Vector{0.0, 0.6, 0.8}}, 1.1)
                             .compose(Rigid::translation_by({3.0, -1.0, 2.0}));
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        const Surface moved = s.transformed(motion);
        EXPECT_EQ(moved.tag(), s.tag());
        for (const Point2& p : samples) {
            // A motion leaves the parametrisation alone: the same (u, v) names the moved point.
            // Normals are turned but not shifted, which is why they go through apply_vector.
            expect_near(moved.point_at(p.x, p.y), motion.apply(s.point_at(p.x, p.y)), 1e-9);
            expect_near(moved.normal_at(p.x, p.y), motion.apply_vector(s.normal_at(p.x, p.y)), 1e-9);
        }
    }
}

// Dividing a zero weight out of its control point filled the moved net with
// NaN; a point at infinity only turns.
TEST(Surface, RigidMotionKeepsAZeroWeightPoint) {
    std::vector<HomogeneousPoint> points = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    const NurbsSurface s = *NurbsSurface::try_new(1, 1, *ControlNet::try_new(std::move(points), 2, 2),
                                                  *KnotVector::try_new({0, 0, 1, 1}),
                                                  *KnotVector::try_new({0, 0, 1, 1}));
    // compose applies the left motion first. The point (1, 1, 0) turns to (−1, 1, 0) and then
    // shifts to (4, 1, 0), as the last check expects.
    const Rigid turn = Rigid::rotation_about(kZAxis, kPi / 2).compose(Rigid::translation_by({5, 0, 0}));
    const Surface moved_surface = Surface(s).transformed(turn);
    // The pointer refers into moved_surface, so that surface has to be a named local that outlives
    // it.
    const auto* moved = moved_surface.get_if<NurbsSurface>();
    ASSERT_NE(moved, nullptr);
    // With weight 0 the entry (1, 0, 0, 0) is a direction. The quarter turn takes it to (0, 1, 0,
    // 0), and the shift by 5 is scaled by the zero weight and drops out.
    const HomogeneousPoint& h = moved->control_points.points[1];
    EXPECT_NEAR(h.x, 0.0, 1e-15);
    EXPECT_NEAR(h.y, 1.0, 1e-15);
    EXPECT_EQ(h.w, 0.0);
    expect_near(moved->control_points.points[3].projected(), {4, 1, 0}, 1e-15);
}

TEST(Surface, CopiesAreIndependent) {
    Surface original = SurfaceOfRevolution{Curve(testing::half_circle(1.0)), kZAxis};
    Surface copy = original.clone();
    EXPECT_EQ(copy, original);
    // This must be a reference: a copied profile would be edited in isolation and leave the copied
    // surface unchanged.
    auto& profile = std::get<NurbsCurve>(std::get<SurfaceOfRevolution>(copy.kind).curve.kind);
    profile.control_points[1].x += 1.0;
    EXPECT_NE(copy, original);
    // Comparing with a freshly built half circle shows that the original kept its data, not merely
    // that the two surfaces differ.
    EXPECT_EQ(std::get<NurbsCurve>(std::get<SurfaceOfRevolution>(original.kind).curve.kind),
              testing::half_circle(1.0));
}

}  // namespace
}  // namespace tolm
