#include "tolm/exchange/step/convert/pcurve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/exchange/step/import/loop_area.h"

namespace tolm {
namespace import_pcurve_test {
namespace {

std::vector<double> sixteenths() {
    std::vector<double> f;
    for (int i = 0; i <= 16; ++i) f.push_back(i / 16.0);
    return f;
}

Circle unit_circle(const Frame& plane, double radius = 1.0) { return Circle{plane, radius}; }

// A square tube, degree 1 both ways: u runs 0 to 4 round the square
// (0,0) (1,0) (1,1) (0,1) and back to (0,0), v from z = 0 to z = 1. Its sides
// u = 0 and u = 4 coincide, with no period.
Surface square_tube() {
    const Point ring[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    std::vector<HomogeneousPoint> points;
    for (double z : {0.0, 1.0}) {
        for (const Point& p : ring) points.push_back(HomogeneousPoint::weighted({p.x, p.y, z}, 1.0));
    }
    auto net = ControlNet::try_new(std::move(points), 5, 2);
    auto surface = NurbsSurface::try_new(1, 1, std::move(*net), *KnotVector::try_new({0, 0, 1, 2, 3, 4, 4}),
                                         *KnotVector::try_new({0, 0, 1, 1}));
    return Surface(std::move(*surface));
}

TEST(StepPcurves, SamplesAreMadeContinuous) {
    const Surface cylinder(Cylinder{Frame::world(), 2.0});
    // A rim over its full turn: the last sample, projected at u = 0, moves a period on.
    const TrimmedCurve rim{unit_circle(Frame::world(), 2.0), {0.0, 2 * kPi}};
    const auto turn = project_pcurve(cylinder, rim, sixteenths());
    ASSERT_TRUE(turn.has_value());
    EXPECT_NEAR(turn->back().x, 2 * kPi, 1e-9);
    for (std::size_t i = 1; i < turn->size(); ++i) EXPECT_GT((*turn)[i].x, (*turn)[i - 1].x);

    // A meridian of a sphere up to its pole: the pole takes its neighbour's u.
    const Surface sphere(Sphere{Frame::world(), 1.0});
    const Frame meridian_plane = Frame::from_unit_xz({0, 0, 0}, UnitVector{Vector{0.6, 0.8, 0}},
                                                     UnitVector{Vector{0.8, -0.6, 0}});
    const TrimmedCurve meridian{unit_circle(meridian_plane), {0.0, kPi / 2}};
    const auto up = project_pcurve(sphere, meridian, sixteenths());
    ASSERT_TRUE(up.has_value());
    EXPECT_TRUE(sphere.is_pole(up->back().x, up->back().y));
    EXPECT_NEAR(up->back().x, (*up)[15].x, 1e-12);
    EXPECT_NEAR(up->back().x, std::atan2(0.8, 0.6), 1e-9);

    // On the tube, a side ending on the closing line takes the side it came from.
    const Surface tube = square_tube();
    const TrimmedCurve side{Line{Axis{{0, 1, 0.5}, {0, -1, 0}}, 1.0}, {0.0, 1.0}};
    const auto across = project_pcurve(tube, side, sixteenths());
    ASSERT_TRUE(across.has_value());
    EXPECT_NEAR(across->front().x, 3.0, 1e-9);
    EXPECT_NEAR(across->back().x, 4.0, 1e-9);
}

TEST(StepPcurves, StraightCandidatesAndFits) {
    const Surface cylinder(Cylinder{Frame::world(), 1.0});
    const struct {
        const char* name;
        TrimmedCurve curve;
        bool straight;
    } cases[] = {
        {"rim", {unit_circle(Frame::world()), {0.0, 2 * kPi}}, true},
        {"generator", {Line{Axis{{1, 0, 0}, {0, 0, 1}}, 1.0}, {-1.0, 3.0}}, true},
        {"ellipse of a slanted cut",
         {Ellipse{Frame::from_unit_xz({0, 0, 0}, UnitVector{Vector{std::sqrt(0.5), 0, std::sqrt(0.5)}},
                                      UnitVector{Vector{-std::sqrt(0.5), 0, std::sqrt(0.5)}}),
                  std::sqrt(2.0), 1.0},
          {0.0, 2 * kPi}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto built = build_edge_pcurve(cylinder, c.curve, 1e-7);
        ASSERT_TRUE(built.has_value());
        EXPECT_EQ(!built->approximated.has_value(), c.straight);
        EXPECT_EQ(built->pcurve.curve.is<Line2>(), c.straight);
        const double deviation = pcurve_deviation(cylinder, c.curve, built->pcurve);
        if (built->approximated) {
            // The note also counts the fit's midpoints, which the 65 points
            // of pcurve_deviation may not see.
            EXPECT_GE(*built->approximated, deviation);
            EXPECT_LE(*built->approximated, 1e-7);
        }
        EXPECT_LE(deviation, c.straight ? 1e-7 : 1e-4);
    }
    // An uncertainty nothing meets: the best of the four fits, still noted.
    const auto strict = build_edge_pcurve(cylinder, cases[2].curve, 0.0);
    ASSERT_TRUE(strict.has_value());
    ASSERT_TRUE(strict->approximated.has_value());
    EXPECT_GT(*strict->approximated, 0.0);
}

// A fit of 32 steps or more has its own samples on the fractions the
// deviation is first measured at, or halfway between, where it meets the
// curve by construction or nearly: a circle passing 0.1 from a sphere's pole,
// whose u turns fast there, was taken at 64 steps with a note of rounding
// while it strayed by far more between them. The note now holds what a dense
// measure finds, and the fit is refined towards the uncertainty.
TEST(StepPcurves, AFitIsMeasuredBetweenItsOwnSamples) {
    const Surface sphere(Sphere{Frame::world(), 1.0});
    const double tilt = 0.6, offset = 0.8776;
    const UnitVector normal{Vector{std::sin(tilt), 0, std::cos(tilt)}};
    const UnitVector x{Vector{std::cos(tilt), 0, -std::sin(tilt)}};
    const Frame plane = Frame::from_unit_xz(Point{0, 0, 0} + offset * Vector{std::sin(tilt), 0, std::cos(tilt)}, x,
                                            normal);
    const TrimmedCurve circle{unit_circle(plane, std::sqrt(1.0 - offset * offset)), {0.0, 2 * kPi}};
    const auto built = build_edge_pcurve(sphere, circle, 1e-7);
    ASSERT_TRUE(built.has_value());
    ASSERT_TRUE(built->approximated.has_value());
    EXPECT_LE(*built->approximated, 1e-6);
    double largest = 0.0;
    for (int i = 0; i <= 4096; ++i) {
        const double s = i / 4096.0;
        const Point2 uv = built->pcurve.point_at_fraction(s);
        const Point on_curve = circle.curve.point_at(circle.interval.start + s * (circle.interval.end - circle.interval.start));
        largest = std::max(largest, sphere.point_at(uv.x, uv.y).distance_to(on_curve));
    }
    EXPECT_LE(largest, 1.05 * *built->approximated);
}

// The straight candidate is kept exactly when its deviation, measured point
// by point on the surface, is within the uncertainty: just above and just
// below it, on every analytic kind, at three scales, for curves that the
// segment follows (a deviation of rounding) and curves it does not.
TEST(StepPcurves, TheStraightCandidateIsKeptByItsDeviation) {
    std::size_t kept = 0, refused = 0;
    for (const double k : {1e-3, 1.0, 1e4}) {
        const Frame frame = Frame::from_xz(Point{0.3, -0.2, 0.5} + Vector{0.3, -0.2, 0.5} * (k - 1.0), {0.6, 0.8, 0.0},
                                           {-0.48, 0.36, 0.8});
        const Frame rim = Frame::from_xz(frame.origin + frame.z_dir * (0.5 * k), frame.x_dir, frame.z_dir);
        const Frame slant = Frame::from_xz(frame.origin, frame.x_dir * 0.8 + frame.z_dir * 0.6,
                                           frame.z_dir * 0.8 - frame.x_dir * 0.6);
        const struct {
            const char* name;
            Surface surface;
            TrimmedCurve curve;
        } cases[] = {
            {"cylinder rim", Cylinder{frame, k}, {Circle{rim, k}, {0.2, 2.9}}},
            {"cylinder generator", Cylinder{frame, k}, {Line{Axis{frame.origin + frame.x_dir * k, frame.z_dir}, 1.0}, {-k, 2 * k}}},
            {"cylinder slant ellipse", Cylinder{frame, k}, {Ellipse{slant, k / 0.8, k}, {0.3, 1.3}}},
            {"sphere parallel", Sphere{frame, k}, {Circle{Frame::from_xz(frame.origin + frame.z_dir * (0.6 * k), frame.x_dir, frame.z_dir), 0.8 * k}, {-0.5, 2.0}}},
            {"sphere great circle", Sphere{frame, k}, {Circle{slant, k}, {0.1, 1.1}}},
            {"torus tube circle", Torus{frame, 2 * k, 0.5 * k}, {Circle{Frame::from_xz(frame.origin, frame.x_dir, frame.z_dir), 2.5 * k}, {1.0, 4.0}}},
            {"cone rim", Cone{frame, 0.4, k}, {Circle{Frame::from_xz(frame.origin + frame.z_dir * (std::cos(0.4) * k), frame.x_dir, frame.z_dir), k + std::sin(0.4) * k}, {0.5, 2.5}}},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k));
            const auto straight = build_edge_pcurve(c.surface, c.curve, std::numeric_limits<double>::infinity());
            ASSERT_TRUE(straight.has_value());
            ASSERT_FALSE(straight->approximated.has_value());
            const double deviation = pcurve_deviation(c.surface, c.curve, straight->pcurve);
            ASSERT_TRUE(std::isfinite(deviation));
            // A deviation of rounding is measured to rounding: it is kept under
            // uncertainties far above it, one of them below the noise of a
            // quick test, which must then measure.
            const bool followed = deviation <= 1e-12 * k;
            const std::vector<std::pair<double, bool>> trials =
                followed ? std::vector<std::pair<double, bool>>{{1e-7 * k, true}, {1e-13 * k, true}}
                         : std::vector<std::pair<double, bool>>{{deviation * 0.999, false}, {deviation * 1.001, true}};
            for (const auto& [uncertainty, expected] : trials) {
                const auto built = build_edge_pcurve(c.surface, c.curve, uncertainty);
                ASSERT_TRUE(built.has_value());
                const bool keeps = !built->approximated.has_value();
                EXPECT_EQ(keeps, expected) << "deviation " << deviation << ", uncertainty " << uncertainty;
                (keeps ? kept : refused) += 1;
            }
        }
    }
    EXPECT_GT(kept, 10u);
    EXPECT_GE(refused, 9u);
}

TEST(StepPcurves, DegenerateAndUnmeasurablePcurves) {
    const Surface plane(Plane{Frame::world()});
    const Surface cylinder(Cylinder{Frame::world(), 1.0});
    const TrimmedCurve point{unit_circle(Frame::world()), {0.5, 0.5}};
    const auto built = build_edge_pcurve(cylinder, point, 1e-7);
    ASSERT_TRUE(built.has_value());
    const auto* line = built->pcurve.curve.get_if<Line2>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->direction, (Vector2{1.0, 0.0}));
    EXPECT_EQ(line->scale, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TrimmedCurve2 lost{Curve2(Line2{{nan, 0.0}, {1.0, 0.0}, 1.0}), {0.0, 1.0}};
    EXPECT_EQ(pcurve_deviation(plane, {Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}, {0.0, 1.0}}, lost),
              std::numeric_limits<double>::infinity());
}

// The other use of a straight pcurve's edge takes it turned round, to the
// bit of what building it gives, only where the samples between cannot have
// another say: no pole, small steps round a period, a closed-form inversion,
// and room under the uncertainty.
TEST(StepPcurves, ReversedUsesTakeTheStraightPcurveTurnedRound) {
    const Frame tilted = Frame::from_xz({0.3, -0.2, 0.5}, {0.6, 0.8, 0.0}, {-0.48, 0.36, 0.8});
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        Surface surface;
        TrimmedCurve curve;
        double uncertainty;
        bool reversible;
    } cases[] = {
        {"rim across the seam", Cylinder{Frame::world(), 2.0}, {unit_circle(Frame::world(), 2.0), {-0.4, 0.7}}, 1e-7, true},
        {"full rim", Cylinder{Frame::world(), 2.0}, {unit_circle(Frame::world(), 2.0), {0.0, 2 * kPi}}, 1e-7, true},
        {"seam generator", Cylinder{Frame::world(), 1.0}, {Line{Axis{{1, 0, 0}, {0, 0, 1}}, 1.0}, {-1.0, 3.0}}, 1e-7, true},
        {"tilted parallel", Sphere{tilted, 1e4},
         {Circle{Frame::from_xz(tilted.origin + tilted.z_dir * 6e3, tilted.x_dir, tilted.z_dir), 8e3}, {5.9, 6.9}}, 1e-3, true},
        {"no uncertainty", Torus{tilted, 2e-3, 5e-4},
         {Circle{Frame::from_xz(tilted.origin, tilted.x_dir, tilted.z_dir), 2.5e-3}, {1.0, 2.0}}, inf, true},
        // Steps of an eighth of a period could unwrap either way.
        {"two turns", Cylinder{Frame::world(), 1.0}, {unit_circle(Frame::world()), {0.0, 4 * kPi}}, 1e-7, false},
        {"meridian to the pole", Sphere{Frame::world(), 1.0},
         {unit_circle(Frame::from_unit_xz({0, 0, 0}, UnitVector{Vector{1, 0, 0}}, UnitVector{Vector{0, -1, 0}})), {0.0, kPi / 2}},
         1e-7, false},
        {"no room under the uncertainty", Cylinder{Frame::world(), 1.0}, {unit_circle(Frame::world()), {0.0, 1.0}}, 1e-30, false},
        {"iterative inversion", square_tube(), {Line{Axis{{0.5, 0, 0.25}, {0, 0, 1}}, 1.0}, {0.0, 0.5}}, 1e-7, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<StraightReversal> reversal;
        const auto forward = build_edge_pcurve(c.surface, c.curve, c.uncertainty, reversal);
        ASSERT_TRUE(forward.has_value());
        EXPECT_EQ(reversal.has_value(), c.reversible);
        if (!reversal) continue;
        const TrimmedCurve reversed{c.curve.curve, {c.curve.interval.end, c.curve.interval.start}};
        const std::optional<TrimmedCurve2> taken = reversed_straight_pcurve(c.surface, reversed, *reversal);
        const auto built = build_edge_pcurve(c.surface, reversed, c.uncertainty);
        ASSERT_TRUE(taken.has_value());
        ASSERT_TRUE(built.has_value());
        EXPECT_FALSE(built->approximated.has_value());
        const Line2& a = *taken->curve.get_if<Line2>();
        const Line2& b = *built->pcurve.curve.get_if<Line2>();
        for (const auto& [x, y] : {std::pair{a.origin.x, b.origin.x}, {a.origin.y, b.origin.y}, {a.direction.x, b.direction.x},
                                  {a.direction.y, b.direction.y}, {a.scale, b.scale}}) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(x), std::bit_cast<std::uint64_t>(y)) << x << " " << y;
        }
        EXPECT_EQ(taken->interval, built->pcurve.interval);
    }
}

PlannedEdgeUse use_between(Point2 a, Point2 b) {
    PlannedEdgeUse use;
    const Vector2 d = b - a;
    use.pcurve = TrimmedCurve2{Curve2(Line2{a, d / d.length(), d.length()}), {0.0, 1.0}};
    return use;
}

// One use per pair of corners, each on an edge of its own (#1, #2, …).
std::vector<PlannedEdgeUse> loop_through(const std::vector<Point2>& corners) {
    std::vector<PlannedEdgeUse> uses;
    for (std::size_t i = 0; i + 1 < corners.size(); i += 2) {
        uses.push_back(use_between(corners[i], corners[i + 1]));
        uses.back().edge = EntityId(uses.size());
    }
    return uses;
}

TEST(StepLoopArea, SignedAreasUnwrapPeriods) {
    const Surface plane(Plane{Frame::world()});
    const Surface cylinder(Cylinder{Frame::world(), 1.0});
    const auto square = loop_through({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1, 1}, {0, 1}, {0, 1}, {0, 0}});
    EXPECT_NEAR(loop_signed_area(square, plane), 1.0, 1e-12);
    const auto backwards = loop_through({{0, 0}, {0, 1}, {0, 1}, {1, 1}, {1, 1}, {1, 0}, {1, 0}, {0, 0}});
    EXPECT_NEAR(loop_signed_area(backwards, plane), -1.0, 1e-12);
    // The top and left sides projected a period on.
    const double t = 2 * kPi;
    const auto split = loop_through({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {1 + t, 1}, {t, 1}, {t, 1}, {t, 0}});
    EXPECT_NEAR(loop_signed_area(split, cylinder), 1.0, 1e-12);
    EXPECT_EQ(loop_signed_area({}, plane), 0.0);
}

TEST(StepLoopArea, APoleJoinHoldsTheOffsetButTheLoopClosesOnItself) {
    const Surface sphere(Sphere{Frame::world(), 1.0});
    const double t = 2 * kPi, top = kPi / 2, v = 0.5;
    // The ends of the uses are not sampled, so a jump at a pole cuts the
    // corner there: the areas below are those of the sampled polygons.
    const auto unwrapped = loop_through({{kPi, v}, {t, v}, {t, v}, {t, top}, {kPi, top}, {kPi, v}});
    const double triangle = loop_signed_area(unwrapped, sphere);
    EXPECT_NEAR(triangle, kPi * (top - v) - 0.5 * kPi * (top - v) / 8, 1e-9);
    const struct {
        const char* name;
        std::vector<Point2> corners;
        double area;
        bool seam = false;  // the last use on the edge of the one before
    } cases[] = {
        // A polar triangle across the seam: its parallel ends at u = 2π, the
        // meridian up from there was projected at u = 0, the one down from
        // the pole at u = π. The period taken at the first join is given back
        // at the pole, not at the closing join.
        {"a polar triangle across the seam", {{kPi, v}, {t, v}, {0, v}, {0, top}, {kPi, top}, {kPi, v}}, triangle},
        // Both joins at the poles: the offset is held, and a lune wider than
        // half a turn keeps its width (less a triangle of π/4 at each pole).
        {"a lune of four radians", {{0, -top}, {0, top}, {4, top}, {4, -top}}, -(4 * kPi - kPi / 2)},
        // A cap with a seam meridian walked up and down: the pole join holds
        // the period, leaving the sliver between the seam's sides.
        {"a seam cap", {{0, v}, {t, v}, {0, v}, {0, top}, {0, top}, {0, v}}, kPi * (top - v) / 8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto uses = loop_through(c.corners);
        if (c.seam) uses.back().edge = uses[uses.size() - 2].edge;
        EXPECT_NEAR(loop_signed_area(uses, sphere), c.area, 1e-9);
    }
}

TEST(StepLoopArea, PcurvesAreMovedAcrossADirectionThatClosesWithoutAPeriod) {
    const Surface tube = square_tube();
    const std::vector<Point2> corners{{3, 0}, {4, 0}, {0, 0}, {0, 1}, {4, 1}, {3, 1}, {3, 1}, {3, 0}};
    auto uses = loop_through(corners);
    align_loop_pcurves(uses, tube);
    EXPECT_NEAR(uses[1].pcurve.point_at_fraction(0.0).x, 4.0, 1e-12);
    EXPECT_NEAR(uses[1].pcurve.point_at_fraction(1.0).x, 4.0, 1e-12);
    EXPECT_EQ(uses[0], loop_through(corners)[0]);
    // Meeting one neighbour is not enough: no shift meets both, so it stays.
    auto half = loop_through({{3, 0}, {4, 0}, {4, 0}, {0, 1}, {4, 1}, {3, 1}, {3, 1}, {3, 0}});
    const auto before = half;
    align_loop_pcurves(half, tube);
    EXPECT_EQ(half, before);
    // Planes and periodic directions never move anything; neither does one use.
    for (const Surface& surface : {Surface(Plane{Frame::world()}), Surface(Cylinder{Frame::world(), 1.0})}) {
        auto same = loop_through(corners);
        align_loop_pcurves(same, surface);
        EXPECT_EQ(same, loop_through(corners));
    }
    auto single = loop_through({{0, 0}, {1, 0}});
    align_loop_pcurves(single, tube);
    EXPECT_EQ(single, loop_through({{0, 0}, {1, 0}}));
}

}  // namespace
}  // namespace import_pcurve_test
}  // namespace tolm
