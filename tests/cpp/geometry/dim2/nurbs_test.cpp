#include "tolm/geometry/dim2/nurbs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "geometry/dim2/pcurve_fixtures.h"
#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point_projection.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"
#include "special_values.h"

namespace tolm {
namespace {

using E = NurbsError;
using pcurve_testing::expect_near;
using pcurve_testing::nurbs2;

TEST(WeightedControlPoints2, CountsEmptinessAndNonFiniteData) {
    struct Case {
        const char* name;
        std::vector<Point2> points;
        std::vector<double> weights;
        std::optional<NurbsError> error;
    };
    const Case cases[] = {
        {"three points, two weights", {{0, 0}, {1, 0}, {2, 0}}, {1, 1}, E::WeightCountMismatch{3, 2}},
        {"nothing at all", {}, {}, E::EmptyControlPolygon{}},
        {"NaN weight", {{0, 0}, {1, 0}}, {1, kNaN}, E::NonFiniteData{"weights"}},
        {"infinite weight", {{0, 0}}, {kInf}, E::NonFiniteData{"weights"}},
        {"NaN coordinate", {{0, kNaN}}, {1}, E::NonFiniteData{"control points"}},
        {"infinite coordinate", {{-kInf, 0}}, {1}, E::NonFiniteData{"control points"}},
        {"product overflows", {{1e300, 0}}, {1e10}, E::NonFiniteData{"control points"}},
        {"weighted", {{1, 2}, {3, -4}}, {2, 0.5}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = weighted_control_points2(c.points, c.weights);
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, (std::vector<HomogeneousPoint2>{{2, 4, 2}, {1.5, -2, 0.5}}));
        }
    }
}

TEST(NurbsCurve2, TryNewChecksPolygonDataAndKnotCount) {
    struct Case {
        const char* name;
        std::size_t degree;
        std::vector<HomogeneousPoint2> points;
        std::vector<double> knots;
        std::optional<NurbsError> error;
    };
    const std::vector<HomogeneousPoint2> four{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}};
    const Case cases[] = {
        {"degree 2, four points, six knots", 2, four, {0, 0, 0, 1, 1, 1}, E::KnotCountMismatch{7, 6}},
        {"no points", 1, {}, {0, 1}, E::EmptyControlPolygon{}},
        {"NaN weight", 1, {{0, 0, 1}, {1, 0, kNaN}}, {0, 0, 1, 1}, E::NonFiniteData{"weights"}},
        {"infinite coordinate", 1, {{0, kInf, 1}, {1, 0, 1}}, {0, 0, 1, 1}, E::NonFiniteData{"control points"}},
        // Two points cannot carry a cubic: its domain [3, 2] would be reversed.
        {"fewer points than p + 1", 3, {{0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 3, 4, 5}, E::DegenerateInterval{3, 2}},
        {"degree at the integer limit", std::numeric_limits<std::size_t>::max(), {{0, 0, 1}}, {0},
         E::KnotCountMismatch{std::numeric_limits<std::size_t>::max(), 1}},
        // Domains on which every point would be NaN.
        {"a subnormal domain", 1, {{0, 0, 1}, {1, 0, 1}}, {0, 0, 5e-324, 5e-324}, E::DegenerateInterval{0, 5e-324}},
        {"a length that overflows", 1, {{0, 0, 1}, {1, 0, 1}}, {-1e308, -1e308, 1e308, 1e308},
         E::DegenerateInterval{-1e308, 1e308}},
        {"a single value", 1, {{0, 0, 1}, {1, 0, 1}}, {1, 1, 1, 1}, E::DegenerateInterval{1, 1}},
        {"valid", 2, four, {0, 0, 0, 0.5, 1, 1, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto got = NurbsCurve2::try_new(c.degree, c.points, *KnotVector::try_new(c.knots));
        if (c.error) {
            ASSERT_FALSE(got.has_value());
            EXPECT_EQ(got.error(), *c.error);
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->degree, c.degree);
            EXPECT_EQ(got->control_points, c.points);
            EXPECT_EQ(got->knots.as_vector(), c.knots);
            EXPECT_TRUE(got->interpolation_parameters.empty());
            EXPECT_EQ(got->domain(), (std::pair<double, double>{0, 1}));
        }
    }
}

TEST(NurbsCurve2, PointAtClampsIntoTheDomain) {
    const NurbsCurve2 arc = pcurve_testing::quarter_circle();
    const Point2 middle = arc.point_at(0.5);
    EXPECT_NEAR(middle.x, std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(middle.y, std::sqrt(0.5), 1e-15);
    for (double t : {0.1, 0.37, 0.8}) EXPECT_NEAR(arc.point_at(t).to_vector().length(), 1.0, 1e-15) << t;

    struct Case {
        double t;
        Point2 expected;
    };
    const Case cases[] = {{-1.0, {1, 0}}, {0.0, {1, 0}}, {1.0, {0, 1}}, {7.0, {0, 1}}, {-kInf, {1, 0}}, {kInf, {0, 1}}};
    for (const auto& c : cases) EXPECT_EQ(arc.point_at(c.t), c.expected) << c.t;
    // A NaN parameter gives NaN coordinates, not a stop.
    EXPECT_TRUE(std::isnan(arc.point_at(kNaN).x));
}

// A straight piece (degree 1, two control points) gives the general span
// evaluation's very bits, in the plane and in space: clamped and unclamped knots, weights, a domain of
// one value, parameters outside it and NaN, at several sizes.
TEST(NurbsCurve2, StraightPiecesEvaluateAsTheGeneralSpan) {
    const auto same = [](double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; };
    struct Case {
        const char* name;
        std::vector<HomogeneousPoint2> points;
        std::vector<double> knots;
    };
    std::vector<Case> cases;
    for (const double scale : {1e-3, 1.0, 1e4}) {
        cases.push_back({"unit knots", {{0.1 * scale, 3 * scale, 1}, {-2 * scale, 0.7 * scale, 1}}, {0, 0, 1, 1}});
        cases.push_back({"split knots", {{scale, scale, 1}, {3 * scale, -scale, 1}}, {0.25, 0.25, 0.6180339887, 0.6180339887}});
        cases.push_back({"unclamped", {{scale, 0, 1}, {0, scale, 1}}, {-1, 0.1, 0.9, 3}});
        cases.push_back({"weighted", {{scale, 0, 2}, {0, 3 * scale, 0.5}}, {0, 0, 1, 1}});
    }
    cases.push_back({"one value", {{1, 2, 1}, {3, 4, 1}}, {0, 0.5, 0.5, 1}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto knots = KnotVector::try_new(c.knots);
        ASSERT_TRUE(knots.has_value());
        // Built as it stands: construction refuses a domain of one value.
        const NurbsCurve2 curve{1, c.points, *knots, {}};
        for (const double t : {-kInf, -1.0, 0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.6180339887, 0.75, 1.0, 2.0, kInf, kNaN}) {
            const Point2 fast = curve.point_at(t);
            const auto [lo, hi] = curve.domain();
            const double clamped = clamp_to_domain(t, lo, hi);
            const Point2 general = curve_algorithms::span_point(curve.control_points.data(), 1, curve.knots.values(),
                                                                curve_algorithms::span_of(curve, clamped), clamped);
            EXPECT_TRUE(same(fast.x, general.x) && same(fast.y, general.y)) << t;
        }
        // The same piece in space, lifted off the plane.
        std::vector<HomogeneousPoint> lifted;
        for (const HomogeneousPoint2& p : c.points) lifted.push_back({p.x, p.y, 0.3 * p.x - p.y, p.w});
        const NurbsCurve space{1, lifted, *knots};
        for (const double t : {-1.0, 0.0, 0.1, 1.0 / 3.0, 0.5, 0.6180339887, 1.0, 2.0, kNaN}) {
            const Point fast = space.point_at(t);
            const auto [lo, hi] = space.domain();
            const double clamped = clamp_to_domain(t, lo, hi);
            const Point general = curve_algorithms::span_point(space.control_points.data(), 1, space.knots.values(),
                                                               curve_algorithms::span_of(space, clamped), clamped);
            EXPECT_TRUE(same(fast.x, general.x) && same(fast.y, general.y) && same(fast.z, general.z)) << t;
        }
    }
}

TEST(NurbsCurve2, DerivativesMatchClosedFormsAndDifferences) {
    const NurbsCurve2 line = nurbs2(1, {{0, 0}, {2, 0}}, {0, 0, 1, 1});
    EXPECT_EQ(line.derivative(0.4, 1), (Vector2{2, 0}));
    EXPECT_EQ(line.derivative(0.4, 2), (Vector2{0, 0}));
    EXPECT_EQ(line.derivative(0.4, 0), (Vector2{0.8, 0}));

    // Outside the domain the derivative is the one at the end.
    const NurbsCurve2 arc = pcurve_testing::quarter_circle();
    EXPECT_EQ(arc.derivative(-3, 1), arc.derivative(0, 1));
    EXPECT_EQ(arc.derivative(4, 2), arc.derivative(1, 2));

    // Rational curve: compare with central differences inside each span.
    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    const double h = 1e-5;
    for (double t : {0.05, 0.2, 0.45, 0.55, 0.9}) {
        SCOPED_TRACE(t);
        const Vector2 d1 = cubic.derivative(t, 1);
        const Vector2 fd1 = (cubic.point_at(t + h) - cubic.point_at(t - h)) / (2 * h);
        expect_near(d1, fd1, 1e-6 * std::max(1.0, d1.length()));
        const Vector2 d2 = cubic.derivative(t, 2);
        const Vector2 fd2 = (cubic.derivative(t + h, 1) - cubic.derivative(t - h, 1)) / (2 * h);
        expect_near(d2, fd2, 1e-5 * std::max(1.0, d2.length()));
    }
}

TEST(NurbsCurve2, BrokenCurvesAndCallersAreInvariantStops) {
    const NurbsCurve2 broken{5, {{0, 0, 1}}, *KnotVector::try_new({0, 1}), {}};
    EXPECT_THROW(broken.point_at(0.5), KernelFault);
    EXPECT_THROW(broken.derivative(0.5, 1), KernelFault);
    EXPECT_THROW(broken.domain(), KernelFault);
    EXPECT_THROW(pcurve_testing::quarter_circle().derivative(0.5, 3), KernelFault);
}

TEST(NurbsCurve2, ProjectPoint) {
    const NurbsCurve2 segment = pcurve_testing::unit_segment();
    struct Case {
        const char* name;
        Point2 point;
        double tolerance;
        bool within;
        double t;
    };
    const Case cases[] = {
        {"foot inside", {0.3, 5}, 1e-9, false, 0.3},
        {"foot inside, loose tolerance", {0.3, 5}, 5, true, 0.3},
        {"before the start", {-2, 0}, 1e-9, false, 0},
        {"beyond the end", {3, 1}, 1e-9, false, 1},
        {"on the curve", {0.71, 0}, 1e-12, true, 0.71},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Projection2 got = segment.project_point(c.point, c.tolerance);
        EXPECT_EQ(got.within_tolerance, c.within);
        EXPECT_NEAR(got.t, c.t, 1e-15);
    }

    const Projection2 diagonal = pcurve_testing::quarter_circle().project_point({2, 2}, 1e-9);
    EXPECT_NEAR(diagonal.t, 0.5, 1e-12);
    EXPECT_FALSE(diagonal.within_tolerance);

    // A NaN point finds no sample and is never within tolerance.
    const Projection2 nan = segment.project_point({kNaN, 0}, 1.0);
    EXPECT_FALSE(nan.within_tolerance);
}

// A straight form finds its nearest sample from the few round the point's
// foot; the answer must be the one all 129 samples give, ties and far points
// included, and the forms for which the few cannot be trusted must fall back.
TEST(NurbsCurve2, StraightFormsTakeTheNearestOfAllSamples) {
    struct Form {
        const char* name;
        NurbsCurve2 curve;
    };
    const Form forms[] = {
        {"unit segment", pcurve_testing::unit_segment()},
        {"long diagonal", nurbs2(1, {{-3e4, 1e4}, {2e4, -5e3}}, {0, 0, 1, 1})},
        {"short, far from the origin", nurbs2(1, {{1e4, 1e4}, {1e4 + 1e-7, 1e4}}, {0, 0, 1, 1})},
        {"other domain", nurbs2(1, {{0, 0}, {1, 2}}, {-2, -2, 5, 5})},
        {"weighted ends", nurbs2(1, {{0, 0}, {1, 0}}, {0, 0, 1, 1}, {1, 3})},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        const auto [lo, hi] = form.curve.domain();
        std::vector<Point2> points = {{kNaN, 0}, {1e9, -1e9}};
        for (double f : {-0.5, 0.0, 0.25, 0.5 / 128, 1.5 / 128, 0.5 + 0.5 / 128, 1.0 - 0.5 / 128, 1.0, 1.7}) {
            const Point2 on = form.curve.point_at(lo + f * (hi - lo));
            const Vector2 off{1e-3, -2e-3};
            points.insert(points.end(), {on, on + off, on + 1e6 * off});
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(point_projection2::nearest_sample_fast(form.curve, points[i], 128),
                      point_projection2::nearest_sample(form.curve, points[i], 128));
        }
    }
}

TEST(NurbsCurve2, ParameterOfAPointJustOffTheCurveIsItsFootPoint) {
    // Regression: the 65-sample fallback used to return the nearest sample
    // (19/64 here) for a point 1e-7 off the curve, 0.003 away from its foot.
    const NurbsCurve2 segment = pcurve_testing::unit_segment();
    struct Case {
        Point2 point;
        double t;
    };
    const Case cases[] = {
        {{0.3, 1e-7}, 0.3},
        {{0.3, 0.0}, 0.3},
        {{0.123456, -2.0}, 0.123456},
        {{-1.0, 1.0}, 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(segment.parameter_of(c.point), c.t, 1e-15) << c.point.x;

    const NurbsCurve2 cubic = pcurve_testing::wavy_cubic();
    for (double t : {0.1, 0.3, 0.52, 0.77}) {
        const Vector2 normal{-cubic.derivative(t, 1).y, cubic.derivative(t, 1).x};
        const Point2 off = cubic.point_at(t) + normal / normal.length() * 1e-6;
        EXPECT_NEAR(cubic.parameter_of(off), t, 1e-9) << t;
    }
}

// A polyline's nearest sample may lie just past a corner on the next piece,
// whose line leads Newton onto the corner and no further: a point on the
// piece before the corner, close to it, was found off the curve (a chord
// imprinted across a face, split at a point near its corner, was refused).
TEST(NurbsCurve2, APointBesideAPolylineCornerProjectsOntoItsOwnPiece) {
    // Three sides of a rectangle, u up to 1.254 and back, knots by length.
    const double a = 1.254 / 4.008, b = (1.254 + 1.5) / 4.008;
    const NurbsCurve2 u_turn = nurbs2(1, {{0, 0.19}, {1.254, 0.19}, {1.254, 1.69}, {0, 1.69}}, {0, 0, a, b, 1, 1});
    struct Case {
        const char* name;
        Point2 point;
        double t;
        bool on_middle_side;
    };
    const Case cases[] = {
        {"before the second corner", {1.254, 1.688}, b - 0.002 / 1.5 * (b - a), true},
        {"after the first corner", {1.254, 0.192}, a + 0.002 / 1.5 * (b - a), true},
        {"before the first corner", {1.252, 0.19}, a - 0.002 / 1.254 * a, false},
        {"on the second corner", {1.254, 1.69}, b, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Projection2 got = u_turn.project_point(c.point, 1e-9);
        EXPECT_TRUE(got.within_tolerance);
        EXPECT_NEAR(got.t, c.t, 1e-12);
        EXPECT_NEAR(u_turn.parameter_of(c.point), c.t, 1e-12);
        // The middle side alone, trimmed out of the polyline as an edge's
        // pcurve is, holds the point.
        EXPECT_EQ((TrimmedCurve2{u_turn, {b, a}}.contains_point(c.point, 1e-9)), c.on_middle_side);
    }
}

// A section chain's pcurve across a prism's face, four corners, knots by
// length. Containment turns away the points farther than its tolerance from
// such a polyline by their exact distance from its pieces, which must be
// the nearest any projection can reach: zero on the chain, up to its
// corners, and no more than any point of the curve off it.
TEST(NurbsCurve2, ThePolylineDistanceIsTheNearestOverItsPieces) {
    const double k1 = 0.35908180477142881, k2 = 0.55498072573114965;
    const std::vector<Point2> corners = {
        {2.2204460492503131e-16, 2.019643227902467}, {1.2885051608994496, 2.6911120540819935},
        {1.5968774356588216, 1.9608800213678852}, {0, 1.1287115133846428}};
    const NurbsCurve2 chain = nurbs2(1, corners, {0, 0, k1, k2, 1, 1});
    struct Case {
        const char* name;
        std::size_t piece;  // from corner piece to piece + 1
        double s;           // the fraction along it
    };
    const Case on_chain[] = {
        {"just before the second corner", 0, 0.99355}, {"middle of the first piece", 0, 0.5},
        {"just after the second corner", 1, 0.004},    {"just before the third corner", 1, 0.997},
        {"on the third corner", 2, 0.0},               {"just before the end", 2, 0.999},
    };
    for (const Case& c : on_chain) {
        SCOPED_TRACE(c.name);
        const Point2 a = corners[c.piece], b = corners[c.piece + 1];
        const std::optional<double> gap = polyline_distance_to(chain, a + c.s * (b - a));
        ASSERT_TRUE(gap.has_value());
        EXPECT_LE(*gap, 1e-15);
    }
    // Off the polyline, inside and outside it, no point of the curve is nearer.
    for (const Point2 off : {Point2{0.8, 1.6}, Point2{1.3, 2.75}, Point2{1.7, 1.9}, Point2{-0.2, 1.5}}) {
        SCOPED_TRACE(off.x);
        const double gap = polyline_distance_to(chain, off).value();
        EXPECT_GT(gap, 0.01);
        for (int i = 0; i <= 4000; ++i) EXPECT_LE(gap, chain.point_at(i / 4000.0).distance_to(off) + 1e-12);
        EXPECT_FALSE(TrimmedCurve2::from_curve(chain).contains_point(off, 1e-9));
    }
    // Curves that are not polylines of several pieces are left to the projection.
    EXPECT_FALSE(polyline_distance_to(pcurve_testing::unit_segment(), {0.5, 1}).has_value());
    EXPECT_FALSE(polyline_distance_to(pcurve_testing::quarter_circle(), {0.5, 1}).has_value());
}

// The same chain turns back at its second corner by more than a right
// angle: the nearest sample to a point just before that corner lies on the
// next piece, past the corner, and Newton settles on the foot of the point on
// that piece's own line, where the distance is least along the piece. The
// point was found off the curve, and the section edge holding the first
// piece refused its split there (a prism cut by a prism and a torus).
TEST(NurbsCurve2, APointBeforeACornerThatTurnsBackProjectsOntoItsOwnPiece) {
    const double k1 = 0.35908180477142881, k2 = 0.55498072573114965;
    const std::vector<Point2> corners = {
        {2.2204460492503131e-16, 2.019643227902467}, {1.2885051608994496, 2.6911120540819935},
        {1.5968774356588216, 1.9608800213678852}, {0, 1.1287115133846428}};
    const NurbsCurve2 chain = nurbs2(1, corners, {0, 0, k1, k2, 1, 1});
    const double knots[] = {0.0, k1, k2, 1.0};
    struct Case {
        const char* name;
        std::size_t piece;
        double s;
    };
    const Case cases[] = {
        {"the split point before the corner", 0, 0.993574567671},
        {"a hair before the corner", 0, 0.9999},
        {"a hair after the corner", 1, 0.0001},
        {"before the third corner", 1, 0.998},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2 a = corners[c.piece], b = corners[c.piece + 1];
        const Point2 point = a + c.s * (b - a);
        const double t = knots[c.piece] + c.s * (knots[c.piece + 1] - knots[c.piece]);
        const Projection2 got = chain.project_point(point, 1e-9);
        EXPECT_TRUE(got.within_tolerance);
        EXPECT_NEAR(got.t, t, 1e-12);
        EXPECT_NEAR(chain.parameter_of(point), t, 1e-12);
        // The edge's pcurve is the chain trimmed to the piece.
        EXPECT_TRUE((TrimmedCurve2{chain, {knots[c.piece], knots[c.piece + 1]}}.contains_point(point, 1e-9)));
    }
}

TEST(NurbsCurve2, AdaptiveSamples) {
    const NurbsCurve2 arc = pcurve_testing::quarter_circle();
    const NurbsCurve2 segment = pcurve_testing::unit_segment();
    auto run = [](const NurbsCurve2& curve, double tolerance, std::size_t depth) {
        std::vector<CurveSample2> samples{{0.0, curve.point_at(0.0)}};
        curve.adaptive_samples(0.0, 1.0, tolerance, depth, samples);
        return samples;
    };

    const auto once = run(arc, 1e-12, 0);
    ASSERT_EQ(once.size(), 2u);
    EXPECT_EQ(once.back(), (CurveSample2{1.0, {0, 1}}));
    for (std::size_t depth : {0u, 5u, 20u}) EXPECT_EQ(run(segment, 0.0, depth).size(), 2u) << depth;

    for (std::size_t depth : {1u, 3u, 6u}) {
        const auto samples = run(arc, 0.0, depth);
        EXPECT_LE(samples.size() - 1, std::size_t{1} << depth);
        for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_LT(samples[i - 1].t, samples[i].t);
        EXPECT_EQ(samples.back().t, 1.0);
    }
    // A loose tolerance stops early; a tight one refines until it holds.
    EXPECT_EQ(run(arc, 0.5, 10).size(), 2u);
    const auto fine = run(arc, 1e-4, 16);
    EXPECT_GT(fine.size(), 10u);
    EXPECT_LT(fine.size(), 100u);

    std::vector<CurveSample2> empty;
    EXPECT_THROW(arc.adaptive_samples(0, 1, 1e-3, 4, empty), KernelFault);
}

}  // namespace
}  // namespace tolm
