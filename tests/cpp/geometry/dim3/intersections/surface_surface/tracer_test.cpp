#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/intersections/time_limit.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;
using surface_pairs::bilinear_patch;
using surface_pairs::flat_square;

// The seed of a point lying on both surfaces, from its projections.
TracePoint seed_on(const NurbsSurface& s1, const NurbsSurface& s2, const Point& p) {
    const Point2 a = s1.parameters_of(p);
    const Point2 b = s2.parameters_of(p);
    const Point p1 = s1.point_at(a.x, a.y), p2 = s2.point_at(b.x, b.y);
    return {a.x, a.y, b.x, b.y, to_point((p1.to_vector() + p2.to_vector()) / 2.0), p1.distance_to(p2)};
}

double parameter_step(const TracePoint& a, const TracePoint& b) {
    return std::hypot(std::hypot(a.u1 - b.u1, a.v1 - b.v1), std::hypot(a.u2 - b.u2, a.v2 - b.v2));
}

void expect_on_both(const std::vector<TracePoint>& points, const NurbsSurface& s1, const NurbsSurface& s2) {
    for (const TracePoint& p : points) {
        EXPECT_LE(s1.point_at(p.u1, p.v1).distance_to(s2.point_at(p.u2, p.v2)), 1e-9);
        EXPECT_LE(p.residual, 1e-9);
    }
}

// The floor z = 0 over [0, 1]² and the wall x = 1/2 running in u along y
// and in v along z over [−1, 1]: they meet in the line x = 1/2, z = 0.
NurbsSurface floor_patch() { return flat_square(0, 1, 0, 1); }
NurbsSurface wall_patch() { return bilinear_patch({0.5, 0, -1}, {0.5, 1, -1}, {0.5, 0, 1}, {0.5, 1, 1}); }

// The cylinder of radius 1 about z over heights [−1, 1], and the floor
// z = 0 over [−2, 2]²: they meet in the unit circle, across the seam u = 0.
NurbsSurface upright_cylinder() { return surface_pairs::cylinder_nurbs({1, 0, 0}, {0, 0, 1}, 1.0, -1.0, 1.0); }
NurbsSurface wide_floor() { return flat_square(-2, 2, -2, 2); }

TEST(SolveInSpan, LeastSquaresCoefficients) {
    struct Case {
        const char* name;
        Vector a, b, r;
        std::optional<std::pair<double, double>> ab;
    };
    const Case cases[] = {
        {"in the span", {1, 0, 0}, {1, 1, 0}, {1, -1, 0}, std::pair{2.0, -1.0}},
        {"off the span: its projection", {1, 0, 0}, {0, 2, 0}, {3, 4, 5}, std::pair{3.0, 2.0}},
        {"parallel", {1, 0, 0}, {2, 0, 0}, {1, 0, 0}, std::nullopt},
        {"zero", {0, 0, 0}, {0, 1, 0}, {1, 1, 1}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(solve_in_span(c.a, c.b, c.r), c.ab);
    }
}

TEST(IntersectionTangent, DirectionOrNone) {
    const NurbsSurface floor = floor_patch(), wall = wall_patch();
    // ν1 = +z, ν2 = ∂/∂y × ∂/∂z = +x: ν1 × ν2 = +y, so v1 and u2 grow.
    const auto d = intersection_tangent(floor, wall, {0.5, 0.3, 0.3, 0.5}, 1e-10, 1e-8);
    ASSERT_TRUE(d.has_value());
    const double h = std::sqrt(0.5);
    EXPECT_NEAR((*d)[0], 0.0, 1e-15);
    EXPECT_NEAR((*d)[1], h, 1e-15);
    EXPECT_NEAR((*d)[2], h, 1e-15);  // the wall's u runs along y too
    EXPECT_NEAR((*d)[3], 0.0, 1e-15);
    const auto swapped = intersection_tangent(wall, floor, {0.3, 0.5, 0.5, 0.3}, 1e-10, 1e-8);
    ASSERT_TRUE(swapped.has_value());
    EXPECT_LT((*swapped)[0], 0.0);  // the sign follows surface 1's normal first

    const NurbsSurface raised = flat_square(0, 1, 0, 1, 1.0);
    const NurbsSurface collapsed = bilinear_patch({0, 0, 0}, {0, 0, 0}, {0, 1, 1}, {1, 1, 1});
    struct Case {
        const char* name;
        const NurbsSurface& s1;
        TraceParameters at;
    };
    const Case none_cases[] = {
        {"parallel surfaces", raised, {0.5, 0.5, 0.5, 0.5}},
        {"vanishing normal", collapsed, {0.0, 0.0, 0.5, 0.5}},
        {"NaN parameter", wall, {kNaN, 0.5, 0.5, 0.5}},
    };
    for (const Case& c : none_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(intersection_tangent(c.s1, floor, c.at, 1e-10, 1e-8).has_value());
    }
}

TEST(PeriodicClosure, ClosedDirections) {
    const IntersectionOptions o;
    const NurbsSurface cylinder = upright_cylinder();
    EXPECT_EQ(periodic_closure(cylinder, true, o), (PeriodicClosure{true, 2.0 * kPi}));
    EXPECT_EQ(periodic_closure(cylinder, false, o), (PeriodicClosure{false, 2.0}));
    EXPECT_EQ(periodic_closure(floor_patch(), true, o), (PeriodicClosure{false, 1.0}));
}

TEST(TraceBranchFromSeed, OpenBranchEndsOnBothBoundaries) {
    const NurbsSurface floor = floor_patch(), wall = wall_patch();
    const auto trace = trace_branch_from_seed(floor, wall, seed_on(floor, wall, {0.5, 0.3, 0}), {});
    ASSERT_TRUE(trace.has_value());
    EXPECT_TRUE(trace->issues.empty());
    EXPECT_FALSE(trace->closed);
    expect_on_both(trace->points, floor, wall);
    // From y = 0 to y = 1 (or back), full steps of max_step between.
    const TracePoint& first = trace->points.front();
    const TracePoint& last = trace->points.back();
    EXPECT_NEAR(std::fmin(first.v1, last.v1), 0.0, 1e-10);
    EXPECT_NEAR(std::fmax(first.v1, last.v1), 1.0, 1e-10);
    for (std::size_t k = 2; k + 1 < trace->points.size(); ++k)
        if (std::fabs(trace->points[k].v1 - 0.3) > 0.03) {
            EXPECT_NEAR(parameter_step(trace->points[k - 1], trace->points[k]), 0.02, 1e-9) << "step " << k;
        }
}

TEST(TraceBranchFromSeed, CircleAcrossASeamCloses) {
    const NurbsSurface cylinder = upright_cylinder(), floor = wide_floor();
    const TracePoint seed = seed_on(cylinder, floor, {std::cos(1.0), std::sin(1.0), 0});
    testing::within_time_limit(30s, [&] {
        const auto trace = trace_branch_from_seed(cylinder, floor, seed, {});
        ASSERT_TRUE(trace.has_value());
        EXPECT_TRUE(trace->closed);
        EXPECT_TRUE(trace->issues.empty());
        expect_on_both(trace->points, cylinder, floor);
        for (const TracePoint& p : trace->points) EXPECT_NEAR(std::hypot(p.point.x, p.point.y), 1.0, 1e-9);
        // The seam was crossed: u1 is both near 2π and near 0 along the way.
        const auto any_u = [&](auto pred) { return std::ranges::any_of(trace->points, [&](const TracePoint& p) { return pred(p.u1); }); };
        EXPECT_TRUE(any_u([](double u) { return u < 0.5; }));
        EXPECT_TRUE(any_u([](double u) { return u > 2.0 * kPi - 0.5; }));
        // The step aimed at the seam lands on it: u1 held exactly on its
        // bound (and shifted by exactly one period across it).
        EXPECT_TRUE(any_u([](double u) { return u == 0.0 || u == 2.0 * kPi; }));
        // It ends on its seed.
        EXPECT_LE(trace->points.back().point.distance_to(seed.point), 1e-9);
    });
}

TEST(TraceBranchFromSeed, ClosureWaitsForNinePoints) {
    // Steps so long that one loop takes a few of them: the march passes its
    // seed before it holds 9 points and closes only on a later pass.
    const NurbsSurface cylinder = upright_cylinder(), floor = wide_floor();
    const TracePoint seed = seed_on(cylinder, floor, {std::cos(1.0), std::sin(1.0), 0});
    IntersectionOptions o;
    o.max_step = 2.5;
    testing::within_time_limit(30s, [&] {
        const auto trace = trace_branch_from_seed(cylinder, floor, seed, o);
        ASSERT_TRUE(trace.has_value());
        EXPECT_TRUE(trace->closed);
        EXPECT_GE(trace->points.size(), 9u);
        expect_on_both(trace->points, cylinder, floor);
    });
}

// A sphere of radius s pierced by a cylinder of radius s/5 about the line
// x = 0, y = -3s/10, over heights [-3s/2, 3s/2]: a loop round each cap, whose
// height on the cylinder turns where the loop comes nearest the pole and
// farthest from it. The closing step's direction was compared with the seed's
// in raw parameters, where the cylinder's height outweighs the angles once
// its domain is long: seeded where the height turns, the march met the seed's
// direction only on some passes and ran round the loop again and again.
TEST(TraceBranchFromSeed, ALoopSeededWhereItsHeightTurnsClosesAfterOneTurnAtEveryScale) {
    for (double s : {1e-3, 1.0, 1e4}) {
        const NurbsSurface sphere = surface_pairs::nurbs_of(Surface(Sphere{Frame::world(), s}));
        const Cylinder wall{Frame::from_xz({0, -0.3 * s, -1.5 * s}, {1, 0, 0}, {0, 0, 1}), 0.2 * s};
        auto cylinder = wall.patch_to_nurbs(0.0, 2.0 * kPi, 0.0, 3.0 * s);
        ASSERT_TRUE(cylinder.has_value());
        // The tolerances a Boolean of such operands works to.
        IntersectionOptions o;
        o.distance_tolerance = 4.2237424163885753e-9 * s;
        o.on_surface_tolerance = o.distance_tolerance;
        o.parameter_tolerance = std::max(1e-10, 1e-5 * o.distance_tolerance);
        o.fit_tolerance = 1.3356646285651199e-4 * s;
        for (const double turn : {0.5 * kPi, 1.5 * kPi}) {
            for (const double side : {-1.0, 1.0}) {
                SCOPED_TRACE(::testing::Message() << "scale " << s << ", cylinder angle " << turn << ", cap " << side);
                const double x = 0.2 * s * std::cos(turn), y = -0.3 * s + 0.2 * s * std::sin(turn);
                const Point on_both{x, y, side * std::sqrt(s * s - x * x - y * y)};
                const TracePoint seed = seed_on(sphere, *cylinder, on_both);
                testing::within_time_limit(30s, [&] {
                    const auto trace = trace_branch_from_seed(sphere, *cylinder, seed, o);
                    ASSERT_TRUE(trace.has_value());
                    EXPECT_TRUE(trace->closed);
                    // Once round the cylinder: its angle moves by a full turn
                    // in all, each step taken across its seam as the short way.
                    double swept = 0.0;
                    for (std::size_t k = 1; k < trace->points.size(); ++k) {
                        const double step = trace->points[k].u2 - trace->points[k - 1].u2;
                        swept += std::fabs(step - 2.0 * kPi * std::round(step / (2.0 * kPi)));
                    }
                    EXPECT_NEAR(swept, 2.0 * kPi, 0.05);
                });
            }
        }
    }
}

TEST(TraceBranchFromSeed, SeedsWithoutATrace) {
    const NurbsSurface floor = floor_patch(), wall = wall_patch();
    const NurbsSurface raised = flat_square(0, 1, 0, 1, 0.0);
    TracePoint good = seed_on(floor, wall, {0.5, 0.3, 0});
    struct Case {
        const char* name;
        TracePoint seed;
        const NurbsSurface& s2;
    };
    TracePoint nan_seed = good, inf_seed = good;
    nan_seed.u1 = kNaN;
    inf_seed.v2 = -kInf;
    const Case cases[] = {
        {"tangent surfaces", {0.5, 0.5, 0.5, 0.5, {0.5, 0.5, 0}, 0.0}, raised},
        {"NaN parameter", nan_seed, wall},
        {"infinite parameter", inf_seed, wall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::within_time_limit(10s, [&] { EXPECT_FALSE(trace_branch_from_seed(floor, c.s2, c.seed, {}).has_value()); });
    }
    // A seed point that is not finite only keeps the trace from closing.
    TracePoint lost = good;
    lost.point = {kNaN, kNaN, kNaN};
    testing::within_time_limit(10s, [&] {
        const auto trace = trace_branch_from_seed(floor, wall, lost, {});
        ASSERT_TRUE(trace.has_value());
        EXPECT_FALSE(trace->closed);
    });
}

TEST(TraceBranchFromSeed, BudgetOfZeroStepsKeepsTheSeed) {
    const NurbsSurface floor = floor_patch(), wall = wall_patch();
    const TracePoint seed = seed_on(floor, wall, {0.5, 0.3, 0});
    IntersectionOptions o;
    o.step_budget = 0;
    const auto trace = trace_branch_from_seed(floor, wall, seed, o);
    ASSERT_TRUE(trace.has_value());
    EXPECT_EQ(trace->points, std::vector<TracePoint>{seed});
    EXPECT_EQ(trace->issues, IssueList{IntersectionIssue::TraceStepBudget});
    EXPECT_FALSE(trace->closed);
    const auto march = march_branch(floor, wall, seed, {0, 1, 0.5, 0}, o);
    EXPECT_EQ(march.points, std::vector<TracePoint>{seed});
    EXPECT_EQ(march.end, MarchEnd::StepLimit);
}

// The floor against z = (1/2 − x)·k(y), which meets it in the line x = 1/2
// at a slope k(y) that varies along the line. With an angle tolerance of
// 0.5 the tangent is lost where k ≤ 1/√3 (the sine of the angle at most 0.5).
// k(y) = 0.2 + 2y: lost below y ≈ 0.19 only.
NurbsSurface steepening_ramp() {
    return bilinear_patch({0, 0, 0.1}, {1, 0, -0.1}, {0, 1, 1.1}, {1, 1, -1.1});
}
// k(y) = 0.2 + 4y(1 − y): lost below y ≈ 0.1 and above y ≈ 0.9.
NurbsSurface arched_ramp() {
    const double b[3] = {0.2, 2.2, 0.2};
    std::vector<Point> points;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 2; ++i) points.push_back({double(i), j / 2.0, (0.5 - i) * b[j]});
    return surface_pairs::bezier_patch(points, 2, 3);
}

TEST(TraceBranchFromSeed, IssuesOfBothMarchesInOrder) {
    const NurbsSurface floor = floor_patch();
    struct Case {
        const char* name;
        NurbsSurface ramp;
        double seed_y;
        std::uint64_t steps;  // a step moves y by 0.02/√2
        IssueList issues;
    };
    const Case cases[] = {
        {"both stall", arched_ramp(), 0.5, 60, {IntersectionIssue::TraceStalled}},
        {"one stalls, one runs out of steps", steepening_ramp(), 0.3, 20,
         {IntersectionIssue::TraceStalled, IntersectionIssue::TraceStepBudget}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntersectionOptions o;
        o.angle_tolerance = 0.5;
        o.step_budget = c.steps;
        const TracePoint seed = seed_on(floor, c.ramp, {0.5, c.seed_y, 0});
        const auto d = intersection_tangent(floor, c.ramp, {seed.u1, seed.v1, seed.u2, seed.v2},
                                            o.parameter_tolerance, o.angle_tolerance);
        ASSERT_TRUE(d.has_value());
        // ν1 × ν2 points along +y: the backward march runs towards y = 0.
        ASSERT_GT((*d)[1], 0.0);
        const March backward = march_branch(floor, c.ramp, seed, {-(*d)[0], -(*d)[1], -(*d)[2], -(*d)[3]}, o);
        EXPECT_EQ(backward.end, MarchEnd::StepFailed);
        EXPECT_LT(backward.points.back().point.y, 0.2);
        const auto trace = trace_branch_from_seed(floor, c.ramp, seed, o);
        ASSERT_TRUE(trace.has_value());
        EXPECT_EQ(trace->issues, c.issues);
        EXPECT_FALSE(trace->closed);
        expect_on_both(trace->points, floor, c.ramp);
    }
}

}  // namespace
}  // namespace tolm
