// Length, centroid and inertia of edges (measure/curve.h) against closed
// forms: lines, circles, arcs either way round, helices and NURBS curves, and
// the failures of empty, degenerate and unmeasurable edge lists.
#include "tolm/measure/curve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "special_values.h"

namespace tolm {
namespace {

struct CurveCase {
    std::string name;
    std::vector<MeasuredEdge> edges;
    double length;
    Point centroid;
    std::array<double, 9> inertia;
};

MeasuredEdge edge_of(std::uint32_t index, Curve curve, double t0, double t1) {
    return {EdgeKey(index, 1), TrimmedCurve{std::move(curve), {t0, t1}}};
}

Curve straight_line(Point origin, Vector direction) { return Line{Axis{origin, direction}, 1.0}; }

void expect_properties(const CurveCase& c, const MeasuredProperties& p) {
    const double size = std::sqrt(c.length);
    EXPECT_NEAR(p.amount, c.length, 1e-9 * c.length) << c.name;
    EXPECT_NEAR(p.centroid.x, c.centroid.x, 1e-9 * size) << c.name;
    EXPECT_NEAR(p.centroid.y, c.centroid.y, 1e-9 * size) << c.name;
    EXPECT_NEAR(p.centroid.z, c.centroid.z, 1e-9 * size) << c.name;
    double scale = 0.0;
    for (double v : c.inertia) scale = std::max(scale, std::fabs(v));
    for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(p.inertia[i], c.inertia[i], 1e-9 * scale) << c.name << " " << i;
}

TEST(CurveProperties, MatchesClosedForms) {
    const Curve unit_circle = Circle{Frame::world(), 1.0};
    const Curve circle2 = Circle{Frame::world(), 2.0};
    const double arc_d = 2.0 / kPi;
    const double arc_xx = kPi / 4.0 - 2.0 / kPi;
    const double arc_xy = 2.0 / kPi - 0.5;
    const std::array<double, 9> arc_inertia = {arc_xx, arc_xy, 0, arc_xy, arc_xx, 0, 0, 0, kPi / 2.0 - 4.0 / kPi};
    const Helix helix{Frame::world(), 1.0, 3.0};
    const double helix_length = std::sqrt(4.0 * kPi * kPi + 9.0);
    const double helix_yz = 3.0 * helix_length / (2.0 * kPi);
    std::vector<CurveCase> cases = {
        {"line", {edge_of(1, straight_line({0, 0, 0}, {1, 0, 0}), 0.0, 2.0)}, 2.0, {1, 0, 0},
         {0, 0, 0, 0, 2.0 / 3.0, 0, 0, 0, 2.0 / 3.0}},
        {"line backwards", {edge_of(1, straight_line({0, 0, 0}, {1, 0, 0}), 2.0, 0.0)}, 2.0, {1, 0, 0},
         {0, 0, 0, 0, 2.0 / 3.0, 0, 0, 0, 2.0 / 3.0}},
        {"circle r = 2", {edge_of(1, circle2, 0.0, 2.0 * kPi)}, 4.0 * kPi, {0, 0, 0},
         {8.0 * kPi, 0, 0, 0, 8.0 * kPi, 0, 0, 0, 16.0 * kPi}},
        {"arc 0 to π/2", {edge_of(1, unit_circle, 0.0, kPi / 2.0)}, kPi / 2.0, {arc_d, arc_d, 0}, arc_inertia},
        {"arc π/2 to 0", {edge_of(1, unit_circle, kPi / 2.0, 0.0)}, kPi / 2.0, {arc_d, arc_d, 0}, arc_inertia},
        // A unit square as four edges; a zero-length edge adds nothing.
        {"square of lines",
         {edge_of(1, straight_line({0, 0, 0}, {1, 0, 0}), 0.0, 1.0), edge_of(2, straight_line({1, 0, 0}, {0, 1, 0}), 0.0, 1.0),
          edge_of(3, straight_line({1, 1, 0}, {-1, 0, 0}), 0.0, 1.0), edge_of(4, straight_line({0, 1, 0}, {0, -1, 0}), 0.0, 1.0),
          edge_of(5, straight_line({0, 1, 0}, {0, -1, 0}), 0.5, 0.5)},
         4.0, {0.5, 0.5, 0},
         // Each side: ∫ of the squared offset along it 1/12, across it 1/4.
         {2.0 / 3.0, 0, 0, 0, 2.0 / 3.0, 0, 0, 0, 4.0 / 3.0}},
        {"one helix turn", {edge_of(1, helix, 0.0, 2.0 * kPi)}, helix_length, {0, 0, 1.5},
         // x = cos t, y = sin t, z = 3t/2π: ∫ x² = L/2, ∫ (z − 1.5)² = L·9/12,
         // ∫ y (z − 1.5) = −3L/2π.
         {helix_length / 2.0 + helix_length * 0.75, 0, 0, 0, helix_length / 2.0 + helix_length * 0.75, helix_yz, 0,
          helix_yz, helix_length}},
    };
    // A NURBS circle has its knots as breaks and the circle's properties.
    const auto nurbs = Circle{Frame::world(), 2.0}.to_nurbs();
    ASSERT_TRUE(nurbs.has_value());
    const auto [k0, k1] = nurbs->domain();
    cases.push_back({"NURBS circle", {edge_of(1, *nurbs, k0, k1)}, 4.0 * kPi, {0, 0, 0},
                     {8.0 * kPi, 0, 0, 0, 8.0 * kPi, 0, 0, 0, 16.0 * kPi}});
    for (const CurveCase& c : cases) {
        const auto p = curve_properties(c.edges);
        ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().message();
        expect_properties(c, *p);
    }
}

// Pieces short beside their distance from the origin or from their line's
// origin: evaluated where they lie, every sample carried the rounding of that
// distance, far above the tolerance beside their length, and they could not
// be measured.
TEST(CurveProperties, ShortPiecesFarAwayMeasureToTheirLength) {
    struct Case {
        const char* name;
        Curve curve;
        double t0, t1;
        double length;
        Point centroid;
    };
    const double piece = (1.0 - 0.99999999) * 4.0;
    const Case cases[] = {
        {"a micrometre at 100", straight_line({100, 0, 0}, {1, 0, 0}), 0.0, 1e-6, 1e-6, {100 + 5e-7, 0, 0}},
        {"the last 4e-8 of a line of 4", Line{Axis{{0, 0, 0}, {1, 0, 0}}, 4.0}, 0.99999999, 1.0, piece,
         {4.0 - piece / 2.0, 0, 0}},
        {"a millimetre of a circle at 1e12", Circle{*Frame::try_new({1e12, 0, 0}, {1, 0, 0}, {0, 1, 0}), 1.0}, 0.0,
         1e-3, 1e-3, {1e12 + 1.0, 5e-4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasuredEdge edge = edge_of(1, c.curve, c.t0, c.t1);
        const auto measured = curve_properties(std::span(&edge, 1));
        ASSERT_TRUE(measured.has_value()) << measured.error().message();
        EXPECT_NEAR(measured->amount, c.length, 1e-9 * c.length);
        // The centroid to 1e-6 of the length, or to the spacing of the
        // doubles where the piece lies.
        const double slack = std::max(1e-6 * c.length, 4.0 * std::numeric_limits<double>::epsilon() * c.centroid.x);
        EXPECT_NEAR(measured->centroid.x, c.centroid.x, slack);
        EXPECT_NEAR(measured->centroid.y, c.centroid.y, slack);
        // Inertia about the long axis of a straight piece: L³/12.
        if (c.curve.is<Line>()) {
            const double cube = c.length * c.length * c.length;
            EXPECT_NEAR(measured->inertia[4], cube / 12.0, 1e-6 * cube);
        }
    }
}

// Edges whose ends lie past half the largest double, or that run from below
// -9e307 to above 9e307: their box has no sum of corners and no difference,
// and once left every sample at an infinite centre, missing the tolerance. A
// straight line or arc of finite length is measured, or, when its inertia
// passes the largest double, refused as such.
TEST(CurveProperties, EdgesAtTheEndOfTheDoublesMeasureOrAreOutOfRange) {
    constexpr double kBig = 1.7e308;
    struct Case {
        const char* name;
        Curve curve;
        double t0, t1;
        double length;  // 0: the inertia is out of range
        Point centroid;
    };
    const Case cases[] = {
        {"a line of 1e100 at z = 1e308", straight_line({0, 0, 1e308}, {1, 0, 0}), 0.0, 1e100, 1e100,
         {5e99, 0, 1e308}},
        {"a unit circle at z = 1e308", Circle{*Frame::try_new({0, 0, 1e308}, {0, 0, 1}, {1, 0, 0}), 1.0}, 0.0,
         2.0 * kPi, 2.0 * kPi, {0, 0, 1e308}},
        {"a line of 1e301 at z = 1e308", straight_line({0, 0, 1e308}, {1, 0, 0}), 0.0, 1e301, 0.0, {}},
        {"a line of 1e301 through the origin", straight_line({-5e300, 0, 0}, {0, 1, 0}), 0.0, 1e301, 0.0, {}},
        {"the side of 1e308 at x = 1e308", straight_line({1e308, 0, 0}, {0, 1, 0}), 0.0, 1e308, 0.0, {}},
        {"a line of 1.7e308 at y = 1.7e308", straight_line({0, kBig, 0}, {1, 0, 0}), 0.0, kBig, 0.0, {}},
        {"a line of 1.7e308 through the origin", straight_line({-kBig / 2, 0, 0}, {1, 0, 0}), 0.0, kBig, 0.0, {}},
        {"a line of 1.7e308 backwards at z = -1.7e308", Line{Axis{{kBig, 0, -kBig}, {-1, 0, 0}}, kBig}, 1.0, 0.0,
         0.0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto measured = curve_properties(std::vector{edge_of(3, c.curve, c.t0, c.t1)});
        if (c.length == 0.0) {
            EXPECT_FALSE(measured.has_value());
            if (!measured) {
                EXPECT_EQ(measured.error(), MeasureError(MeasureError::OutOfRange{true, true}));
            }
            continue;
        }
        EXPECT_TRUE(measured.has_value()) << measured.error().message();
        if (!measured) continue;
        EXPECT_NEAR(measured->amount, c.length, 1e-9 * c.length);
        const double slack = 1e-9 * c.length;
        EXPECT_NEAR(measured->centroid.x, c.centroid.x, slack);
        EXPECT_NEAR(measured->centroid.y, c.centroid.y, slack);
        EXPECT_EQ(measured->centroid.z, c.centroid.z);
    }
    // The line of 1e100 keeps L³/12 across itself.
    const auto line = curve_properties(std::vector{edge_of(1, cases[0].curve, 0.0, 1e100)});
    ASSERT_TRUE(line.has_value());
    EXPECT_NEAR(line->inertia[4], 1e300 / 12.0, 1e-9 * 1e300);
    EXPECT_NEAR(line->inertia[8], 1e300 / 12.0, 1e-9 * 1e300);
}

TEST(CurveProperties, MovesWithTheCurve) {
    // The arc on a turned and shifted frame: the centroid moves with it and
    // the inertia turns with it.
    const Frame frame = Frame::from_xz({1, 2, 3}, {0, 1, 0}, {1, 0, 0});
    const auto moved = curve_properties(std::vector{edge_of(1, Circle{frame, 1.0}, 0.0, kPi / 2.0)});
    ASSERT_TRUE(moved.has_value());
    const double d = 2.0 / kPi;
    // The frame's x is world y and its y is world z.
    EXPECT_NEAR(moved->centroid.x, 1.0, 1e-12);
    EXPECT_NEAR(moved->centroid.y, 2.0 + d, 1e-12);
    EXPECT_NEAR(moved->centroid.z, 3.0 + d, 1e-12);
    EXPECT_NEAR(moved->inertia[0], kPi / 2.0 - 4.0 / kPi, 1e-12);  // about world x, the frame's normal
    EXPECT_NEAR(moved->inertia[5], 2.0 / kPi - 0.5, 1e-12);        // yz, the frame's xy
    EXPECT_NEAR(moved->inertia[1], 0.0, 1e-12);
}

TEST(CurveProperties, RefusesWhatHasNoMeasure) {
    const MeasureError degenerate = MeasureError::DegenerateMeasure{};
    const Curve line = straight_line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(curve_properties({}).error(), degenerate);
    EXPECT_EQ(curve_properties(std::vector{edge_of(1, line, 1.0, 1.0), edge_of(2, line, 1.0, 1.0)}).error(), degenerate);
    EXPECT_EQ(curve_properties(std::vector{edge_of(1, line, 0.0, kInf)}).error(), degenerate);
    EXPECT_EQ(curve_properties(std::vector{edge_of(1, line, kNaN, 1.0)}).error(), degenerate);
    // A circle of radius 0 has a frame of no size.
    EXPECT_EQ(curve_properties(std::vector{edge_of(1, Circle{Frame::world(), 0.0}, 0.0, 1.0)}).error(), degenerate);
}

// A loaded edge over [0, 1e300] once listed quarter turns until memory ran
// out. A circle run round that often still misses its tolerance at once,
// naming the edge; a helix, flat or rising, is measured in closed form.
TEST(CurveProperties, AnEdgeTooLongToCutMissesItsTolerance) {
    const auto circle = curve_properties(std::vector{edge_of(2, Circle{Frame::world(), 1.0}, -1e300, 1e300)});
    EXPECT_EQ(circle.error(), MeasureError(MeasureError::EdgeToleranceMissed{EdgeKey(2, 1)}));
    EXPECT_EQ(circle.error().message(), "edge EdgeKey(2v1) did not reach the measuring tolerance");
    // No pitch: a unit circle 1.6e299 times round, beside a unit line.
    const Helix flat{Frame::world(), 1.0, 0.0};
    const Curve line = straight_line({0, 0, 0}, {1, 0, 0});
    const auto result = curve_properties(std::vector{edge_of(1, line, 0.0, 1.0), edge_of(7, flat, 0.0, 1e300),
                                                     edge_of(8, flat, 0.0, 1e300)});
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(result->amount, 2e300);
    EXPECT_NEAR(result->centroid.x, 0.0, 1e-12);
    // Rising by one a turn, its inertia passes the largest double.
    const auto rising = curve_properties(std::vector{edge_of(7, Helix{Frame::world(), 1.0, 1.0}, 0.0, 1e300)});
    EXPECT_EQ(rising.error(), MeasureError(MeasureError::OutOfRange{true, true}));
}

// Helices of radius s and pitch 3s over whole turns from 0: length
// turns·√((2πs)² + (3s)²), centroid on the axis halfway up, and with
// L the length and H the height, inertia L(s²/2 + H²/12) about x and y,
// Ls² about the axis and the product L·(3s/2π)·s between y and z (each
// turn's y-spread leans the same way along the axis).
TEST(CurveProperties, HelicesMeasureInClosedFormAtAnyNumberOfTurns) {
    for (double s : {1e-100, 1e-3, 1.0, 1e4, 1e60}) {
        for (double turns : {1.0, 3.0, 1e6, 1e8}) {
            const double span = 2.0 * kPi * turns;
            const double rise = 3.0 * s / (2.0 * kPi);
            const double length = span * std::hypot(s, rise);
            const double height = rise * span;
            const double across = length * (s * s / 2.0 + height * height / 12.0);
            const double yz = length * rise * s;
            const CurveCase c{"helix of " + std::to_string(turns) + " turns at " + std::to_string(s),
                              {edge_of(1, Helix{Frame::world(), s, 3.0 * s}, 0.0, span)},
                              length,
                              {0, 0, height / 2.0},
                              {across, 0, 0, 0, across, yz, 0, yz, length * s * s}};
            const auto p = curve_properties(c.edges);
            ASSERT_TRUE(p.has_value()) << c.name << ": " << p.error().message();
            EXPECT_NEAR(p->amount, c.length, 1e-12 * c.length) << c.name;
            EXPECT_NEAR(p->centroid.x, 0.0, 1e-12 * s) << c.name;
            EXPECT_NEAR(p->centroid.y, 0.0, 1e-12 * s) << c.name;
            EXPECT_NEAR(p->centroid.z, height / 2.0, 1e-12 * height) << c.name;
            for (std::size_t i = 0; i < 9; ++i) {
                EXPECT_NEAR(p->inertia[i], c.inertia[i], 1e-9 * across) << c.name << " " << i;
            }
        }
    }
}

TEST(CurveProperties, HelixPiecesKeepTheirOwnDigits) {
    // A radian of a helix far along its parameter: as long as a radian near
    // its start, its centroid short of the middle point by 1 − sin(½)/½ of the
    // radius, towards the axis. Every parameter here is a double as it stands.
    const Helix helix{Frame::world(), 2.0, 1.0};
    const double speed = std::hypot(2.0, 1.0 / (2.0 * kPi));
    for (double t0 : {0.0, 1e6, 1e15}) {
        SCOPED_TRACE(t0);
        const auto p = curve_properties(std::vector{edge_of(1, helix, t0, t0 + 1.0)});
        ASSERT_TRUE(p.has_value()) << p.error().message();
        EXPECT_NEAR(p->amount, speed, 1e-12);
        const Point middle = helix.point_at(t0 + 0.5);
        const Point foot{0.0, 0.0, middle.z};
        const Point expected = foot + (middle - foot) * (std::sin(0.5) / 0.5);
        EXPECT_NEAR(p->centroid.x, expected.x, 1e-12);
        EXPECT_NEAR(p->centroid.y, expected.y, 1e-12);
        EXPECT_NEAR(p->centroid.z, expected.z, 1e-12 * (1.0 + std::fabs(expected.z)));
    }
    // Radii whose inertia doubles cannot hold are refused as such.
    const auto large = curve_properties(std::vector{edge_of(1, Helix{Frame::world(), 1e150, 1e150}, 0.0, 20.0)});
    EXPECT_EQ(large.error(), MeasureError(MeasureError::OutOfRange{true, true}));
    const auto small = curve_properties(std::vector{edge_of(1, Helix{Frame::world(), 1e-150, 1e-150}, 0.0, 20.0)});
    EXPECT_EQ(small.error(), MeasureError(MeasureError::OutOfRange{true, false}));
}

}  // namespace
}  // namespace tolm
