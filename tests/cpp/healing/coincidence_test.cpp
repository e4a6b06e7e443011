// The coincidence predicates: samples between two points of a curve, points
// against a polyline, pcurves against a polyline and against the curve they
// trace, and the comparison of two support surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "special_values.h"
#include "tolm/healing/coincidence.h"

namespace tolm {
namespace {

// The angle comes back between -pi and pi, so it jumps by 2 pi where the circle crosses the
// negative x axis.
double angle_of(const Point& p) { return std::atan2(p.y, p.x); }

TEST(SampleCurveBetween, CirclesRunForwardAndLinesEitherWay) {
    const Curve circle = Circle{Frame::world(), 2.0};
    // P = Q: the whole circle, first and last sample equal.
    const CurveSamples whole = sample_curve_between(circle, {2, 0, 0}, {2, 0, 0});
    // The curve is cut into 12 equal steps, so sample 6 is half way round, at (-2, 0, 0).
    EXPECT_NEAR(whole.front().distance_to(whole.back()), 0.0, 1e-12);
    EXPECT_NEAR(whole[6].distance_to({-2, 0, 0}), 0.0, 1e-12);
    // Q at a smaller angle than P: forward through 2π, never backward.
    const CurveSamples round = sample_curve_between(circle, {0, 2, 0}, {2, 0, 0});
    // Forward from pi / 2 to 2 pi is a sweep of 3 pi / 2, or pi / 8 a step: sample 4 stands at pi
    // and sample 8 at 3 pi / 2.
    EXPECT_NEAR(round[4].distance_to({-2, 0, 0}), 0.0, 1e-12);
    EXPECT_NEAR(round[8].distance_to({0, -2, 0}), 0.0, 1e-12);
    for (std::size_t i = 1; i < round.size(); ++i) {
        double step = angle_of(round[i]) - angle_of(round[i - 1]);
        // Crossing the negative x axis from pi to -7 pi / 8 reads as -15 pi / 8, and adding 2 pi
        // restores pi / 8. A backward run would come out as 15 pi / 8 and fail.
        if (step < 0) step += 2 * kPi;
        EXPECT_NEAR(step, kPi / 8, 1e-12) << i;
    }
    // A line from P back to Q before it runs backward.
    const Curve line = Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0};
    const CurveSamples back = sample_curve_between(line, {3, 0, 0}, {-3, 0, 0});
    // Six units in 12 steps is 0.5 a step; the last sample must then equal Q exactly, not just
    // within rounding.
    for (std::size_t i = 0; i < back.size(); ++i) EXPECT_NEAR(back[i].x, 3.0 - 0.5 * i, 1e-12) << i;
    EXPECT_EQ(back.back(), (Point{-3, 0, 0}));
}

TEST(PolylineWithinTolerance, Cases) {
    const std::vector<Point> segment{{0, 0, 0}, {1, 0, 0}};
    // A single point forms no segment to measure against, so a non-empty set of points passes only
    // at an infinite tolerance, even though one of the points in near coincides with it.
    const std::vector<Point> one{{0, 0, 0}};
    const std::vector<Point> none;
    const std::vector<Point> near{{0.5, 1e-10, 0}, {1.0, 0, 1e-10}, {0, 0, 0}};
    const std::vector<Point> off{{0.5, 0, 0}, {1.5, 0, 0}};
    const std::vector<Point> with_nan{{0.5, 0, 0}, {kNaN, 0, 0}};
    // The first segment has no length and so no direction to project onto; the points must still
    // be matched against the second one.
    const std::vector<Point> degenerate{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    // Two members are references, so the vectors above must outlive the table.
    const struct {
        const char* name;
        const std::vector<Point>& points;
        const std::vector<Point>& polyline;
        double tolerance;
        bool within;
    } cases[] = {
        {"points near the segment", near, segment, 1e-9, true},
        {"a point beyond the segment's end", off, segment, 1e-9, false},
        {"a one-point polyline at a finite tolerance", near, one, 1e300, false},
        {"a one-point polyline at an infinite tolerance", near, one, kInf, true},
        {"no points and a one-point polyline", none, one, 1e-9, true},
        {"no points", none, segment, 1e-9, true},
        {"a point with no number is left out, so it lies nowhere", with_nan, segment, 1e-9, false},
        {"a zero-length segment counts as its point", near, degenerate, 1e-9, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(polyline_within_tolerance(c.points, c.polyline, c.tolerance), c.within) << c.name;
    }
}

TEST(PcurveMatchesPolyline, BothWays) {
    const Surface plane = Plane{Frame::world()};
    const TrimmedCurve2 pcurve{Line2{{0, 0}, {1, 0}, 2.0}, Interval{0, 1}};
    const std::vector<Point> whole{{0, 0, 0}, {2, 0, 0}};
    const std::vector<Point> half{{0, 0, 0}, {1, 0, 0}};
    const std::vector<Point> longer{{0, 0, 0}, {3, 0, 0}};
    // The pcurve covers x from 0 to 2. Against half it runs on past the polyline's end at 1;
    // against longer every pcurve point lies on the polyline, but the vertex at 3 has no pcurve
    // near it. A check in one direction alone would accept one of the two.
    EXPECT_TRUE(pcurve_matches_polyline(plane, pcurve, whole, 1e-9));
    EXPECT_FALSE(pcurve_matches_polyline(plane, pcurve, half, 1e-9));
    EXPECT_FALSE(pcurve_matches_polyline(plane, pcurve, longer, 1e-9));
}

// A half circle on the unit cylinder: its pcurve is the straight line along u
// at v = 0.5, which lies on the arc but not on the arc's chords.
TEST(PcurveTracesCurve, AnArcIsHeldAgainstItselfNotItsChords) {
    const Surface cylinder = Cylinder{Frame::world(), 1.0};
    const Curve arc = Circle{Frame::new_({0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}), 1.0};
    const CurveSamples samples = sample_curve_between(arc, {1, 0, 0.5}, {-1, 0, 0.5});
    std::vector<Point2> uvs;
    // On this cylinder u is the angle and v the height, so sample i of the half circle, i * pi /
    // 12 round from the start, has these (u, v) coordinates.
    for (std::size_t i = 0; i < samples.size(); ++i) uvs.push_back({kPi * i / 12.0, 0.5});
    const TrimmedCurve2 line{Line2{{0, 0.5}, {1, 0}, kPi}, Interval{0, 1}};
    // A chord spans 15 degrees, and its middle lies 1 - cos(7.5 degrees), about 0.0086, inside the
    // arc, far more than 1e-9.
    EXPECT_FALSE(pcurve_matches_polyline(cylinder, line, samples, 1e-9));
    EXPECT_TRUE(pcurve_traces_curve(cylinder, line, arc, 0.0, kPi, samples, uvs, 1e-9));
    // A pcurve that stops short, or runs at another height, does not trace it.
    const TrimmedCurve2 short_line{Line2{{0, 0.5}, {1, 0}, kPi / 2}, Interval{0, 1}};
    const TrimmedCurve2 higher{Line2{{0, 0.6}, {1, 0}, kPi}, Interval{0, 1}};
    EXPECT_FALSE(pcurve_traces_curve(cylinder, short_line, arc, 0.0, kPi, samples, uvs, 1e-9));
    EXPECT_FALSE(pcurve_traces_curve(cylinder, higher, arc, 0.0, kPi, samples, uvs, 1e-9));
}

TEST(SurfacesCoincide, Cases) {
    using C = SurfaceCoincidence;
    const double lin = 1e-9, ang = 1e-9;
    const Frame world = Frame::world();
    // Negating y turns the normal, x cross y, to -z, while the plane keeps the same points.
    const Frame flipped = Frame::new_({0, 0, 0}, {1, 0, 0}, {0, -1, 0});
    const Frame shifted = Frame::new_({5, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const Frame raised = Frame::new_({0, 0, 2 * lin}, {1, 0, 0}, {0, 1, 0});
    // This is a quarter turn about z: x goes to y and y to -x, so the normal stays +z.
    const Frame turned = Frame::new_({0, 0, 0}, {0, 1, 0}, {-1, 0, 0});
    const Frame nudged = Frame::new_({0, 0, 0.5 * lin}, {1, 0, 0}, {0, 1, 0});
    // SamePlaneOtherFrame is expected for planes alone: a cylinder turned about its own axis
    // covers the same points and still counts as Different. Different is therefore no proof that
    // two surfaces are apart; even two identical tori get it.
    const struct {
        const char* name;
        Surface first, second;
        SurfaceCoincidence expected;
    } cases[] = {
        {"one plane", Plane{world}, Plane{world}, C::Same},
        {"a plane and itself moved by half the tolerance", Plane{world}, Plane{nudged}, C::Same},
        {"coincident planes with opposite normals", Plane{world}, Plane{flipped}, C::SamePlaneOtherFrame},
        {"one plane, another origin", Plane{world}, Plane{shifted}, C::SamePlaneOtherFrame},
        {"one plane, turned axes", Plane{world}, Plane{turned}, C::SamePlaneOtherFrame},
        {"planes twice the tolerance apart", Plane{world}, Plane{raised}, C::Different},
        {"a plane and a cylinder", Plane{world}, Cylinder{world, 1.0}, C::Different},
        {"one cylinder", Cylinder{world, 1.0}, Cylinder{world, 1.0}, C::Same},
        {"cylinders rotated about their axis", Cylinder{world, 1.0}, Cylinder{turned, 1.0}, C::Different},
        {"cylinders of other radii", Cylinder{world, 1.0}, Cylinder{world, 1.0 + 2 * lin}, C::Different},
        {"cylinders with another origin on the axis", Cylinder{world, 1.0},
         Cylinder{Frame::new_({0, 0, 1}, {1, 0, 0}, {0, 1, 0}), 1.0}, C::Different},
        {"one sphere", Sphere{world, 2.0}, Sphere{world, 2.0}, C::Same},
        {"a sphere and a cylinder", Sphere{world, 1.0}, Cylinder{world, 1.0}, C::Different},
        {"one cone", Cone{world, 1.0, 0.3}, Cone{world, 1.0, 0.3}, C::Same},
        {"cones of other half angles", Cone{world, 1.0, 0.3}, Cone{world, 1.0, 0.3 + 2 * ang}, C::Different},
        {"two identical tori", Torus{world, 3.0, 1.0}, Torus{world, 3.0, 1.0}, C::Different},
    };
    for (const auto& c : cases) EXPECT_EQ(surfaces_coincide(c.first, c.second, lin, ang), c.expected) << c.name;
}

}  // namespace
}  // namespace tolm
