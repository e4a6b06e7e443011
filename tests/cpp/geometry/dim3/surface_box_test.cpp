/*
 * Checks the oriented boxes that patch_box puts round a parameter rectangle of a surface.
 * Containment is tested by sampling the patch, which cannot show that a box is tight, so patches
 * with known extents also have their side lengths compared. Further tests pin down the inputs that
 * must yield CannotBound without throwing, and the kinds whose box ignores the requested range.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/dim3/surface_fixtures.h"
#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/surface.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::kZAxis;

// Sorts a copy of the sides, so a test can compare sizes without relying on which box axis carries
// which side.
std::array<double, 3> sorted_sides(const OrientedBox& box) {
    auto s = box.side_lengths;
    std::sort(s.begin(), s.end());
    return s;
}

// Whether every sampled surface point over the rectangle lies in the box.
void expect_contains(const Surface& s, const OrientedBox& box, double u0, double u1, double v0, double v1) {
    for (int i = 0; i <= 12; ++i)
        for (int j = 0; j <= 12; ++j) {
            // Steps run from 0 to 12 inclusive, so corners and edges are sampled. The
            // interpolation also works when u1 < u0 or v1 < v0, which the backwards case needs.
            const Point p = s.point_at(u0 + (u1 - u0) * i / 12, v0 + (v1 - v0) * j / 12);
            const Vector d = p - box.frame.origin;
            // The box frame's origin is the box centre, so a coordinate may reach half a side in
            // either direction; 1e-9 absorbs rounding, notably for boxes with a side of zero.
            EXPECT_LE(std::fabs(d.dot(box.frame.x_dir)), box.side_lengths[0] / 2 + 1e-9);
            EXPECT_LE(std::fabs(d.dot(box.frame.y_dir)), box.side_lengths[1] / 2 + 1e-9);
            EXPECT_LE(std::fabs(d.dot(box.frame.z_dir)), box.side_lengths[2] / 2 + 1e-9);
        }
}

TEST(PatchBox, SidesOfRoundPatches) {
    const Frame f = testing::general_frame();
    struct Case {
        const char* name;
        Surface surface;
        double u0, u1, v0, v1;
        std::array<double, 3> sides;  // in the surface frame's axis order
    };
    // The sides follow from the extents in the surface frame. A quarter cylinder of radius 2 spans
    // 0 to 2 in both x and y, hence {2, 2, 1}. The cone band ends at v = √2, where the radius is 1
    // + √2·sin(π/4) = 2 and the height √2·cos(π/4) = 1, hence {4, 4, 1}.
    const Case cases[] = {
        {"full cylinder", Cylinder{f, 2}, 0, 2 * kPi, -1, 2, {4, 4, 3}},
        {"quarter cylinder", Cylinder{f, 2}, 0, kPi / 2, 0, 1, {2, 2, 1}},
        {"quarter cylinder backwards", Cylinder{f, 2}, kPi / 2, 0, 1, 0, {2, 2, 1}},
        {"hemisphere", Sphere{f, 1.5}, 0, 2 * kPi, 0, kPi / 2, {3, 3, 1.5}},
        {"plane rectangle", Plane{f}, -1, 2, 0, 4, {3, 4, 0}},
        {"cone band", Cone{f, 1, kPi / 4}, 0, 2 * kPi, 0, std::sqrt(2.0), {4, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BoundingBox box = c.surface.patch_box(c.u0, c.u1, c.v0, c.v1);
        // The result has two levels: the outer one holds either CannotBound or an answer, and the
        // answer may itself hold no box. Both must be checked before ** reaches the box.
        ASSERT_TRUE(box.has_value() && box->has_value());
        for (int k = 0; k < 3; ++k) EXPECT_NEAR((*box)->side_lengths[k], c.sides[k], 1e-12);
        EXPECT_EQ((*box)->frame.x_dir, f.x_dir);
        expect_contains(c.surface, **box, c.u0, c.u1, c.v0, c.v1);
    }
}

TEST(PatchBox, EveryKindBoundsItsPatch) {
    for (const auto& [name, s, samples] : testing::every_kind()) {
        SCOPED_TRACE(name);
        const SurfaceDomain d = s.domain();
        const double u0 = std::isfinite(d.u_min) ? d.u_min : -2.0, u1 = std::isfinite(d.u_max) ? d.u_max : 2.0;
        const double v0 = std::isfinite(d.v_min) ? d.v_min : -1.0, v1 = std::isfinite(d.v_max) ? d.v_max : 1.0;
        const BoundingBox box = s.patch_box(u0, u1, v0, v1);
        ASSERT_TRUE(box.has_value() && box->has_value());
        expect_contains(s, **box, u0, u1, v0, v1);
    }
}

TEST(PatchBox, RuledSurfaceSweepsItsDirectrixBox) {
    const RuledSurface ruled{Curve(Circle{Frame::world(), 1}), {0, 0, 2}};
    const BoundingBox box = Surface(ruled).patch_box(0, kPi, 0, 1);
    ASSERT_TRUE(box.has_value() && box->has_value());
    // The half circle of radius 1 has a box of 2 by 1, and sweeping it by (0, 0, 2) adds a side of
    // 2, so the sorted sides are 1, 2, 2.
    const auto sides = sorted_sides(**box);
    EXPECT_NEAR(sides[0], 1.0, 1e-9);
    EXPECT_NEAR(sides[1], 2.0, 1e-9);
    EXPECT_NEAR(sides[2], 2.0, 1e-9);
    // A helix's ends carry its extremes along the axis.
    const RuledSurface on_helix{Curve(Helix::new_(kZAxis, 1, 4)), {1, 0, 0}};
    const BoundingBox h = Surface(on_helix).patch_box(0, 2 * kPi, 0, 1);
    ASSERT_TRUE(h.has_value() && h->has_value());
    expect_contains(Surface(on_helix), **h, 0, 2 * kPi, 0, 1);
}

TEST(PatchBox, CannotBound) {
    const Frame w = Frame::world();
    // Points are homogeneous, with coordinates already multiplied by the weight. A zero weight
    // leaves no finite point to box; (−1, 0, 0, −1) is the ordinary point (1, 0, 0), but with a
    // negative weight the surface may leave the hull of its control points.
    std::vector<HomogeneousPoint> zero_weight = {{0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    std::vector<HomogeneousPoint> negative_weight = {{0, 0, 0, 1}, {-1, 0, 0, -1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    // The try_new results are dereferenced directly, so these weights must be accepted at
    // construction; the refusal under test is patch_box's own.
    auto bilinear = [](std::vector<HomogeneousPoint> points) {
        return *NurbsSurface::try_new(1, 1, *ControlNet::try_new(std::move(points), 2, 2),
                                      *KnotVector::try_new({0, 0, 1, 1}), *KnotVector::try_new({0, 0, 1, 1}));
    };
    struct Case {
        const char* name;
        Surface surface;
        double u0, u1, v0, v1;
    };
    const Case cases[] = {
        {"plane with an infinite bound", Plane{w}, 0, kInf, 0, 1},
        {"cylinder with a NaN bound", Cylinder{w, 1}, 0, 1, kNaN, 1},
        {"sphere with an infinite bound", Sphere{w, 1}, -kInf, 1, 0, 1},
        {"cone with a NaN bound", Cone{w, 1, 0.3}, 0, kNaN, 0, 1},
        {"torus with an infinite bound", Torus{w, 3, 1}, 0, 1, 0, kInf},
        {"ruled with a NaN bound", RuledSurface{Curve(Line{kZAxis, 1}), {1, 0, 0}}, 0, 1, kNaN, 1},
        {"NURBS with a zero weight", bilinear(zero_weight), 0, 1, 0, 1},
        {"NURBS with a negative weight", bilinear(negative_weight), 0, 1, 0, 1},
        {"revolution of a helix", SurfaceOfRevolution{Curve(Helix::new_(kZAxis, 1, 1)), Axis{{3, 0, 0}, {0, 0, 1}}},
         0, 1, 0, 1},
        {"torus with a degenerate arc", Torus{w, 3, 1}, 1, 1, 0, 1},
        // Non-finite sizes reach no frame check: the samples cannot be bounded.
        {"cylinder of NaN radius", Cylinder{w, kNaN}, 0, 1, 0, 1},
        {"sphere of infinite radius", Sphere{w, kInf}, 0, 1, 0, 1},
        {"cone of NaN half angle", Cone{w, 1, kNaN}, 0, 1, 0, 1},
        {"torus of NaN radius", Torus{w, kNaN, 1}, 0, 1, 0, 1},
        {"ruled with a NaN direction", RuledSurface{Curve(Line{kZAxis, 1}), {kNaN, 0, 0}}, 0, 1, 0, 1},
        {"ruled over a circle of NaN radius", RuledSurface{Curve(Circle{w, kNaN}), {0, 0, 1}}, 0, 1, 0, 1},
        {"plane in a broken frame", Plane{Frame{{}, {1, 0, 0}, {1, 0, 0}, {0, 0, 1}}}, 0, 1, 0, 1},
        // Its tube circle's frame would be built from x and a z parallel to it.
        {"torus in a frame with a broken z", Torus{Frame{{}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}}, 3, 1}, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundingBox box;
        ASSERT_NO_THROW(box = c.surface.patch_box(c.u0, c.u1, c.v0, c.v1));
        // Compares with the error itself, so an answer that merely holds no box does not pass.
        EXPECT_EQ(box, BoundingBox(std::unexpected(CannotBound{})));
    }
}

TEST(PatchBox, NurbsAndRevolutionIgnoreTheRange) {
    const Surface dome = testing::dome_patch();
    const BoundingBox whole = dome.patch_box(0, 1, 0, 2);
    // The range is not even read for validity: infinite and NaN bounds give exactly the box of the
    // whole dome, whose domain is [0, 1] × [0, 2].
    EXPECT_EQ(dome.patch_box(-kInf, kInf, kNaN, 5), whole);
    const Surface rev = SurfaceOfRevolution{Curve(testing::half_circle(1)), kZAxis};
    EXPECT_EQ(rev.patch_box(0, 0.1, 0, 0.1), rev.patch_box(-kInf, kInf, 0, 1));
    // Two CannotBound results would also compare equal, so this confirms that the dome comparison
    // was between real boxes.
    ASSERT_TRUE(whole.has_value() && whole->has_value());
}

}  // namespace
}  // namespace tolm
