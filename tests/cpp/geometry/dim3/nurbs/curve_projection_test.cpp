#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/dim3/nurbs/curve_fixtures.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "special_values.h"

namespace tolm {
namespace {

using testing::make_curve;
using testing::samples;

TEST(NurbsCurveParameterOf, StraightLineAndQuarterCircle) {
    const NurbsCurve line = make_curve(1, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1});
    struct Case {
        Point point;
        double t;
    };
    const Case cases[] = {
        {{0.3, 5, 0}, 0.3},
        {{-2, 0, 0}, 0.0},
        {{3, 1, 0}, 1.0},  // beyond the end: clamped
        {{0.5, 0, 0}, 0.5},  // exactly on sample 64
    };
    for (const auto& c : cases) EXPECT_NEAR(line.parameter_of(c.point), c.t, 1e-15) << c.t;
    // A point exactly at a sample whose Newton step is zero keeps that sample.
    EXPECT_EQ(line.parameter_of({0.5, 0, 0}), 0.5);
    EXPECT_EQ(line.parameter_of({0.25, 0, 3}), 0.25);

    const NurbsCurve circle = testing::quarter_circle();
    EXPECT_NEAR(circle.parameter_of({2, 2, 0}), 0.5, 1e-12);
    EXPECT_EQ(circle.parameter_of({5, -1, 0}), 0.0);
    EXPECT_EQ(circle.parameter_of({-1, 5, 0}), 1.0);
}

TEST(NurbsCurveParameterOf, RecoversParametersOfCurvePoints) {
    for (const NurbsCurve& curve : {testing::rational_cubic(), testing::unclamped_quadratic()}) {
        const auto [lo, hi] = curve.domain();
        const NurbsCurve reversed = curve.reversed();
        for (double t : samples(lo, hi, 17)) {
            SCOPED_TRACE(t);
            const Point on = curve.point_at(t);
            const double found = curve.parameter_of(on);
            EXPECT_GE(found, lo);
            EXPECT_LE(found, hi);
            EXPECT_NEAR(curve.point_at(found).distance_to(on), 0.0, 1e-12);
            EXPECT_NEAR(found, t, 1e-9);
            // Reversal runs the same points the other way.
            EXPECT_NEAR(reversed.parameter_of(on), lo + hi - t, 1e-9);
        }
    }
}

// A chord imprinted across a face is one polyline; a short piece of it
// between two corners lies among samples of its long neighbours, whose lines
// lead Newton onto a corner and no further. Such a piece's points were found
// at the corner, and the chord was not cut at a section point on it.
TEST(NurbsCurveParameterOf, PointsOnAShortPieceBetweenTwoCorners) {
    // Out along x, up 1e-3, back: knots by length.
    const double a = 1.0 / 2.001, b = 1.001 / 2.001;
    const NurbsCurve u_turn = make_curve(1, {{0, 0, 0}, {1, 0, 0}, {1, 1e-3, 0}, {0, 1e-3, 0}}, {0, 0, a, b, 1, 1});
    for (const Point& on : {Point{1, 5e-4, 0}, Point{1, 1e-4, 0}, Point{1, 9e-4, 0}, Point{0.9995, 0, 0},
                            Point{0.9995, 1e-3, 0}, Point{1, 1e-3, 0}}) {
        SCOPED_TRACE(on.y);
        const double found = u_turn.parameter_of(on);
        EXPECT_LE(u_turn.point_at(found).distance_to(on), 1e-15);
    }
    // The pieces' own points are found where they are.
    for (double t : {0.2, a + 0.3 * (b - a), b + 0.25 * (1 - b)})
        EXPECT_NEAR(u_turn.parameter_of(u_turn.point_at(t)), t, 1e-12) << t;
}

// A face's section lines joined into one polyline chain round the face
// (two holed plates crossing), its turn from the second to the third corner
// shorter than the coarse samples' step and the first run passing near the
// third corner: the nearest sample lay on that run, and Newton along it
// stopped at the run's own nearest point, 0.008 off the corner, so the chain
// was not cut at the section point there.
TEST(NurbsCurveParameterOf, CornersOfAShortTurnPastAnEarlierRun) {
    const std::vector<Point> corners = {
        {-1.122579165027654, -1.7474929141824604, -1.2085463630369153},
        {-1.4047399679017345, -1.2449685403571547, -0.60368549665677607},
        {-1.4012305894788888, -1.2437807456063921, -0.61514509956498087},
        {-1.53180057575217, -0.32415364825959381, -0.69889434767935688},
        {-1.8594903830219176, -0.43506452364987924, 0.37115128887318738},
        {-2.2504343803522726, 0.26120117115278196, 1.2092078953284835},
        {-1.3618962369424159, 0.56193845719879987, -1.692244460446368},
        {-1.1225791650276538, -1.1236132570357249, -1.5387434499473214},
    };
    const std::vector<double> knots = {0, 0, 0.094713650015417566, 0.096078992820635478, 0.20180650727822716,
                                       0.32929601305122486, 0.46052520066910924, 0.80621580883175614, 1, 1};
    const NurbsCurve chain = make_curve(1, corners, knots);
    for (std::size_t k = 0; k < corners.size(); ++k) {
        SCOPED_TRACE(k);
        const double found = chain.parameter_of(corners[k]);
        EXPECT_LE(chain.point_at(found).distance_to(corners[k]), 1e-15);
        EXPECT_NEAR(found, knots[k + 1], 1e-15);
    }
    // Points of the short turn itself, and a point beside its middle.
    for (double f : {0.25, 0.5, 0.75}) {
        const double t = knots[2] + f * (knots[3] - knots[2]);
        EXPECT_NEAR(chain.parameter_of(chain.point_at(t)), t, 1e-15) << f;
    }
    const Vector turn = corners[2] - corners[1];
    const Vector off = turn.cross(corners[3] - corners[2]);
    const Point middle = chain.point_at((knots[2] + knots[3]) / 2);
    const Point beside = middle + off * (1e-4 / off.length());
    EXPECT_NEAR(chain.point_at(chain.parameter_of(beside)).distance_to(middle), 0.0, 1e-15);
}

TEST(NurbsCurveParameterOf, NonFinitePointStaysInTheDomain) {
    // NaN distances never win the coarse search, and a NaN Newton step falls
    // back onto the domain.
    const NurbsCurve cubic = testing::rational_cubic();
    EXPECT_EQ(cubic.parameter_of({kNaN, 0, 0}), 0.0);
    const double far = cubic.parameter_of({kInf, 0, 0});
    EXPECT_GE(far, 0.0);
    EXPECT_LE(far, 1.0);
}

double speed(const NurbsCurve& curve, double t) { return curve.derivative(t, 1).length(); }

// One knot span [h, l] started as the length of a bounded curve starts it.
double span_length_of(const NurbsCurve& curve, double h, double l, std::uint32_t depth = 24) {
    const double inset = std::max(std::fabs(l - h) * 1e-12, 2.220446049250313e-16);
    const double fa = speed(curve, h + inset);
    const double fm = speed(curve, (h + l) / 2);
    const double fb = speed(curve, l - inset);
    const double simpson = (l - h) * (fa + 4 * fm + fb) / 6;
    return NurbsCurve::span_length({curve, h, l, inset}, {h, l, fa, fm, fb, simpson, 1e-10, depth});
}

TEST(NurbsCurveSpanLength, StraightAndCurvedSpans) {
    const NurbsCurve line = make_curve(1, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1});
    EXPECT_EQ(span_length_of(line, 0, 1), 1.0);
    // Depth 0 returns the first level's estimate however far it is off: the
    // record's Simpson value of 0 gives δ = 1.
    const NurbsCurve::SpanContext context{line, 0, 1, 1e-12};
    EXPECT_DOUBLE_EQ(NurbsCurve::span_length(context, {0, 1, 1, 1, 1, 0, 1e-10, 0}), 1 + 1.0 / 15);

    EXPECT_NEAR(span_length_of(testing::quarter_circle(), 0, 1), std::numbers::pi / 2, 1e-10);

    // The rational cubic span by span against a fine polyline.
    const NurbsCurve cubic = testing::rational_cubic();
    const double breaks[] = {0, 0.3, 0.6, 1};
    double length = 0.0;
    for (int i = 0; i < 3; ++i) length += span_length_of(cubic, breaks[i], breaks[i + 1]);
    double polyline = 0.0;
    const int steps = 200000;
    for (int i = 0; i < steps; ++i)
        polyline += cubic.point_at(double(i) / steps).distance_to(cubic.point_at(double(i + 1) / steps));
    EXPECT_NEAR(length, polyline, 1e-7);
}

TEST(NurbsCurveSpanLength, NonFiniteEstimateReturnsAtOnce) {
    // Regression: a NaN estimate never meets the tolerance, so the quadrature
    // halved the segment down to depth 0, about 3·10^7 evaluations for the
    // usual depth of 24. With the largest depth that would never end.
    const NurbsCurve vanishing = *NurbsCurve::try_new(1, {{0, 0, 0, 0}, {0, 0, 0, 0}}, *KnotVector::try_new({0, 0, 1, 1}));
    const std::uint32_t unbounded = std::numeric_limits<std::uint32_t>::max();
    EXPECT_TRUE(std::isnan(span_length_of(vanishing, 0, 1, unbounded)));

    const NurbsCurve line = make_curve(1, {{0, 0, 0}, {1, 0, 0}}, {0, 0, 1, 1});
    const NurbsCurve::SpanContext context{line, 0, 1, 1e-12};
    EXPECT_TRUE(std::isnan(NurbsCurve::span_length(context, {0, 1, kNaN, 1, 1, 1, 1e-10, unbounded})));
    EXPECT_EQ(NurbsCurve::span_length(context, {0, 1, kInf, 1, 1, 1, 1e-10, unbounded}), kInf);
}

}  // namespace
}  // namespace tolm
