#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "geometry/dim3/nurbs/surface_fixtures.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace tolm {
namespace {

using namespace fixtures;

TEST(SurfaceProjection, PointsOnTheSurfaceComeBack) {
    const NurbsSurface s = rational_surface();
    // Parameters between the grid samples converge onto the point.
    for (double u : {0.05, 0.3, 0.5, 0.62, 0.97})
        for (double v : {-0.9, 0.0, 0.5, 1.25, 1.9}) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            const Point2 found = s.parameters_of(s.point_at(u, v));
            EXPECT_NEAR(found.x, u, 1e-9);
            EXPECT_NEAR(found.y, v, 1e-9);
        }
    // The grid of a 6 × 5 net has 12 intervals each way: (0.5, 0.5) is on it.
    EXPECT_EQ(s.parameters_of(s.point_at(0.5, 0.5)), (Point2{0.5, 0.5}));
}

TEST(SurfaceProjection, FootPointsAndEdges) {
    const NurbsSurface s = flat_square();  // z = 0 over [0, 2]², parameters [0, 1]²
    struct Case {
        const char* name;
        Point target;
        Point2 expected;
    };
    const Case cases[] = {
        {"above the interior", {0.7, 1.3, 5}, {0.35, 0.65}},
        {"below the interior", {1.9, 0.2, -3}, {0.95, 0.1}},
        {"beyond one edge", {3, 1, 1}, {1, 0.5}},
        {"beyond a corner", {-1, -4, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2 found = s.parameters_of(c.target);
        EXPECT_NEAR(found.x, c.expected.x, 1e-12);
        EXPECT_NEAR(found.y, c.expected.y, 1e-12);
    }
}

TEST(SurfaceProjection, PointsOffTheSurfaceAlongItsNormalComeBack) {
    // Close enough to the surface for its curvature not to matter: the foot
    // point is the one the offset started from, and no sample is nearer.
    const NurbsSurface s = rational_surface();
    for (double u : {0.2, 0.55, 0.8})
        for (double v : {-0.5, 0.4, 1.6}) {
            SCOPED_TRACE(::testing::Message() << "u = " << u << ", v = " << v);
            const SurfaceDerivatives d = s.derivatives(u, v);
            const Vector normal = d.du.cross(d.dv);
            const Point target = d.point + normal * (0.02 / normal.length());
            const Point2 found = s.parameters_of(target);
            EXPECT_NEAR(found.x, u, 1e-9);
            EXPECT_NEAR(found.y, v, 1e-9);
            const double distance = s.point_at(found.x, found.y).distance_to(target);
            for (double su : spread(s.u_domain(), 41))
                for (double sv : spread(s.v_domain(), 41))
                    EXPECT_LE(distance, s.point_at(su, sv).distance_to(target) + 1e-12);
        }
}

TEST(SurfaceProjection, NeverEndsFartherThanTheBestSample) {
    // Beyond a curved edge, the refinement of the best samples used to end
    // farther away (2.064) than a grid sample already was (2.043).
    const NurbsSurface s = rational_surface();
    const Point targets[] = {{-2, 0.5, 0}, {3, -1, 2}, {0.5, 4, -3}, {-1, -3, 1}};
    for (const Point& target : targets) {
        SCOPED_TRACE(debug_text(target));
        const Point2 found = s.parameters_of(target);
        const double found_distance = s.point_at(found.x, found.y).distance_to(target);
        const auto [u0, u1] = s.u_domain();
        const auto [v0, v1] = s.v_domain();
        for (int i = 0; i <= 12; ++i)
            for (int j = 0; j <= 12; ++j) {
                const double u = u0 + (i / 12.0) * (u1 - u0);
                const double v = v0 + (j / 12.0) * (v1 - v0);
                EXPECT_LE(found_distance, s.point_at(u, v).distance_to(target) + 1e-12);
            }
    }
}

TEST(SurfaceProjection, RefinementStopsAtAVanishingPartial) {
    // The v = 1 edge collapses into an apex: there ∂S/∂u is zero.
    const NurbsSurface cone = surface(1, 1, 2, 2, {{0, 0, 0}, {2, 0, 0}, {1, 1, 1}, {1, 1, 1}}, {0, 0, 1, 1},
                                      {0, 0, 1, 1});
    EXPECT_EQ(cone.refine_parameters({5, 5, 5}, 0.25, 1.0), (Point2{0.25, 1.0}));
    // Outside the domain the start comes back unchanged, not clamped.
    EXPECT_EQ(cone.refine_parameters({5, 5, 5}, -3.0, 4.0), (Point2{-3.0, 4.0}));
    // After any step the parameters are inside the domain.
    const Point2 stepped = flat_square().refine_parameters({7, -2, 1}, -3.0, 4.0);
    EXPECT_EQ(stepped, (Point2{1.0, 0.0}));
}

TEST(SurfaceProjection, NanInputsPropagateWithoutStopping) {
    const NurbsSurface s = rational_surface();
    const double nan = std::nan("");
    EXPECT_TRUE(std::isnan(s.parameters_of({nan, 0, 0}).x));
    const Point2 refined = s.refine_parameters({1, 1, 1}, nan, 0.5);
    EXPECT_TRUE(std::isnan(refined.x));
}

TEST(SurfaceProjection, EquallyNearStartsKeepTheFirstSorted) {
    // A quadratic hump in u, straight in v. From below its middle the ends
    // u = 0 and u = 1 are equally near, mirror images to the last bit. The
    // four best samples are (0, 1/2), (1, 1/2), (0, 7/12), (1, 7/12): the
    // starts at u = 1 refine to exact mirrors of those at u = 0, so only the
    // tie rule keeps the result at u = 0.
    const std::vector<Point> hump{{0, 0, 0}, {0.5, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0.5, 1, 1}, {1, 1, 0}};
    const NurbsSurface s = surface(2, 1, 3, 2, hump, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1});
    const Point target{0.5, 0.52, -10};
    const Point2 found = s.parameters_of(target);
    EXPECT_EQ(found.x, 0.0);
    EXPECT_NEAR(found.y, 0.52, 1e-15);
    const Point2 mirror = s.refine_parameters(target, 1.0, 7.0 / 12.0);
    EXPECT_EQ(s.point_at(mirror.x, mirror.y).distance_to(target), s.point_at(found.x, found.y).distance_to(target));
}

// The search as it ran before the grid was kept: every sample evaluated
// again, sorted stably by distance, the first four refined.
Point2 search_on_a_fresh_grid(const NurbsSurface& s, const Point& target) {
    struct Sample {
        double distance_squared, u, v;
    };
    const auto [u0, u1] = s.u_domain();
    const auto [v0, v1] = s.v_domain();
    const std::size_t a = std::min<std::size_t>(std::max<std::size_t>(12, 2 * s.control_points.nu), 512);
    const std::size_t b = std::min<std::size_t>(std::max<std::size_t>(12, 2 * s.control_points.nv), 512);
    std::vector<Sample> samples;
    for (std::size_t i = 0; i <= a; ++i) {
        const double u = u0 + (static_cast<double>(i) / static_cast<double>(a)) * std::fabs(u1 - u0);
        for (std::size_t j = 0; j <= b; ++j) {
            const double v = v0 + (static_cast<double>(j) / static_cast<double>(b)) * std::fabs(v1 - v0);
            samples.push_back({s.point_at(u, v).distance_squared_to(target), u, v});
        }
    }
    std::ranges::stable_sort(samples, [](const Sample& l, const Sample& r) {
        return total_order_less(l.distance_squared, r.distance_squared);
    });
    Point2 best = s.refine_parameters(target, samples[0].u, samples[0].v);
    for (std::size_t k = 1; k < 4; ++k) {
        const Point2 candidate = s.refine_parameters(target, samples[k].u, samples[k].v);
        if (total_order_less(s.point_at(candidate.x, candidate.y).distance_to(target),
                             s.point_at(best.x, best.y).distance_to(target)))
            best = candidate;
    }
    if (samples[0].distance_squared < s.point_at(best.x, best.y).distance_squared_to(target))
        return {samples[0].u, samples[0].v};
    return best;
}

// Targets on, near, far from and beyond the edges of a surface.
std::vector<Point> targets_around(const NurbsSurface& s) {
    std::vector<Point> out;
    const auto [u0, u1] = s.u_domain();
    const auto [v0, v1] = s.v_domain();
    for (int k = 0; k < 12; ++k) {
        const double fu = std::fmod(k * 0.6180339887, 1.0), fv = std::fmod(k * 0.4142135623, 1.0);
        const Point on = s.point_at(u0 + fu * (u1 - u0), v0 + fv * (v1 - v0));
        out.push_back(on);
        out.push_back(on + Vector{0.03, -0.02, 0.1 * (k % 3)});
        out.push_back(on + Vector{-3.0 * (k % 2), 2.5, -1.0});
    }
    return out;
}

// Keeping the grid and selecting the best samples in one pass must not change
// a result: the starts are the stable sort's first four, ties in grid order.
TEST(SurfaceProjection, TheKeptGridGivesTheFreshSearchBitForBit) {
    for (const TableSurface& t : table_surfaces()) {
        SCOPED_TRACE(t.name);
        const NurbsSurface& s = t.surface;
        for (const Point& target : targets_around(s)) {
            const Point2 expected = search_on_a_fresh_grid(s, target);
            const Point2 found = s.parameters_of(target);
            EXPECT_EQ(testing::bits(found.x), testing::bits(expected.x)) << debug_text(target);
            EXPECT_EQ(testing::bits(found.y), testing::bits(expected.y)) << debug_text(target);
        }
    }
}

TEST(SurfaceProjection, CopiesShareTheGridAndChangedSurfacesBuildTheirOwn) {
    const NurbsSurface s = rational_surface();
    EXPECT_EQ(s.projection_grid.load(), nullptr);
    const Point target{1.3, 2.1, 0.4};
    const Point2 found = s.parameters_of(target);
    ASSERT_NE(s.projection_grid.load(), nullptr);
    const NurbsSurface copy = s;
    EXPECT_EQ(copy.projection_grid.load(), s.projection_grid.load());
    EXPECT_EQ(copy, s);
    EXPECT_EQ(copy.parameters_of(target), found);

    // A copy whose net was changed in place (as a rigid motion moves a copied
    // net) must not project onto the grid of the surface it came from.
    NurbsSurface lifted = s;
    for (HomogeneousPoint& p : lifted.control_points.points) p.z += 5.0 * p.w;
    const NurbsSurface rebuilt = *NurbsSurface::try_new(lifted.degree_u, lifted.degree_v, lifted.control_points,
                                                        lifted.knots_u, lifted.knots_v);
    const Point lifted_target = target + Vector{0, 0, 5};
    EXPECT_EQ(lifted.parameters_of(lifted_target), rebuilt.parameters_of(lifted_target));
    EXPECT_NE(lifted.projection_grid.load(), s.projection_grid.load());
    // An inserted knot changes the knots and the net: a new grid again.
    NurbsSurface refined = s;
    ASSERT_TRUE(refined.insert_knot_u(0.45).has_value());
    const NurbsSurface fresh = *NurbsSurface::try_new(refined.degree_u, refined.degree_v, refined.control_points,
                                                      refined.knots_u, refined.knots_v);
    EXPECT_EQ(refined.parameters_of(target), fresh.parameters_of(target));
    // The original kept its own.
    EXPECT_EQ(s.parameters_of(target), found);
}

TEST(SurfaceProjection, ThreadsProjectingOntoOneSurfaceAgree) {
    const NurbsSurface shared = rational_surface();
    const std::vector<Point> targets = targets_around(shared);
    std::vector<Point2> serial;
    for (const Point& t : targets) serial.push_back(rational_surface().parameters_of(t));
    std::vector<std::vector<Point2>> found(4);
    std::vector<std::thread> threads;
    for (auto& out : found)
        threads.emplace_back([&] {
            for (const Point& t : targets) out.push_back(shared.parameters_of(t));
        });
    for (std::thread& t : threads) t.join();
    for (const auto& out : found) EXPECT_EQ(out, serial);
}

// Guards the start selection next to a pole: on the NURBS form of a sphere of
// radius 2 the four best samples were all the pole, so every refinement
// started there and the result lay 0.01 from a point the surface passes
// within 5e-6 of.
TEST(SurfaceProjection, SamplesOnOnePointStartOneRefinement) {
    const auto form = Surface(Sphere{Frame{}, 2.0}).to_nurbs_patches();
    ASSERT_TRUE(form.has_value());
    const NurbsSurface& s = form->nurbs;
    const Point target{0.01, 0, 1.99997};
    const Point2 found = s.parameters_of(target);
    EXPECT_LT(s.point_at(found.x, found.y).distance_to(target), 1e-5);
}

// Guards the singularity test of the refinement: |det| is a fourth power of
// the surface's size, so an absolute bound of 1e-14 stopped every step on a
// flat patch of side 3e-4 and left the grid sample (1/3, 7/12), 4.5% of the
// side away from the foot point.
TEST(SurfaceProjection, SmallSurfacesRefineToTheFootPoint) {
    for (double side : {3e-4, 1e-6, 1.0, 1e5}) {
        SCOPED_TRACE(side);
        const NurbsSurface s = surface(1, 1, 2, 2, {{0, 0, 0}, {side, 0, 0}, {0, side, 0}, {side, side, 0}},
                                       {0, 0, 1, 1}, {0, 0, 1, 1});
        const Point2 found = s.parameters_of(Point{0.37 * side, 0.61 * side, 0});
        EXPECT_NEAR(found.x, 0.37, 1e-9);
        EXPECT_NEAR(found.y, 0.61, 1e-9);
    }
    // A vanishing partial still stops the refinement where it starts.
    const NurbsSurface apex = surface(1, 1, 2, 2, {{0, 0, 0}, {2e-4, 0, 0}, {1e-4, 1e-4, 1e-4}, {1e-4, 1e-4, 1e-4}},
                                      {0, 0, 1, 1}, {0, 0, 1, 1});
    EXPECT_EQ(apex.refine_parameters({1, 1, 1}, 0.25, 1.0), (Point2{0.25, 1.0}));
}

}  // namespace
}  // namespace tolm
