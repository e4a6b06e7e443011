/*
 * Turns lists of sampled points into lines and circles through the recognisers, and checks both
 * when a shape is accepted and when it is refused. Most tests run a table of cases. A refused case
 * ends once the result is seen to be empty; an accepted one has its curve evaluated again and
 * compared with the input points. The 3D recognisers return parameters of their own for the
 * points, while the 2D ones are given fractions and must reproduce the points at those. The
 * helpers build closed runs whose last point equals the first exactly, which the closed cases rely
 * on.
 */
#include "tolm/geometry/dim3/intersections/surface_surface/recognisers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "special_values.h"
#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

// Most offsets below are multiples of this, but the 1e-5 in the small-circle test is absolute and
// has to stay under it.
constexpr double kRecogniserTol = 3.1622776601683795e-5;

// Only the position is filled in. The other fields are zero, so the results here can rest on the
// positions alone.
std::vector<TracePoint> traced_points(const std::vector<Point>& points) {
    std::vector<TracePoint> out;
    for (const Point& p : points) out.push_back({0, 0, 0, 0, p, 0});
    return out;
}

// n + 1 points once round the circle of the frame (the last repeats the
// first), starting at `phase` and turning by `sense`.
std::vector<Point> circle_points(const Frame& f, double r, std::size_t n, double phase = 0.0, double sense = 1.0) {
    std::vector<Point> out;
    for (std::size_t k = 0; k <= n; ++k) {
        // k % n brings the last angle back to exactly `phase`; adding a full turn instead would
        // leave the two ends apart by rounding. With n = 3 the angles are 0°, 120°, 240° and 0°,
        // four points in all.
        const double a = phase + sense * 2.0 * kPi * static_cast<double>(k % n) / static_cast<double>(n);
        out.push_back(f.point_at(r * std::cos(a), r * std::sin(a), 0.0));
    }
    return out;
}

// Gives n + 1 values, with exactly 0 and 1 at the ends. n must be at least 1, since 0 / 0 would
// give NaN.
std::vector<double> even_fractions(std::size_t n) {
    std::vector<double> t;
    for (std::size_t k = 0; k <= n; ++k) t.push_back(static_cast<double>(k) / static_cast<double>(n));
    return t;
}

// The two directions are perpendicular (-1 + 1 + 0 = 0) but not of unit length, so the radius of 2
// expected below also relies on the frame normalising them.
const Frame& tilted_frame() {
    static const Frame f = Frame::new_({1.0, -2.0, 0.5}, Vector{1.0, 1.0, 0.0}, Vector{-1.0, 1.0, 1.0});
    return f;
}

TEST(RecogniseLine3, OpenBranchesOnTheirChord) {
    const double tol = kRecogniserTol;
    struct Case {
        const char* name;
        std::vector<Point> points;
        bool closed;
        bool line;
    };
    // The points of "back along the chord" and "beyond an end" lie exactly on the chord's line, so
    // distance from the line cannot refuse them: their order and extent along it must.
    const Case cases[] = {
        {"two points", {{0, 0, 0}, {1, 2, 2}}, false, true},
        {"chord within the tolerance", {{0, 0, 0}, {tol / 2, 0, 0}}, false, false},
        {"closed", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, true, false},
        {"half a tolerance off", {{0, 0, 0}, {1, tol / 2, 0}, {3, 0, 0}}, false, true},
        {"twice the tolerance off", {{0, 0, 0}, {1, 2 * tol, 0}, {3, 0, 0}}, false, false},
        {"back along the chord", {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}}, false, false},
        {"beyond an end", {{0, 0, 0}, {-0.5, 0, 0}, {3, 0, 0}}, false, false},
        {"not finite", {{0, 0, 0}, {kNaN, 0, 0}, {3, 0, 0}}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = traced_points(c.points);
        const auto r = recognise_line3(points, c.closed, tol);
        // A mismatch leaves the whole test, not just this case, so r holds a value whenever the
        // checks after the next line run.
        ASSERT_EQ(r.has_value(), c.line);
        if (!r) continue;
        EXPECT_EQ(r->interval, (Interval{0.0, 1.0}));
        // The start must match exactly, while the end is allowed rounding.
        EXPECT_EQ(r->curve.point_at(0.0), c.points.front());
        EXPECT_LE(r->curve.point_at(1.0).distance_to(c.points.back()), 1e-15);
        ASSERT_EQ(r->parameters.size(), c.points.size());
        // For "half a tolerance off" the middle point needs a parameter near 1/3, which gives (1,
        // 0, 0), tol / 2 away from it.
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_LE(r->curve.point_at(r->parameters[i]).distance_to(c.points[i]), tol);
    }
    // An open branch is never a circle.
    EXPECT_FALSE(fit_plane_curve(traced_points({{0, 0, 0}, {tol / 2, 0, 0}}), false, tol).has_value());
}

TEST(FitPlaneCurve, ClosedBranchesOnACircle) {
    const double tol = kRecogniserTol;
    struct Case {
        const char* name;
        std::vector<Point> points;
        bool circle;
    };
    std::vector<Point> short_of_a_turn = circle_points(tilted_frame(), 2.0, 40);
    // The ends no longer meet, yet the branch is still passed as closed: the flag alone must not
    // make it a circle.
    short_of_a_turn.resize(37);  // 324° of the turn
    std::vector<Point> ellipse;
    for (std::size_t k = 0; k <= 40; ++k) {
        const double a = 2.0 * kPi * static_cast<double>(k % 40) / 40.0;
        // Semi-axes of 2 and 1.9 leave even a circle of radius 1.95 about 0.05 off, far more than
        // the tolerance.
        ellipse.push_back(tilted_frame().point_at(2.0 * std::cos(a), 1.9 * std::sin(a), 0.0));
    }
    const Case cases[] = {
        // Evenly spaced, the turns from the first point at a quarter and at
        // three quarters of the loop are equal and opposite: the orientation
        // must not hang on which of them wins.
        {"once round", circle_points(tilted_frame(), 2.0, 40, 0.7), true},
        {"once round, clockwise", circle_points(tilted_frame(), 2.0, 40, 0.7, -1.0), true},
        {"four points", circle_points(tilted_frame(), 2.0, 3), true},
        {"three points", circle_points(tilted_frame(), 2.0, 2), false},
        {"short of a full turn", short_of_a_turn, false},
        {"twice round", [] {
             std::vector<Point> p = circle_points(tilted_frame(), 2.0, 40);
             std::vector<Point> again = circle_points(tilted_frame(), 2.0, 40);
             // Skipping the first point of the second turn avoids a duplicate at the joint. All 81
             // points lie on the circle and the ends meet, so only the total turn of 720° tells
             // this from a single loop.
             p.insert(p.end(), again.begin() + 1, again.end());
             return p;
         }(), false},
        {"an ellipse", ellipse, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto points = traced_points(c.points);
        const auto r = fit_plane_curve(points, true, tol);
        ASSERT_EQ(r.has_value(), c.circle);
        if (!r) continue;
        // The interval runs upwards for the clockwise case too, so the direction has to be carried
        // by the circle's plane. recognise_circle2 carries it in the sign of the interval's end
        // instead.
        EXPECT_EQ(r->interval, (Interval{0.0, 2.0 * kPi}));
        const Circle* circle = r->curve.get_if<Circle>();
        ASSERT_NE(circle, nullptr);
        EXPECT_NEAR(circle->radius, 2.0, 1e-12);
        // Parameter 0 at the first point, and the branch runs counterclockwise.
        EXPECT_LE(circle->point_at(0.0).distance_to(c.points.front()), 1e-12);
        ASSERT_EQ(r->parameters.size(), c.points.size());
        EXPECT_EQ(r->parameters.front(), 0.0);
        // The last point coincides with the first, so its angle alone would give 0 again; it must
        // count as the end of the turn, or the parameters would fall back.
        EXPECT_EQ(r->parameters.back(), 1.0);
        for (std::size_t i = 1; i < c.points.size(); ++i) EXPECT_GE(r->parameters[i], r->parameters[i - 1]);
        // The parameters are fractions of the turn, not angles, hence the factor 2π.
        for (std::size_t i = 0; i < c.points.size(); ++i)
            EXPECT_LE(circle->point_at(2.0 * kPi * r->parameters[i]).distance_to(c.points[i]), tol);
    }
}

TEST(FitPlaneCurve, SmallCircleWithItsFirstPointOffThePlane) {
    // r = 1e-3 and the first point 1e-5 off the plane: the offset is within
    // the tolerance but 1e-2 of |X0 − C|, beyond what a frame takes as
    // perpendicular.
    std::vector<Point> points = circle_points(Frame::world(), 1e-3, 24);
    // Both copies of the first point move, so that the loop still ends exactly where it starts.
    points.front().z = 1e-5;
    points.back().z = 1e-5;
    const auto r = fit_plane_curve(traced_points(points), true, kRecogniserTol);
    ASSERT_TRUE(r.has_value());
    EXPECT_LE(r->curve.point_at(0.0).distance_to(points.front()), kRecogniserTol);
    const Circle& circle = *r->curve.get_if<Circle>();
    // Using the direction to the first point as it stands would leave a dot product of about 1e-2
    // here.
    EXPECT_NEAR(circle.plane.x_dir.dot(circle.plane.z_dir), 0.0, 1e-15);
    // Its angle 0 lies towards the first point.
    const Vector towards = points.front() - circle.plane.origin;
    EXPECT_NEAR(towards.dot(circle.plane.y_dir), 0.0, 1e-12);
    // The check before this one would also pass with x_dir pointing away from the first point.
    EXPECT_GT(towards.dot(circle.plane.x_dir), 0.0);
}

TEST(RecogniseLine2, RunsAlongTheirChord) {
    const double tol = kRecogniserTol;
    struct Case {
        const char* name;
        std::vector<Point2> uv;
        std::vector<double> t;
        bool line;
    };
    // In "parameters off the points" the middle point is halfway along the chord, but t = 0.7
    // gives (2.4, 1.7), about 0.45 from (2, 1.5). "too short" has a chord of just the tolerance,
    // which is already refused.
    const Case cases[] = {
        {"straight", {{1, 1}, {2, 1.5}, {3, 2}}, {0, 0.5, 1}, true},
        {"parameters off the points", {{1, 1}, {2, 1.5}, {3, 2}}, {0, 0.7, 1}, false},
        {"too short", {{0, 0}, {0, tol}}, {0, 1}, false},
        {"counts differ", {{1, 1}, {3, 2}}, {0, 0.5, 1}, false},
        {"empty", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = recognise_line2(c.uv, c.t, tol);
        ASSERT_EQ(r.has_value(), c.line);
        if (!r) continue;
        EXPECT_EQ(r->interval, (Interval{0.0, 1.0}));
        EXPECT_EQ(r->point_at_fraction(0.0), c.uv.front());
        EXPECT_LE(r->point_at_fraction(1.0).distance_to(c.uv.back()), 1e-15);
    }
}

TEST(RecogniseCircle2, ClosedRunsEitherWayRound) {
    const double tol = kRecogniserTol;
    const auto run = [](std::size_t n, double sense) {
        std::vector<Point2> uv;
        for (std::size_t k = 0; k <= n; ++k) {
            const double a = 0.4 + sense * 2.0 * kPi * static_cast<double>(k % n) / static_cast<double>(n);
            uv.push_back({1.0 + 0.5 * std::cos(a), 2.0 + 0.5 * std::sin(a)});
        }
        return uv;
    };
    struct Case {
        const char* name;
        std::vector<Point2> uv;
        std::optional<double> end;  // the interval's end; none: no circle
    };
    std::vector<Point2> open_run = run(16, 1.0);
    // Without the closing point the ends are a sixteenth of a turn apart.
    open_run.pop_back();
    const Case cases[] = {
        {"counterclockwise", run(16, 1.0), 2.0 * kPi},
        {"clockwise", run(16, -1.0), -2.0 * kPi},
        {"four points", run(3, 1.0), 2.0 * kPi},
        {"three points", run(2, 1.0), std::nullopt},
        {"not closed", open_run, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fractions match the points in number. The run must not be empty, as size() - 1 would
        // wrap round.
        const auto r = recognise_circle2(c.uv, even_fractions(c.uv.size() - 1), tol);
        ASSERT_EQ(r.has_value(), c.end.has_value());
        if (!r) continue;
        EXPECT_EQ(r->interval, (Interval{0.0, *c.end}));
        EXPECT_LE(r->point_at_fraction(0.0).distance_to(c.uv.front()), 1e-12);
    }
    // A quarter of the way round a clockwise run is a quarter turn clockwise.
    const auto cw = recognise_circle2(run(16, -1.0), even_fractions(16), tol);
    ASSERT_TRUE(cw.has_value());
    const Point2 quarter{1.0 + 0.5 * std::cos(0.4 - kPi / 2), 2.0 + 0.5 * std::sin(0.4 - kPi / 2)};
    EXPECT_LE(cw->point_at_fraction(0.25).distance_to(quarter), 1e-12);
}

TEST(Recognise2dCurve, TheNurbsPcurveOtherwise) {
    const std::vector<Point2> bent{{0, 0}, {1, 1}, {2, 0.5}, {3, 2}};
    const std::vector<double> t{0, 0.3, 0.6, 1};
    auto nurbs = NurbsCurve2::interpolate(bent, t);
    ASSERT_TRUE(nurbs.has_value());
    const TrimmedCurve2 r = recognise_2d_curve(*nurbs, bent, t, kRecogniserTol);
    // Points that are neither straight nor closed must give back the NURBS curve itself, over its
    // own domain.
    EXPECT_EQ(r.curve, Curve2(*nurbs));
    EXPECT_EQ(r.interval, (Interval{nurbs->domain().first, nurbs->domain().second}));
    const std::vector<Point2> straight{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    const std::vector<double> even{0, 1.0 / 3.0, 2.0 / 3.0, 1};
    // The NURBS curve passed here is still the bent one, so the line can only come from the points
    // and their fractions.
    EXPECT_TRUE(recognise_2d_curve(*nurbs, straight, even, kRecogniserTol).curve.is<Line2>());
}

TEST(PointsOnCurve, EveryPairWithinTheTolerance) {
    const Curve line(Line{Axis{{0, 0, 0}, {1, 0, 0}}, 2.0});
    const auto points = traced_points({{0, 0, 0}, {1, 1e-6, 0}, {2, 0, 0}});
    // The line is 2 long and its parameter runs from 0 to 1, so 0.5 gives (1, 0, 0), 1e-6 from the
    // middle point: a distance equal to the tolerance still passes.
    EXPECT_TRUE(points_on_curve(line, points, std::vector<double>{0, 0.5, 1}, 1e-6));
    EXPECT_FALSE(points_on_curve(line, points, std::vector<double>{0, 0.5, 1}, 1e-7));
    // Only the pairs both lists hold count.
    EXPECT_TRUE(points_on_curve(line, points, std::vector<double>{0}, 1e-9));
    // Comparisons with NaN are false, so a check that only looked for distances above the
    // tolerance would let this pair through. It must fail even with a tolerance as wide as 1.
    EXPECT_FALSE(points_on_curve(line, points, std::vector<double>{0, kNaN}, 1.0));
}

}  // namespace
}  // namespace tolm
