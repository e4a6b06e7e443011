/*
 * Extracts curves from surfaces, along the four sides and at a fixed u or v, and compares them
 * with the surface evaluated directly. A boundary curve copies one row or column of the control
 * net, while an iso curve blends the net across the fixed direction; both keep the degree and
 * knots of the direction they run in. On a clamped surface the two agree at each side, which ties
 * them together. boundary_parameters turns a curve parameter into the (u, v) pair to evaluate.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {
namespace {

using E = NurbsError;
using namespace fixtures;

TEST(BoundaryCurves, CopyTheEdgesOfTheNet) {
    const NurbsSurface s = surface(2, 1, 3, 2, wavy_grid(3, 2), {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1}, varied_weights(6));
    // Sides 0 and 1 are the start and end of u and run along v; sides 2 and 3 are the start and
    // end of v and run along u. Side 2 is therefore row j = 0, and side 1 is column i = 2 of this
    // 3 by 2 net.
    const auto row = s.boundary_curve(2);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->degree, 2u);
    EXPECT_EQ(row->knots, s.knots_u);
    EXPECT_EQ(row->control_points, (std::vector{s.control_points.point(0, 0), s.control_points.point(1, 0),
                                                s.control_points.point(2, 0)}));
    const auto column = s.boundary_curve(1);
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->degree, 1u);
    EXPECT_EQ(column->knots, s.knots_v);
    EXPECT_EQ(column->control_points, (std::vector{s.control_points.point(2, 0), s.control_points.point(2, 1)}));
}

TEST(BoundaryCurves, OfAClampedSurfaceRunAlongItsSides) {
    const NurbsSurface s = rational_surface();
    for (std::size_t side = 0; side < 4; ++side) {
        SCOPED_TRACE(side);
        const auto curve = s.boundary_curve(side);
        ASSERT_TRUE(curve.has_value());
        const auto [lo, hi] = curve->domain();
        EXPECT_EQ(std::pair(lo, hi), s.domain_along(side >= 2));
        for (double t : spread({lo, hi})) {
            const Point2 uv = s.boundary_parameters(side, t);
            expect_near(curve->point_at(t), s.point_at(uv.x, uv.y), 1e-13);
        }
        // The iso curve at that end is the same curve.
        const auto iso = side < 2 ? s.iso_curve_at_u(side == 0 ? -5.0 : 1.0) : s.iso_curve_at_v(side == 2 ? -1.0 : 9.0);
        // The values -5 and 9 lie outside the domains [0, 1] and [-1, 2], and are taken as the
        // nearest end, 0 and 2.
        ASSERT_TRUE(iso.has_value());
        EXPECT_EQ(iso->knots, curve->knots);
        for (std::size_t k = 0; k < iso->control_points.size(); ++k) {
            EXPECT_NEAR(iso->control_points[k].x, curve->control_points[k].x, 1e-15);
            EXPECT_NEAR(iso->control_points[k].w, curve->control_points[k].w, 1e-15);
        }
    }
}

TEST(IsoCurves, RunOnTheSurface) {
    const NurbsSurface s = rational_surface();
    // Both ends and the interior knot 0.3 are included, since the active span changes there.
    for (double u : {0.0, 0.15, 0.3, 0.62, 1.0}) {
        SCOPED_TRACE(u);
        const auto curve = s.iso_curve_at_u(u);
        ASSERT_TRUE(curve.has_value());
        EXPECT_EQ(curve->degree, s.degree_v);
        EXPECT_EQ(curve->knots, s.knots_v);
        // Rows are blended exactly as point_at blends them.
        for (double v : spread(s.v_domain())) EXPECT_EQ(curve->point_at(v), s.point_at(u, v));
    }
    // 0.5 is the double knot of the quadratic v direction, where the surface is continuous but may
    // have a crease.
    for (double v : {-1.0, 0.2, 0.5, 1.9}) {
        SCOPED_TRACE(v);
        const auto curve = s.iso_curve_at_v(v);
        ASSERT_TRUE(curve.has_value());
        EXPECT_EQ(curve->degree, s.degree_u);
        EXPECT_EQ(curve->knots, s.knots_u);
        // The weights blend too: rows of this net have different weights.
        EXPECT_NE(curve->control_points[0].w, curve->control_points[1].w);
        // This curve blends across v first, the opposite order to point_at, so rounding differs
        // and a tolerance replaces the exact comparison used for fixed u.
        for (double u : spread(s.u_domain())) expect_near(curve->point_at(u), s.point_at(u, v), 1e-13);
    }
}

TEST(IsoCurves, BilinearMidline) {
    const auto mid = bilinear().iso_curve_at_u(0.5);
    ASSERT_TRUE(mid.has_value());
    EXPECT_EQ(mid->knots.as_vector(), (std::vector<double>{0, 0, 1, 1}));
    // Halfway between (0, 0, 0) and (1, 0, 0) is (0.5, 0, 0), and halfway between (0, 1, 0) and
    // (1, 1, 1) is (0.5, 1, 0.5).
    EXPECT_EQ(mid->control_points, (std::vector<HomogeneousPoint>{{0.5, 0, 0, 1}, {0.5, 1, 0.5, 1}}));
}

TEST(IsoCurves, NanIsRefused) {
    const NurbsSurface s = rational_surface();
    // Other values outside the domain move to its nearest end, but NaN has no nearest end and
    // comes back as an error.
    EXPECT_EQ(s.iso_curve_at_u(std::nan("")).error().to_string(), "parameter NaN is outside domain [0, 1]");
    EXPECT_EQ(s.iso_curve_at_v(std::nan("")).error().to_string(), "parameter NaN is outside domain [-1, 2]");
}

}  // namespace
}  // namespace tolm
