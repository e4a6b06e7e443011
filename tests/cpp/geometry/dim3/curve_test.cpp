/*
 * Checks evaluation, reversal, rigid motion and closing of the Curve value type over its line,
 * circle, ellipse, helix and NURBS kinds. The analytic kinds are compared with closed forms
 * written out here from frame, radii, pitch and scale, without calling the curve's own evaluation.
 * Reversal and motion are checked as relations instead: the result must trace the source's points
 * at mirrored parameters, or its moved points at the same parameters. The rest covers angle
 * wrapping, the farthest offset from an axis, and copies that stay independent.
 */
#include "tolm/geometry/dim3/curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/dim3/curve_fixtures.h"

namespace tolm {
namespace {

using testing::expect_near;

constexpr double kTol = 1e-12;
// Zero, negative values and 11.0, which is past a full turn, are all included. On a helix,
// wrapping such a parameter into one turn would lose the height gained.
const double kParameters[] = {0.0, 0.3, -1.2, kQuarterTurn, 2.5, kHalfTurn, 4.0, -5.5, 11.0};

// Point, first and second derivative of each analytic kind, written out from
// the kind's definition in its frame.
struct Expected {
    Point point;
    Vector d1, d2;
};

// The frame's directions are fixed and only the cosine and sine depend on t, so each derivative is
// again a combination of x_dir and y_dir times the radius.
Expected circle_closed_form(const Circle& c, double t) {
    const Frame& f = c.plane;
    const double r = c.radius, s = std::sin(t), k = std::cos(t);
    return {f.origin + (f.x_dir * k + f.y_dir * s) * r, (f.x_dir * -s + f.y_dir * k) * r,
            (f.x_dir * -k + f.y_dir * -s) * r};
}

// The parameter is not the polar angle of the point unless the radii are equal: at π/4 the offsets
// are a·cos(π/4) along x and b·sin(π/4) along y.
Expected ellipse_closed_form(const Ellipse& e, double t) {
    const Frame& f = e.frame;
    const double a = e.major_radius, b = e.minor_radius, s = std::sin(t), k = std::cos(t);
    return {f.origin + f.x_dir * (a * k) + f.y_dir * (b * s), f.x_dir * (-a * s) + f.y_dir * (b * k),
            f.x_dir * (-a * k) + f.y_dir * (-b * s)};
}

Expected helix_closed_form(const Helix& h, double t) {
    const Frame& f = h.frame;
    // The pitch is the rise over a full turn, so a pitch of 0.5 climbs about 0.08 per radian. The
    // height is linear in t, so it leaves a constant in the first derivative and nothing in the
    // second.
    const double r = h.radius, rise = h.pitch / kFullTurn, s = std::sin(t), k = std::cos(t);
    return {f.origin + (f.x_dir * k + f.y_dir * s) * r + f.z_dir * (rise * t),
            (f.x_dir * -s + f.y_dir * k) * r + f.z_dir * rise, (f.x_dir * -k + f.y_dir * -s) * r};
}

Expected line_closed_form(const Line& l, double t) {
    // Speed is the length of the direction times the scale. The direction need not be unit, so
    // neither factor alone tells how far one unit of t goes.
    const Vector d = l.axis.direction * l.scale;
    return {l.axis.origin + d * t, d, Vector{}};
}

TEST(Curve, PointAndDerivativesMatchClosedForms) {
    const Line line = testing::sample_line();
    const Circle circle = testing::sample_circle();
    const Ellipse ellipse = testing::sample_ellipse();
    const Helix helix = testing::sample_helix();
    for (double t : kParameters) {
        SCOPED_TRACE(t);
        const std::pair<Curve, Expected> cases[] = {
            {line, line_closed_form(line, t)},
            {circle, circle_closed_form(circle, t)},
            {ellipse, ellipse_closed_form(ellipse, t)},
            {helix, helix_closed_form(helix, t)},
        };
        for (const auto& [curve, want] : cases) {
            SCOPED_TRACE(static_cast<int>(curve.tag()));
            expect_near(curve.point_at(t), want.point, kTol);
            expect_near(curve.derivative(t, 1), want.d1, kTol);
            expect_near(curve.derivative(t, 2), want.d2, kTol);
        }
    }
}

TEST(Curve, SecondDerivativesOfLineAndHelixHaveNoAxialPart) {
    // The line's second derivative is compared without a tolerance: it must be a true zero vector,
    // not a rounded one.
    EXPECT_EQ(Curve(testing::sample_line()).derivative(0.7, 2), Vector{});
    const Helix helix = testing::sample_helix();
    for (double t : kParameters) EXPECT_NEAR(Curve(helix).derivative(t, 2).dot(helix.frame.z_dir), 0.0, kTol);
}

TEST(Circle, PointAtZeroTakesNoRotation) {
    const Circle c = testing::sample_circle();
    EXPECT_EQ(c.point_at(0.0), c.plane.origin + c.plane.x_dir * c.radius);
    // Negative zero compares equal to 0.0 and must give the same point. It turns up when a
    // parameter of 0 is negated, as in the reversal check below.
    EXPECT_EQ(c.point_at(-0.0), c.plane.origin + c.plane.x_dir * c.radius);
}

TEST(Helix, NewPlacesTheFrameOnTheAxis) {
    struct Case {
        Vector direction, x, y;
    };
    // Being perpendicular to the axis leaves x free to turn about it, so the table pins which
    // perpendicular is chosen. That choice decides where the helix starts, and a different one
    // would move the point at every parameter.
    const Case cases[] = {
        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {{0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
    };
    for (const Case& c : cases) {
        const Helix h = Helix::new_(Axis{{1, 2, 3}, c.direction}, 2.0, 0.5);
        expect_near(h.frame.x_dir, c.x, 0.0);
        expect_near(h.frame.y_dir, c.y, 0.0);
        EXPECT_EQ(h.frame.z_dir, c.direction);
        EXPECT_EQ(h.frame.origin, (Point{1, 2, 3}));
        EXPECT_EQ(h.radius, 2.0);
        EXPECT_EQ(h.pitch, 0.5);
    }
    // A tilted axis: an orthonormal right-handed frame with z exactly the axis.
    const Vector z = Vector{1, 2, 3} / std::sqrt(14.0);
    const Helix h = Helix::new_(Axis{{0, 0, 0}, z}, 1.0, 1.0);
    // z must come back exactly as given, while x and y are computed from it and hold only within
    // the tolerance.
    EXPECT_EQ(h.frame.z_dir, z);
    EXPECT_NEAR(h.frame.x_dir.dot(z), 0.0, kTol);
    expect_near(h.frame.x_dir.cross(h.frame.y_dir), z, kTol);
}

TEST(Curve, ReversedRunsTheOtherWay) {
    const Curve kinds[] = {testing::sample_circle(), testing::sample_ellipse(), testing::sample_helix()};
    for (const Curve& curve : kinds) {
        const Curve back = curve.reversed();
        EXPECT_EQ(back.tag(), curve.tag());
        // Parameter 0 stays the same point, and the reversed curve then runs away from it in the
        // other direction.
        for (double t : kParameters) expect_near(back.point_at(t), curve.point_at(-t), kTol);
    }
    // A line keeps origin and scale; its direction is negated and made unit.
    const Curve line = Line{Axis{{1, 1, 1}, {0, 3, 4}}, 2.0};
    // The direction (0, 3, 4) has length 5, so it becomes (0, -0.6, -0.8). With the scale kept at
    // 2 the reversed line moves at speed 2 where the input moved at 10, so its point at t is not
    // the input's point at -t. That is why lines are left out of the loop above.
    const Line back = *line.reversed().get_if<Line>();
    EXPECT_EQ(back.axis.origin, (Point{1, 1, 1}));
    EXPECT_EQ(back.scale, 2.0);
    expect_near(back.axis.direction, {0, -0.6, -0.8}, kTol);
}

TEST(Curve, NurbsKindRunsThroughItsCurve) {
    const NurbsCurve nurbs = testing::sample_nurbs();
    const Curve curve = nurbs;
    for (double t : {0.0, 0.2, 0.4, 0.75, 1.0}) {
        EXPECT_EQ(curve.point_at(t), nurbs.point_at(t));
        EXPECT_EQ(curve.derivative(t, 2), nurbs.derivative(t, 2));
        // Reversed over the same domain: the point at t is the input at 1 − t.
        expect_near(curve.reversed().point_at(t), nurbs.point_at(1.0 - t), kTol);
    }
    EXPECT_TRUE(curve.reversed().is<NurbsCurve>());
}

TEST(Curve, TransformedNurbsKeepsWeights) {
    const NurbsCurve nurbs = testing::sample_nurbs();
    const NurbsCurve moved = *Curve(nurbs).transformed(testing::sample_motion()).get_if<NurbsCurve>();
    ASSERT_EQ(moved.control_points.size(), nurbs.control_points.size());
    // A rigid motion is affine, so moving the control points and leaving weights, knots and degree
    // alone moves the whole curve. The weights may therefore be compared exactly.
    for (std::size_t i = 0; i < nurbs.control_points.size(); ++i)
        EXPECT_EQ(moved.control_points[i].w, nurbs.control_points[i].w);
    EXPECT_EQ(moved.knots, nurbs.knots);
    EXPECT_EQ(moved.degree, nurbs.degree);
}

// Guards the motion of a control point of weight 0 (a point at infinity):
// dividing by its weight made every coordinate NaN.
TEST(Curve, TransformedZeroWeightTurnsOnlyItsDirection) {
    // The middle point has weight 0, so its x, y and z are a direction, not a position. The curve
    // still has finite points over [0, 1], because its total weight (1 − t)² + t² never falls
    // below 0.5.
    const std::vector<HomogeneousPoint> points{{0, 0, 0, 1}, {1, 0, 0, 0}, {1, 1, 0, 1}};
    const NurbsCurve nurbs = *NurbsCurve::try_new(2, points, *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    const Rigid motion = testing::sample_motion();
    const NurbsCurve moved = *Curve(nurbs).transformed(motion).get_if<NurbsCurve>();
    const HomogeneousPoint& h = moved.control_points[1];
    // In homogeneous form the translation is multiplied by the weight. With weight 0 it drops out
    // and only the rotation is left, which is what apply_vector gives.
    const Vector turned = motion.apply_vector({1, 0, 0});
    EXPECT_EQ(h.w, 0.0);
    expect_near({h.x, h.y, h.z}, turned, kTol);
    for (double t : {0.1, 0.5, 0.9}) expect_near(moved.point_at(t), motion.apply(nurbs.point_at(t)), 1e-12);
}

// Guards the reversal of a degenerate line: normalising its zero direction
// used to give a NaN line.
TEST(Curve, ReversedLineWithZeroDirectionStaysFinite) {
    const Curve line = Line{Axis{{1, 2, 3}, {0, 0, 0}}, 1.0};
    const Line back = *line.reversed().get_if<Line>();
    EXPECT_EQ(back.axis.direction.length(), 0.0);
    // A zero direction keeps the line at its origin for every parameter, so 4.0 must give the
    // origin exactly.
    EXPECT_EQ(line.reversed().point_at(4.0), (Point{1, 2, 3}));
}

TEST(Curve, TransformedMovesEveryPoint) {
    const Rigid motion = testing::sample_motion();
    const Curve kinds[] = {testing::sample_line(), testing::sample_circle(), testing::sample_ellipse(),
                           testing::sample_helix(), testing::sample_nurbs()};
    for (const Curve& curve : kinds) {
        const Curve moved = curve.transformed(motion);
        EXPECT_EQ(moved.tag(), curve.tag());
        for (double t : kParameters) {
            expect_near(moved.point_at(t), motion.apply(curve.point_at(t)), 1e-11);
            // Derivatives are differences of points, in which the translation cancels, so they
            // take only the rotation.
            expect_near(moved.derivative(t, 1), motion.apply_vector(curve.derivative(t, 1)), 1e-11);
        }
    }
}

TEST(Curve, ClosesAt) {
    const Circle circle = testing::sample_circle();
    const Ellipse ellipse = testing::sample_ellipse();
    const Point start = circle.point_at(0.0);
    EXPECT_TRUE(Curve(circle).closes_at(start));
    EXPECT_TRUE(Curve(circle).closes_at(start + Vector{5e-10, 0, 0}));
    // Together with the line above, this puts the closing distance between 5e-10 and 2e-9.
    EXPECT_FALSE(Curve(circle).closes_at(start + Vector{2e-9, 0, 0}));
    // Lying on the curve is not enough: the point must be the one at parameter 0, where the turn
    // starts and ends.
    EXPECT_FALSE(Curve(circle).closes_at(circle.point_at(1.0)));
    EXPECT_TRUE(Curve(ellipse).closes_at(ellipse.point_at(0.0)));
    // Lines and helices have no finite ends, wherever the point is.
    const Line line = testing::sample_line();
    const Helix helix = testing::sample_helix();
    EXPECT_FALSE(Curve(line).closes_at(line.axis.origin));
    EXPECT_FALSE(Curve(helix).closes_at(helix.point_at(0.0)));
    // With pitch 0 the helix traces a circle, yet the answer follows the curve's kind and stays
    // false.
    const Helix flat{helix.frame, helix.radius, 0.0};
    EXPECT_FALSE(Curve(flat).closes_at(flat.point_at(0.0)));
    // A NURBS curve compares against its first and last domain points.
    const NurbsCurve full = *testing::sample_circle().to_nurbs();
    EXPECT_TRUE(Curve(full).closes_at(full.point_at(0.0)));
    const NurbsCurve open = testing::sample_nurbs();
    // Closing needs both domain ends near the point, so an open curve fails even when asked about
    // one of its own ends.
    EXPECT_FALSE(Curve(open).closes_at(open.point_at(0.0)));
    EXPECT_FALSE(Curve(open).closes_at(open.point_at(1.0)));
}

TEST(Curve, MaxRadialOffset) {
    const Point origin{0, 0, 0};
    const Vector z{0, 0, 1};
    // The farthest sample of a line crossing the axis is its start.
    const Curve crossing = Line{Axis{{-2, 0, 5}, {1, 0, 0}}, 3.0};
    // The part along the axis is removed, so the start (-2, 0, 5) gives (-2, 0, 0). With scale 3
    // the line ends at x = 1, which is nearer to the axis than the start.
    expect_near(crossing.max_radial_offset(0.0, 1.0, origin, z), {-2, 0, 0}, kTol);
    // A circle about the axis reaches its radius; the samples run over [a, b].
    const Curve circle = Circle{Frame{{0, 0, 4}}, 2.0};
    // All points of this circle are equally far from the axis, so the direction of the winning
    // sample is left open and only its length is checked.
    EXPECT_NEAR(circle.max_radial_offset(0.0, kHalfTurn, origin, z).length(), 2.0, kTol);
    // A curve on the axis: the (last) offset is zero.
    const Curve on_axis = Line{Axis{{0, 0, 1}, {0, 0, 1}}, 1.0};
    EXPECT_EQ(on_axis.max_radial_offset(-1.0, 1.0, origin, z), Vector{});
    // A zero axis direction measures from the axis origin.
    expect_near(crossing.max_radial_offset(0.0, 1.0, {0, 0, 5}, Vector{}), {-2, 0, 0}, kTol);
}

TEST(Curve, WrapAngle) {
    struct Case {
        double theta, wrapped;
    };
    // A negative remainder gets one turn added: -7.0 leaves about -0.717, which becomes about
    // 5.566.
    const Case cases[] = {
        {0.0, 0.0},
        {1.0, 1.0},
        {kFullTurn, 0.0},
        {-kQuarterTurn, kFullTurn - kQuarterTurn},
        {7.0, std::fmod(7.0, kFullTurn)},
        {-7.0, std::fmod(-7.0, kFullTurn) + kFullTurn},
        // Adding 2π to a tiny negative remainder rounds to 2π; the turn is half-open.
        {-1e-17, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.theta);
        EXPECT_EQ(wrap_angle(c.theta), c.wrapped);
        EXPECT_LT(wrap_angle(c.theta), kFullTurn);
    }
    // NaN must pass through, so that a bad angle is not turned into a plausible one.
    EXPECT_TRUE(std::isnan(wrap_angle(std::numeric_limits<double>::quiet_NaN())));
}

TEST(Curve, HasValueSemantics) {
    Curve a = testing::sample_circle();
    Curve b = clone_curve(a);
    EXPECT_EQ(a, b);
    // Reassigning the copy must leave the original alone, which the last check reads from a
    // itself.
    b = b.transformed(Rigid::translation_by({1, 0, 0}));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.get_if<Circle>()->plane.origin, testing::tilted_frame().origin);
}

}  // namespace
}  // namespace tolm
