#include "tolm/tessellate/curves.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "special_values.h"
#include "tessellate/printers.h"
#include "tessellate/shapes.h"
#include "tolm/model/views/face_domain.h"

namespace tolm::testing {
namespace {

const Curve kUnitCircle = Circle{Frame::world(), 1.0};

Curve polyline_curve(std::vector<Point> points, std::vector<double> knots) {
    std::vector<HomogeneousPoint> control;
    for (const Point& p : points) control.push_back(HomogeneousPoint::weighted(p, 1.0));
    return *NurbsCurve::try_new(1, std::move(control), *KnotVector::try_new(std::move(knots)));
}

TEST(CurveSegmentCount, FromTheTurningOfTheTangent) {
    struct Case {
        const char* name;
        TrimmedCurve curve;
        std::uint64_t per_turn;
        std::uint64_t segments;
    };
    const Curve helix = Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1.0, kFullTurn);
    const Case cases[] = {
        {"line", {shape_line({0, 0, 0}, {5, 0, 0}), {0.0, 5.0}}, 64, 1},
        {"line run backwards", {shape_line({0, 0, 0}, {5, 0, 0}), {5.0, -3.0}}, 64, 1},
        {"full circle", {kUnitCircle, {0.0, kFullTurn}}, 64, 64},
        {"full circle run backwards", {kUnitCircle, {kFullTurn, 0.0}}, 64, 64},
        {"quarter circle", {kUnitCircle, {0.0, kFullTurn / 4}}, 64, 16},
        {"full circle, one per turn", {kUnitCircle, {0.0, kFullTurn}}, 1, 1},
        {"full circle, none per turn", {kUnitCircle, {0.0, kFullTurn}}, 0, 1},
        {"zero interval", {kUnitCircle, {1.0, 1.0}}, 64, 1},
        // The unit tangent keeps 45° to the axis: 256·acos((1 + cos(2π/256))/2)
        // ≈ 4.4428 of turning, 45.25 steps of 2π/64.
        {"one turn of a helix", {helix, {0.0, kFullTurn}}, 64, 46},
        {"two hundred turns of a helix", {helix, {0.0, 200 * kFullTurn}}, 64, 9051},
        // The tangent turns back at the corner: π of turning, 32 steps.
        {"a cusp", {polyline_curve({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, {0, 0, 0.5, 1, 1}), {0.0, 1.0}}, 64, 32},
        {"an unbounded line", {shape_line({0, 0, 0}, {1, 0, 0}), {-kInf, kInf}}, 64, 1},
        // Tangents beyond 1e154 square to infinity; their directions must not.
        {"a line of length 1e155", {shape_line({0, 0, 0}, {0, 0, 1}), {0.0, 1e155}}, 64, 1},
        {"a helix of pitch 3.18e162", {Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, 1.0, 3.18e162), {0.0, 6.0}}, 64, 1},
        {"a circle over no real interval", {kUnitCircle, {kNaN, 1.0}}, 64, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(curve_segment_count(c.curve, c.per_turn), c.segments) << c.name;
}

// The count depends on the turning alone, not on the size: tangents whose
// squared length overflows (a circle of radius 1e200 got the most, 8192
// segments) or underflows (radius 1e-200 got one) turn like any other.
TEST(CurveSegmentCount, TheSameAtEverySize) {
    for (const double radius : {1e-300, 1e-200, 1e-3, 1.0, 1e4, 1e200, 1e300}) {
        const Curve circle = Circle{Frame::world(), radius};
        EXPECT_EQ(curve_segment_count({circle, {0.0, kFullTurn}}, 64), 64u) << radius;
        EXPECT_EQ(curve_segment_count({circle, {0.0, kFullTurn / 4}}, 64), 16u) << radius;
        const Curve line = Line{Axis{{0, 0, 0}, {1, 0, 0}}, radius};
        EXPECT_EQ(curve_segment_count({line, {0.0, 1.0}}, 64), 1u) << radius;
    }
}

// A helix's tangent turns a known amount, so its count never comes from
// samples: sampled, the steps of many turns fell close to a whole number of
// turns apart and saw little turning (1517 segments for a thousand turns, 1
// for a billion), and a count was capped at 8192 (1311 turns of radius 8239
// got 6 chords a turn, 4% short). Now the polyline is as long as the helix to
// within what 64 chords a turn cut off, or it is refused.
TEST(CurvePolyline, HelicesOfManyTurns) {
    struct Case {
        double turns;
        double radius;
        double pitch;
        std::uint64_t segments;
    };
    // sin a = r / hypot(r, pitch / 2π): 0.98757 for radius 1 and pitch 1,
    // 0.70711 for radius 1 and pitch 2π.
    const Case cases[] = {
        {1.0, 1.0, 1.0, 64},
        {1.0, 1e-3, 1e-3, 64},
        {1.0, 1e4, 1e4, 64},
        {1.0, 1.0, kFullTurn, 46},
        {1e3, 1.0, 1.0, 63205},
        {1311.0, 8239.0, 1.0, 83904},
        {1e6, 1.0, 1.0, 63204512},
        {1e9, 1.0, 1.0, 63204511498},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.turns << " turns of radius " << c.radius);
        const Helix helix = Helix::new_(Axis{{0, 0, 0}, {0, 0, 1}}, c.radius, c.pitch);
        const TrimmedCurve curve{helix, {0.0, c.turns * kFullTurn}};
        EXPECT_EQ(curve_segment_count(curve, 64), c.segments);
        const std::optional<std::vector<Point>> points = curve_polyline(curve, 64);
        if (c.segments > kMaxCurveSegments) {
            EXPECT_EQ(points, std::nullopt);
            continue;
        }
        ASSERT_TRUE(points.has_value());
        ASSERT_EQ(points->size(), c.segments + 1);
        double chords = 0.0;
        for (std::size_t k = 1; k < points->size(); ++k) chords += (*points)[k].distance_to((*points)[k - 1]);
        const double length = c.turns * kFullTurn * std::hypot(c.radius, c.pitch / kFullTurn);
        EXPECT_NEAR(chords, length, 1e-3 * length);
    }
}

// The chords' total length, and the curve's from a million of them.
std::pair<double, double> chords_and_length(const TrimmedCurve& curve, const std::vector<Point>& points) {
    double chords = 0.0, length = 0.0;
    for (std::size_t k = 1; k < points.size(); ++k) chords += points[k].distance_to(points[k - 1]);
    const int fine = 1'000'000;
    const double span = curve.interval.end - curve.interval.start;
    Point previous = curve.curve.point_at(curve.interval.start);
    for (int k = 1; k <= fine; ++k) {
        const Point p = curve.curve.point_at(curve.interval.start + span * k / fine);
        length += p.distance_to(previous);
        previous = p;
    }
    return {chords, length};
}

// Equal steps sharing the total turning suit a curve that bends evenly; one
// that turns a quarter in one short place out of a long run (a section curve
// bending sharply where two cylinders nearly touch) got 16 steps, one chord
// cutting the bend off, 0.24% short of its length. Such a curve gets more
// steps, while a circle and even a flat ellipse keep 64 a turn.
TEST(CurvePolyline, ACurveThatBendsInOnePlaceKeepsItsLength) {
    for (const double scale : {1e-3, 1.0, 1e4}) {
        SCOPED_TRACE(scale);
        // A quadratic B-spline on legs of one unit along x to the corner,
        // then along y: straight spans, and one bent span round the corner.
        std::vector<HomogeneousPoint> control;
        for (int k = -10; k <= 0; ++k) control.push_back(HomogeneousPoint::weighted(Point{k * scale, 0, 0}, 1.0));
        for (int k = 1; k <= 10; ++k) control.push_back(HomogeneousPoint::weighted(Point{0, k * scale, 0}, 1.0));
        std::vector<double> knots{0, 0, 0};
        for (int k = 1; k <= 18; ++k) knots.push_back(k);
        knots.insert(knots.end(), {19, 19, 19});
        const Curve bend = *NurbsCurve::try_new(2, std::move(control), *KnotVector::try_new(std::move(knots)));
        const Curve flat = Ellipse{Frame::world(), 10 * scale, scale};
        struct Case {
            const char* name;
            TrimmedCurve curve;
            std::uint64_t least, most;  // segments
        };
        const Case cases[] = {
            {"bend", {bend, {0.0, 19.0}}, 64, 256},
            {"bend run backwards", {bend, {19.0, 0.0}}, 64, 256},
            {"circle", {Circle{Frame::world(), scale}, {0.0, kFullTurn}}, 64, 64},
            {"ellipse of axes 10 and 1", {flat, {0.0, kFullTurn}}, 64, 64},
        };
        for (const Case& c : cases) {
            const std::vector<Point> points = *curve_polyline(c.curve, 64);
            EXPECT_GE(points.size() - 1, c.least) << c.name;
            EXPECT_LE(points.size() - 1, c.most) << c.name;
            const auto [chords, length] = chords_and_length(c.curve, points);
            EXPECT_NEAR(chords, length, 5e-4 * length) << c.name;
        }
    }
}

TEST(CurvePolyline, EqualStepsFromStartToEnd) {
    const TrimmedCurve circle{kUnitCircle, {0.0, kFullTurn}};
    const std::vector<Point> points = *curve_polyline(circle, 64);
    ASSERT_EQ(points.size(), 65u);
    EXPECT_EQ(points.front(), kUnitCircle.point_at(0.0));
    EXPECT_EQ(points.back(), kUnitCircle.point_at(kFullTurn));
    EXPECT_LT(points.front().distance_to(points.back()), 1e-15);
    EXPECT_EQ(points[16], kUnitCircle.point_at(16.0 / 64.0 * kFullTurn));

    const TrimmedCurve back{shape_line({0, 0, 0}, {2, 0, 0}), {2.0, 0.0}};
    EXPECT_EQ(*curve_polyline(back, 64), (std::vector<Point>{{2, 0, 0}, {0, 0, 0}}));
}

// A polyline NURBS curve with a crease at an interior knot, walked either
// way: the crease is a polyline point, so the chords keep the curve's length
// (even steps over the whole span cut the corner off).
TEST(CurvePolyline, PassesThroughCornerKnots) {
    const Curve bent = polyline_curve({{0, 0, 0}, {1, 0, 0.3}, {1, 1, 1}}, {0, 0, 0.37, 1, 1});
    const double length = std::hypot(1.0, 0.3) + std::hypot(1.0, 0.7);
    for (const Interval interval : {Interval{0.0, 1.0}, Interval{1.0, 0.0}}) {
        const std::vector<Point> points = *curve_polyline(TrimmedCurve{bent, interval}, 64);
        EXPECT_NE(std::find(points.begin(), points.end(), Point{1, 0, 0.3}), points.end());
        EXPECT_EQ(points.front(), bent.point_at(interval.start));
        EXPECT_EQ(points.back(), bent.point_at(interval.end));
        double chords = 0.0;
        for (std::size_t k = 1; k < points.size(); ++k) chords += points[k].distance_to(points[k - 1]);
        EXPECT_NEAR(chords, length, 1e-12);
    }
}

TEST(OrientedRing, TurnedAsAsked) {
    const Ring square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const Ring turned = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    EXPECT_EQ(oriented_ring(square, true), square);
    EXPECT_EQ(oriented_ring(square, false), turned);
    EXPECT_EQ(oriented_ring(turned, true), square);
    // Fewer than three points count as not counter-clockwise.
    EXPECT_EQ(oriented_ring(Ring{{0, 0}, {1, 0}}, true), (Ring{{1, 0}, {0, 0}}));
    EXPECT_EQ(oriented_ring(Ring{{0, 0}, {1, 0}}, false), (Ring{{0, 0}, {1, 0}}));
}

// A straight edge whose pcurve runs along it at an uneven pace: the samples
// follow the equal steps of the 3D edge, not the pcurve's parameter.
TEST(MatchPcurveFraction, FollowsTheEdgeNotThePcurve) {
    std::vector<HomogeneousPoint2> control = {{0, 0, 1}, {0.1, 0, 1}, {1, 0, 1}};
    const TrimmedCurve2 uneven{*NurbsCurve2::try_new(2, control, *KnotVector::try_new({0, 0, 0, 1, 1, 1})), {0.0, 1.0}};
    const DomainPiece piece{{shape_line({0, 0, 0}, {1, 0, 0}), {0.0, 1.0}}, {}, uneven, Dart(0), {5.0, 0.0}};
    const Surface plane = Plane{Frame::world()};

    EXPECT_EQ(match_pcurve_fraction(piece, plane, 0, 4, 0.0), (std::pair{0.0, Point2{0, 0}}));
    EXPECT_EQ(match_pcurve_fraction(piece, plane, 4, 4, 0.7), (std::pair{1.0, Point2{1, 0}}));
    double previous = 0.0;
    for (std::uint64_t j = 1; j < 4; ++j) {
        const auto [s, uv] = match_pcurve_fraction(piece, plane, j, 4, previous);
        EXPECT_NEAR(uv.x, static_cast<double>(j) / 4.0, 1e-7) << j;
        EXPECT_GT(s, previous);
        EXPECT_NE(s, static_cast<double>(j) / 4.0);
        previous = s;
    }
}

TEST(SampleBoundaryEdges, ADiscGivesItsCircleInEqualSteps) {
    const ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    const Face disc = cylinder.face(1);
    const auto domain = UnwrappedFaceDomain::of_face(disc);
    ASSERT_TRUE(domain);
    const DomainPiece& piece = domain->loops.front().at(0);
    const Ring ring = sample_boundary_edges(disc, 64, domain->loops.front());
    // The piece's lead-in points come first as they are (here the loop's end,
    // a rounding away from its start), then its start, then its samples.
    ASSERT_FALSE(piece.lead_in.empty());
    const std::size_t lead = piece.lead_in.size() + 1;
    ASSERT_EQ(ring.size(), lead + 64);
    for (std::size_t k = 0; k + 1 < lead; ++k) EXPECT_EQ(ring[k], piece.lead_in[k]);
    EXPECT_EQ(ring[lead - 1], piece.start());
    // The bottom disc's plane has (u, v) = (x, −y); its loop runs round the
    // circle against the band's, the last sample closing onto the first.
    const Surface& plane = disc.attr().surface;
    for (std::size_t k = 0; k < 64; ++k) {
        const double t = kFullTurn * (1.0 - static_cast<double>(k + 1) / 64.0);
        const Point2 uv = ring[lead + k];
        EXPECT_LT(plane.point_at(uv.x, uv.y).distance_to(kUnitCircle.point_at(t)), 1e-8) << k;
    }
    EXPECT_EQ(ring.back(), piece.pcurve.point_at_fraction(1.0) + piece.shift);
    EXPECT_GT(ring_signed_area(ring), 0.0);
    // One sample a turn: the circle is a single segment, its end alone.
    EXPECT_EQ(sample_boundary_edges(disc, 1, domain->loops.front()).size(), lead + 1);
}

// The band's two rims do not meet: each is entered from the other's end along
// the seam, so each rim's first point must be in the ring too, or a corner of
// the band is cut off and its mesh has a hole there.
TEST(SampleBoundaryEdges, TheRimsOfABandAreJoinedAlongTheSeam) {
    const ShapeModel cylinder = lateral_cylinder_shape(1.0, 2.0);
    const Face band = cylinder.face(0);
    const auto domain = UnwrappedFaceDomain::of_face(band);
    ASSERT_TRUE(domain);
    const Ring ring = sample_boundary_edges(band, 64, domain->loops.front());
    for (const Point2 corner : {Point2{0.0, 0.0}, Point2{kFullTurn, 0.0}, Point2{kFullTurn, 2.0}, Point2{0.0, 2.0}}) {
        EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [&](Point2 p) { return p.distance_to(corner) < 1e-12; }))
            << corner.x << ", " << corner.y;
    }
    EXPECT_NEAR(std::fabs(ring_signed_area(ring)), 2.0 * kFullTurn, 1e-12);
}

}  // namespace
}  // namespace tolm::testing
