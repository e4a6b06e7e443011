/*
 * Tests curves restricted to a parameter interval: their projection into a plane frame, their arc
 * length and the test whether a point lies on them. Small builders create circles and NURBS curves
 * from literal data, and tables pair each curve with its expected result. Projection is checked by
 * evaluating the 3D and the planar curve at equal parameters, so it must keep the parametrisation
 * and not just the shape. Reversed intervals, intervals past a curve's domain and angles a full
 * turn away are covered, as they are valid input.
 */
#include "tolm/geometry/dim3/trimmed_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include "special_values.h"

// GCC 12 reports the variant index of a half-built case table as possibly
// uninitialised on the unwinding path of a throwing element copy.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tolm {
namespace {

// A plane frame tilted out of the world axes.
const Frame kPlane = *Frame::try_new({1, -2, 0.5}, {0.6, 0.8, 0}, {0, 0, 1});

// The frame result is dereferenced unchecked, so x and y must be usable axes. The normal follows
// from their order: negating y turns the circle against the plane.
Circle circle_in(Point centre, Vector x, Vector y, double radius) { return Circle{*Frame::try_new(centre, x, y), radius}; }

// Both results are dereferenced unchecked, so the data must be consistent: the knot count is
// points + degree + 1, for example 3 + 2 + 1 = 6 for the quarter circle.
NurbsCurve nurbs3(std::size_t degree, std::vector<Point> points, std::vector<double> weights,
                  std::vector<double> knots) {
    auto homogeneous = weighted_control_points(std::move(points), std::move(weights));
    return *NurbsCurve::try_new(degree, std::move(*homogeneous), *KnotVector::try_new(std::move(knots)));
}

// The unit quarter circle from (1, 0, 0) to (0, 1, 0) over [0, 1].
NurbsCurve quarter_circle() {
    // The middle point is where the end tangents meet, and its weight cos(π/4) = √0.5 makes the
    // rational curve an exact circle.
    return nurbs3(2, {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {1, std::sqrt(0.5), 1}, {0, 0, 0, 1, 1, 1});
}

// An orthogonal projection: the component along the frame's normal is dropped.
Point2 plane_coordinates(const Frame& f, const Point& q) {
    return {f.x_dir.dot(q - f.origin), f.y_dir.dot(q - f.origin)};
}

TEST(TrimmedCurve, ToPlaneCurveProjectsEveryPoint) {
    // Points of the plane at local (a, b): plane.point_at(a, b, 0).
    const Point c = kPlane.point_at(2, 1, 0);
    const Vector px = kPlane.x_dir, py = kPlane.y_dir, pz = kPlane.z_dir;
    struct Case {
        const char* name;
        TrimmedCurve curve;
        double turn;  // +1: y_dir is x_dir turned by +90°, −1: by −90°, 0: not a conic
    };
    // The tilted line has its direction halfway between the plane and its normal, so its image
    // moves at 1/√2 of the original speed: at parameter t it is at (1 + t/√2, 1). The planar line
    // must carry this in its scale for equal parameters to match.
    const Case cases[] = {
        {"circle with the plane's normal", {circle_in(c, px * 0.8 + py * 0.6, py * 0.8 - px * 0.6, 2), {0.3, 4}},
         1},
        {"circle against the plane's normal", {circle_in(c, px, -py, 1.5), {0, 2 * kPi}}, -1},
        {"ellipse", {Ellipse{*Frame::try_new(c, py, -px), 3, 1}, {-1, 2}}, 1},
        {"line", {Line{{kPlane.point_at(1, 1, 0), (px * 3 + py * 4) / 5}, 2}, {-1, 3}}, 0},
        {"line leaving the plane", {Line{{kPlane.point_at(1, 1, 0), (px + pz) / std::sqrt(2.0)}, 1}, {0, 1}}, 0},
        {"nurbs", {nurbs3(2, {kPlane.point_at(0, 0, 0), kPlane.point_at(1, 2, 0), kPlane.point_at(3, 0, 0)},
                          {1, 0.5, 2}, {0, 0, 0, 1, 1, 1}),
                   {0.1, 0.9}},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto planar = c.curve.to_plane_curve(kPlane);
        ASSERT_TRUE(planar.has_value());
        EXPECT_EQ(planar->interval, c.curve.interval);
        // The samples disregard the interval: 2.5 lies beyond the [0, 1] of the tilted line. The
        // underlying curves have to agree there as well.
        for (double t : {-0.5, 0.0, 0.4, 1.0, 2.5}) {
            const Point2 expected = plane_coordinates(kPlane, c.curve.curve.point_at(t));
            const Point2 got = planar->curve.point_at(t);
            EXPECT_NEAR(got.x, expected.x, 1e-12) << t;
            EXPECT_NEAR(got.y, expected.y, 1e-12) << t;
        }
        if (c.turn != 0) {
            Vector2 x, y;
            if (const auto* circle = std::get_if<Circle2>(&planar->curve.value)) {
                x = circle->x_dir;
                y = circle->y_dir;
            } else {
                x = std::get<Ellipse2>(planar->curve.value).x_dir;
                y = std::get<Ellipse2>(planar->curve.value).y_dir;
            }
            // Turning (x, y) by ±90° gives (∓y, ±x). For the circle against the normal, x_dir (1,
            // 0) therefore requires y_dir (0, −1), which keeps its sense of rotation.
            EXPECT_NEAR(y.x, -c.turn * x.y, 1e-15);
            EXPECT_NEAR(y.y, c.turn * x.x, 1e-15);
        }
    }
}

TEST(TrimmedCurve, ToPlaneCurveSpecialCases) {
    // A line along the frame's z axis has no planar direction.
    const TrimmedCurve vertical{Line{{kPlane.point_at(1, 2, 3), kPlane.z_dir}, 1}, {0, 1}};
    auto line = vertical.to_plane_curve(kPlane);
    ASSERT_TRUE(line.has_value());
    const auto& line2 = std::get<Line2>(line->curve.value);
    // The direction is a stand-by unit vector and the zero scale cancels it, so the planar line
    // rests at (1, 2) for every parameter.
    EXPECT_EQ(line2.direction, (Vector2{1, 0}));
    EXPECT_EQ(line2.scale, 0.0);
    EXPECT_NEAR(line2.origin.x, 1, 1e-12);
    EXPECT_NEAR(line2.origin.y, 2, 1e-12);

    // NURBS keep every weight and the knot vector, and have no interpolation
    // parameters.
    const NurbsCurve weighted = nurbs3(2, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}, {1, 0.5, 2, 1},
                                       {0, 0, 0, 0.4, 1, 1, 1});
    auto planar = TrimmedCurve{weighted, {0, 1}}.to_plane_curve(Frame{});
    ASSERT_TRUE(planar.has_value());
    const auto& nurbs2 = std::get<NurbsCurve2>(planar->curve.value);
    EXPECT_EQ(nurbs2.degree, 2u);
    EXPECT_EQ(nurbs2.knots, weighted.knots);
    EXPECT_TRUE(nurbs2.interpolation_parameters.empty());
    // Projection changes coordinates but not weights; altering a weight would move the points
    // between the ends.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(nurbs2.control_points[i].w, weighted.control_points[i].w);

    const TrimmedCurve helix{Helix::new_({{0, 0, 0}, {0, 0, 1}}, 1, 0.5), {0, 1}};
    // A helix is refused with an error that names its type.
    EXPECT_EQ(helix.to_plane_curve(kPlane).error(), NurbsError(NurbsError::UnsupportedCurveRepresentation{"Helix"}));
}

TEST(TrimmedCurve, Length) {
    const Circle circle{Frame{}, 2};
    const Ellipse ellipse{Frame{}, 3, 1};
    struct Case {
        const char* name;
        TrimmedCurve curve;
        double length;
        // Absolute bound, chosen per case. Zero demands an exact result, while 1e147 for the steep
        // helix is a relative error of about 3e-16.
        double tolerance;
    };
    // The scaled line covers 4 parameter units at speed 2.5, giving 10. The helix rises 1 per
    // radian at radius 1, so its speed is √2 over 2 radians. The polyline from 0.25 covers half of
    // its first segment and the whole second, 0.5 + 2 = 2.5. An interval of [−3, 7] counts just
    // the part inside the NURBS domain.
    const Case cases[] = {
        {"quarter circle of radius 2", {circle, {0, kPi / 2}}, kPi, 1e-15},
        {"the same backwards", {circle, {kPi / 2, 0}}, kPi, 1e-15},
        {"scaled line", {Line{{{0, 0, 0}, {0, 1, 0}}, 2.5}, {3, -1}}, 10, 0},
        {"helix", {Helix::new_({{0, 0, 0}, {0, 0, 1}}, 1, 2 * kPi), {0, 2}}, 2 * std::sqrt(2.0), 1e-15},
        // A rise per radian beyond 1e154 squares to infinity unless scaled.
        {"steep helix", {Helix::new_({{0, 0, 0}, {0, 0, 1}}, 1, 3.18e162), {0, 2 * kPi}}, 3.18e162, 1e147},
        // The perimeter of the 3 × 1 ellipse.
        {"full ellipse", {ellipse, {0, 2 * kPi}}, 13.364893220555258, 1e-9},
        {"tiny ellipse arc", {ellipse, {0, 1e-9}}, 1e-9, 1e-22},
        {"nurbs quarter circle", {quarter_circle(), {0, 1}}, kPi / 2, 1e-9},
        {"nurbs backwards", {quarter_circle(), {1, 0}}, kPi / 2, 1e-9},
        {"nurbs beyond its domain", {quarter_circle(), {-3, 7}}, kPi / 2, 1e-9},
        {"nurbs shorter than epsilon", {quarter_circle(), {0.5, 0.5 + 1e-16}}, 0, 0},
        {"nurbs line with a knot", {nurbs3(1, {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {1, 1, 1}, {0, 0, 0.5, 1, 1}), {0.25, 1}},
         2.5, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.curve.length(), c.length, c.tolerance);
    }
}

TEST(TrimmedCurve, ContainsPoint) {
    const Circle unit{Frame{}, 1};
    // A distance in space, not a parameter step: it bounds both the gap to the curve and the
    // overshoot past an end.
    const double tol = 1e-6;
    struct Case {
        const char* name;
        TrimmedCurve curve;
        Point point;
        bool inside;
    };
    // Angles are matched modulo a full turn: −π/2 counts as 3π/2 in [π, 2π], and the ellipse's 0.5
    // as 0.5 + 2π in [2π, 3π]. On the line of speed 0.5 the point has parameter 1 + 0.8e-6 but
    // lies 0.4e-6 past the end in distance. A NaN coordinate must give false.
    const Case cases[] = {
        {"angle -π/2 in [π, 2π]", {unit, {kPi, 2 * kPi}}, {0, -1, 0}, true},
        {"angle -π/2 outside [0, π]", {unit, {0, kPi}}, {0, -1, 0}, false},
        {"off the curve inside the interval", {unit, {0, kPi}}, {0, 1 + 2e-6, 0}, false},
        {"just beyond the end", {unit, {0, kPi / 2}}, unit.point_at(kPi / 2 + 0.9e-6), true},
        {"beyond the end", {unit, {0, kPi / 2}}, unit.point_at(kPi / 2 + 1.1e-6), false},
        {"line, slower speed widens", {Line{{{0, 0, 0}, {1, 0, 0}}, 0.5}, {0, 1}}, {0.5 + 0.4e-6, 0, 0}, true},
        {"nurbs", {quarter_circle(), {0, 0.5}}, quarter_circle().point_at(0.3), true},
        {"nurbs outside its interval", {quarter_circle(), {0, 0.5}}, quarter_circle().point_at(0.7), false},
        {"ellipse on the turn of the interval", {Ellipse{Frame{}, 2, 1}, {2 * kPi, 3 * kPi}},
         Ellipse{Frame{}, 2, 1}.point_at(0.5), true},
        {"NaN point", {unit, {0, kPi}}, {std::nan(""), 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.curve.contains_point(c.point, tol), c.inside);
    }
}

}  // namespace
}  // namespace tolm
