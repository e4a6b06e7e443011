#include <gtest/gtest.h>

#include <cmath>

#include "geometry/dim3/curve_fixtures.h"
#include "tolm/geometry/dim3/curve.h"

namespace tolm {
namespace {

using testing::expect_near;

TEST(CurveInversion, RoundTripsOnTheCurve) {
    struct Case {
        const char* name;
        Curve curve;
        std::vector<double> parameters;  // each returned as it is
    };
    const Case cases[] = {
        {"line", testing::sample_line(), {0.0, 1.0, -3.5, 1e3, 0.125}},
        {"circle", testing::sample_circle(), {0.0, 1.0, -1.0, 3.0, -3.0, -kQuarterTurn}},
        {"ellipse", testing::sample_ellipse(), {0.0, 0.5, 1.5, kHalfTurn, 4.0, 5.9, 6.2}},
        {"helix", testing::sample_helix(), {0.0, 1.0, -2.0, 5.0 * kHalfTurn, -13.0, 40.0}},
        {"nurbs", testing::sample_nurbs(), {0.0, 0.1, 0.4, 0.7, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (double t : c.parameters) {
            SCOPED_TRACE(t);
            EXPECT_NEAR(c.curve.parameter_of(c.curve.point_at(t)), t, 1e-9);
            expect_near(c.curve.closest_point(c.curve.point_at(t)), c.curve.point_at(t), 1e-9);
        }
    }
}

TEST(CurveInversion, AngleRangesOfCircleAndEllipse) {
    // The same direction: a circle answers in (−π, π], an ellipse in [0, 2π).
    const Circle circle = testing::sample_circle();
    const Ellipse ellipse = testing::sample_ellipse();
    EXPECT_NEAR(Curve(circle).parameter_of(circle.point_at(3.0 * kQuarterTurn)), -kQuarterTurn, 1e-12);
    EXPECT_NEAR(Curve(ellipse).parameter_of(ellipse.point_at(3.0 * kQuarterTurn)), 3.0 * kQuarterTurn, 1e-9);
    // An ellipse point just below the turn stays there, and the turn is half-open.
    for (double t : {kFullTurn - 1e-3, 1e-3, 0.0}) {
        const double got = ellipse.parameter_of(ellipse.point_at(t));
        EXPECT_GE(got, 0.0);
        EXPECT_LT(got, kFullTurn);
        EXPECT_NEAR(std::cos(got), std::cos(t), 1e-9);
    }
}

TEST(CurveInversion, OffCurvePointsFindTheFoot) {
    // The offset from the found curve point is normal to the curve there.
    const Point probes[] = {{4, 1, -2}, {-3, 0.5, 6}, {0.6, -1.1, 2.2}};
    const Curve curves[] = {testing::sample_line(), testing::sample_circle(), testing::sample_ellipse(),
                            testing::sample_helix(), testing::sample_nurbs()};
    for (const Curve& curve : curves) {
        SCOPED_TRACE(static_cast<int>(curve.tag()));
        for (const Point& p : probes) {
            const double t = curve.parameter_of(p);
            const Vector tangent = curve.derivative(t, 1);
            EXPECT_NEAR((p - curve.point_at(t)).dot(tangent) / tangent.length(), 0.0, 1e-9);
        }
    }
}

TEST(CurveInversion, HelixCountsTurns) {
    const Helix helix = testing::sample_helix();
    // Two and a half turns up: not the planar angle π.
    EXPECT_NEAR(helix.parameter_of(helix.point_at(5.0 * kHalfTurn)), 5.0 * kHalfTurn, 1e-9);
    // Slightly off the helix, still on the turn at the point's height.
    const Point off = helix.point_at(-9.0) + helix.frame.x_dir * 1e-3;
    EXPECT_NEAR(helix.parameter_of(off), -9.0, 1e-2);
    // A flat helix takes no turn correction: the refined planar angle.
    const Helix flat{helix.frame, helix.radius, 0.0};
    EXPECT_NEAR(flat.parameter_of(flat.point_at(5.0 * kHalfTurn)), kHalfTurn, 1e-9);
    EXPECT_NEAR(flat.parameter_of(flat.point_at(-1.0)), -1.0, 1e-9);
}

TEST(CurveInversion, DegenerateInputsHaveDefinedResults) {
    const Point p{3, -1, 2};
    // A zero line direction: parameter 0 and the axis origin.
    const Curve still = Line{Axis{{1, 1, 1}, {0, 0, 0}}, 2.0};
    EXPECT_EQ(still.parameter_of(p), 0.0);
    EXPECT_EQ(still.closest_point(p), (Point{1, 1, 1}));
    // Scale 0: every point of the line is its origin, reached at 0.
    const Curve unscaled = Line{Axis{{1, 1, 1}, {1, 0, 0}}, 0.0};
    EXPECT_EQ(unscaled.parameter_of(p), 0.0);
    // The nearest point of a line does not depend on its scale.
    const Curve scaled = Line{Axis{{1, 1, 1}, {1, 0, 0}}, 4.0};
    EXPECT_EQ(scaled.closest_point(p), (Point{3, 1, 1}));
    EXPECT_EQ(scaled.parameter_of(p), 0.5);
    // A point on a circle's axis gets the circle's point at parameter 0.
    const Circle circle = testing::sample_circle();
    const Point on_axis = circle.plane.origin + circle.plane.z_dir * 2.0;
    EXPECT_EQ(Curve(circle).closest_point(on_axis), circle.point_at(0.0));
    EXPECT_EQ(Curve(circle).closest_point(on_axis + circle.plane.x_dir * 5e-10), circle.point_at(0.0));
    expect_near(Curve(circle).closest_point(on_axis + circle.plane.y_dir * 1e-3), circle.point_at(kQuarterTurn),
                1e-12);
}

TEST(CurveInversion, ClosestPointOfCircleIsInItsPlane) {
    const Circle circle = testing::sample_circle();
    const Point p = circle.plane.point_at(3.0, 4.0, 7.0);
    expect_near(Curve(circle).closest_point(p), circle.plane.point_at(0.6 * circle.radius, 0.8 * circle.radius, 0.0),
                1e-12);
}


// The sample curves with every length multiplied by s: origin, radii, pitch and
// the line's direction (left unnormalised, so that its square under- or
// overflows at the extremes).
struct ScaledCurves {
    Line line;
    Circle circle;
    Helix helix;
};

ScaledCurves curves_at(double s) {
    Frame f = testing::tilted_frame();
    f.origin = Point{} + (f.origin - Point{}) * s;
    return {Line{Axis{f.origin, Vector{2, -1, 2} / 3.0 * s}, 1.0}, Circle{f, 1.75 * s}, Helix{f, 1.5 * s, 0.8 * s}};
}

TEST(CurveInversion, NearestPointsHoldAtEverySize) {
    // Inversion depends on lengths only through their ratios, so each size
    // gives the same parameters and the same points in units of s.
    for (double s : {1e-300, 1e-160, 1e-9, 1e-3, 1.0, 1e4, 1e150, 1e300}) {
        SCOPED_TRACE(s);
        const ScaledCurves c = curves_at(s);
        const Frame& f = c.circle.plane;
        // The circle: its own points, and a point off its plane above (3, 4)
        // in radius units.
        for (double t : {0.0, 1.0, -2.5, kQuarterTurn}) {
            expect_near(Curve(c.circle).closest_point(c.circle.point_at(t)), c.circle.point_at(t), 1e-12 * s);
            EXPECT_NEAR(Curve(c.circle).parameter_of(c.circle.point_at(t)), t, 1e-12);
        }
        const double r = c.circle.radius;
        expect_near(Curve(c.circle).closest_point(f.point_at(3.0 * r, 4.0 * r, 7.0 * r)),
                    f.point_at(0.6 * r, 0.8 * r, 0.0), 1e-12 * s);
        // A point 1e-7 of the radius from the axis still names its own
        // direction, to the digits its offset from the axis keeps.
        expect_near(Curve(c.circle).closest_point(f.point_at(0.0, 1e-7 * r, r)), c.circle.point_at(kQuarterTurn),
                    1e-8 * s);

        // The line: the foot of a point half a direction along and one off.
        const Vector d = c.line.axis.direction;
        const Vector normal = Vector{1, 2, 0} / 3.0 * s;  // d·normal = 0
        const Point p = c.line.axis.origin + d * 0.5 + normal;
        expect_near(Curve(c.line).closest_point(p), c.line.axis.origin + d * 0.5, 1e-12 * s);
        EXPECT_NEAR(Curve(c.line).parameter_of(p), 0.5, 1e-12);

        // The helix: turns counted by height, whatever its size.
        for (double t : {0.0, 5.0 * kHalfTurn, -13.0, 40.0}) {
            EXPECT_NEAR(c.helix.parameter_of(c.helix.point_at(t)), t, 1e-9);
        }
    }
}

}  // namespace
}  // namespace tolm
