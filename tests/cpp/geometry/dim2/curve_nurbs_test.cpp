/*
 * Checks the exact NURBS forms of lines, circles, ellipses and NURBS curves, taken whole, as arcs
 * or between two parameters. The results are tested by structure (knots, weights, counts) and by
 * geometry, where sampled points must satisfy the equation of the source curve. Two parameter
 * conventions meet here: whole circles and arcs keep the angle as their domain, while
 * to_nurbs_between rescales to [0, 1]. In both, a start after the end gives a curve that runs
 * backwards over an ascending domain.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "geometry/dim2/pcurve_fixtures.h"
#include "tolm/geometry/dim2/curve.h"
#include "special_values.h"

namespace tolm {
namespace {

using E = NurbsError;
using pcurve_testing::expect_near;
using pcurve_testing::nurbs2;

// The middle weight of a rational quadratic arc is the cosine of half its sweep, so a quarter turn
// gives cos 45°, about 0.7071.
const double kCos45 = std::cos(kPi / 4);

// Off the origin and with turned axes, so that a conversion which ignored the centre or the frame
// would fail.
const Circle2 kTiltedCircle{{1, -2}, {0.6, 0.8}, {-0.8, 0.6}, 2.5};
const Ellipse2 kTiltedEllipse{{-1, 1}, {0, 1}, {-1, 0}, 3, 1.5};

// Every point of a circle's NURBS form lies on the circle, and the form's
// span ends fall on the circle's points at the span angles.
void expect_on_circle(const NurbsCurve2& form, const Circle2& circle) {
    const auto [lo, hi] = form.domain();
    for (int i = 0; i <= 64; ++i) {
        const double t = lo + (hi - lo) * i / 64.0;
        EXPECT_NEAR(form.point_at(t).distance_to(circle.center), circle.radius, 1e-12) << t;
    }
}

// (x/a)² + (y/b)² = 1 in the ellipse's own axes.
double ellipse_residual(const Ellipse2& e, Point2 p) {
    const Vector2 d = p - e.center;
    const double u = d.dot(e.x_dir) / e.major_radius;
    const double v = d.dot(e.y_dir) / e.minor_radius;
    // Zero on the ellipse, negative inside (-1 at the centre) and positive outside.
    return u * u + v * v - 1;
}

TEST(Curve2ToNurbs, WholeCurves) {
    auto circle = Curve2(kTiltedCircle).to_nurbs();
    ASSERT_TRUE(circle.has_value());
    EXPECT_EQ(circle->degree, 2u);
    ASSERT_EQ(circle->control_points.size(), 9u);
    // Four quarter spans of degree 2 share their end points, giving 2 · 4 + 1 = 9 control points
    // and 9 + 2 + 1 = 12 knots. Each inner angle appears twice, one control point for each span's
    // end and one for its corner.
    EXPECT_EQ(circle->knots.as_vector(), (std::vector<double>{0, 0, 0, kPi / 2, kPi / 2, kPi, kPi, 3 * kPi / 2,
                                                              3 * kPi / 2, 2 * kPi, 2 * kPi, 2 * kPi}));
    for (std::size_t i = 0; i < 9; ++i) {
        const auto& p = circle->control_points[i];
        const double distance = p.projected().distance_to(kTiltedCircle.center);
        // Even control points are the span ends, on the circle with weight 1. Odd ones are the
        // corners where the tangents of neighbouring span ends cross, at distance radius / cos
        // 45°: 2.5 / 0.7071, about 3.54.
        if (i % 2 == 0) {
            EXPECT_EQ(p.w, 1.0);
            EXPECT_NEAR(distance, kTiltedCircle.radius, 1e-12);
        } else {
            EXPECT_NEAR(p.w, kCos45, 1e-15);
            EXPECT_NEAR(distance, kTiltedCircle.radius / kCos45, 1e-12);
        }
    }
    expect_on_circle(*circle, kTiltedCircle);
    // Parameter and angle are compared at the span ends only; inside a span a rational quadratic
    // does not turn at constant speed.
    for (double angle : {0.0, kPi / 2, kPi, 3 * kPi / 2}) expect_near(circle->point_at(angle), kTiltedCircle.point_at(angle));

    auto ellipse = Curve2(kTiltedEllipse).to_nurbs();
    ASSERT_TRUE(ellipse.has_value());
    for (int i = 0; i <= 64; ++i)
        EXPECT_NEAR(ellipse_residual(kTiltedEllipse, ellipse->point_at(2 * kPi * i / 64.0)), 0, 1e-12) << i;
    EXPECT_NEAR(ellipse->control_points[1].w, kCos45, 1e-15);

    // A line's whole form covers t from 0 to 1: from (1, 1) to (1, 1) + 3 · (0, 1) = (1, 4).
    auto line = Curve2(Line2{{1, 1}, {0, 1}, 3}).to_nurbs();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->control_points, (std::vector<HomogeneousPoint2>{{1, 1, 1}, {1, 4, 1}}));
    EXPECT_EQ(line->knots.as_vector(), (std::vector<double>{0, 0, 1, 1}));

    NurbsCurve2 interpolated = *NurbsCurve2::interpolate(std::vector<Point2>{{0, 0}, {1, 1}, {2, 0}},
                                                         std::vector<double>{0, 0.5, 1});
    EXPECT_EQ(*Curve2(interpolated).to_nurbs(), interpolated);

    // A degenerate circle has no weights to compute: refused, not a stop.
    EXPECT_EQ(Curve2(Circle2{{0, 0}, {1, 0}, {0, 1}, 0}).to_nurbs().error(), NurbsError(E::NonFiniteData{"weights"}));
}

TEST(Curve2ToNurbs, Arcs) {
    struct Case {
        const char* name;
        double a, b;
        std::optional<NurbsError> error;
        std::size_t spans = 0;
    };
    // A sweep is cut into as few spans of at most a quarter turn as cover it, so 1e-6 over the
    // quarter takes a second one. Sweeps of 1e-9 or less and infinite ones are degenerate. Beyond
    // kMaxArcSweep the error carries the size of the sweep, in either direction, which keeps the
    // number of spans bounded.
    const Case cases[] = {
        {"quarter turn", 0.3, 0.3 + kPi / 2, std::nullopt, 1},
        {"just over a quarter turn", 0, kPi / 2 + 1e-6, std::nullopt, 2},
        {"1.1e-9", 0, 1.1e-9, std::nullopt, 1},
        {"reversed three quarters", 3 * kPi / 2, 0, std::nullopt, 3},
        {"the longest sweep", 0, kMaxArcSweep, std::nullopt, 256},
        {"1e-9", 0, 1e-9, E::DegenerateInterval{0, 1e-9}},
        {"infinite end", 0, kInf, E::DegenerateInterval{0, kInf}},
        {"infinite start", -kInf, 0, E::DegenerateInterval{-kInf, 0}},
        {"beyond the longest sweep", 0, 1e300, E::ParameterOutOfRange{1e300, 0, kMaxArcSweep}},
        {"reversed beyond it", 1e12, 0, E::ParameterOutOfRange{1e12, 0, kMaxArcSweep}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = kTiltedCircle.arc_to_nurbs(c.a, c.b);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
            continue;
        }
        ASSERT_TRUE(got.has_value()) << got.error().diagnostic_text();
        // Neighbouring spans share a control point: 3 spans give 7 points and 7 + 2 + 1 = 10
        // knots.
        EXPECT_EQ(got->control_points.size(), 2 * c.spans + 1);
        EXPECT_EQ(got->knots.size(), 2 * c.spans + 4);
        EXPECT_EQ(got->domain(), (std::pair{std::min(c.a, c.b), std::max(c.a, c.b)}));
        EXPECT_TRUE(got->interpolation_parameters.empty());
        const auto [lo, hi] = got->domain();
        // The domain ascends even for a reversed arc, whose low end is then the point at a: for
        // 3π/2 to 0, the parameter 0 gives the point at 3π/2.
        expect_near(got->point_at(lo), kTiltedCircle.point_at(c.a), 1e-9);
        expect_near(got->point_at(hi), kTiltedCircle.point_at(c.b), 1e-9);
        if (c.spans < 10) expect_on_circle(*got, kTiltedCircle);
    }
    // A NaN bound is refused the same way; its fields do not compare equal.
    EXPECT_TRUE(kTiltedEllipse.arc_to_nurbs(kNaN, 1).error().is<E::DegenerateInterval>());

    auto quarter = kTiltedCircle.arc_to_nurbs(0, kPi / 2);
    EXPECT_EQ(quarter->knots.as_vector(), (std::vector<double>{0, 0, 0, kPi / 2, kPi / 2, kPi / 2}));
    auto arc = kTiltedEllipse.arc_to_nurbs(0.5, 4);
    ASSERT_TRUE(arc.has_value());
    for (int i = 0; i <= 32; ++i) EXPECT_NEAR(ellipse_residual(kTiltedEllipse, arc->point_at(0.5 + 3.5 * i / 32)), 0, 1e-12);
}

TEST(Curve2ToNurbs, BetweenTwoParameters) {
    auto half = Curve2(kTiltedCircle).to_nurbs_between(0, kPi);
    ASSERT_TRUE(half.has_value());
    // The knots are fractions of the half turn, not angles: its two quarter spans meet at 0.5.
    EXPECT_EQ(half->knots.as_vector(), (std::vector<double>{0, 0, 0, 0.5, 0.5, 1, 1, 1}));
    auto back = Curve2(kTiltedCircle).to_nurbs_between(kPi, 0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->knots.as_vector(), half->knots.as_vector());
    expect_near(back->point_at(0), kTiltedCircle.point_at(kPi));
    expect_near(back->point_at(1), kTiltedCircle.point_at(0));

    const Line2 line{{1, 0}, {0.6, 0.8}, 2};
    // A line may be converted beyond its own length. One unit of t is 2 long, so t = 2 gives (3.4,
    // 3.2) and t = 5 gives (7, 8).
    auto segment = Curve2(line).to_nurbs_between(2, 5);
    ASSERT_TRUE(segment.has_value());
    EXPECT_EQ(segment->knots.as_vector(), (std::vector<double>{0, 0, 1, 1}));
    expect_near(segment->control_points[0].projected(), line.point_at(2));
    expect_near(segment->control_points[1].projected(), line.point_at(5));
    EXPECT_TRUE(Curve2(line).to_nurbs_between(-kInf, kInf).error().is<E::DegenerateInterval>());

    // NURBS: the segment with its domain rescaled, the fraction of [a, b] as
    // parameter; a > b runs backwards; segment errors pass through.
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    struct Case {
        double a, b;
    };
    for (const Case c : {Case{0.2, 0.7}, Case{0.7, 0.2}, Case{0, 1}}) {
        SCOPED_TRACE(c.a);
        auto form = Curve2(cubic).to_nurbs_between(c.a, c.b);
        ASSERT_TRUE(form.has_value());
        EXPECT_EQ(form->domain(), (std::pair<double, double>{0, 1}));
        EXPECT_TRUE(form->interpolation_parameters.empty());
        // For the reversed case {0.7, 0.2}, u = 0.3 must give the cubic at 0.7 - 0.5 · 0.3 = 0.55.
        for (double u : {0.0, 0.3, 0.8, 1.0}) expect_near(form->point_at(u), cubic.point_at(c.a + (c.b - c.a) * u));
    }
    EXPECT_EQ(Curve2(cubic).to_nurbs_between(-0.5, 0.5).error(), NurbsError(E::ParameterOutOfRange{-0.5, 0, 1}));
    EXPECT_EQ(Curve2(cubic).to_nurbs_between(0.5, 0.5).error(), NurbsError(E::DegenerateInterval{0.5, 0.5}));
    // A NaN bound counts as out of range for a NURBS source, but as a degenerate interval for a
    // conic arc.
    EXPECT_TRUE(Curve2(cubic).to_nurbs_between(kNaN, 0.5).error().is<E::ParameterOutOfRange>());

    // A trimmed curve converts over its interval and runs from start to end.
    const TrimmedCurve2 pcurve{kTiltedEllipse, {2, -1}};
    auto trimmed = pcurve.to_nurbs();
    ASSERT_TRUE(trimmed.has_value());
    expect_near(trimmed->point_at(0), pcurve.point_at_fraction(0));
    expect_near(trimmed->point_at(1), pcurve.point_at_fraction(1));
}

}  // namespace
}  // namespace tolm
