#include "tolm/geometry/dim3/intersections/curve_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/dim3/curve_fixtures.h"
#include "geometry/dim3/intersections/curve_curve_cases.h"
#include "geometry/nurbs/evaluation_reference.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::expect_near;
using HitPoint = CurveCurveHit::Point;
using HitOverlap = CurveCurveHit::Overlap;

NurbsCurve nurbs(std::size_t degree, std::vector<Point> points, std::vector<double> knots) {
    std::vector<HomogeneousPoint> control;
    for (const Point& p : points) control.push_back(HomogeneousPoint::weighted(p, 1.0));
    auto curve = NurbsCurve::try_new(degree, std::move(control), *KnotVector::try_new(std::move(knots)));
    EXPECT_TRUE(curve.has_value());
    return std::move(*curve);
}

// A cubic with three Bezier segments that wiggles out of every plane.
NurbsCurve wiggly_cubic() {
    return nurbs(3, {{0, 0, 0}, {1, 2, 0.5}, {2, -1, 1}, {3, 1, -1}, {4, 0, 0.5}, {5, 2, 0}},
                 {0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
}

// The same in the plane z = 0, where it can cross planar curves.
NurbsCurve planar_cubic() {
    return nurbs(3, {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}, {5, 2, 0}},
                 {0, 0, 0, 0, 1, 2, 3, 3, 3, 3});
}

// The hits of the subdivision cases as the intersector found them when each
// visit still built both boxes and both NURBS forms, split its pieces by knot
// insertion and solved Newton's steps on the heap. Hexadecimal, so that the
// comparison is bit for bit.
struct ExpectedHit {
    bool overlap;
    double values[5];  // a point's x, y, z, s, t; an overlap's s0, s1, t0, t1
};
constexpr ExpectedHit point(double x, double y, double z, double s, double t) { return {false, {x, y, z, s, t}}; }
constexpr ExpectedHit overlap(double s0, double s1, double t0, double t1) { return {true, {s0, s1, t0, t1, 0}}; }
struct ExpectedCase {
    const char* name;
    std::vector<ExpectedHit> hits;
    bool work_limit;
};
const std::vector<ExpectedCase>& expected_subdivision_hits() {
    static const std::vector<ExpectedCase> cases{
    {"circle and weaving cubic",
     {point(-0x1.fdc2ccefda0cp+0, 0x1.7ea57536203b8p-3, 0x0p+0, 0x1.8510f7ced479cp+1, 0x1.a978c305eaffep-4),
      point(0x1.fb8d02d661674p+0, -0x1.0d6772f857da8p-2, 0x0p+0, 0x1.88fb6fa580124p+2, 0x1.c6037924885b9p-1)},
     false},
    {"weaving cubic and circle",
     {point(-0x1.fdc2ccefda0cp+0, 0x1.7ea57536203b8p-3, 0x0p+0, 0x1.a978c305eaffep-4, 0x1.8510f7ced479cp+1),
      point(0x1.fb8d02d661674p+0, -0x1.0d6772f857da8p-2, 0x0p+0, 0x1.c6037924885b9p-1, 0x1.88fb6fa580124p+2)},
     false},
    {"weaving cubic of 48 points and circle",
     {point(-0x1.fdc2ccefda0c1p+0, 0x1.7ea57536203d8p-3, 0x0p+0, 0x1.8510f7ced479bp+1, 0x1.54609c04bc004p-6),
      point(0x1.efda1d891fd7bp+0, -0x1.fe4a64c2c053ep-2, 0x0p+0, 0x1.81063f9f1dd3cp+2, 0x1.6b01b7d5702cep-3)},
     false},
    {"ellipse and rational cubic",
     {point(0x1.7b4243ea18b5cp+1, 0x1.9109f972aa566p-3, 0x0p+0, 0x1.5b3b4ebb784ccp-3, 0x1.cc314420e06fdp-1),
      point(-0x1.7fae63c2a0c71p+1, 0x1.a12b305633288p-5, 0x0p+0, 0x1.8c60c3538207p+1, 0x1.71eff4a6aa802p-4),
      point(-0x1.4ae0a75b04bd8p-4, -0x1.3fe24bd8c164p+0, 0x0p+0, 0x1.2bb064dbbe0aep+2, 0x1.beea23fa62e9dp-2),
      point(0x1.1324dd9363ceap-4, -0x1.3feb761a64d16p+0, 0x0p+0, 0x1.2f2d6da50e228p+2, 0x1.ea0d07ecfeb54p-2)},
     false},
    {"polyline and rational arc",
     {point(-0x1.56d6f65878aacp+0, 0x1.49484d3c3aa98p-1, 0x0p+0, 0x1.5252134f0eaa6p-3, 0x1.25d92403fa306p-2),
      point(-0x1.645f61313e51ap-1, 0x1.917d84c4f947p-1, 0x0p+0, 0x1.4dd04f6760d72p-2, 0x1.937ccb2624b7ep-2),
      point(0x1.645f61313e51ap-1, 0x1.917d84c4f946fp-1, 0x0p+0, 0x1.5917d84c4f947p-1, 0x1.36419a6ceda41p-1),
      point(0x1.56d6f65878aaep+0, 0x1.49484d3c3aa94p-1, 0x0p+0, 0x1.ab6b7b2c3c557p-1, 0x1.6d136dfe02e7dp-1)},
     false},
    {"quintic and rational septic",
     {point(-0x1.1d2d2cde29bfap+1, 0x1.d376468ca0ac2p-1, 0x0p+0, 0x1.484756ed3fb65p-4, 0x1.0e84dc1682768p-5),
      point(-0x1.64a7510e105ecp-1, -0x1.80cc2dc85eb8ap-2, 0x0p+0, 0x1.82f48dde0c9c8p-2, 0x1.728cda5892906p-2),
      point(0x1.05ac1228af45ep+0, 0x1.2b5623c0006a8p-2, 0x0p+0, 0x1.92644d3167e76p-1, 0x1.84a27131c477ap-1)},
     false},
    {"unclamped quadratic and line",
     {point(-0x1.56163bcfbf36ap-3, 0x1.5dd90b4e019e8p-2, 0x0p+0, 0x1.8bd5740f05811p+1, 0x1.9ef0a8966d7cfp-2)},
     false},
    {"broken cubic and circle",
     {point(-0x1.4cc8f67fdc6b9p+0, -0x1.dbbab338eaf8p-7, 0x0p+0, 0x1.2224b10017b85p-2, 0x1.9344c7b8e06cfp+1),
      point(0x1.13c2d86ba46ep+0, 0x1.b477821d7ec03p+0, 0x0p+0, 0x1.06964823e17ap-1, 0x1.3a73f0b63382p+0),
      point(0x1.259482b61ac8ap+1, -0x1.36b782e5f63a2p-3, 0x0p+0, 0x1.6e6301cebc85bp-1, 0x1.8c3984c2a0d25p+2)},
     false},
    {"line touching a parabola",
     {point(0x1p-55, 0x1.846d55554ecb2p-33, 0x0p+0, 0x1p-1, 0x1p-1)},
     false},
    {"crossing in space",
     {point(0x1.5cf87d9c54a68p+1, 0x1.d555555555549p-3, -0x1.5af72015d867p-3, 0x1.b333333333331p+0, 0x1.fffffffffffffp-2)},
     false},
    {"a cubic and itself",
     {overlap(0x0p+0, 0x1p+0, 0x0p+0, 0x1p+0),
      overlap(0x1p+0, 0x1p+1, 0x1p+0, 0x1p+1),
      point(0x1.8aaaaaaaa446ap+1, 0x1.aaaaaaaaa070ep-2, -0x1.2aaaaaaaafc78p-2, 0x1.ffffffffeb8c8p+0, 0x1p+1),
      overlap(0x1p+1, 0x1.8p+1, 0x1p+1, 0x1.8p+1)},
     false},
    {"a cubic and its reversal",
     {point(0x1.eaaaaaaa7defap+0, 0x1.555555582105ap-4, 0x1.1555555582106p-1, 0x1.ffffffff70dccp-1, 0x1p+1),
      overlap(0x0p+0, 0x1p+0, 0x1.8p+1, 0x1p+1),
      point(0x1.8aaaaaaa99e98p+1, 0x1.aaaaaaaa8fdcp-2, -0x1.2aaaaaaab812p-2, 0x1.ffffffffda46p+0, 0x1.000000000fe38p+0),
      overlap(0x1p+0, 0x1p+1, 0x1p+1, 0x1p+0),
      overlap(0x1p+1, 0x1.8p+1, 0x1p+0, 0x0p+0)},
     false},
    {"ellipses a hair apart",
     {},
     true},
    };
    return cases;
}

CurveCurveIntersection run(const Curve& a, const Curve& b, const IntersectionOptions& options = {}) {
    auto result = intersect_curves(a, b, options);
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
    return result.value_or(CurveCurveIntersection{});
}

std::vector<HitPoint> points_of(const CurveCurveIntersection& r) {
    std::vector<HitPoint> out;
    for (const CurveCurveHit& h : r.hits)
        if (const HitPoint* p = h.get_if<HitPoint>()) out.push_back(*p);
    return out;
}

std::vector<HitOverlap> overlaps_of(const CurveCurveIntersection& r) {
    std::vector<HitOverlap> out;
    for (const CurveCurveHit& h : r.hits)
        if (const HitOverlap* o = h.get_if<HitOverlap>()) out.push_back(*o);
    return out;
}

// Every point hit lies on both curves at its parameters; the closed forms and
// the subdivision must agree on this whatever path they took.
void expect_hits_on_curves(const CurveCurveIntersection& r, const Curve& a, const Curve& b, double tol) {
    for (const HitPoint& p : points_of(r)) {
        expect_near(a.point_at(p.s), p.point, tol);
        expect_near(b.point_at(p.t), p.point, tol);
    }
}

TEST(SolveQuadratic, Roots) {
    struct Case {
        double a, b, c, eps;
        std::vector<double> roots;
    };
    const Case cases[] = {
        {0, 0, 1, 1e-8, {}},
        {0, 2, -4, 1e-8, {2}},
        {1, -2, 1, 1e-8, {1}},
        {1, 0, -1, 1e-8, {-1, 1}},
        {1, 0, 1, 1e-8, {}},
        {2, -6, 4, 1e-8, {1, 2}},
        {-1, 0, 4, 1e-8, {-2, 2}},
        {1e-12, 1, -3, 1e-8, {3}},  // a within eps of the scale: linear
        {0, 0, 0, 1e-8, {}},
        {kNaN, kNaN, kNaN, 1e-8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
        const auto roots = solve_quadratic(c.a, c.b, c.c, c.eps);
        ASSERT_EQ(roots.size(), c.roots.size());
        for (std::size_t i = 0; i < roots.size(); ++i) EXPECT_NEAR(roots[i], c.roots[i], 1e-12);
    }
}

TEST(SolveTrigEquation, Angles) {
    struct Case {
        double a, b, c;
        bool degenerate;
        std::vector<double> angles;
    };
    const Case cases[] = {
        {0, 0, 5, true, {}},
        {0, 0, 0, true, {}},
        {1, 0, 1, false, {0}},
        {1, 0, 0, false, {kQuarterTurn, 3 * kQuarterTurn}},
        {0, 1, -1, false, {3 * kQuarterTurn}},
        {0, 1, 2, false, {}},
        {1, 1, 1, false, {0, kQuarterTurn}},
        {-2, 0, 2 + 1e-9, false, {kHalfTurn}},  // just past the bound: clamped to one angle
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c);
        const TrigSolutions got = solve_trig_equation(c.a, c.b, c.c, 1e-8);
        EXPECT_EQ(got.degenerate, c.degenerate);
        ASSERT_EQ(got.angles.size(), c.angles.size());
        for (std::size_t i = 0; i < got.angles.size(); ++i) {
            EXPECT_NEAR(got.angles[i], c.angles[i], 1e-7);
            EXPECT_GE(got.angles[i], 0.0);
            EXPECT_LT(got.angles[i], kFullTurn);
        }
    }
}

TEST(IntersectCurves, LinePairs) {
    const Line x_axis{Axis{{0, 0, 0}, {1, 0, 0}}, 2.0};
    struct Case {
        const char* name;
        Line other;
        std::size_t points, overlaps;
    };
    const Case cases[] = {
        {"crossing", Line{Axis{{1, -1, 0}, {0, 1, 0}}, 1.0}, 1, 0},
        {"skew, 1e-10 apart", Line{Axis{{1, -1, 1e-10}, {0, 1, 0}}, 1.0}, 1, 0},
        {"skew, 1e-8 apart", Line{Axis{{1, -1, 1e-8}, {0, 1, 0}}, 1.0}, 0, 0},
        // Parallel and within tol: coincident, so the subdivision reports how
        // the degree-1 forms over [0, 1] overlap.
        {"parallel, 1e-12 apart", Line{Axis{{1, 1e-12, 0}, {1, 0, 0}}, 1.0}, 0, 1},
        // Parallel and apart: no hits, and no fallback to subdivision.
        {"parallel, 1e-6 apart", Line{Axis{{1, 1e-6, 0}, {1, 0, 0}}, 1.0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(x_axis, c.other);
        EXPECT_EQ(points_of(r).size(), c.points);
        EXPECT_EQ(overlaps_of(r).size(), c.overlaps);
        EXPECT_FALSE(r.issues.has_value());
        expect_hits_on_curves(r, x_axis, c.other, 1e-9);
    }
    // The crossing at x = 1: s counts in units of the scale.
    const HitPoint hit = points_of(run(x_axis, Line{Axis{{1, -1, 0}, {0, 1, 0}}, 1.0}))[0];
    EXPECT_NEAR(hit.s, 0.5, 1e-15);
    EXPECT_NEAR(hit.t, 1.0, 1e-15);
    // Skew lines: the hit is the middle of the two closest points.
    expect_near(points_of(run(x_axis, Line{Axis{{1, -1, 1e-10}, {0, 1, 0}}, 1.0}))[0].point, {1, 0, 5e-11}, 1e-20);
    // The parallel overlap: the second line, over [0, 1], covers x in [1, 2].
    const HitOverlap o = overlaps_of(run(x_axis, Line{Axis{{1, 1e-12, 0}, {1, 0, 0}}, 1.0}))[0];
    EXPECT_NEAR(o.s.start, 0.5, 1e-9);
    EXPECT_NEAR(o.s.end, 1.0, 1e-9);
    EXPECT_NEAR(o.t.start, 0.0, 1e-9);
    EXPECT_NEAR(o.t.end, 1.0, 1e-9);
}

TEST(IntersectCurves, LineAndCircle) {
    const Circle circle{Frame{{1, 2, 3}}, 2.0};
    struct Case {
        const char* name;
        Line line;
        std::vector<ParameterPair> pairs;  // (line parameter, angle)
    };
    const Case cases[] = {
        {"through the centre", Line{Axis{{-3, 2, 3}, {1, 0, 0}}, 1.0}, {{2, kHalfTurn}, {6, 0}}},
        {"tangent", Line{Axis{{1, 4, 3}, {1, 0, 0}}, 2.0}, {{0, kQuarterTurn}}},
        {"across the plane, on the circle", Line{Axis{{3, 2, 0}, {0, 0, 1}}, 1.0}, {{3, 0}}},
        {"across the plane, off the circle", Line{Axis{{2, 2, 0}, {0, 0, 1}}, 1.0}, {}},
        {"in a parallel plane", Line{Axis{{-3, 2, 3.5}, {1, 0, 0}}, 1.0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pairs = intersect_line_circle(c.line, circle, 1e-9, 1e-8);
        ASSERT_EQ(pairs.size(), c.pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_NEAR(pairs[i].first, c.pairs[i].first, 1e-7);
            EXPECT_NEAR(pairs[i].second, c.pairs[i].second, 1e-7);
        }
        // The driver keeps the pair order, and swaps a circle-first pair.
        const auto forward = run(c.line, circle);
        const auto backward = run(circle, c.line);
        ASSERT_EQ(points_of(forward).size(), c.pairs.size());
        ASSERT_EQ(points_of(backward).size(), c.pairs.size());
        for (std::size_t i = 0; i < c.pairs.size(); ++i) {
            EXPECT_EQ(points_of(forward)[i].s, points_of(backward)[i].t);
            EXPECT_EQ(points_of(forward)[i].t, points_of(backward)[i].s);
        }
        expect_hits_on_curves(forward, c.line, circle, 1e-9);
    }
}

TEST(IntersectCurves, CirclePairs) {
    const Circle unit{Frame{}, 1.0};
    struct Case {
        const char* name;
        Circle other;
        bool coincident;
        std::size_t pairs;
    };
    const Frame upright = Frame::from_xz({0.5, 0, 0}, {1, 0, 0}, {0, 1, 0});
    const Case cases[] = {
        {"touching, centres 2 apart", Circle{Frame{{2, 0, 0}}, 1.0}, false, 1},
        {"crossing, centres 1 apart", Circle{Frame{{1, 0, 0}}, 1.0}, false, 2},
        {"apart in one plane", Circle{Frame{{3, 0, 0}}, 1.0}, false, 0},
        {"equal and concentric", Circle{Frame{}, 1.0}, true, 0},
        {"concentric, opposite normals", Circle{Frame::from_xz({}, {1, 0, 0}, {0, 0, -1}), 1.0}, true, 0},
        {"concentric, radii 1 and 2", Circle{Frame{}, 2.0}, false, 0},
        {"parallel planes", Circle{Frame{{0.5, 0, 1}}, 1.0}, false, 0},
        {"upright, through one point", Circle{upright, 0.5}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParameterSolutions got = intersect_circles(unit, c.other, 1e-9, 1e-8);
        EXPECT_EQ(got.coincident, c.coincident);
        EXPECT_EQ(got.pairs.size(), c.pairs);
        if (c.coincident) continue;
        const auto r = run(unit, c.other);
        EXPECT_EQ(points_of(r).size(), c.pairs);
        expect_hits_on_curves(r, unit, c.other, 1e-9);
        for (const HitPoint& p : points_of(r)) {
            EXPECT_GE(p.s, 0.0);
            EXPECT_LT(p.s, kFullTurn);
        }
    }
    // The upright circle meets the unit circle at (1, 0, 0): angle 0 on both.
    const auto r = run(unit, Circle{upright, 0.5});
    EXPECT_NEAR(points_of(r)[0].s, 0.0, 1e-9);
    EXPECT_NEAR(points_of(r)[0].t, 0.0, 1e-9);
}

TEST(IntersectCurves, Errors) {
    const Curve helix = testing::sample_helix();
    const Curve line = testing::sample_line();
    auto refused = intersect_curves(line, helix, {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), IntersectionError::Nurbs{NurbsError::UnsupportedCurveRepresentation{"Helix"}});
    // The options are rejected before the geometry is looked at.
    IntersectionOptions options;
    options.max_step = options.min_step / 2;
    auto invalid = intersect_curves(helix, line, options);
    ASSERT_FALSE(invalid.has_value());
    EXPECT_EQ(invalid.error(), IntersectionError::InvalidOptions{});
}

// Outside data with NaN or infinite numbers ends in an error value or in no
// hits; it never reaches an invariant stop.
TEST(IntersectCurves, NonFiniteCurves) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const Curve nan_line = Line{Axis{{kNaN, 0, 0}, {1, 0, 0}}, 1.0};
    const Curve nan_circle = Circle{Frame{}, kNaN};
    const Curve wide_ellipse = Ellipse{Frame{}, kInf, 1.0};
    const Curve circle = testing::sample_circle();
    const Curve cubic = planar_cubic();
    const std::pair<Curve, Curve> pairs[] = {
        {nan_line, circle}, {circle, nan_line}, {nan_line, nan_line}, {nan_circle, circle},
        {nan_circle, testing::sample_line()}, {wide_ellipse, cubic}, {cubic, nan_line},
    };
    for (const auto& [a, b] : pairs) {
        const auto r = intersect_curves(a, b, {});
        if (r) {
            EXPECT_TRUE(r->hits.empty());
        } else {
            EXPECT_TRUE(r.error().is<IntersectionError::Nurbs>()) << r.error().diagnostic_text();
        }
    }
}

// Guards coincident circles whose frames differ: subdividing them gave 160
// scattered points and no overlap (equal frames gave one per quarter arc).
// The closed form gives one overlap in any phase, descending where the
// normals are opposite.
TEST(IntersectCurves, CoincidentCirclesOverlapInClosedForm) {
    const Circle c = testing::sample_circle();
    const Frame& f = c.plane;
    const Vector turned_x = f.x_dir * std::cos(0.3) + f.y_dir * std::sin(0.3);
    struct Case {
        const char* name;
        Circle other;
        double phase;
        bool opposite;
    };
    const Case cases[] = {
        {"the same frame", c, 0.0, false},
        {"x turned by 0.3", Circle{Frame::from_xz(f.origin, turned_x, f.z_dir), c.radius}, kFullTurn - 0.3, false},
        {"opposite normal", Circle{Frame::from_xz(f.origin, f.x_dir, -f.z_dir), c.radius}, 0.0, true},
        {"opposite normal, x turned", Circle{Frame::from_xz(f.origin, turned_x, -f.z_dir), c.radius}, 0.3, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const auto r = run(c, k.other);
        EXPECT_FALSE(r.issues.has_value());
        ASSERT_EQ(r.hits.size(), 1u);
        const HitOverlap* o = r.hits[0].get_if<HitOverlap>();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->s, (Interval{0.0, kFullTurn}));
        EXPECT_NEAR(std::fmod(o->t.start + kFullTurn, kFullTurn), std::fmod(k.phase + kFullTurn, kFullTurn), 1e-12);
        EXPECT_DOUBLE_EQ(o->t.end - o->t.start, k.opposite ? -kFullTurn : kFullTurn);
        // The ends and the middle of the overlap name one point on both.
        for (double f : {0.0, 0.37, 1.0}) {
            const double s = o->s.start + f * (o->s.end - o->s.start);
            const double t = o->t.start + f * (o->t.end - o->t.start);
            expect_near(c.point_at(s), k.other.point_at(t), 1e-12);
        }
    }
}

// Guards a zero weight: the quadratic below passes through (1, 0, 0) where
// the line crosses it, but its middle control point lies at infinity, the
// piece had no box and the crossing was lost without an issue.
TEST(IntersectCurves, WeightsThatAreNotPositiveAreAnIssue) {
    const NurbsCurve zero_weight =
        *NurbsCurve::try_new(2, {{0, 0, 0, 1}, {0, 0, 0, 0}, {2, 0, 0, 1}}, *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    ASSERT_EQ(zero_weight.point_at(0.5), (Point{1, 0, 0}));
    const NurbsCurve negative_weight =
        *NurbsCurve::try_new(2, {{0, 0, 0, 1}, {-1, 0, 0, -1}, {2, 0, 0, 1}}, *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    const Line across{Axis{{1, -1, 0}, {0, 1, 0}}, 2.0};
    for (const NurbsCurve& curve : {zero_weight, negative_weight}) {
        for (const auto& [a, b] : {std::pair<Curve, Curve>{curve, across}, std::pair<Curve, Curve>{across, curve}}) {
            const auto r = run(a, b);
            EXPECT_TRUE(r.hits.empty());
            EXPECT_EQ(r.issues, (IssueList{IntersectionIssue::InvalidWeight}));
        }
    }
}

// Keeping each piece's box, evaluating and halving pieces in place and
// solving Newton's steps on the stack must not change a hit.
TEST(IntersectCurves, SubdivisionKeepsItsHitsBitForBit) {
    const auto cases = testing::subdivision_cases();
    const auto& expected = expected_subdivision_hits();
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(cases[k].name);
        ASSERT_STREQ(cases[k].name, expected[k].name);
        const auto r = run(cases[k].first, cases[k].second);
        EXPECT_EQ(r.issues.has_value(), expected[k].work_limit);
        ASSERT_EQ(r.hits.size(), expected[k].hits.size());
        for (std::size_t h = 0; h < r.hits.size(); ++h) {
            const ExpectedHit& e = expected[k].hits[h];
            std::vector<double> got;
            if (const HitPoint* p = r.hits[h].get_if<HitPoint>()) {
                ASSERT_FALSE(e.overlap) << h;
                got = {p->point.x, p->point.y, p->point.z, p->s, p->t};
            } else {
                const HitOverlap& o = *r.hits[h].get_if<HitOverlap>();
                ASSERT_TRUE(e.overlap) << h;
                got = {o.s.start, o.s.end, o.t.start, o.t.end, 0.0};
            }
            for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(testing::bits(got[i]), testing::bits(e.values[i])) << h << " " << i;
        }
    }
}

TEST(IntersectCurves, IdenticalAndReversedNurbsCurvesOverlap) {
    const NurbsCurve curve = wiggly_cubic();
    const auto same = overlaps_of(run(curve, curve));
    for (int k = 0; k < 3; ++k) {
        const Interval piece{double(k), double(k + 1)};
        EXPECT_EQ(std::ranges::count(same, HitOverlap{piece, piece}), 1) << k;
    }
    // Run against each other, the ends of each overlap still correspond: the
    // second interval runs downwards (it used to repeat the segment's own
    // upward interval, pairing the start of one piece with the start of the other).
    const Curve reversed = Curve(curve).reversed();
    const auto opposite = overlaps_of(run(curve, reversed));
    ASSERT_EQ(opposite.size(), 3u);
    for (const HitOverlap& o : opposite) {
        EXPECT_GT(o.t.start, o.t.end);
        expect_near(curve.point_at(o.s.start), reversed.point_at(o.t.start), 1e-12);
        expect_near(curve.point_at(o.s.end), reversed.point_at(o.t.end), 1e-12);
    }
}

TEST(IntersectCurves, StraightNurbsPieces) {
    const NurbsCurve first = nurbs(1, {{0, 0, 0}, {2, 0, 0}}, {0, 0, 1, 1});
    struct Case {
        const char* name;
        NurbsCurve second;
        std::size_t points, overlaps;
    };
    const Case cases[] = {
        {"end to end", nurbs(1, {{2, 0, 0}, {3, 0, 0}}, {0, 0, 1, 1}), 1, 0},
        {"sharing half", nurbs(1, {{1, 0, 0}, {3, 0, 0}}, {0, 0, 1, 1}), 0, 1},
        {"sharing half, backwards", nurbs(1, {{3, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1}), 0, 1},
        {"apart on the line", nurbs(1, {{2.5, 0, 0}, {3, 0, 0}}, {0, 0, 1, 1}), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(first, c.second);
        EXPECT_EQ(points_of(r).size(), c.points);
        EXPECT_EQ(overlaps_of(r).size(), c.overlaps);
    }
    // Touching end to end: one point at the start of the shared stretch.
    const HitPoint touch = points_of(run(first, cases[0].second))[0];
    expect_near(touch.point, {2, 0, 0}, 1e-12);
    EXPECT_NEAR(touch.s, 1.0, 1e-12);
    EXPECT_NEAR(touch.t, 0.0, 1e-12);
    // The shared half [1, 2]: ends correspond, downwards on a reversed piece.
    const HitOverlap half = overlaps_of(run(first, cases[1].second))[0];
    EXPECT_EQ(half, (HitOverlap{{0.5, 1.0}, {0.0, 0.5}}));
    const HitOverlap back = overlaps_of(run(first, cases[2].second))[0];
    EXPECT_EQ(back, (HitOverlap{{0.5, 1.0}, {1.0, 0.5}}));
}

TEST(IntersectCurves, CrossingsBySubdivision) {
    const NurbsCurve cubic = planar_cubic();
    const Circle circle{Frame{{2.5, 0.5, 0}}, 1.5};
    const Ellipse ellipse = testing::sample_ellipse();
    struct Case {
        const char* name;
        Curve a, b;
    };
    const Case cases[] = {
        {"circle and cubic", circle, cubic},
        {"cubic and circle", cubic, circle},
        {"ellipse and line", ellipse, Line{Axis{ellipse.frame.origin - ellipse.frame.x_dir * 4.0, ellipse.frame.x_dir}, 8.0}},
        {"cubic and its own chord", cubic, Line{Axis{{0, 0, 0}, Vector{5, 2, 0} / std::sqrt(29.0)}, std::sqrt(29.0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = run(c.a, c.b);
        EXPECT_FALSE(r.issues.has_value());
        ASSERT_FALSE(points_of(r).empty());
        // Each crossing is reported once: no two points within the merge radius.
        const auto points = points_of(r);
        for (std::size_t i = 0; i < points.size(); ++i)
            for (std::size_t j = i + 1; j < points.size(); ++j)
                EXPECT_GT(points[i].point.distance_to(points[j].point), 10 * std::sqrt(1e-9));
        // Hit parameters are those of the NURBS forms.
        const NurbsCurve fa = *c.a.to_nurbs();
        const NurbsCurve fb = *c.b.to_nurbs();
        for (const HitPoint& p : points) {
            expect_near(fa.point_at(p.s), p.point, 1e-9);
            expect_near(fb.point_at(p.t), p.point, 1e-9);
        }
    }
    // An ellipse along its major axis meets the line at parameters 0 and π.
    const auto r = run(cases[2].a, cases[2].b);
    ASSERT_EQ(points_of(r).size(), 2u);
}

TEST(IntersectCurves, RigidMotionKeepsTheHits) {
    const NurbsCurve cubic = planar_cubic();
    const Circle circle{Frame{{2.5, 0.5, 0}}, 1.5};
    const Rigid motion = testing::sample_motion();
    const auto here = points_of(run(circle, cubic));
    const auto there = points_of(run(Curve(circle).transformed(motion), Curve(cubic).transformed(motion)));
    ASSERT_FALSE(here.empty());
    ASSERT_EQ(here.size(), there.size());
    for (std::size_t i = 0; i < here.size(); ++i) {
        EXPECT_NEAR(here[i].s, there[i].s, 1e-8);
        EXPECT_NEAR(here[i].t, there[i].t, 1e-8);
        expect_near(motion.apply(here[i].point), there[i].point, 1e-8);
    }
}

// Guards the merge of hits at the closure of a closed form: a crossing at the
// ellipse's start gives raw hits near 0 and near 2π, whose plain mean is π, a
// point on the far side of the ellipse.
TEST(IntersectCurves, CrossingAtTheClosureOfAClosedCurve) {
    const Ellipse ellipse = testing::sample_ellipse();
    const Point start = ellipse.point_at(0.0);
    // A short line across the ellipse's start, meeting it nowhere else.
    const Vector across = ellipse.frame.vector_at(1, 1, 0) / std::sqrt(2.0);
    const Curve line = Line{Axis{start - across * 0.5, across}, 1.0};
    for (const auto& [a, b] : {std::pair<Curve, Curve>{ellipse, line}, std::pair<Curve, Curve>{line, ellipse}}) {
        const auto r = run(a, b);
        const auto points = points_of(r);
        ASSERT_EQ(points.size(), 1u);
        expect_near(points[0].point, start, 1e-9);
        const double on_ellipse = a.is<Ellipse>() ? points[0].s : points[0].t;
        expect_near((a.is<Ellipse>() ? a : b).to_nurbs()->point_at(on_ellipse), start, 1e-9);
        EXPECT_GE(on_ellipse, 0.0);
        EXPECT_LE(on_ellipse, kFullTurn);
    }
}

TEST(IntersectCurves, WorkBudget) {
    // Two concentric ellipses 1e-7 apart: never within tol, but their boxes
    // keep overlapping until the pieces are tiny, more than 4096 visits.
    const Ellipse inner{Frame{}, 1.0, 1.0};
    const Ellipse outer{Frame{}, 1.0 + 1e-7, 1.0 + 1e-7};
    const auto r = run(inner, outer);
    EXPECT_TRUE(r.hits.empty());
    EXPECT_EQ(r.issues, (IssueList{IntersectionIssue::WorkLimit}));
}

TEST(IntersectCurves, ManySegmentsAreNotCutShortByTheBudget) {
    // Two polylines of many short segments crossing in their middles, as
    // curves fitted along intersections come: most segment pairs are far
    // apart, and the one pair that meets is searched to its hit.
    const auto polyline = [](Point from, Point to, std::size_t count) {
        std::vector<Point> points;
        std::vector<double> knots{0.0};
        for (std::size_t k = 0; k <= count; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(count);
            points.push_back(from + (to - from) * f);
            knots.push_back(static_cast<double>(k));
        }
        knots.push_back(static_cast<double>(count));
        return nurbs(1, std::move(points), std::move(knots));
    };
    const std::size_t count = 201;
    const NurbsCurve across = polyline({-1, 0, 0}, {1, 0, 0}, count);
    const NurbsCurve up = polyline({0.1, -1, 0}, {-0.1, 1, 0}, count);
    ASSERT_GT(count * count, kCurveCurveWorkBudget);
    const auto r = run(across, up);
    EXPECT_FALSE(r.issues.has_value());
    const auto points = points_of(r);
    ASSERT_EQ(points.size(), 1u);
    expect_near(points[0].point, {0, 0, 0}, 1e-9);
    EXPECT_NEAR(points[0].s, 100.5, 1e-7);
    EXPECT_NEAR(points[0].t, 100.5, 1e-7);
}

TEST(SubdivisionPieces, Coincidence) {
    const auto segments = *wiggly_cubic().to_bezier_segments();
    const SubdivisionSegment a{segments[1], 0};
    const SubdivisionSegment other{segments[2], 0};
    EXPECT_TRUE(bezier_segments_coincide(a, a, false, 1e-9));
    EXPECT_FALSE(bezier_segments_coincide(a, a, true, 1e-9));
    EXPECT_FALSE(bezier_segments_coincide(a, other, false, 1e-9));
    const auto back = *Curve(NurbsCurve(wiggly_cubic())).reversed().to_bezier_segments();
    EXPECT_TRUE(bezier_segments_coincide(a, SubdivisionSegment{back[1], 0}, true, 1e-9));
    EXPECT_FALSE(bezier_segments_coincide(a, SubdivisionSegment{back[1], 0}, false, 1e-9));
}

TEST(SubdivisionPieces, NewtonRefinement) {
    const NurbsCurve a = nurbs(2, {{0, 0, 0}, {1, 0.2, 0}, {2, 1, 0}}, {0, 0, 0, 1, 1, 1});
    const NurbsCurve b = nurbs(1, {{0, 1, 0}, {2, 0, 0}}, {0, 0, 1, 1});
    const SubdivisionSegment sa{(*a.to_bezier_segments())[0], 0};
    const SubdivisionSegment sb{(*b.to_bezier_segments())[0], 0};
    // x = 2s, y = 0.4s + 0.6s² meets y = 1 − x/2 where 0.6s² + 1.4s − 1 = 0.
    const auto hit = refine_curve_curve_point(sa, sb, {});
    ASSERT_TRUE(hit.has_value());
    const HitPoint p = *hit->get_if<HitPoint>();
    EXPECT_NEAR(p.s, (-1.4 + std::sqrt(1.96 + 2.4)) / 1.2, 1e-12);
    expect_near(a.point_at(p.s), b.point_at(p.t), 1e-12);
    expect_near(p.point, b.point_at(p.t), 1e-12);
    // Raised above the quadratic's plane, nothing is within tol.
    const NurbsCurve above = nurbs(1, {{0, 1, 1}, {2, 0, 1}}, {0, 0, 1, 1});
    EXPECT_FALSE(refine_curve_curve_point(sa, SubdivisionSegment{(*above.to_bezier_segments())[0], 0}, {}).has_value());
}

TEST(MergeCurveCurveHits, JoinsNearDuplicates) {
    const double tol = 1e-9, ptol = 1e-10;
    const std::vector<CurveCurveHit> hits = {
        HitPoint{{0, 0, 0}, 1.0, 2.0},
        HitPoint{{1e-4, 0, 0}, 1.5, 2.5},  // inside the radius 10·√1e-9 ≈ 3.16e-4
        HitPoint{{1e-3, 0, 0}, 3.0, 3.0},  // outside it
        HitOverlap{{0, 1}, {2, 3}},
        HitOverlap{{1, 5e-11}, {3, 2}},  // the same intervals, given the other way
        HitOverlap{{0, 1}, {2, 3.1}},
    };
    const auto merged = merge_curve_curve_hits(hits, tol, ptol);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], CurveCurveHit(HitPoint{{5e-5, 0, 0}, 1.25, 2.25}));
    EXPECT_EQ(merged[1], hits[2]);
    EXPECT_EQ(merged[2], hits[3]);  // keeps its own intervals
    EXPECT_EQ(merged[3], hits[5]);
    // A larger tolerance makes the radius the tolerance itself.
    EXPECT_EQ(merge_curve_curve_hits({hits.begin(), hits.begin() + 3}, 1e3, ptol).size(), 1u);
}

TEST(MergeCurveCurveHits, AveragesAcrossTheClosureOfAPeriod) {
    const std::vector<CurveCurveHit> hits = {
        HitPoint{{1, 0, 0}, 1e-6, 0.5},
        HitPoint{{1, 0, 0}, kFullTurn - 3e-6, 0.5},
        HitPoint{{1, 0, 0}, 2e-6, 0.5},
    };
    const HitPeriods periods{PeriodicRange{0.0, kFullTurn}, std::nullopt};
    const auto merged = merge_curve_curve_hits(hits, 1e-9, 1e-10, periods);
    ASSERT_EQ(merged.size(), 1u);
    // At the closure: 0 and 2π name the same point.
    const double s = merged[0].get_if<HitPoint>()->s;
    EXPECT_GE(s, 0.0);
    EXPECT_LE(s, kFullTurn);
    EXPECT_LT(std::fmin(s, kFullTurn - s), 1e-15);
    // Two hits just below the closure stay just below it.
    const std::vector<CurveCurveHit> below = {HitPoint{{1, 0, 0}, kFullTurn - 1e-6, 0.5},
                                              HitPoint{{1, 0, 0}, kFullTurn - 3e-6, 0.5}};
    EXPECT_NEAR(merge_curve_curve_hits(below, 1e-9, 1e-10, periods)[0].get_if<HitPoint>()->s, kFullTurn - 2e-6, 1e-15);
    // Without a period the plain mean of hits on both sides lies far away.
    EXPECT_NEAR(merge_curve_curve_hits(hits, 1e-9, 1e-10)[0].get_if<HitPoint>()->s, kFullTurn / 3, 1e-5);
}

}  // namespace
}  // namespace tolm
