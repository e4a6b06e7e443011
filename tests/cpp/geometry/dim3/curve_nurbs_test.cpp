/*
 * Checks that lines, circles, ellipses and NURBS curves convert to exact NURBS and Bezier forms,
 * and that conversions without a finite, exact answer return an error value. Converted forms are
 * sampled over their knot domain and each sample is measured against the source curve through that
 * curve's own closest_point, so a failure can come from inversion as well as from conversion.
 * Separate checks pin knots, weights and control point counts, which sampling alone cannot tell
 * apart. The last part fixes the lists of quarter-turn angles found in a range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/dim3/curve_fixtures.h"
#include "tolm/geometry/dim3/curve.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::expect_near;

// The distance from p to the analytic curve, through the curve's own
// inversion, and the curve parameter found.
double distance_to(const Curve& curve, const Point& p) { return curve.closest_point(p).distance_to(p); }

// Samples of a NURBS form over its domain, each checked to lie on `curve`.
void expect_on_curve(const NurbsCurve& form, const Curve& curve, double tol) {
    // The domain is read from the knots, so the same sampling serves arcs whose knots are angles
    // and pieces whose knots run from 0 to 1. Only the distance to the curve is bounded, not the
    // parameter: a rational arc does not advance evenly with the angle, so the callers compare end
    // points separately.
    const auto [lo, hi] = form.knots.domain(form.degree);
    // k runs to 40 inclusive, giving 41 samples that take in both ends of the domain.
    for (int k = 0; k <= 40; ++k) {
        const double u = lo + (hi - lo) * k / 40.0;
        SCOPED_TRACE(u);
        EXPECT_LE(distance_to(curve, form.point_at(u)), tol);
    }
}

// Collects the weights in control point order, so that a whole weight pattern can be compared in
// one exact equality.
std::vector<double> weights(const NurbsCurve& c) {
    std::vector<double> out;
    for (const HomogeneousPoint& h : c.control_points) out.push_back(h.w);
    return out;
}

TEST(CurveNurbs, ArcSpanCounts) {
    struct Case {
        double a, b;
        // Control points expected. An arc of n spans has 2n + 1 of them, since neighbouring spans
        // share an end point, and at degree 2 that makes 2n + 4 knots.
        std::size_t points;
    };
    // A span covers at most a quarter turn: exactly a quarter takes one span and 3 points, 1e-6
    // more takes two spans and 5 points. The full turn starting at 1.0 must stay at four spans, so
    // rounding in 1.0 + 2π may not add a fifth. A sweep of 1.5e-9 is still long enough to convert,
    // while Refusals has 5e-10 turned down.
    const Case cases[] = {
        {0.0, kQuarterTurn, 3},
        {0.0, kQuarterTurn + 1e-6, 5},
        {0.0, 3.0 * kHalfTurn, 13},  // six spans, passing twice over half the circle
        {-0.4, 0.4, 3},
        {1.0, 1.0 + kFullTurn, 9},
        {0.0, 1e-9 * 1.5, 3},
    };
    const Circle circle = testing::sample_circle();
    const Ellipse ellipse = testing::sample_ellipse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        for (const auto& form : {circle.arc_to_nurbs(c.a, c.b), ellipse.arc_to_nurbs(c.a, c.b)}) {
            ASSERT_TRUE(form.has_value()) << form.error().to_string();
            EXPECT_EQ(form->degree, 2u);
            EXPECT_EQ(form->control_points.size(), c.points);
            EXPECT_EQ(form->knots.size(), c.points + 3);
            // Exact equality on purpose: an end knot reached by adding up span widths could miss
            // the given angle by a rounding step.
            EXPECT_EQ(form->knots.front(), c.a);
            EXPECT_EQ(form->knots.back(), c.b);
        }
    }
    // One span has no interior knots. Each end angle appears degree + 1 = 3 times, which makes the
    // curve start and end on its outer control points.
    const auto quarter = circle.arc_to_nurbs(0.0, kQuarterTurn);
    EXPECT_EQ(quarter->knots.as_vector(),
              (std::vector<double>{0, 0, 0, kQuarterTurn, kQuarterTurn, kQuarterTurn}));
}

TEST(CurveNurbs, ArcsLieOnTheirCurves) {
    const Circle circle = testing::sample_circle();
    const Ellipse ellipse = testing::sample_ellipse();
    // Besides a full turn and a short arc, the ranges include one given backwards and one of 10
    // radians, which passes over part of the curve twice.
    const std::pair<double, double> ranges[] = {{0.0, kFullTurn}, {0.3, 2.0}, {2.0, 0.3}, {-1.0, 9.0}, {5.0, 5.5}};
    for (const auto& [a, b] : ranges) {
        SCOPED_TRACE(a);
        for (const Curve& curve : {Curve(circle), Curve(ellipse)}) {
            const auto form = curve.is<Circle>() ? circle.arc_to_nurbs(a, b) : ellipse.arc_to_nurbs(a, b);
            ASSERT_TRUE(form.has_value());
            expect_on_curve(*form, curve, 1e-12);
            // It runs from the point at a to the point at b.
            expect_near(form->point_at(std::min(a, b)), curve.point_at(a), 1e-12);
            // Knots must ascend, so a range given backwards keeps the domain [min, max] while its
            // geometry is laid down from a to b. For (2.0, 0.3) the form at 0.3 is the point at
            // angle 2.0, and the form at 2.0 is the point at angle 0.3.
            expect_near(form->point_at(std::max(a, b)), curve.point_at(b), 1e-12);
        }
    }
}

TEST(CurveNurbs, ReversedArcStartsAtItsFirstAngle) {
    const Circle circle = testing::sample_circle();
    const auto form = circle.arc_to_nurbs(kHalfTurn, 0.0);
    ASSERT_TRUE(form.has_value());
    expect_near(form->control_points.front().projected(), circle.point_at(kHalfTurn), 1e-12);
    expect_near(form->control_points.back().projected(), circle.point_at(0.0), 1e-12);
}

TEST(CurveNurbs, ArcWeights) {
    const Circle circle = testing::sample_circle();
    for (double sweep : {0.5, kQuarterTurn, 2.0, 5.0}) {
        const auto form = circle.arc_to_nurbs(0.25, 0.25 + sweep);
        // The 2n + 1 control points give back n, so the expected weight follows the form's own
        // span count. A sweep of 5.0 lies between three and four quarter turns and takes four
        // spans, each 1.25 radians wide with a half angle of 0.625.
        const std::size_t spans = (form->control_points.size() - 1) / 2;
        const double half = sweep / static_cast<double>(spans) / 2.0;
        // Odd indices are the middle points of the spans and carry the cosine of half the span's
        // angle, the weight that makes a degree 2 arc exactly circular. Even indices lie on the
        // arc and have weight 1.
        for (std::size_t i = 0; i < form->control_points.size(); ++i)
            EXPECT_NEAR(form->control_points[i].w, i % 2 == 1 ? std::cos(half) : 1.0, 1e-14);
    }
    const auto full = circle.to_nurbs();
    ASSERT_TRUE(full.has_value());
    const double c = 0.7071067811865476;
    // For quarter spans the middle weight is cos(π/4). The lists are compared without a tolerance,
    // so both to_nurbs and circle_control_points must produce this very double.
    EXPECT_EQ(weights(*full), (std::vector<double>{1, c, 1, c, 1, c, 1, c, 1}));
    EXPECT_EQ(circle_control_points(circle.plane, circle.radius).weights, weights(*full));
}

TEST(CurveNurbs, WholeCurves) {
    // A line is degree 1 over [0, 1] with the line's own parameter.
    const Line line = testing::sample_line();
    const auto l = Curve(line).to_nurbs();
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->degree, 1u);
    EXPECT_EQ(l->knots.as_vector(), (std::vector<double>{0, 0, 1, 1}));
    for (double t : {0.0, 0.25, 0.6, 1.0}) expect_near(l->point_at(t), line.point_at(t), 1e-12);

    // Circles and ellipses: 9 points over the full turn, equal at the quarters.
    const std::vector<double> turn_knots{0,         0,         0,
                                         kQuarterTurn, kQuarterTurn, kHalfTurn,
                                         kHalfTurn, 3 * kQuarterTurn, 3 * kQuarterTurn,
                                         kFullTurn, kFullTurn, kFullTurn};
    for (const Curve& curve : {Curve(testing::sample_circle()), Curve(testing::sample_ellipse())}) {
        const auto form = curve.to_nurbs();
        ASSERT_TRUE(form.has_value());
        EXPECT_EQ(form->control_points.size(), 9u);
        // Each interior quarter angle is a double knot, which at degree 2 makes the curve pass
        // through a control point there. The comparison at every quarter turn below rests on this.
        EXPECT_EQ(form->knots.as_vector(), turn_knots);
        expect_on_curve(*form, curve, 1e-12);
        for (int k = 0; k <= 4; ++k) expect_near(form->point_at(k * kQuarterTurn), curve.point_at(k * kQuarterTurn), 1e-12);
    }
    // The circle's parameter matches the angle at multiples of π/4.
    const Circle circle = testing::sample_circle();
    // Half a quarter turn is the middle of a span, where symmetry makes the rational parameter and
    // the angle agree. Elsewhere inside a span they differ slightly, so an arbitrary angle would
    // not do here.
    expect_near(circle.to_nurbs()->point_at(kQuarterTurn / 2), circle.point_at(kQuarterTurn / 2), 1e-12);
}

TEST(CurveNurbs, BezierSegments) {
    struct Case {
        const char* name;
        Curve curve;
        // One Bezier segment is expected for each non-empty knot span, hence four for a full turn.
        std::size_t segments;
    };
    const Case cases[] = {
        {"line", testing::sample_line(), 1},
        {"circle", testing::sample_circle(), 4},
        {"ellipse", testing::sample_ellipse(), 4},
        {"nurbs", testing::sample_nurbs(), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto segments = c.curve.to_bezier_segments();
        ASSERT_TRUE(segments.has_value());
        ASSERT_EQ(segments->size(), c.segments);
        // Together they run over the whole NURBS form, end to end.
        const NurbsCurve whole = *c.curve.to_nurbs();
        // A segment's start and end are parameters of the whole form, not 0 and 1, so a segment
        // and the whole can be evaluated at the same value. A segment carrying the wrong range
        // would show at its midpoint.
        EXPECT_EQ(segments->front().start, whole.domain().first);
        EXPECT_EQ(segments->back().end, whole.domain().second);
        for (const BezierCurve& b : *segments)
            expect_near(b.point_at((b.start + b.end) / 2), whole.point_at((b.start + b.end) / 2), 1e-12);
    }
    // A NURBS curve's own form is a copy of it.
    EXPECT_EQ(*Curve(testing::sample_nurbs()).to_nurbs(), testing::sample_nurbs());
}

TEST(CurveNurbs, PiecesBetweenTwoParameters) {
    struct Case {
        const char* name;
        Curve curve;
        double t0, t1;
    };
    const Case cases[] = {
        {"line", testing::sample_line(), -2.0, 3.0},
        {"line backwards", testing::sample_line(), 1.0, -1.0},
        {"circle", testing::sample_circle(), 0.5, 4.0},
        {"circle backwards", testing::sample_circle(), 4.0, -1.0},
        {"ellipse", testing::sample_ellipse(), 1.0, 2.0},
        {"nurbs", testing::sample_nurbs(), 0.1, 0.8},
        {"nurbs backwards", testing::sample_nurbs(), 0.9, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto form = c.curve.to_nurbs_between(c.t0, c.t1);
        ASSERT_TRUE(form.has_value()) << form.error().to_string();
        // The piece is rescaled to [0, 1] whatever t0 and t1 were, unlike arc_to_nurbs, whose
        // knots keep the angles. Direction is kept as well: for the circle from 4.0 to -1.0, form
        // parameter 0 is the point at angle 4.0.
        EXPECT_EQ(form->knots.domain(form->degree), (std::pair<double, double>{0.0, 1.0}));
        expect_near(form->point_at(0.0), c.curve.point_at(c.t0), 1e-12);
        expect_near(form->point_at(1.0), c.curve.point_at(c.t1), 1e-12);
        expect_on_curve(*form, c.curve, 1e-12);
    }
    // A line piece needs no extent.
    const auto point = Curve(testing::sample_line()).to_nurbs_between(0.5, 0.5);
    ASSERT_TRUE(point.has_value());
    EXPECT_EQ(point->knots.as_vector(), (std::vector<double>{0, 0, 1, 1}));
}

TEST(CurveNurbs, Refusals) {
    using E = NurbsError;
    const Curve helix = testing::sample_helix();
    const Curve circle = testing::sample_circle();
    const Curve ellipse = testing::sample_ellipse();
    struct Case {
        const char* name;
        // Filled while the table is built, so all these conversions have run before the loop names
        // its first case.
        NurbsResult<NurbsCurve> got;
        NurbsError want;
        const char* message;
    };
    const Case cases[] = {
        {"helix whole", helix.to_nurbs(), E::UnsupportedCurveRepresentation{"Helix"},
         "curve type Helix has no exact NURBS representation"},
        {"helix piece", helix.to_nurbs_between(0.0, 1.0), E::UnsupportedCurveRepresentation{"Helix"},
         "curve type Helix has no exact NURBS representation"},
        {"arc without extent", circle.to_nurbs_between(1.0, 1.0 + 5e-10), E::DegenerateInterval{1.0, 1.0 + 5e-10},
         "parameter interval is degenerate: [1, 1.0000000005]"},
        {"ellipse arc without extent", ellipse.to_nurbs_between(2.0, 2.0), E::DegenerateInterval{2.0, 2.0},
         "parameter interval is degenerate: [2, 2]"},
        // Non-finite ends used to make a saturated span count (an infinite
        // sweep) or NaN geometry reported as success.
        {"infinite end", circle.to_nurbs_between(0.0, kInf), E::DegenerateInterval{0.0, kInf},
         "parameter interval is degenerate: [0, inf]"},
        {"infinite start", ellipse.to_nurbs_between(-kInf, 1.0), E::DegenerateInterval{-kInf, 1.0},
         "parameter interval is degenerate: [-inf, 1]"},
        {"NaN end", circle.to_nurbs_between(0.0, kNaN), E::DegenerateInterval{0.0, kNaN},
         "parameter interval is degenerate: [0, NaN]"},
        // A finite but huge sweep would need billions of control points.
        {"huge sweep", circle.to_nurbs_between(0.0, 1e12), E::ParameterOutOfRange{1e12, 0.0, kMaxArcSweep},
         "parameter 1000000000000 is outside domain [0, 402.1238596594935]"},
        {"huge sweep backwards", ellipse.to_nurbs_between(1e12, 0.0),
         E::ParameterOutOfRange{1e12, 0.0, kMaxArcSweep},
         "parameter 1000000000000 is outside domain [0, 402.1238596594935]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.got.has_value());
        // NaN is unequal to itself, so an error holding a NaN end can never equal the wanted one.
        // Only the kind is compared then, and the message check below still covers the values.
        if (c.want.is<E::DegenerateInterval>() && std::isnan(std::get<E::DegenerateInterval>(c.want.value).end)) {
            EXPECT_TRUE(c.got.error().is<E::DegenerateInterval>());
        } else {
            EXPECT_EQ(c.got.error(), c.want);
        }
        EXPECT_EQ(c.got.error().to_string(), c.message);
    }
    // A line piece is not checked for extent, but its points must be finite.
    const auto endless = Curve(testing::sample_line()).to_nurbs_between(0.0, kInf);
    ASSERT_FALSE(endless.has_value());
    EXPECT_TRUE(endless.error().is<E::NonFiniteData>());
    // A piece of a NURBS curve, unlike a piece of a line, needs an extent: 1e-10 between the ends
    // is refused.
    const auto nurbs_piece = Curve(testing::sample_nurbs()).to_nurbs_between(0.5, 0.5 + 1e-10);
    ASSERT_FALSE(nurbs_piece.has_value());
    EXPECT_TRUE(nurbs_piece.error().is<E::DegenerateInterval>());
    // The segments go by way of the NURBS form, so a helix gives the same error here as in
    // to_nurbs.
    const auto segments = helix.to_bezier_segments();
    ASSERT_FALSE(segments.has_value());
    EXPECT_EQ(segments.error(), E::UnsupportedCurveRepresentation{"Helix"});
    // The longest sweep allowed still converts.
    const auto longest = circle.to_nurbs_between(0.0, kMaxArcSweep);
    ASSERT_TRUE(longest.has_value());
    // kMaxArcSweep is 64 full turns, or 256 quarter spans, which gives 513 control points. The
    // limit itself is allowed.
    EXPECT_EQ(longest->control_points.size(), 2 * 256 + 1u);
}

TEST(CurveNurbs, AngleLists) {
    const double q = kQuarterTurn;
    struct Case {
        double a, b;
        std::vector<double> quarters;
    };
    // The quarters are the multiples of π/2 in the closed range, ascending whichever end is given
    // first. Between 0.1 and 3.3 these are about 1.571 and 3.142, while 4.712 is outside. A
    // multiple falling on an end is listed, as in (-q, q).
    const Case cases[] = {
        {0.0, kFullTurn, {0, q, 2 * q, 3 * q, 4 * q}},
        {0.1, 3.3, {q, 2 * q}},
        {3.3, 0.1, {q, 2 * q}},
        {0.1, 0.2, {}},
        {-q, q, {-q, 0, q}},
        // Past a full turn the angles only repeat directions: five at most,
        // however long the range (it used to list about 2^63 angles).
        {0.0, 10 * kFullTurn, {0, q, 2 * q, 3 * q, 4 * q}},
        {-1e300, 1e300, {}},  // checked by count below
        {-kInf, kInf, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        const auto quarters = quarter_turn_angles(c.a, c.b);
        // Near 1e300 neighbouring doubles lie much further apart than a quarter turn, so no
        // meaningful angles could be written into the table and only the limit of five is checked.
        if (std::isinf(c.b) || std::fabs(c.b) > 1e100) {
            EXPECT_EQ(quarters.size(), 5u);
        } else {
            EXPECT_EQ(quarters, c.quarters);
        }
        auto samples = arc_sample_angles(c.a, c.b);
        // The samples are the two ends, smaller first, followed by the quarters. The list is
        // therefore not sorted, and an end that is itself a quarter appears twice: 0 to 2π gives
        // 0, 2π, 0, π/2, π, 3π/2, 2π.
        ASSERT_EQ(samples.size(), quarters.size() + 2);
        EXPECT_EQ(samples[0], std::min(c.a, c.b));
        EXPECT_EQ(samples[1], std::max(c.a, c.b));
        EXPECT_TRUE(std::equal(quarters.begin(), quarters.end(), samples.begin() + 2));
    }
    EXPECT_EQ(arc_sample_angles(0.1, 3.3), (std::vector<double>{0.1, 3.3, q, 2 * q}));
    // NaN ends convert to the integer 0.
    EXPECT_EQ(quarter_turn_angles(kNaN, kNaN), (std::vector<double>{0.0}));
}

}  // namespace
}  // namespace tolm
