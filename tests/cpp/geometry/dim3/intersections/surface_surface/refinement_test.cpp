// Traced branches held to the distance tolerance: the branch of two crossing
// cylinders, fitted from exact points and then refined, has its 3D curve on
// both cylinders and its pcurves on its curve within a quarter of the
// on-surface tolerance at every fraction and scale; and the tracer follows
// that branch at every scale within its step budget.
#include "tolm/geometry/dim3/intersections/surface_surface/refinement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "geometry/dim3/intersections/scaled_options.h"
#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"

namespace tolm {
namespace {

using testing::kScales;
using testing::options_at_scale;

constexpr double kPi = std::numbers::pi;

// Radius s about z, and radius s/2 about x: they cross in two closed loops,
// one on each side of x = 0.
struct CrossingCylinders {
    double s;
    Surface along_z{Cylinder{Frame::world(), s}};
    Surface along_x{Cylinder{Frame::from_xz({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), 0.5 * s}};

    // The loop's point at angle a round the thin cylinder.
    Point at(double a) const {
        const double y = 0.5 * s * std::cos(a), z = 0.5 * s * std::sin(a);
        return {std::sqrt(s * s - y * y), y, z};
    }
    // The larger distance of a point from the two cylinders.
    double off(const Point& p) const {
        return std::fmax(std::fabs(std::hypot(p.x, p.y) - s), std::fabs(std::hypot(p.y, p.z) - 0.5 * s));
    }
};

// n points from angle a0 to a1, the last the first again when closed.
std::vector<TracePoint> loop_points(const CrossingCylinders& c, double a0, double a1, std::size_t n, bool closed) {
    std::vector<TracePoint> out;
    for (std::size_t k = 0; k < n; ++k) {
        const Point p = k + 1 == n && closed ? c.at(a0) : c.at(a0 + (a1 - a0) * k / (n - 1));
        const Point2 uv1 = *c.along_z.parameters_of(p), uv2 = *c.along_x.parameters_of(p);
        out.push_back({uv1.x, uv1.y, uv2.x, uv2.y, p, 0.0});
    }
    return out;
}

TEST(RefineFittedBranch, CrossingCylindersWithinAQuarterOfTheTolerance) {
    // Before, the closed loop's C1 interpolation through 48 points was left
    // 3e-5 of the radius off (2.7e-8 at radius 1e-3), and every section edge
    // made from it carried that much.
    struct Case {
        const char* name;
        double a0, a1;
        std::size_t points;
        bool closed;
    };
    const Case cases[] = {
        {"closed loop", 0.3, 0.3 + 2 * kPi, 48, true},
        {"open arc", 0.4, 2.6, 40, false},
    };
    for (const double s : kScales)
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " at scale " << s);
            const CrossingCylinders f{s};
            const IntersectionOptions o = options_at_scale(s);
            auto fitted = fit_traced_branch(f.along_z, f.along_x, loop_points(f, c.a0, c.a1, c.points, c.closed),
                                           c.closed, o);
            ASSERT_TRUE(fitted.has_value());
            IntersectionBranch branch = std::move(*fitted);
            refine_fitted_branch(f.along_z, f.along_x, branch, o);
            const double target = 0.25 * o.on_surface_tolerance;
            EXPECT_LE(branch.fit_error, target);
            EXPECT_TRUE(branch.accepted);
            EXPECT_EQ(branch.closed, c.closed);
            const auto [t0, t1] = branch.curve.interval;
            for (int k = 0; k <= 2000; ++k) {
                const double x = k / 2000.0;
                const Point p = branch.curve.curve.point_at(t0 + (t1 - t0) * x);
                ASSERT_LE(f.off(p), target) << "curve at " << x;
                const Point2 uv1 = branch.pcurve1.point_at_fraction(x), uv2 = branch.pcurve2.point_at_fraction(x);
                ASSERT_LE(f.along_z.point_at(uv1.x, uv1.y).distance_to(p), target) << "first pcurve at " << x;
                ASSERT_LE(f.along_x.point_at(uv2.x, uv2.y).distance_to(p), target) << "second pcurve at " << x;
            }
        }
}

TEST(RefineTracedBranch, NoneWhereTheSurfacesTouch) {
    // Two cylinders of one radius about z and x touch at (0, 0, ±1): a node
    // there has no intersection tangent, and the fit made before stands.
    const Surface a{Cylinder{Frame::world(), 1.0}};
    const Surface b{Cylinder{Frame::from_xz({0, 0, 0}, {0, 1, 0}, {1, 0, 0}), 1.0}};
    std::vector<TracePoint> points;
    for (const Point& p : {Point{0.6, 0.0, 0.8}, Point{0.0, 0.0, 1.0}, Point{-0.6, 0.0, 0.8}}) {
        const Point2 uv1 = *a.parameters_of(p), uv2 = *b.parameters_of(p);
        points.push_back({uv1.x, uv1.y, uv2.x, uv2.y, p, 0.0});
    }
    EXPECT_FALSE(refine_traced_branch(a, b, points, 1e-10).has_value());
}

TEST(TraceBranchFromSeed, CrossingCylindersCloseWithinTheBudgetAtEveryScale) {
    // The tracer steps in parameter units, and a cylinder's height is a
    // length: at radius 100 the loop took more than the 4096 steps of the
    // budget before steps along a long domain were counted in its own units.
    std::size_t points_at_one = 0;
    for (const double s : {1.0, 1e-3, 100.0}) {
        SCOPED_TRACE(s);
        const IntersectionOptions o = options_at_scale(s);
        const NurbsSurface along_z = surface_pairs::cylinder_nurbs({1, 0, 0}, {0, 0, 1}, s, -2 * s, 2 * s);
        const NurbsSurface along_x = surface_pairs::cylinder_nurbs({0, 1, 0}, {1, 0, 0}, 0.5 * s, -2 * s, 2 * s);
        const CrossingCylinders f{s};
        const Point p = f.at(0.7);
        const Point2 uv1 = along_z.parameters_of(p), uv2 = along_x.parameters_of(p);
        const auto trace = trace_branch_from_seed(along_z, along_x, {uv1.x, uv1.y, uv2.x, uv2.y, p, 0.0}, o);
        ASSERT_TRUE(trace.has_value());
        EXPECT_TRUE(trace->closed);
        EXPECT_TRUE(trace->issues.empty());
        for (const TracePoint& q : trace->points) EXPECT_LE(f.off(q.point), o.on_surface_tolerance);
        if (s == 1.0) points_at_one = trace->points.size();
        // The same loop in about as many steps at every size.
        EXPECT_LE(trace->points.size(), 2 * points_at_one);
    }
}

}  // namespace
}  // namespace tolm
