/*
 * Checks plane curves and their trimmed form, a curve with an interval whose start may lie after
 * its end. Evaluation and inversion come first, since sampling, polylines and containment are then
 * compared with them. Fast paths are held to the slow ones: polyline counts of straight NURBS to
 * adaptive sampling, and containment with span boxes to the full search. The remaining tests cover
 * translation, which must keep parameters and weights, and the offsets of plain lines and circles.
 */
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/span_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/dim2/pcurve_fixtures.h"
#include "special_values.h"

// GCC 12 reports the variant index of a half-built case table as possibly
// uninitialised on the unwinding path of a throwing element copy.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tolm {
namespace {

using pcurve_testing::expect_near;
using pcurve_testing::nurbs2;

constexpr double kTwoPi = 2 * kPi;

// The third member scales the parameter: point_at(t) is (1, 2) + 2t · (0.6, 0.8), so the speed is
// 2 and not 1.
const Line2 kLine{{1, 2}, {0.6, 0.8}, 2.0};
// The x axis points up, so t = 0 is at (1, 1) and angles are not those of the plane's own axes.
const Circle2 kCircle{{1, -1}, {0, 1}, {-1, 0}, 2.0};
const Ellipse2 kEllipse{{0, 0}, {1, 0}, {0, 1}, 3.0, 1.0};

// Covers forward and backward intervals, a start on the full turn, and a NURBS piece strictly
// inside its domain.
std::vector<TrimmedCurve2> sample_pcurves() {
    return {
        {kLine, {-1, 3}},
        {kCircle, {0.5, 4}},
        {kCircle, {4, 0.5}},
        {kEllipse, {kTwoPi, 1}},
        {pcurve_testing::wavy_cubic(), {0.1, 0.9}},
    };
}

TEST(TrimmedCurve2, PointAtFraction) {
    for (const auto& pcurve : sample_pcurves()) {
        SCOPED_TRACE(debug_text(pcurve.interval));
        // The ends are compared exactly, because neighbouring pcurves meet there; start + (end -
        // start) can round to a value beside end.
        EXPECT_EQ(pcurve.point_at_fraction(0), pcurve.curve.point_at(pcurve.interval.start));
        EXPECT_EQ(pcurve.point_at_fraction(1), pcurve.curve.point_at(pcurve.interval.end));
        // Reversing swaps the interval's ends and leaves the curve alone, so fraction s becomes 1
        // - s.
        expect_near(pcurve.reversed().point_at_fraction(0.5), pcurve.point_at_fraction(0.5));
        expect_near(pcurve.reversed().point_at_fraction(0.2), pcurve.point_at_fraction(0.8));
    }
    // Fractions are not clamped: −1 lies one interval length before the start.
    const TrimmedCurve2 line{kLine, {-1, 3}};
    // The interval is 4 long, so the parameter is -1 - 1 · 4 = -5.
    expect_near(line.point_at_fraction(-1), kLine.point_at(-5));
    const TrimmedCurve2 circle{kCircle, {0, kPi / 2}};
    expect_near(circle.point_at_fraction(-1), kCircle.point_at(-kPi / 2));

    // A line over its natural interval has no finite point.
    const TrimmedCurve2 unbounded = TrimmedCurve2::from_curve(kLine);
    // The ends are NaN too, as a fraction of an infinite length involves terms such as 0 · inf or
    // inf - inf.
    for (double s : {0.0, 0.5, 1.0}) EXPECT_TRUE(std::isnan(unbounded.point_at_fraction(s).x)) << s;
}

TEST(Curve2, KindFormulasAndDerivatives) {
    // 1.5 · 2 = 3 along (0.6, 0.8) adds (1.8, 2.4).
    expect_near(kLine.point_at(1.5), {1 + 1.8, 2 + 2.4});
    expect_near(kCircle.point_at(kPi / 2), {1 - 2, -1});
    expect_near(kEllipse.point_at(kPi / 2), {0, 1});
    const Curve2 curves[] = {kLine, kCircle, kEllipse, pcurve_testing::wavy_cubic()};
    const double h = 1e-6;
    for (const Curve2& curve : curves) {
        for (double t : {0.1, 0.45, 0.8}) {
            SCOPED_TRACE(t);
            // A central difference with h = 1e-6 is good to about 1e-10 for values near 1, well
            // inside the tolerance below. The samples also keep clear of the cubic's inner knots
            // at 0.3 and 0.6, where a step would straddle two polynomials.
            const Vector2 difference = (curve.point_at(t + h) - curve.point_at(t - h)) / (2 * h);
            expect_near(curve.derivative(t), difference, 1e-7 * std::max(1.0, difference.length()));
        }
    }
    // A line's derivative does not depend on t. At 1e300 a difference quotient would give 0, so
    // this must come from the formula.
    EXPECT_EQ(Curve2(kLine).derivative(1e300), (Vector2{1.2, 1.6}));
}

TEST(TrimmedCurve2, FromCurveTakesTheNaturalInterval) {
    EXPECT_EQ(TrimmedCurve2::from_curve(kLine).interval, (Interval{-kInf, kInf}));
    EXPECT_EQ(TrimmedCurve2::from_curve(kCircle).interval, (Interval{0, kTwoPi}));
    EXPECT_EQ(TrimmedCurve2::from_curve(kEllipse).interval, (Interval{0, kTwoPi}));
    // The domain runs from knot [degree] to the knot after the last control point, here 2 to 5,
    // and need not start at 0.
    const NurbsCurve2 offset_domain = nurbs2(1, {{0, 0}, {1, 0}, {1, 1}}, {2, 2, 3, 5, 5});
    EXPECT_EQ(TrimmedCurve2::from_curve(offset_domain).interval, (Interval{2, 5}));
}

TEST(TrimmedCurve2, ParameterOf) {
    struct Case {
        const char* name;
        TrimmedCurve2 pcurve;
        Point2 point;
        double t;
    };
    const Circle2 unit{{0, 0}, {1, 0}, {0, 1}, 1};
    // The angle of a circle or ellipse is known only up to whole turns and is shifted into the
    // interval, whichever way that runs: (0, 1) has angle π/2, which becomes 5π/2 in [2π, 4π]. A
    // line gives the foot of the perpendicular, unclamped: the offset (-0.8, 0.6) is at right
    // angles to its direction, so t stays -3 although the interval is [0, 1]. A line of almost no
    // length gives 0 instead of dividing by it.
    const std::vector<Case> cases = {
        {"line", {kLine, {0, 1}}, kLine.point_at(0.7), 0.7},
        {"line off the curve", {kLine, {0, 1}}, kLine.point_at(-3) + Vector2{-0.8, 0.6}, -3},
        {"degenerate line", {Line2{{1, 1}, {1, 0}, 1e-9}, {0, 1}}, {5, 5}, 0},
        {"circle, first turn", {unit, {0, kTwoPi}}, {0, 1}, kPi / 2},
        {"circle [2π, 4π] at π/2", {unit, {kTwoPi, 2 * kTwoPi}}, {0, 1}, kPi / 2 + kTwoPi},
        {"circle [2π, 4π] at 3π/2", {unit, {kTwoPi, 2 * kTwoPi}}, {0, -1}, -kPi / 2 + 2 * kTwoPi},
        {"circle reversed [4π, 2π]", {unit, {2 * kTwoPi, kTwoPi}}, {0, 1}, kPi / 2 + kTwoPi},
        {"circle [-π, 0] at 3π/2", {unit, {-kPi, 0}}, {0, -1}, -kPi / 2},
        {"placed circle", {kCircle, {0, kTwoPi}}, kCircle.point_at(2.5), 2.5},
        {"ellipse eccentric angle", {kEllipse, {kTwoPi, 2 * kTwoPi}}, kEllipse.point_at(1.0), 1.0 + kTwoPi},
        {"nurbs", {pcurve_testing::wavy_cubic(), {0, 1}}, pcurve_testing::wavy_cubic().point_at(0.37), 0.37},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.pcurve.parameter_of(c.point), c.t, 1e-12);
    }
}

TEST(TrimmedCurve2, SamplePoints) {
    const TrimmedCurve2 circle{kCircle, {0.3, 2.9}};
    // n counts segments, so there is one point more; n = 1 must still give both ends.
    for (std::size_t n : {1u, 16u, 48u}) {
        const auto points = circle.sample_points(n);
        ASSERT_EQ(points.size(), n + 1);
        EXPECT_EQ(points.front(), circle.point_at_fraction(0));
        // The last point must be the curve at 2.9 itself, not at a sum that rounds near it.
        EXPECT_EQ(points.back(), kCircle.point_at(2.9));
        expect_near(points[1], circle.point_at_fraction(1.0 / static_cast<double>(n)));
    }
}

TEST(TrimmedCurve2, PolylineSegmentCounts) {
    const Circle2 unit{{0, 0}, {1, 0}, {0, 1}, 1};
    struct Case {
        const char* name;
        TrimmedCurve2 pcurve;
        double tolerance;
        std::uint32_t depth;
        std::size_t samples;
    };
    // The samples are one more than the segments. An arc of radius r may turn by 2 · acos(1 -
    // tolerance / r) per segment: for r = 1 and 1e-3 that is 0.08945, and 2π / 0.08945 = 70.2
    // rounds up to 71 segments, 72 samples. Half the circle needs 35.1, so 36 and 37. A zero
    // tolerance would need endlessly many, hence the cap of 2^depth segments: 2^16 + 1 = 65537
    // samples, 2^3 + 1 = 9. Lines, empty intervals and curves without a NURBS form get one
    // segment.
    const std::vector<Case> cases = {
        {"unit circle at 1e-3", {unit, {0, kTwoPi}}, 1e-3, 16, 72},
        {"tolerance above the radius", {unit, {0, kTwoPi}}, 2, 16, 3},
        {"zero tolerance meets the 2^depth cap", {unit, {0, kTwoPi}}, 0, 16, 65537},
        {"zero tolerance under a small cap", {unit, {0, kTwoPi}}, 0, 3, 9},
        {"reversed half circle", {unit, {kPi, 0}}, 1e-3, 16, 37},
        {"negative radius counts by its size", {Circle2{{0, 0}, {1, 0}, {0, 1}, -1}, {0, kTwoPi}}, 1e-3, 16, 72},
        {"ellipse counts as the circle of its larger radius", {Ellipse2{{0, 0}, {1, 0}, {0, 1}, 0.2, 1}, {0, kTwoPi}},
         1e-3, 16, 72},
        {"ellipse with a NaN radius uses the other", {Ellipse2{{0, 0}, {1, 0}, {0, 1}, kNaN, 1}, {0, kTwoPi}}, 1e-3, 16,
         72},
        {"empty interval", {unit, {1, 1}}, 1e-3, 16, 2},
        {"line", {kLine, {0, 100}}, 1e-9, 16, 2},
        {"straight nurbs", {pcurve_testing::unit_segment(), {0, 1}}, 1e-9, 16, 2},
        {"nurbs that cannot be cut", {pcurve_testing::wavy_cubic(), {0.5, 0.5}}, 1e-9, 16, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = c.pcurve.polyline(c.tolerance, c.depth);
        ASSERT_EQ(samples.size(), c.samples);
        EXPECT_EQ(samples.front().t, 0.0);
        EXPECT_EQ(samples.back().t, 1.0);
        const Point2 end = c.pcurve.point_at_fraction(1.0);
        // The ellipse with a NaN radius has a NaN end, which would not compare equal even to
        // itself.
        if (!std::isnan(end.x)) {
            EXPECT_EQ(samples.back().point, end);
        }
    }
}

TEST(TrimmedCurve2, NurbsPolylineFollowsTheAdaptiveSampleCount) {
    const TrimmedCurve2 cubic{pcurve_testing::wavy_cubic(), {0, 1}};
    const auto form = cubic.to_nurbs();
    ASSERT_TRUE(form.has_value());
    for (double tolerance : {1e-1, 1e-3, 1e-5}) {
        SCOPED_TRACE(tolerance);
        // The list is seeded with the start point, which counts as one of the samples.
        std::vector<CurveSample2> adaptive{{0, form->point_at(0)}};
        form->adaptive_samples(0, 1, tolerance, 12, adaptive);
        const auto samples = cubic.polyline(tolerance, 12);
        // c adaptive samples make c − 1 segments, and at least one.
        EXPECT_EQ(samples.size(), adaptive.size() < 3 ? 2 : adaptive.size());
        for (std::size_t j = 0; j < samples.size(); ++j) {
            // Only the number of samples comes from the adaptive run. The polyline spreads them
            // evenly over the fraction, so its points are not the adaptive ones.
            EXPECT_EQ(samples[j].t, static_cast<double>(j) / static_cast<double>(samples.size() - 1));
            EXPECT_EQ(samples[j].point, cubic.point_at_fraction(samples[j].t));
        }
    }
}

// A straight piece of NURBS (as splitting a line's pcurve leaves) counts
// the segments its form's adaptive sampling gives, over any interval, at any
// size of its coordinates and tolerance, the general way or not; so does a
// polyline of two pieces.
TEST(TrimmedCurve2, StraightNurbsCountsAsItsAdaptiveSamples) {
    // The dereferences rely on valid input: two points of degree 1 need exactly these 4 knots.
    const auto line = [](Point2 a, Point2 b) {
        return *NurbsCurve2::try_new(1, {{a.x, a.y, 1}, {b.x, b.y, 1}}, *KnotVector::try_new({0, 0, 1, 1}));
    };
    const NurbsCurve2 bent =
        *NurbsCurve2::try_new(1, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, *KnotVector::try_new({0, 0, 0.5, 1, 1}));
    struct Case {
        const char* name;
        NurbsCurve2 curve;
        Interval interval;
        double tolerance;
    };
    std::vector<Case> cases;
    // The scales run over eleven orders of magnitude, so a shortcut that compared with a fixed
    // length would differ from the sampling at one of them.
    for (const double scale : {1e-3, 1.0, 1e4, 1e8}) {
        const NurbsCurve2 side = line({scale, 2 * scale}, {3 * scale, -scale});
        cases.push_back({"whole", side, {0, 1}, 1e-9});
        cases.push_back({"reversed half", side, {1, 0.5}, 1e-9});
        cases.push_back({"inner piece", side, {0.0098, 0.9902}, 1e-9});
        // 1e-15 · scale is only a few rounding steps of the coordinates, so a rounded midpoint may
        // seem to leave the line. The count has to follow the sampling even there.
        cases.push_back({"tolerance at the rounding", side, {0, 1}, 1e-15 * scale});
    }
    cases.push_back({"beyond the domain", line({0, 0}, {1, 1}), {0.5, 1.5}, 1e-9});
    cases.push_back({"bent", bent, {0, 1}, 1e-9});
    cases.push_back({"bent, reversed", bent, {1, 0.2}, 1e-3});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimmedCurve2 pcurve{c.curve, c.interval};
        // One segment stays the answer when no NURBS form exists, as for [0.5, 1.5], which leaves
        // the domain [0, 1].
        std::uint64_t expected = 1;
        if (const auto form = pcurve.to_nurbs()) {
            const auto [lo, hi] = form->domain();
            std::vector<CurveSample2> adaptive{{lo, form->point_at(lo)}};
            form->adaptive_samples(lo, hi, c.tolerance, 16, adaptive);
            // Two samples are one segment; from three on, each sample after the first ends a
            // segment.
            expected = adaptive.size() < 3 ? 1 : adaptive.size() - 1;
        }
        EXPECT_EQ(pcurve.polyline_segment_count(c.tolerance, 16), expected);
    }
}

TEST(TrimmedCurve2, ContainsPoint) {
    const Circle2 unit{{0, 0}, {1, 0}, {0, 1}, 1};
    const TrimmedCurve2 quarter{unit, {0, kPi / 2}};
    const double tol = 1e-6;
    struct Case {
        const char* name;
        TrimmedCurve2 pcurve;
        Point2 point;
        bool inside;
    };
    // The tolerance is a distance, and the slack past an interval's end is tolerance / speed in
    // the parameter. On the unit circle the speed is 1, so 0.9e-6 past the end is inside and
    // 1.1e-6 is outside. The line has speed 2, so 0.4e-6 in t is 0.8e-6 in distance and still
    // inside. Angles are first moved into the interval: -π/2 becomes 3π/2 in [π, 2π]. A NaN point
    // is never contained.
    const std::vector<Case> cases = {
        {"on the arc", quarter, unit.point_at(0.7), true},
        {"just past the end, within tol / speed", quarter, unit.point_at(kPi / 2 + 0.9e-6), true},
        {"past the end by more", quarter, unit.point_at(kPi / 2 + 1.1e-6), false},
        {"off the circle", quarter, {std::cos(0.7) * 1.00001, std::sin(0.7) * 1.00001}, false},
        {"reversed interval", quarter.reversed(), unit.point_at(0.7), true},
        {"angle -π/2 in [π, 2π]", {unit, {kPi, kTwoPi}}, {0, -1}, true},
        {"centre of a zero circle", {Circle2{{2, 2}, {1, 0}, {0, 1}, 0}, {0, 1}}, {2, 2}, true},
        {"NaN point", quarter, {kNaN, 0}, false},
        {"unbounded line", TrimmedCurve2::from_curve(kLine), kLine.point_at(1e6), true},
        {"unbounded line, off it", TrimmedCurve2::from_curve(kLine), kLine.point_at(3) + Vector2{0.8, -0.6}, false},
        {"line beyond its end", {kLine, {0, 1}}, kLine.point_at(1 + 0.4e-6), true},
        {"line far beyond its end", {kLine, {0, 1}}, kLine.point_at(1.1), false},
        {"ellipse", {kEllipse, {0, 1}}, kEllipse.point_at(0.5), true},
        {"ellipse outside its arc", {kEllipse, {0, 1}}, kEllipse.point_at(2), false},
        // Regression: the NURBS fallback used to return a sampled parameter, and
        // the point of that sample lay 0.003 away.
        {"nurbs, 1e-7 off", {pcurve_testing::unit_segment(), {0, 1}}, {0.3, 1e-7}, true},
        {"nurbs, outside its interval", {pcurve_testing::unit_segment(), {0, 0.2}}, {0.3, 1e-7}, false},
        {"nurbs, 2e-6 off", {pcurve_testing::unit_segment(), {0, 1}}, {0.3, 2e-6}, false},
        // Points beside the control points' box: within the tolerance the
        // curve is searched, beyond it the box alone answers.
        {"nurbs, just past its end", {pcurve_testing::unit_segment(), {0, 1}}, {1 + 0.9e-6, 0}, true},
        {"nurbs, far from its box", {pcurve_testing::unit_segment(), {0, 1}}, {5, 5}, false},
        {"rational arc, on it", {pcurve_testing::quarter_circle(), {0, 1}}, {std::sqrt(0.5), std::sqrt(0.5)}, true},
        {"rational arc, beyond its box", {pcurve_testing::quarter_circle(), {0, 1}}, {1 + 2e-6, 0.5}, false},
        {"nurbs, NaN point", {pcurve_testing::unit_segment(), {0, 1}}, {kNaN, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.pcurve.contains_point(c.point, tol), c.inside);
        // The search with boxes must agree for every kind, including those whose box tree is empty
        // and which get no help from it.
        EXPECT_EQ(contains_point_near_spans(c.pcurve, c.point, tol, SpanBoxTree2::of(c.pcurve.curve)), c.inside);
    }
    // The centre of a circle is nearest to center + radius·x_dir.
    const TrimmedCurve2 first_radian{unit, {0, 1}};
    // The distance is exactly the radius, 1, so this also fixes that a distance equal to the
    // tolerance counts as contained.
    EXPECT_TRUE(first_radian.contains_point({0, 0}, 1.0));
    EXPECT_FALSE(first_radian.contains_point({0, 0}, 0.999));
}

// A pcurve of hundreds of spans winding round a centre, as a section curve
// refined piece by piece is: the control box holds the centre and most of the
// points below, which only the spans' own boxes turn away.
TEST(TrimmedCurve2, SpanBoxesGiveTheFullContainmentAnswers) {
    std::vector<Point2> points;
    std::vector<double> parameters;
    constexpr int kPoints = 400;
    for (int i = 0; i <= kPoints; ++i) {
        const double t = static_cast<double>(i) / kPoints;
        // Ending at 1.9π leaves the ring open by a tenth of π, so the curve has two separate ends
        // to test near.
        const double a = 1.9 * kPi * t;
        // The radius swings between 0.95 and 1.05, so the curve crosses the unit circle many times
        // and the grid below has points close to it on both sides.
        const double r = 1 + 0.05 * std::sin(40 * a);
        points.push_back({r * std::cos(a), r * std::sin(a)});
        parameters.push_back(t);
    }
    auto nurbs = NurbsCurve2::interpolate(points, parameters);
    ASSERT_TRUE(nurbs.has_value());
    // The tree covers the whole curve, not the interval. With {0.8, 0.3} many points lie near a
    // span yet outside the trimmed part, and must still be refused; the interval also runs
    // backwards.
    for (const Interval interval : {Interval{0, 1}, Interval{0.8, 0.3}}) {
        const TrimmedCurve2 pcurve{*nurbs, interval};
        const SpanBoxTree2 spans = SpanBoxTree2::of(pcurve.curve);
        ASSERT_FALSE(spans.empty());
        // Guards the test itself: with a few large boxes hardly any point inside the ring would be
        // turned away.
        EXPECT_GT(spans.levels.front().size(), 100u);
        int on = 0, turned_away = 0;
        for (double tol : {1e-9, 1e-6, 1e-2}) {
            // A grid of 61 × 61 = 3721 points over [-1.2, 1.2]², which takes in the hollow middle
            // and the corners outside the ring.
            for (int i = 0; i <= 60; ++i)
                for (int j = 0; j <= 60; ++j) {
                    const Point2 p{-1.2 + 2.4 * j / 60, -1.2 + 2.4 * i / 60};
                    const bool full = pcurve.contains_point(p, tol);
                    EXPECT_EQ(contains_point_near_spans(pcurve, p, tol, spans), full) << p.x << " " << p.y;
                    // A box may only turn away a point that the full search refuses as well; the
                    // comparison above would fail otherwise. The flag adds 0 or 1.
                    turned_away += spans.far_from(p, tol);
                }
            // Points on the curve, at its ends and a hair off it.
            for (int i = 0; i <= 200; ++i) {
                // The fraction runs from -0.05 to 1.05, so the points go past both ends of the
                // interval.
                const Point2 c = pcurve.point_at_fraction(i / 200.0 * 1.1 - 0.05);
                // The first two points are within the tolerance of c. The third is 3 · tol from c,
                // but may be nearer to the curve where that runs steeply.
                for (const Point2 p : {c, Point2{c.x + 0.9 * tol, c.y}, Point2{c.x, c.y - 3 * tol}}) {
                    const bool full = pcurve.contains_point(p, tol);
                    on += full;
                    EXPECT_EQ(contains_point_near_spans(pcurve, p, tol, spans), full) << p.x << " " << p.y;
                }
            }
        }
        // The two counts show that both answers really occurred; without them the comparisons
        // could all have been between refusals, or the boxes could have done nothing.
        EXPECT_GT(on, 300);
        EXPECT_GT(turned_away, 3000);
    }
    // Kinds without spans, and a weight that is not positive, turn nothing away.
    EXPECT_TRUE(SpanBoxTree2::of(kCircle).empty());
    NurbsCurve2 unweighted = *nurbs;
    // Control points bound a rational curve only while all weights are positive, so with a zero
    // weight their boxes could turn away points on the curve.
    unweighted.control_points[3].w = 0.0;
    EXPECT_TRUE(SpanBoxTree2::of(unweighted).empty());
    // Comparisons with NaN are false, so the boxes do not claim the point is far and leave the
    // answer to the full search.
    EXPECT_FALSE(SpanBoxTree2::of(*nurbs).far_from({kNaN, 0}, 1.0));
}

TEST(TrimmedCurve2, Translated) {
    const Vector2 offset{0.5, -2};
    for (const auto& pcurve : sample_pcurves()) {
        SCOPED_TRACE(debug_text(pcurve.interval));
        auto moved = pcurve.translated(offset);
        ASSERT_TRUE(moved.has_value());
        // A move changes positions only; parameters held elsewhere for this pcurve stay valid.
        EXPECT_EQ(moved->interval, pcurve.interval);
        for (double s : {0.0, 0.4, 1.0}) expect_near(moved->point_at_fraction(s), pcurve.point_at_fraction(s) + offset);
    }
    // Weights other than 1 stay; the Cartesian points move by the offset.
    const NurbsCurve2 weighted = nurbs2(2, {{0, 0}, {1, 1}, {2, 0}}, {0, 0, 0, 1, 1, 1}, {1, 3, 0.5});
    auto moved = TrimmedCurve2{weighted, {0, 1}}.translated(offset);
    ASSERT_TRUE(moved.has_value());
    // Homogeneous coordinates hold the weighted position, so the offset must be scaled by each
    // weight: the middle point (3, 3, 3) becomes (4.5, -3, 3), which projects to (1.5, -1).
    const auto& points = std::get<NurbsCurve2>(moved->curve.value).control_points;
    const double weights[] = {1, 3, 0.5};
    const Point2 cartesian[] = {{0.5, -2}, {1.5, -1}, {2.5, -2}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].w, weights[i]);
        expect_near(points[i].projected(), cartesian[i], 1e-15);
    }

    // Filled in member by member, because a curve without control points is not valid data for the
    // checked constructor. translated must report it as an error value, not stop.
    const NurbsCurve2 empty{1, {}, *KnotVector::try_new({0, 0, 1, 1}), {}};
    EXPECT_EQ(TrimmedCurve2({empty, {0, 1}}).translated(offset).error(), NurbsError(NurbsError::EmptyControlPolygon{}));
}

TEST(LineOrCircle2, Offsets) {
    using L = LineOrCircle2;
    struct Case {
        const char* name;
        L value;
        double distance;
        std::vector<L> expected;
    };
    // The result lists the offset to the left of a line's direction first, and a circle's grown
    // radius before its shrunk one. The line's shift is the distance times the length of its
    // direction: 0.5 · 2 = 1, from x = 1 to 0 and 2. A circle keeps only positive radii: radius 1
    // at distance -3 gives -2, which is dropped, and 4.
    const std::vector<Case> cases = {
        {"line", {L::Line{{1, 1}, {0, 2}}}, 0.5, {{L::Line{{0, 1}, {0, 2}}}, {L::Line{{2, 1}, {0, 2}}}}},
        {"circle grows and shrinks", {L::Circle{2, {1, 1}}}, 0.5, {{L::Circle{2.5, {1, 1}}}, {L::Circle{1.5, {1, 1}}}}},
        {"zero inner radius dropped", {L::Circle{1, {0, 0}}}, 1, {{L::Circle{2, {0, 0}}}}},
        {"zero outer radius dropped", {L::Circle{1, {0, 0}}}, -1, {{L::Circle{2, {0, 0}}}}},
        {"negative outer radius dropped", {L::Circle{1, {0, 0}}}, -3, {{L::Circle{4, {0, 0}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.offsets(c.distance), c.expected);
    }
}

}  // namespace
}  // namespace tolm
