#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/dim3/intersections/surface_surface/surface_pair_fixtures.h"
#include "geometry/dim3/intersections/time_limit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

// Points of a branch with their parameters on both surfaces.
std::vector<TracePoint> branch_points(const Surface& s1, const Surface& s2, const std::vector<Point>& points) {
    std::vector<TracePoint> out;
    for (const Point& p : points) {
        const Point2 a = *s1.parameters_of(p);
        const Point2 b = *s2.parameters_of(p);
        out.push_back({a.x, a.y, b.x, b.y, p, 0.0});
    }
    return out;
}

const Surface& ground_plane() {
    static const Surface s(Plane{Frame::world()});
    return s;
}
// The plane x = 1/2.
const Surface& upright_plane() {
    static const Surface s(Plane{Frame::from_xz({0.5, 0, 0}, {0, 1, 0}, {1, 0, 0})});
    return s;
}

std::vector<Point> along_y(std::size_t n, double y0 = 0.1, double y1 = 0.9) {
    std::vector<Point> out;
    for (std::size_t k = 0; k < n; ++k) out.push_back({0.5, y0 + (y1 - y0) * k / (n - 1), 0.0});
    return out;
}

// The unit sphere and the plane z = 0.3 + 0.2x, which cut it in a circle
// round the z axis, away from the poles.
const Surface& unit_sphere() {
    static const Surface s(Sphere{Frame::world(), 1.0});
    return s;
}
const Frame& slanted_frame() {
    static const Frame f = Frame::from_xz({0, 0, 0.3}, {1, 0, 0.2}, {-0.2, 0, 1});
    return f;
}
const Surface& slanted_plane() {
    static const Surface s(Plane{slanted_frame()});
    return s;
}
// n points once round that circle, the first repeated at the end.
std::vector<Point> slanted_circle(std::size_t n) {
    const Frame& f = slanted_frame();
    const Vector normal = f.z_dir;
    const double d = f.origin.to_vector().dot(normal);
    const Point centre = to_point(normal * d);
    const double rho = std::sqrt(1.0 - d * d);
    std::vector<Point> out;
    for (std::size_t k = 0; k <= n; ++k) {
        const double a = 0.3 + 2.0 * kPi * static_cast<double>(k % n) / static_cast<double>(n);
        out.push_back(centre + f.x_dir * (rho * std::cos(a)) + f.y_dir * (rho * std::sin(a)));
    }
    return out;
}

IntersectionBranch fit_or_fail(const Surface& s1, const Surface& s2, std::vector<TracePoint> points, bool closed,
                               const IntersectionOptions& options = {}) {
    auto r = fit_traced_branch(s1, s2, std::move(points), closed, options);
    EXPECT_TRUE(r.has_value()) << r.error().diagnostic_text();
    return std::move(r).value();
}

TEST(FitTracedBranch, StraightOpenBranch) {
    const auto points = branch_points(ground_plane(), upright_plane(), along_y(10));
    const IntersectionBranch b = fit_or_fail(ground_plane(), upright_plane(), points, false);
    ASSERT_TRUE(b.curve.curve.is<Line>());
    EXPECT_EQ(b.curve.interval, (Interval{0.0, 1.0}));
    EXPECT_EQ(b.curve.curve.point_at(0.0), points.front().point);
    EXPECT_LE(b.curve.curve.point_at(1.0).distance_to(points.back().point), 1e-15);
    EXPECT_TRUE(b.pcurve1.curve.is<Line2>());
    EXPECT_TRUE(b.pcurve2.curve.is<Line2>());
    EXPECT_TRUE(b.accepted);
    EXPECT_FALSE(b.closed);
    EXPECT_EQ(b.marker, 0);
    EXPECT_LE(b.fit_error, 1e-15);
    ASSERT_EQ(b.points.size(), points.size());
    for (const BranchPoint& p : b.points) EXPECT_EQ(p.marker, 0);

    // Without recognition: NURBS forms, the curve over [0, 1].
    IntersectionOptions plain;
    plain.recognise_analytic = false;
    const IntersectionBranch n = fit_or_fail(ground_plane(), upright_plane(), points, false, plain);
    EXPECT_TRUE(n.curve.curve.is<NurbsCurve>());
    EXPECT_EQ(n.curve.interval, (Interval{0.0, 1.0}));
    EXPECT_TRUE(n.pcurve1.curve.is<NurbsCurve2>());
    EXPECT_TRUE(n.pcurve2.curve.is<NurbsCurve2>());
    EXPECT_TRUE(n.accepted);
}

TEST(FitTracedBranch, EitherWayRoundTheSameBranch) {
    const auto points = branch_points(ground_plane(), upright_plane(), along_y(10));
    std::vector<TracePoint> reversed(points.rbegin(), points.rend());
    const IntersectionBranch a = fit_or_fail(ground_plane(), upright_plane(), points, false);
    const IntersectionBranch b = fit_or_fail(ground_plane(), upright_plane(), reversed, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.points.front().point, points.front().point);  // the smaller key: v1 = 0.1
    // Equal keys leave the list as it came.
    std::vector<TracePoint> unkeyed = reversed;
    for (TracePoint& p : unkeyed) p.u1 = p.v1 = p.u2 = p.v2 = 0.0;
    const IntersectionBranch c = fit_or_fail(ground_plane(), upright_plane(), unkeyed, false);
    EXPECT_EQ(c.points.front().point, reversed.front().point);
}

TEST(FitTracedBranch, ResidualsAboveTheToleranceAreNotAccepted) {
    auto points = branch_points(ground_plane(), upright_plane(), along_y(10));
    points[4].residual = 1e-6;
    const IntersectionBranch b = fit_or_fail(ground_plane(), upright_plane(), points, false);
    EXPECT_EQ(b.max_residual, 1e-6);
    EXPECT_LE(b.fit_error, 1e-15);
    EXPECT_FALSE(b.accepted);
}

TEST(FitTracedBranch, BranchesThatCannotBeFitted) {
    struct Case {
        const char* name;
        std::vector<Point> points;
        NurbsError error;
    };
    const Case cases[] = {
        {"no points", {}, NurbsError::InsufficientInterpolationPoints{2, 0}},
        {"one point", {{0.5, 0.2, 0}}, NurbsError::InsufficientInterpolationPoints{2, 1}},
        {"no extent", {{0.5, 0.2, 0}, {0.5, 0.2 + 1e-10, 0}}, NurbsError::DegenerateInterpolationSamples{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = fit_traced_branch(ground_plane(), upright_plane(),
                                         branch_points(ground_plane(), upright_plane(), c.points), false, {});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(FitTracedBranch, ClosedCircleWithItsDriftOnTheSphere) {
    const std::vector<Point> circle = slanted_circle(64);
    const auto points = branch_points(unit_sphere(), slanted_plane(), circle);
    const IntersectionBranch b = fit_or_fail(unit_sphere(), slanted_plane(), points, true);
    ASSERT_TRUE(b.curve.curve.is<Circle>());
    EXPECT_EQ(b.curve.interval, (Interval{0.0, 2.0 * kPi}));
    EXPECT_LE(b.curve.curve.point_at(0.0).distance_to(circle.front()), 1e-12);
    EXPECT_TRUE(b.closed);
    EXPECT_TRUE(b.accepted);
    // On the sphere the run winds once round in u: a NURBS pcurve ending a
    // period from its start.
    ASSERT_TRUE(b.pcurve1.curve.is<NurbsCurve2>());
    const Vector2 drift = b.pcurve1.point_at_fraction(1.0) - b.pcurve1.point_at_fraction(0.0);
    EXPECT_NEAR(std::fabs(drift.x), 2.0 * kPi, 1e-12);
    EXPECT_NEAR(drift.y, 0.0, 1e-12);
    // In the plane's own coordinates the run is a circle.
    EXPECT_TRUE(b.pcurve2.curve.is<Circle2>());
}

TEST(FitTracedBranch, CandidatesStandOrFallTogether) {
    // Six points: the 3D circle and the plane's Circle2 are exact, but the
    // sphere's NURBS pcurve through six points misses the fit tolerance, so
    // all three fall back to their NURBS forms.
    const auto points = branch_points(unit_sphere(), slanted_plane(), slanted_circle(6));
    const IntersectionBranch b = fit_or_fail(unit_sphere(), slanted_plane(), points, true);
    EXPECT_TRUE(b.curve.curve.is<NurbsCurve>());
    EXPECT_EQ(b.curve.interval, (Interval{0.0, 1.0}));
    EXPECT_TRUE(b.pcurve1.curve.is<NurbsCurve2>());
    EXPECT_TRUE(b.pcurve2.curve.is<NurbsCurve2>());
    EXPECT_GT(b.fit_error, IntersectionOptions{}.fit_tolerance);
    EXPECT_FALSE(b.accepted);
}

// The floor z = 0 and the wall x = 1/2 as NURBS patches (u along y, v along
// z over [−1, 1]); their branch is the line x = 1/2, z = 0.
NurbsSurface floor_nurbs() { return surface_pairs::flat_square(0, 1, 0, 1); }
NurbsSurface wall_nurbs() { return surface_pairs::bilinear_patch({0.5, 0, -1}, {0.5, 1, -1}, {0.5, 0, 1}, {0.5, 1, 1}); }

// A first fit that was not accepted, told apart by its marker.
IntersectionBranch unaccepted_best(double fit_error) {
    return IntersectionBranch{TrimmedCurve{Curve(Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}), Interval{0.0, 1.0}},
                              {},
                              TrimmedCurve2{Curve2(Line2{}), Interval{0.0, 1.0}},
                              TrimmedCurve2{Curve2(Line2{}), Interval{0.0, 1.0}},
                              0.0,
                              fit_error,
                              false,
                              false,
                              9};
}

TracePoint seed_of(const NurbsSurface& s1, const NurbsSurface& s2, const Point& p) {
    const Point2 a = s1.parameters_of(p), b = s2.parameters_of(p);
    return {a.x, a.y, b.x, b.y, p, 0.0};
}

// The curved branch of the two bicubics from its middle, with a fit
// tolerance of 1e-14 that no fit reaches, so that no attempt is accepted.
struct CurvedBranchRetries {
    NurbsSurface trough = surface_pairs::parabolic_trough();
    NurbsSurface valley = surface_pairs::shallow_valley();
    Surface s1{trough};
    Surface s2{valley};
    TracePoint seed = seed_of(trough, valley, {surface_pairs::trough_valley_x(0.5), 0.5, 0.25});
    IntersectionOptions options = [] {
        IntersectionOptions o;
        o.fit_tolerance = 1e-14;
        o.min_step = 1e-5;
        o.max_step = 0.32;
        return o;
    }();
};

TEST(TraceAndFitWithRetries, EveryAttemptHalvesTheSteps) {
    // Each attempt (4, 8, 16 and 32 times denser than the caller's steps)
    // fits better than the one before.
    const CurvedBranchRetries f;
    const auto& [trough, valley, s1, s2, seed, options] = f;
    IntersectionOptions working = options;
    testing::within_time_limit(60s, [&] {
        const IntersectionBranch best = trace_and_fit_with_retries(s1, s2, trough, valley, seed,
                                                                   unaccepted_best(kInf), working);
        EXPECT_EQ(working.min_step, options.min_step / 16);
        EXPECT_EQ(working.max_step, options.max_step / 16);
        EXPECT_FALSE(best.accepted);
        EXPECT_EQ(best.marker, 0);
        // The last attempt's fit, the best of all.
        IntersectionOptions last = options;
        last.min_step /= 16;
        last.max_step /= 16;
        const auto trace = trace_branch_from_seed(trough, valley, seed, last);
        ASSERT_TRUE(trace.has_value());
        EXPECT_EQ(best, *fit_traced_branch(s1, s2, trace->points, trace->closed, last));
    });
}

TEST(TraceAndFitWithRetries, AnEqualErrorStops) {
    const CurvedBranchRetries f;
    const auto& [trough, valley, s1, s2, seed, options] = f;
    IntersectionOptions first = options;
    first.min_step /= 2;
    first.max_step /= 2;
    const auto trace = trace_branch_from_seed(trough, valley, seed, first);
    ASSERT_TRUE(trace.has_value());
    const double error = fit_traced_branch(s1, s2, trace->points, trace->closed, first)->fit_error;
    IntersectionOptions working = options;
    const IntersectionBranch best =
        trace_and_fit_with_retries(s1, s2, trough, valley, seed, unaccepted_best(error), working);
    EXPECT_EQ(best.marker, 9);
    EXPECT_EQ(working.max_step, options.max_step / 2);
}

TEST(TraceAndFitWithRetries, TracesOfMoreThan512PointsAreNotFitted) {
    // From a seed on the side y = 0, one march leaves the domain at once and
    // the other takes `step_budget` steps: the trace holds budget + 1 points.
    const NurbsSurface floor = floor_nurbs(), wall = wall_nurbs();
    const Surface s1(floor), s2(wall);
    const TracePoint seed = seed_of(floor, wall, {0.5, 0.0, 0.0});
    struct Case {
        std::uint64_t budget;
        bool fitted;
    };
    for (const Case c : {Case{511, true}, Case{512, false}}) {
        SCOPED_TRACE(::testing::Message() << c.budget + 1 << " points");
        IntersectionOptions options;
        options.max_step = 0.002;
        options.step_budget = c.budget;
        IntersectionOptions halved = options;
        halved.min_step /= 2;
        halved.max_step /= 2;
        ASSERT_EQ(trace_branch_from_seed(floor, wall, seed, halved)->points.size(), c.budget + 1);
        const IntersectionBranch best =
            trace_and_fit_with_retries(s1, s2, floor, wall, seed, unaccepted_best(kInf), options);
        EXPECT_EQ(best.marker == 0, c.fitted);
        EXPECT_EQ(options.max_step, 0.001);
    }
}

TEST(TraceAndFitWithRetries, AFailedFitKeepsTheBest) {
    // Steps of 10⁻¹² and tolerances below them: a trace whose extent is
    // under the fitter's 10⁻⁹, which it refuses.
    const NurbsSurface floor = floor_nurbs(), wall = wall_nurbs();
    const Surface s1(floor), s2(wall);
    const TracePoint seed = seed_of(floor, wall, {0.5, 0.5, 0.0});
    IntersectionOptions options;
    options.distance_tolerance = 1e-15;
    options.parameter_tolerance = 1e-16;
    options.min_step = 2e-12;
    options.max_step = 2e-12;
    options.step_budget = 10;
    IntersectionOptions halved = options;
    halved.min_step /= 2;
    halved.max_step /= 2;
    const auto trace = trace_branch_from_seed(floor, wall, seed, halved);
    ASSERT_TRUE(trace.has_value());
    ASSERT_GE(trace->points.size(), 2u);
    ASSERT_EQ(fit_traced_branch(s1, s2, trace->points, trace->closed, halved).error(),
              NurbsError(NurbsError::DegenerateInterpolationSamples{}));
    const IntersectionBranch best =
        trace_and_fit_with_retries(s1, s2, floor, wall, seed, unaccepted_best(0.5), options);
    EXPECT_EQ(best.marker, 9);
    EXPECT_EQ(best.fit_error, 0.5);
}

}  // namespace
}  // namespace tolm
