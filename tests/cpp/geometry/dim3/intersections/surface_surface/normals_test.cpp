#include "tolm/geometry/dim3/intersections/surface_surface/normals.h"

#include <gtest/gtest.h>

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
