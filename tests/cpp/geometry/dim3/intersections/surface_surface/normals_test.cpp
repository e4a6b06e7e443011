#include "tolm/geometry/dim3/intersections/surface_surface/normals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/nurbs/surface_fixtures.h"

namespace tolm {
namespace {

using surface_pairs::bezier_patch;
using surface_pairs::bilinear_patch;

// The same patch with u and v exchanged: its net transposed.
NurbsSurface transposed_patch(const NurbsSurface& s) {
    const ControlNet& net = s.control_points;
    std::vector<HomogeneousPoint> points;
    for (std::size_t i = 0; i < net.nu; ++i)
        for (std::size_t j = 0; j < net.nv; ++j) points.push_back(net.point(i, j));
    NurbsSurface t = s;
    t.control_points = *ControlNet::try_new(std::move(points), net.nv, net.nu);
    t.degree_u = s.degree_v;
    t.degree_v = s.degree_u;
    t.knots_u = s.knots_v;
    t.knots_v = s.knots_u;
    return t;
}

TEST(PatchNormalCone, WhichPatchesHaveACone) {
    struct Case {
        const char* name;
        NurbsSurface patch;
        std::optional<Vector> axis;  // none: no cone
    };
    const Case cases[] = {
        {"flat bilinear square", bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), Vector{0, 0, 1}},
        // Oriented as ∂S/∂u × ∂S/∂v: u along y and v along x point it down.
        {"flat square, u and v exchanged", bilinear_patch({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}),
         Vector{0, 0, -1}},
        {"degree 0 in u", bezier_patch({{0, 0, 0}, {0, 1, 0}}, 1, 2), std::nullopt},
        {"degree 0 in v", bezier_patch({{0, 0, 0}, {1, 0, 0}, {2, 0, 1}}, 3, 1), std::nullopt},
        // P00 = P10: the corner control vector of the normal net vanishes.
        {"collapsed edge", bilinear_patch({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}), std::nullopt},
        // Folded over itself: the normal is +z at (0, 0) and −z at (1, 1).
        {"opposite normals", bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}), std::nullopt},
        {"all points equal", bilinear_patch({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cone = patch_normal_cone(c.patch, 1e-9);
        ASSERT_EQ(cone.has_value(), c.axis.has_value());
        if (!cone) continue;
        EXPECT_EQ(cone->axis, *c.axis);
        EXPECT_EQ(cone->half_angle, 0.0);
    }
}

TEST(PatchNormalCone, TiltedFlatPatchHasItsPlaneNormal) {
    // The plane z = 0.3x + 0.2y, corners not a parallelogram.
    const auto z = [](double x, double y) { return 0.3 * x + 0.2 * y; };
    const NurbsSurface patch = bilinear_patch({0, 0, z(0, 0)}, {1, 0, z(1, 0)}, {0, 2, z(0, 2)}, {1.5, 1, z(1.5, 1)});
    const auto cone = patch_normal_cone(patch, 1e-9);
    ASSERT_TRUE(cone.has_value());
    const Vector normal = Vector{-0.3, -0.2, 1.0} / Vector{-0.3, -0.2, 1.0}.length();
    fixtures::expect_near(cone->axis, normal, 1e-15);
    EXPECT_LE(cone->half_angle, 1e-7);
}

TEST(PatchNormalCone, HoldsEveryNormalOfARationalPatch) {
    const NurbsSurface patch = fixtures::bicubic_patch();
    const auto cone = patch_normal_cone(patch, 1e-9);
    ASSERT_TRUE(cone.has_value());
    EXPECT_GT(cone->half_angle, 0.1);
    for (double u : fixtures::spread({0.0, 1.0}, 21))
        for (double v : fixtures::spread({0.0, 1.0}, 21)) {
            const SurfaceDerivatives d = patch.derivatives(u, v);
            const Vector n = d.du.cross(d.dv);
            const double angle = std::acos(std::clamp(n.dot(cone->axis) / n.length(), -1.0, 1.0));
            EXPECT_LE(angle, cone->half_angle + 1e-12) << "u = " << u << ", v = " << v;
        }
}

TEST(PatchNormalCone, UnchangedByScalingTheHomogeneousPoints) {
    const NurbsSurface patch = fixtures::bicubic_patch();
    NurbsSurface doubled = patch;
    for (HomogeneousPoint& h : doubled.control_points.points) h = h * 2.0;
    const auto a = patch_normal_cone(patch, 1e-9);
    const auto b = patch_normal_cone(doubled, 1e-9);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
}

// The normals are products of two lengths: a patch and a tolerance scaled
// alike keep the cone, where the normals once met the tolerance alone and a
// patch 1e-12 the size lost its cone, some five
// halvings sooner than its unit copy. A patch within the tolerance across has
// none at any scale.
TEST(PatchNormalCone, ThePatchAndTheToleranceScaledAlikeKeepTheCone) {
    const NurbsSurface patch = fixtures::bicubic_patch();
    const auto unit = patch_normal_cone(patch, 1e-9);
    ASSERT_TRUE(unit.has_value());
    auto scaled = [](const NurbsSurface& p, double s) {
        NurbsSurface q = p;
        for (HomogeneousPoint& h : q.control_points.points) {
            h.x *= s;
            h.y *= s;
            h.z *= s;
        }
        return q;
    };
    for (double s : {1e-12, 1e-3, 1e4}) {
        SCOPED_TRACE(s);
        const auto cone = patch_normal_cone(scaled(patch, s), 1e-9 * s);
        ASSERT_TRUE(cone.has_value());
        fixtures::expect_near(cone->axis, unit->axis, 1e-12);
        EXPECT_NEAR(cone->half_angle, unit->half_angle, 1e-12);
        EXPECT_FALSE(patch_normal_cone(scaled(patch, 1e-12 * s), 1e-9 * s).has_value());
    }
}

TEST(PatchNormalCone, SwappingUAndVReversesTheAxis) {
    const NurbsSurface patch = fixtures::bicubic_patch();
    const auto a = patch_normal_cone(patch, 1e-9);
    const auto b = patch_normal_cone(transposed_patch(patch), 1e-9);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    fixtures::expect_near(b->axis, -a->axis, 1e-14);
    EXPECT_NEAR(b->half_angle, a->half_angle, 1e-14);
}

// The Bezier patches of the unit sphere over the longitudes [0, π/2] and the
// latitudes [v0, v1].
std::vector<NurbsSurface> sphere_patches(double v0, double v1) {
    auto nurbs = Sphere{Frame::world(), 1.0}.patch_to_nurbs(0.0, kPi / 2, v0, v1);
    EXPECT_TRUE(nurbs.has_value());
    auto patches = nurbs->to_bezier_patches();
    EXPECT_TRUE(patches.has_value());
    return std::move(*patches);
}

// Every normal of the patch at a grid of parameters (where it has one) lies
// in the cone.
void expect_normals_in_cone(const NurbsSurface& patch, const NormalCone& cone) {
    for (double u : fixtures::spread(patch.u_domain(), 17))
        for (double v : fixtures::spread(patch.v_domain(), 17)) {
            const SurfaceDerivatives d = patch.derivatives(u, v);
            const Vector n = d.du.cross(d.dv);
            if (n.length() <= 1e-12) continue;
            const double cos = std::clamp(n.dot(cone.axis) / n.length(), -1.0, 1.0);
            EXPECT_LE(std::acos(cos), cone.half_angle + 1e-12) << "u = " << u << ", v = " << v;
        }
}

TEST(NormalConeAcrossPoles, APoleOnASideIsDividedOut) {
    struct Case {
        const char* name;
        NurbsSurface patch;
        Vector pole_normal;  // the normal's limit at the pole
    };
    const std::vector<NurbsSurface> north = sphere_patches(kPi / 4, kPi / 2);
    const std::vector<NurbsSurface> south = sphere_patches(-kPi / 2, -kPi / 4);
    ASSERT_EQ(north.size(), 1u);
    ASSERT_EQ(south.size(), 1u);
    const Case cases[] = {
        {"north pole on the side v = end", north[0], {0, 0, 1}},
        {"south pole on the side v = start", south[0], {0, 0, -1}},
        // The normal net is oriented as ∂S/∂u × ∂S/∂v: exchanging u and v
        // turns it inwards.
        {"north pole on the side u = end", transposed_patch(north[0]), {0, 0, -1}},
        // P00 = P10: a flat triangle, its side v = start one point.
        {"collapsed side of a flat patch", bilinear_patch({0, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}), {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the division the vanishing side leaves no cone.
        EXPECT_FALSE(patch_normal_cone(c.patch, 1e-9).has_value());
        const auto cone = normal_cone_across_poles(c.patch);
        ASSERT_TRUE(cone.has_value());
        expect_normals_in_cone(c.patch, *cone);
        EXPECT_LE(std::acos(std::clamp(c.pole_normal.dot(cone->axis), -1.0, 1.0)), cone->half_angle + 1e-12);
    }
}

TEST(NormalConeAcrossPoles, OtherPatchesAsWithoutPolesAtAnySize) {
    const NurbsSurface bicubic = fixtures::bicubic_patch();
    EXPECT_EQ(normal_cone_across_poles(bicubic), patch_normal_cone(bicubic, 1e-9));
    const NurbsSurface band = sphere_patches(-kPi / 4, kPi / 4)[0];
    EXPECT_EQ(normal_cone_across_poles(band), patch_normal_cone(band, 1e-9));
    // 1e-6 across, the normal net is about 1e-12 long: below a distance
    // tolerance of 1e-9, but neither below the plain cone's floor (the
    // tolerance times the net's size) nor below the ratios of the cone across
    // poles: both stand, as for the unit patch.
    NurbsSurface tiny = bicubic;
    for (HomogeneousPoint& h : tiny.control_points.points) h = {h.x * 1e-6, h.y * 1e-6, h.z * 1e-6, h.w};
    const auto plain = patch_normal_cone(tiny, 1e-9);
    ASSERT_TRUE(plain.has_value());
    fixtures::expect_near(plain->axis, patch_normal_cone(bicubic, 1e-9)->axis, 1e-14);
    const auto cone = normal_cone_across_poles(tiny);
    ASSERT_TRUE(cone.has_value());
    fixtures::expect_near(cone->axis, patch_normal_cone(bicubic, 1e-9)->axis, 1e-14);
    EXPECT_NEAR(cone->half_angle, patch_normal_cone(bicubic, 1e-9)->half_angle, 1e-14);
    // Still no cone where the normals reverse or vanish everywhere.
    EXPECT_FALSE(normal_cone_across_poles(bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0})));
    EXPECT_FALSE(normal_cone_across_poles(bilinear_patch({1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3})));
}

TEST(PatchPole, OnASideOrInsideThePatch) {
    // The latitudes up to 0.2 past the north pole, as a face's widened
    // domain gives them: one Bezier patch whose pole lies inside.
    const std::vector<NurbsSurface> over = sphere_patches(kPi / 4, kPi / 2 + 0.2);
    const std::vector<NurbsSurface> up_to = sphere_patches(kPi / 4, kPi / 2);
    ASSERT_EQ(over.size(), 1u);
    ASSERT_EQ(up_to.size(), 1u);
    struct Case {
        const char* name;
        NurbsSurface patch;
        std::optional<PatchPole> pole;  // the parameter is checked by the patch's points there
    };
    const Case cases[] = {
        {"over the pole", over[0], PatchPole{true, 0.0, true}},
        {"over the pole, u and v exchanged", transposed_patch(over[0]), PatchPole{false, 0.0, true}},
        {"up to the pole", up_to[0], PatchPole{true, up_to[0].v_domain().second, false}},
        {"up to the pole, u and v exchanged", transposed_patch(up_to[0]),
         PatchPole{false, up_to[0].v_domain().second, false}},
        {"a band off the poles", sphere_patches(-kPi / 4, kPi / 4)[0], std::nullopt},
        {"a bicubic", fixtures::bicubic_patch(), std::nullopt},
        {"folded over itself", bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, -1, 0}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pole = patch_pole(c.patch);
        ASSERT_EQ(pole.has_value(), c.pole.has_value());
        if (!pole) continue;
        EXPECT_EQ(pole->constant_v, c.pole->constant_v);
        EXPECT_EQ(pole->inside, c.pole->inside);
        if (!pole->inside) {
            EXPECT_EQ(pole->parameter, c.pole->parameter);
        }
        // The rational arcs' parameters are not the angles: the line is where
        // the patch meets the pole.
        for (double t : fixtures::spread(pole->constant_v ? c.patch.u_domain() : c.patch.v_domain(), 5)) {
            const Point at = pole->constant_v ? c.patch.point_at(t, pole->parameter) : c.patch.point_at(pole->parameter, t);
            EXPECT_LE(at.distance_to({0, 0, 1}), 1e-14);
        }
        EXPECT_FALSE(patch_normal_cone(c.patch, 1e-9).has_value());
        if (!pole->inside) continue;
        // Split there, each piece has the pole on a side and a cone across it;
        // past the pole the parameters run back, and so does the normal.
        const auto halves = pole->constant_v ? c.patch.split_at_v(pole->parameter) : c.patch.split_at_u(pole->parameter);
        ASSERT_TRUE(halves.has_value());
        for (const NurbsSurface* half : {&halves->first, &halves->second}) {
            const auto cone = normal_cone_across_poles(*half);
            ASSERT_TRUE(cone.has_value());
            expect_normals_in_cone(*half, *cone);
        }
    }
}

TEST(PatchNormalCone, NoConeFromANetThatIsNotFinite) {
    NurbsSurface patch = bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    patch.control_points.points[3].x = kInf;
    EXPECT_FALSE(patch_normal_cone(patch, 1e-9).has_value());
    patch.control_points.points[3].x = kNaN;
    EXPECT_FALSE(patch_normal_cone(patch, 1e-9).has_value());
    EXPECT_FALSE(patch_normal_cone(bilinear_patch({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}), kNaN).has_value());
}

}  // namespace
}  // namespace tolm
