// The Green's-theorem pieces of measure/green.h: which spans a domain keeps,
// where the outer integral is cut on a span, the global boundary parameter,
// and the line integrands on small planar and curved domains.
#include "tolm/measure/green.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "special_values.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

using GreenSegment = BoundarySpan::Segment;
using GreenPcurve = BoundarySpan::Pcurve;

BoundarySpan line_pcurve_span(Point2 a, Point2 b) {
    const Vector2 d = b - a;
    return GreenPcurve{TrimmedCurve2{Line2{a, d / d.length(), 1.0}, {0.0, d.length()}}, {}};
}

BoundarySpan circle_span(double t0, double t1, Point2 centre = {0, 0}, double radius = 1.0) {
    return GreenPcurve{TrimmedCurve2{Circle2{centre, {1.0, 0.0}, {0.0, 1.0}, radius}, {t0, t1}}, {}};
}

// The rectangle [0, a] × [0, b] as four segments.
std::vector<BoundarySpan> rectangle_spans(double a, double b, bool counter_clockwise) {
    std::vector<Point2> c = {{0, 0}, {a, 0}, {a, b}, {0, b}};
    if (!counter_clockwise) c = {{0, 0}, {0, b}, {a, b}, {a, 0}};
    std::vector<BoundarySpan> spans;
    for (std::size_t k = 0; k < 4; ++k) spans.push_back(GreenSegment{c[k], c[(k + 1) % 4]});
    return spans;
}

TEST(MeasureDomain, DropsSpansOfConstantV) {
    const Surface plane = Plane{Frame::world()};
    const std::vector<BoundarySpan> spans = {
        GreenSegment{{0, 0}, {1, 0}},          // dropped
        GreenSegment{{0, 0}, {0, 1}},          // kept
        line_pcurve_span({0, 2}, {5, 2}),      // dropped
        line_pcurve_span({0, 2}, {5, 3}),      // kept
        circle_span(0.0, 2.0 * kPi),           // kept: a circle whatever its v
        circle_span(0.0, 0.0),                 // kept too
    };
    const MeasureDomain d = MeasureDomain::from_spans(spans, plane, 0.5);
    EXPECT_EQ(d.spans, (std::vector<BoundarySpan>{spans[1], spans[3], spans[4], spans[5]}));
    EXPECT_EQ(d.surface, &plane);
    EXPECT_EQ(d.base_u, 0.5);
}

TEST(MeasureDomain, MapsTheBoundaryParameterToSpans) {
    const Surface plane = Plane{Frame::world()};
    const MeasureDomain d = MeasureDomain::from_spans(
        {GreenSegment{{0, 0}, {0, 1}}, GreenSegment{{0, 1}, {0, 2}}, GreenSegment{{0, 2}, {0, 3}}}, plane, 0.0);
    struct Case {
        double x;
        std::size_t span;
        double fraction;
    };
    for (const Case& c : std::vector<Case>{{3.0, 2, 1.0}, {2.0, 2, 0.0}, {1.5, 1, 0.5}, {-0.25, 0, -0.25}, {kNaN, 0, kNaN}}) {
        const auto [span, fraction] = d.span_at(c.x);
        EXPECT_EQ(span, c.span) << c.x;
        if (std::isnan(c.fraction)) {
            EXPECT_TRUE(std::isnan(fraction));
        } else {
            EXPECT_EQ(fraction, c.fraction) << c.x;
        }
    }
}

TEST(QuarterPoints, QuartersEachPair) {
    const std::vector<double> sorted = {0.0, 0.5, 1.0};
    QuarterPoints points(sorted);
    std::vector<double> seen;
    while (const auto p = points.next()) seen.push_back(*p);
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875}));
}

TEST(SpanCutFractions, CutsAtOwnBreaksAndSurfaceVBreaks) {
    const Surface plane = Plane{Frame::world()};
    const Surface torus = Torus{Frame::world(), 2.0, 0.5};
    struct Case {
        std::string name;
        BoundarySpan span;
        const Surface* surface;
        std::vector<double> expected;
    };
    const std::vector<Case> cases = {
        {"a segment on a plane", GreenSegment{{0, 0}, {3, 3}}, &plane, {}},
        {"a full circle", circle_span(0.0, 2.0 * kPi), &plane, {0.25, 0.5, 0.75}},
        {"a full circle backwards", circle_span(2.0 * kPi, 0.0), &plane, {0.25, 0.5, 0.75}},
        {"a segment from a v-break", GreenSegment{{0, kPi / 2.0}, {0, 3.0}}, &torus, {}},
        {"a segment onto a v-break", GreenSegment{{0, 1.0}, {0, kPi / 2.0}}, &torus, {}},
        {"a segment on the torus without crossing", GreenSegment{{0, 0.1}, {0, 1.5}}, &torus, {}},
    };
    for (const Case& c : cases) {
        const auto cuts = span_cut_fractions(c.span, *c.surface);
        ASSERT_TRUE(cuts.has_value()) << c.name;
        EXPECT_EQ(*cuts, c.expected) << c.name;
    }
    // Crossing the torus's v = π/2 line: cut where v meets it, to the last
    // representable fraction.
    const BoundarySpan crossing = GreenSegment{{0, 1.0}, {0, 2.0}};
    const auto cuts = span_cut_fractions(crossing, torus);
    ASSERT_TRUE(cuts.has_value());
    ASSERT_EQ(cuts->size(), 1u);
    const double f = cuts->front();
    EXPECT_NEAR(f, kPi / 2.0 - 1.0, 1e-15);
    EXPECT_LE(crossing.point_at(std::nextafter(f, 0.0)).y, kPi / 2.0);
    EXPECT_GE(crossing.point_at(std::nextafter(f, 1.0)).y, kPi / 2.0);
    // The torus in v on a circle pcurve crossing v = 0 twice, at its own quarter turns too.
    const auto circle = span_cut_fractions(circle_span(0.0, 2.0 * kPi, {3.0, 1.0}, 0.5), torus);
    ASSERT_TRUE(circle.has_value());
    EXPECT_EQ(circle->size(), 3u);
    // A pcurve running 1e300 radians cannot be cut.
    EXPECT_FALSE(span_cut_fractions(circle_span(0.0, 1e300), plane).has_value());
}

TEST(FaceCutList, ListsEverySpanEndAndCut) {
    const Surface plane = Plane{Frame::world()};
    const MeasureDomain d = MeasureDomain::from_spans({GreenSegment{{0, 0}, {0, 1}}, circle_span(0.0, 2.0 * kPi)}, plane, 0.0);
    EXPECT_EQ(*face_cut_list(d), (std::vector<double>{0.0, 1.0, 1.25, 1.5, 1.75, 2.0}));
    EXPECT_EQ(*face_cut_list(MeasureDomain::from_spans({}, plane, 0.0)), std::vector<double>{0.0});
}

double outer_integral(LineIntegral& integral, std::optional<double> (*line)(LineIntegral&, double)) {
    const auto cuts = face_cut_list(integral.domain());
    const auto value = gauss_legendre_8_over<1>(
        [&](double x) -> std::optional<IntegrandValue<1>> {
            const auto v = line(integral, x);
            if (!v) return std::nullopt;
            return IntegrandValue<1>{*v};
        },
        *cuts);
    return (*value)[0];
}

TEST(LineIntegrands, GiveTheDomainAreaWithItsSign) {
    const Surface plane = Plane{Frame::world()};
    for (const bool ccw : {true, false}) {
        const MeasureDomain d = MeasureDomain::from_spans(rectangle_spans(3.0, 2.0, ccw), plane, 0.0);
        ASSERT_EQ(d.spans.size(), 2u);  // the horizontal sides are gone
        LineIntegral integral(d, kFixedInnerRule);
        EXPECT_NEAR(outer_integral(integral, domain_area_line_integrand), ccw ? 6.0 : -6.0, 1e-14);
        // The left side, at base_u, contributes nothing; the right side all.
        const double left = ccw ? 1.5 : 0.5;
        EXPECT_EQ(*domain_area_line_integrand(integral, left), 0.0);
        EXPECT_EQ(*domain_area_line_integrand(integral, 2.0 - left), ccw ? 6.0 : -6.0);
    }
    // Below base_u the inner integral runs downwards.
    const MeasureDomain below = MeasureDomain::from_spans({GreenSegment{{-2, 0}, {-2, 1}}}, plane, 0.0);
    LineIntegral integral(below, kFixedInnerRule);
    EXPECT_EQ(*domain_area_line_integrand(integral, 0.5), -2.0);
}

TEST(LineIntegrands, SkipTheSurfaceWhereVDoesNotMove) {
    // A parabolic arch from (0, 0) over (1, 1) to (2, 0): level at its middle.
    const auto arch = NurbsCurve2::try_new(2, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}}, *KnotVector::try_new({0, 0, 0, 1, 1, 1}));
    ASSERT_TRUE(arch.has_value());
    const Surface plane = Plane{Frame::world()};
    const MeasureDomain d = MeasureDomain::from_spans({GreenPcurve{TrimmedCurve2{*arch, {0.0, 1.0}}, {}}}, plane, 0.0);
    LineIntegral integral(d, kAdaptiveInnerRule, MeasureFrame{{1, 0, 0}, 1.0});
    EXPECT_EQ(*volume_line_integrand(integral, 0.5), 0.0);
    EXPECT_EQ(*surface_moments_line_integrand(integral, 0.5), MomentVector{});
    EXPECT_EQ(integral.surface_evaluations(), 0u);
    EXPECT_TRUE(surface_moments_line_integrand(integral, 0.25).has_value());
    EXPECT_GT(integral.surface_evaluations(), 0u);
}

TEST(LineIntegrands, IntegrateAreaMomentsAndVolumeOverCurvedFaces) {
    // The unit square of a cylinder of radius 2: area 2·1, first moment of z
    // about the frame's centre, and the volume density (x − x0) N.x.
    const Surface cylinder = Cylinder{Frame::world(), 2.0};
    const MeasureDomain d = MeasureDomain::from_spans(rectangle_spans(1.0, 1.0, true), cylinder, 0.0);
    const MeasureFrame frame{{0, 0, 0.5}, 1.0};
    LineIntegral integral(d, kAdaptiveInnerRule, frame);
    const auto cuts = face_cut_list(d);
    const auto moments = adaptive_integrate<kMomentCount>(
        [&](double x) { return surface_moments_line_integrand(integral, x); }, *cuts, 1e-10);
    ASSERT_TRUE(moments.has_value());
    EXPECT_NEAR((*moments)[0], 2.0, 1e-12);
    EXPECT_NEAR((*moments)[1], 2.0 * 2.0 * std::sin(1.0), 1e-12);        // ∫ x dA = r² sin u
    EXPECT_NEAR((*moments)[3], 0.0, 1e-12);                              // z about the middle
    EXPECT_NEAR((*moments)[6], 2.0 / 12.0, 1e-12);                       // ∫ (z − 0.5)² dA
    LineIntegral volume(d, kFixedInnerRule, frame);
    // ∫ x n_x dA over the patch: r² ∫ cos² u du.
    EXPECT_NEAR(outer_integral(volume, volume_line_integrand), 4.0 * (0.5 + std::sin(2.0) / 4.0), 1e-9);
}

}  // namespace
}  // namespace tolm
