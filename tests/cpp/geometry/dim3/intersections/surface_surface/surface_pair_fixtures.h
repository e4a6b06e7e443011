// Surfaces and surface pairs shared by the surface-surface intersection tests:
// Bezier patches from their control points, flat squares, and the NURBS
// forms of cylinders and spheres.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "special_values.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm::surface_pairs {

// The Bezier patch of an nu × nv net (rows of constant v, u fastest) over
// [u0, u1] × [v0, v1], with the given weights (all 1 when empty).
inline NurbsSurface bezier_patch(const std::vector<Point>& points, std::size_t nu, std::size_t nv,
                                 const std::vector<double>& weights = {}, double u0 = 0.0, double u1 = 1.0,
                                 double v0 = 0.0, double v1 = 1.0) {
    std::vector<HomogeneousPoint> h;
    for (std::size_t k = 0; k < points.size(); ++k)
        h.push_back(HomogeneousPoint::weighted(points[k], weights.empty() ? 1.0 : weights[k]));
    auto net = ControlNet::try_new(std::move(h), nu, nv);
    EXPECT_TRUE(net.has_value());
    auto ku = KnotVector::bezier(nu - 1, u0, u1);
    auto kv = KnotVector::bezier(nv - 1, v0, v1);
    auto s = NurbsSurface::try_new(nu - 1, nv - 1, std::move(*net), std::move(*ku), std::move(*kv));
    EXPECT_TRUE(s.has_value()) << s.error().diagnostic_text();
    return std::move(*s);
}

// The bilinear patch of four corners: (u0, v0), (u1, v0), (u0, v1), (u1, v1).
inline NurbsSurface bilinear_patch(Point p00, Point p10, Point p01, Point p11) {
    return bezier_patch({p00, p10, p01, p11}, 2, 2);
}

// The square [x0, x1] × [y0, y1] of the plane z = height, parameters along x
// and y over the square's own corners.
inline NurbsSurface flat_square(double x0, double x1, double y0, double y1, double height = 0.0) {
    return bezier_patch({{x0, y0, height}, {x1, y0, height}, {x0, y1, height}, {x1, y1, height}}, 2, 2, {}, x0, x1,
                        y0, y1);
}

// Bicubic patches over [0, 1]² with x = u and y = v: the height c_i along u
// gives z = x² for c = (0, 0, 1/3, 1), the height e_j along v gives
// z = 3/8 − y(1 − y)/2 for e = (3/8, 5/24, 5/24, 3/8). They cross in one
// branch, x² = 3/8 − y(1 − y)/2, from y = 0 to y = 1.
inline NurbsSurface bicubic_with_heights(const double (&heights)[4], bool along_u) {
    std::vector<Point> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) points.push_back({i / 3.0, j / 3.0, heights[along_u ? i : j]});
    return bezier_patch(points, 4, 4);
}
inline NurbsSurface parabolic_trough() {
    static const double c[4] = {0.0, 0.0, 1.0 / 3.0, 1.0};
    return bicubic_with_heights(c, true);
}
inline NurbsSurface shallow_valley() {
    static const double e[4] = {3.0 / 8.0, 5.0 / 24.0, 5.0 / 24.0, 3.0 / 8.0};
    return bicubic_with_heights(e, false);
}
// The x of the crossing of the two bicubic patches at y.
inline double trough_valley_x(double y) { return std::sqrt(3.0 / 8.0 - y * (1.0 - y) / 2.0); }

inline NurbsSurface nurbs_of(const Surface& surface) {
    auto form = surface.to_nurbs_patches();
    EXPECT_TRUE(form.has_value());
    return std::move(form->nurbs);
}

// The cylinder of radius r about the axis through the origin along `axis`,
// over the full turn and the heights [h0, h1].
inline NurbsSurface cylinder_nurbs(const Vector& x_dir, const Vector& axis, double r, double h0, double h1) {
    auto s = Cylinder{Frame::from_xz({0, 0, 0}, x_dir, axis), r}.patch_to_nurbs(0.0, 2.0 * kPi, h0, h1);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
}

}  // namespace tolm::surface_pairs
