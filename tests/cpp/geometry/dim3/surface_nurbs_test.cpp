/*
 * Tests how surfaces turn into NURBS forms: over their whole domain, over a chosen parameter
 * rectangle, and when the input allows no form. A shared helper samples a form, maps the points
 * back to surface parameters and compares positions, so it holds however the form is parametrised
 * between its knots. Further tests pin what that helper cannot see: net sizes, degrees, domains,
 * corner order and exact knots. The last two tests cover failure, first the exact error values and
 * then the absence of exceptions for infinite and NaN input.
 */
#include "tolm/geometry/dim3/surface_nurbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "geometry/dim3/surface_fixtures.h"

namespace tolm {
namespace {

using testing::expect_near;
using E = NurbsError;

using testing::kZAxis;

// Every point of the form lies on the analytic surface, and the form reaches
// the analytic points at its knots (the quarter turns of rational arcs).
void expect_on_surface(const Surface& s, const NurbsSurface& n) {
    const auto [u0, u1] = n.u_domain();
    const auto [v0, v1] = n.v_domain();
    // Nine steps in both directions include the two ends, so the domain's borders are sampled
    // along with its interior.
    for (int i = 0; i <= 8; ++i) {
        for (int j = 0; j <= 8; ++j) {
            const Point q = n.point_at(u0 + (u1 - u0) * i / 8, v0 + (v1 - v0) * j / 8);
            // Going through parameters_of is needed because a rational arc does not run at
            // constant angular speed: between knots, the form at (u, v) is a different point of
            // the surface than s at (u, v). Comparing positions after the round trip leaves that
            // difference out.
            const auto uv = s.parameters_of(q);
            // A fatal assertion leaves this helper but not the test that called it, so the
            // caller's later checks still run.
            ASSERT_TRUE(uv.has_value());
            expect_near(s.point_at(uv->x, uv->y), q, 1e-9);
        }
    }
}

TEST(SurfaceNurbsForms, WholeFormsLieOnTheirSurfaces) {
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        const auto form = s.to_nurbs_patches();
        ASSERT_TRUE(form.has_value()) << form.error().to_string();
        EXPECT_EQ(form->surface, s);
        expect_on_surface(s, form->nurbs);
        // The patches cover the form: each evaluates like it over its rectangle.
        ASSERT_FALSE(form->patches.empty());
        // A patch keeps the parameters of the form it was cut from, so the same midpoint can be
        // passed to both without rescaling.
        for (const BezierPatch& patch : form->patches) {
            const auto [a, b] = patch.u_domain();
            const auto [c, d] = patch.v_domain();
            expect_near(patch.point_at((a + b) / 2, (c + d) / 2), form->nurbs.point_at((a + b) / 2, (c + d) / 2),
                        1e-12);
        }
    }
}

TEST(SurfaceNurbsForms, FormsOverARectangleMatchTheKindAtItsCorners) {
    const Frame f = testing::general_frame();
    struct Case {
        const char* name;
        Surface surface;
        double ua, ub, va, vb;
    };
    // Reversed ranges appear in angular directions: the cylinder's u, and both directions of the
    // sphere and torus. Straight directions are given in increasing order, because a reversed one
    // is an error, as the Errors test shows.
    const Case cases[] = {
        {"plane", Plane{f}, -1, 2, 0.5, 3},
        {"cylinder arc", Cylinder{f, 2}, 0.3, 2.9, -1, 2},
        {"cylinder reversed arc", Cylinder{f, 2}, 2.9, 0.3, -1, 2},
        {"sphere cap", Sphere{f, 1.5}, 0.5, 4.0, 0.2, 1.1},
        {"sphere reversed in both", Sphere{f, 1.5}, 4.0, 0.5, 1.1, 0.2},
        {"cone band", Cone{f, 1, 0.4}, 1.0, 6.0, -0.5, 1.5},
        {"torus piece", Torus{f, 3, 1}, 0.1, 1.7, 2.0, 5.0},
        {"torus reversed in both", Torus{f, 3, 1}, 1.7, 0.1, 5.0, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = c.surface.to_nurbs_patches_over(c.ua, c.ub, c.va, c.vb);
        ASSERT_TRUE(form.has_value()) << form.error().to_string();
        const NurbsSurface& n = form->nurbs;
        expect_on_surface(c.surface, n);
        // The form's domain corners are the surface's at the rectangle's corners.
        const auto [u0, u1] = n.u_domain();
        const auto [v0, v1] = n.v_domain();
        // The domain is sorted even when the rectangle is not, while the control net follows the
        // given direction. For the reversed cylinder arc from 2.9 to 0.3, the domain starts at 0.3
        // but control point (0, 0) is the surface point at u = 2.9.
        EXPECT_NEAR(u0, std::min(c.ua, c.ub), 1e-15);
        EXPECT_NEAR(v1, std::max(c.va, c.vb), 1e-15);
        expect_near(n.control_points.point(0, 0).projected(), c.surface.point_at(c.ua, c.va), 1e-12);
        const std::size_t nu = n.control_points.nu, nv = n.control_points.nv;
        expect_near(n.control_points.point(nu - 1, nv - 1).projected(), c.surface.point_at(c.ub, c.vb), 1e-12);
        (void)u1;
        (void)v0;
    }
}

TEST(SurfaceNurbsForms, ShapesOfTheWholeForms) {
    const Frame w = Frame::world();
    struct Case {
        const char* name;
        Surface surface;
        // Expected control point counts in u and v, then the degrees in u and v.
        std::size_t nu, nv, p, q;
        double u0, u1, v0, v1;
    };
    // A full circle is four quadratic quarter arcs sharing their ends, 4 · 2 + 1 = 9 points; a
    // half circle is two, 2 · 2 + 1 = 5. Straight directions need two points at degree 1, and the
    // unbounded ones are cut to [0, 1]. The revolution has its profile along u and the turn along
    // v, hence 5 by 9.
    const Case cases[] = {
        {"plane", Plane{w}, 2, 2, 1, 1, 0, 1, 0, 1},
        {"cylinder", Cylinder{w, 2}, 9, 2, 2, 1, 0, 2 * kPi, 0, 1},
        {"sphere", Sphere{w, 1}, 9, 5, 2, 2, 0, 2 * kPi, -kPi / 2, kPi / 2},
        {"cone", Cone{w, 1, 0.5}, 9, 2, 2, 1, 0, 2 * kPi, 0, 1},
        {"torus", Torus{w, 3, 1}, 9, 9, 2, 2, 0, 2 * kPi, 0, 2 * kPi},
        {"ruled over a line", RuledSurface{Curve(Line{kZAxis, 3}), {1, 0, 0}}, 2, 2, 1, 1, 0, 1, 0, 1},
        {"revolution of a half circle", SurfaceOfRevolution{Curve(testing::half_circle(1)), kZAxis}, 5, 9, 2, 2, 0,
         kPi, 0, 2 * kPi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = c.surface.to_nurbs_patches();
        ASSERT_TRUE(form.has_value()) << form.error().to_string();
        const NurbsSurface& n = form->nurbs;
        EXPECT_EQ(n.control_points.nu, c.nu);
        EXPECT_EQ(n.control_points.nv, c.nv);
        EXPECT_EQ(n.degree_u, c.p);
        EXPECT_EQ(n.degree_v, c.q);
        EXPECT_NEAR(n.u_domain().first, c.u0, 1e-15);
        EXPECT_NEAR(n.u_domain().second, c.u1, 1e-15);
        EXPECT_NEAR(n.v_domain().first, c.v0, 1e-15);
        EXPECT_NEAR(n.v_domain().second, c.v1, 1e-15);
    }
}

TEST(SurfaceNurbsForms, ChosenPoints) {
    const Frame w = Frame::world();
    // The cylinder's whole form covers one unit of height.
    const auto cylinder = Surface(Cylinder{w, 2}).to_nurbs_patches();
    // π/2 is a knot of the full circle, where form parameter and angle agree, so the expected
    // point is (2 cos(π/2), 2 sin(π/2), 1).
    expect_near(cylinder->nurbs.point_at(kPi / 2, 1.0), {0, 2, 1}, 1e-12);
    // The cone's whole form runs one unit along the generator.
    const Cone cone{w, 1, kPi / 6};
    const auto cone_form = Surface(cone).to_nurbs_patches();
    // π is a knot as well, which is why form and cone may be compared at equal parameters here.
    expect_near(cone_form->nurbs.point_at(kPi, 1.0), cone.point_at(kPi, 1.0), 1e-12);
    // Odd weights of a full circle are exactly cos(π/4).
    EXPECT_EQ(cylinder->nurbs.control_points.point(1, 0).w, 0.7071067811865476);
}

TEST(SurfaceNurbsForms, NearlyFullCylinderUsesTheFullCircle) {
    // The range falls 2e-10 short of a full turn and is snapped to it, so that no sliver is left
    // open at the seam.
    const auto form = Surface(Cylinder{Frame::world(), 1}).to_nurbs_patches_over(1e-10, 2 * kPi - 1e-10, 0, 1);
    ASSERT_TRUE(form.has_value());
    EXPECT_EQ(form->nurbs.control_points.nu, 9u);
    // The count of nine does not prove the snap, since four arcs over the slightly shorter range
    // would also give nine points. The exact end knots 0 and 2π do.
    EXPECT_EQ(form->nurbs.knots_u.front(), 0.0);
    EXPECT_EQ(form->nurbs.knots_u.back(), 2 * kPi);
}

TEST(SurfaceNurbsForms, SweptAndNurbsKindsIgnoreTheRectangle) {
    const std::vector<Surface> kinds = {
        RuledSurface{Curve(Circle{Frame::world(), 1}), {0, 0, 2}},
        SurfaceOfRevolution{Curve(testing::half_circle(1)), kZAxis},
        testing::dome_patch(),
    };
    for (const Surface& s : kinds) {
        SCOPED_TRACE(int(s.tag()));
        const auto whole = s.to_nurbs_patches();
        // The v range runs backwards from 5 to −5, which a plane or cylinder would reject; these
        // kinds must return their whole form regardless.
        const auto over = s.to_nurbs_patches_over(0.1, 0.2, 5, -5);
        ASSERT_TRUE(whole.has_value() && over.has_value());
        EXPECT_EQ(whole->nurbs, over->nurbs);
    }
    // A surface that is already NURBS comes back equal to itself, with no change to its net or
    // knots.
    EXPECT_EQ(Surface(testing::dome_patch()).to_nurbs_patches()->nurbs, testing::dome_patch());
}

TEST(SurfaceNurbsForms, ProfilePointsOnTheAxisCollapseTheirColumn) {
    // The nine points are those of the full turn in v. Their weights may differ along the circle,
    // so the comparison is made after projected() has divided them out.
    const SurfaceOfRevolution rev{Curve(testing::half_circle(2)), kZAxis};
    const auto n = rev.to_nurbs();
    ASSERT_TRUE(n.has_value());
    // Column 0 is the profile's first point, (0, 0, 2), on the axis.
    for (std::size_t t = 0; t < 9; ++t) expect_near(n->control_points.point(0, t).projected(), {0, 0, 2}, 1e-15);
}

TEST(SurfaceNurbsForms, Errors) {
    const Frame w = Frame::world();
    const Curve helix = Helix::new_(kZAxis, 1, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        // The conversions run while the table is being built, before the loop sets a trace, so an
        // exception thrown there is not tagged with a case name.
        NurbsResult<SurfaceBezierForm> got;
        NurbsError expected;
    };
    // Equality covers the payload too: a degenerate interval must report the bounds as they were
    // passed, such as 1 and 1 + 1e-10. A NaN bound has to surface as non-finite control points and
    // not as unsorted knots, although NaN cannot be ordered.
    const Case cases[] = {
        {"ruled over a helix", Surface(RuledSurface{helix, {1, 0, 0}}).to_nurbs_patches(),
         E::UnsupportedCurveRepresentation{"Helix"}},
        {"revolution of a helix",
         Surface(SurfaceOfRevolution{helix, Axis{{5, 0, 0}, {0, 0, 1}}}).to_nurbs_patches_over(0, 1, 0, 1),
         E::UnsupportedCurveRepresentation{"Helix"}},
        {"plane with u reversed", Surface(Plane{w}).to_nurbs_patches_over(1, 0, 0, 1), E::UnsortedKnots{}},
        {"plane with v reversed", Surface(Plane{w}).to_nurbs_patches_over(0, 1, 1, 0), E::UnsortedKnots{}},
        {"cylinder with v reversed", Surface(Cylinder{w, 1}).to_nurbs_patches_over(0, 1, 1, 0), E::UnsortedKnots{}},
        {"cone with v reversed", Surface(Cone{w, 1, 0.2}).to_nurbs_patches_over(0, 1, 1, 0), E::UnsortedKnots{}},
        {"sphere with a degenerate u arc", Surface(Sphere{w, 1}).to_nurbs_patches_over(1, 1 + 1e-10, 0, 1),
         E::DegenerateInterval{1, 1 + 1e-10}},
        {"torus with a degenerate v arc", Surface(Torus{w, 3, 1}).to_nurbs_patches_over(0, 1, 2, 2),
         E::DegenerateInterval{2, 2}},
        {"cylinder with a degenerate arc", Surface(Cylinder{w, 1}).to_nurbs_patches_over(0.5, 0.5, 0, 1),
         E::DegenerateInterval{0.5, 0.5}},
        {"cylinder of NaN radius", Surface(Cylinder{w, nan}).to_nurbs_patches(),
         E::NonFiniteData{"control points"}},
        {"plane over a NaN bound", Surface(Plane{w}).to_nurbs_patches_over(0, 1, nan, 1),
         E::NonFiniteData{"control points"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.got.has_value());
        EXPECT_EQ(c.got.error(), c.expected) << c.got.error().diagnostic_text();
    }
    // The text names the curve type, so the reader learns which part of the swept surface blocked
    // the conversion.
    EXPECT_EQ(Surface(RuledSurface{helix, {1, 0, 0}}).to_nurbs_patches().error().to_string(),
              "curve type Helix has no exact NURBS representation");
}

TEST(SurfaceNurbsForms, OutsideDataNeverStopsTheProcess) {
    // Infinite and NaN bounds and radii: every conversion answers with a value.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Frame w = Frame::world();
    // The plane is finite, so it tests bad bounds alone; the others combine bad bounds with a NaN
    // or infinite size.
    const std::vector<Surface> kinds = {Plane{w}, Cylinder{w, nan}, Sphere{w, inf}, Cone{w, 1, nan}, Torus{w, nan, 1}};
    for (const Surface& s : kinds) {
        SCOPED_TRACE(int(s.tag()));
        for (double bad : {inf, -inf, nan}) {
            EXPECT_NO_THROW((void)s.to_nurbs_patches_over(0, bad, 0, 1));
            // Puts the bad value into both directions at once; with −∞ the v range is also
            // reversed. Either a form or an error is accepted, as the result is discarded and just
            // exceptions count.
            EXPECT_NO_THROW((void)s.to_nurbs_patches_over(bad, 1, 0, bad));
        }
        EXPECT_NO_THROW((void)s.to_nurbs_patches());
    }
}

}  // namespace
}  // namespace tolm
