#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/time_limit.h"
#include "special_values.h"
#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

// The five lists of a fit's samples, owned.
struct OwnedSamples {
    std::vector<Point> points;
    std::vector<Point2> uv1, uv2;
    std::vector<TracePoint> traced;
    std::vector<double> t;

    TraceSamples view() const { return {points, uv1, uv2, traced, t}; }
};

// Samples of a curve on the floor z = 0 at the parameters t: the point
// (x(t), y(t), 0) with (u, v) = (x, y) on both surfaces, the floor plane's
// own parameters.
template <typename F>
OwnedSamples floor_samples(const std::vector<double>& t, F xy) {
    OwnedSamples s;
    s.t = t;
    for (double ti : t) {
        const Point2 p = xy(ti);
        s.points.push_back({p.x, p.y, 0.0});
        s.uv1.push_back(p);
        s.uv2.push_back(p);
        s.traced.push_back({p.x, p.y, p.x, p.y, {p.x, p.y, 0.0}, 0.0});
    }
    return s;
}

std::vector<double> fractions(std::size_t n) {
    std::vector<double> t;
    for (std::size_t k = 0; k < n; ++k) t.push_back(static_cast<double>(k) / static_cast<double>(n - 1));
    return t;
}

const Surface& floor_plane() {
    static const Surface s(Plane{Frame::world()});
    return s;
}

// The floor as a bicubic NURBS surface over [0, 1]² whose u knots hold 0.5
// `copies` times.
Surface floor_with_u_knot(std::size_t copies) {
    std::vector<double> ku{0, 0, 0, 0};
    ku.insert(ku.end(), copies, 0.5);
    ku.insert(ku.end(), {1, 1, 1, 1});
    const std::size_t nu = ku.size() - 4;
    std::vector<HomogeneousPoint> h;
    for (std::size_t j = 0; j < 4; ++j)
        for (std::size_t i = 0; i < nu; ++i) {
            // Greville abscissae, so that the surface is the identity map.
            double g = 0.0;
            for (std::size_t k = i + 1; k <= i + 3; ++k) g += ku[k];
            h.push_back({g / 3.0, j / 3.0, 0.0, 1.0});
        }
    return Surface(*NurbsSurface::try_new(3, 3, *ControlNet::try_new(h, nu, 4), *KnotVector::try_new(ku),
                                          *KnotVector::try_new({0, 0, 0, 0, 1, 1, 1, 1})));
}

std::size_t copies_of(const KnotVector& knots, double value, double tolerance = 1e-12) {
    return static_cast<std::size_t>(
        std::ranges::count_if(knots.values(), [&](double k) { return std::fabs(k - value) <= tolerance; }));
}

TEST(InteriorKnotContinuities, RunsInsideTheDomain) {
    struct Case {
        const char* name;
        std::vector<double> knots;
        std::size_t degree;
        std::vector<KnotContinuity> entries;
    };
    const Case cases[] = {
        {"Bezier", {0, 0, 0, 0, 1, 1, 1, 1}, 3, {}},
        {"simple knot", {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, 3, {{0.5, 2}}},
        {"triple knot", {0, 0, 0, 0, 0.3, 0.5, 0.5, 0.5, 1, 1, 1, 1}, 3, {{0.3, 2}, {0.5, 0}}},
        {"more copies than the degree", {0, 0, 0.5, 0.5, 0.5, 1, 1}, 1, {{0.5, 0}}},
        // The domain is [knots[p], knots[len − 1 − p]] = [1, 3].
        {"unclamped", {0, 1, 2, 3, 4}, 1, {{2, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(interior_knot_continuities(c.knots, c.degree), c.entries);
    }
}

TEST(BranchFitError, LargestDeviation) {
    const Surface& floor = floor_plane();
    const TrimmedCurve line{Curve(Line{Axis{{0, 0, 0}, {1, 0, 0}}, 1.0}), Interval{0.0, 1.0}};
    const TrimmedCurve2 on_floor{Curve2(Line2{{0, 0}, {1, 0}, 1.0}), Interval{0.0, 1.0}};
    const TrimmedCurve2 shifted{Curve2(Line2{{0, 0.25}, {1, 0}, 1.0}), Interval{0.0, 1.0}};
    const std::vector<double> t{0.0, 0.5, 1.0};
    std::vector<TracePoint> traced{{0, 0, 0, 0, {0, 0, 0}, 0}, {0, 0, 0, 0, {0.5, 0, 0}, 0}, {0, 0, 0, 0, {1, 0, 0}, 0}};
    EXPECT_EQ(branch_fit_error(floor, floor, line, on_floor, on_floor, traced, t), 0.0);
    EXPECT_EQ(branch_fit_error(floor, floor, line, on_floor, shifted, traced, t), 0.25);
    traced[1].point.z = 0.125;
    EXPECT_EQ(branch_fit_error(floor, floor, line, on_floor, on_floor, traced, t), 0.125);
    traced[1].point.z = kNaN;  // skipped
    EXPECT_EQ(branch_fit_error(floor, floor, line, on_floor, on_floor, traced, t), 0.0);
}

TEST(FitNurbsToTrace, FewSamplesAreInterpolated) {
    for (std::size_t n : {2, 3, 5, 8}) {
        SCOPED_TRACE(::testing::Message() << n << " samples");
        const OwnedSamples s = floor_samples(fractions(n), [](double t) { return Point2{t, t * t}; });
        const auto fit = fit_nurbs_to_trace(floor_plane(), floor_plane(), s.view(), 1e-9, 1e-5);
        ASSERT_TRUE(fit.has_value());
        EXPECT_EQ(fit->curve, *NurbsCurve::interpolate(s.points, s.t));
        EXPECT_EQ(fit->pcurve1, *NurbsCurve2::interpolate(s.uv1, s.t));
        EXPECT_EQ(fit->curve.degree, std::min<std::size_t>(n - 1, 3));
        EXPECT_EQ(fit->rounds, 1u);
    }
    // Two samples: the straight branch itself.
    const OwnedSamples two = floor_samples({0.0, 1.0}, [](double t) { return Point2{1 + 2 * t, -t}; });
    const auto fit = fit_nurbs_to_trace(floor_plane(), floor_plane(), two.view(), 1e-9, 1e-5);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->curve.point_at(0.5), (Point{2, -0.5, 0}));
}

TEST(FitNurbsToTrace, ManySamplesAreFittedInRounds) {
    // 300 samples of a curve no cubic with fewer control points than samples
    // holds within 1e-9: every round runs, none interpolates.
    const OwnedSamples s =
        floor_samples(fractions(300), [](double t) { return Point2{std::cos(3 * t), std::sin(5 * t) * 0.5}; });
    const auto fit = fit_nurbs_to_trace(floor_plane(), floor_plane(), s.view(), 1e-12, 1e-5);
    ASSERT_TRUE(fit.has_value());
    EXPECT_EQ(fit->curve.degree, 3u);
    EXPECT_EQ(fit->rounds, 6u);  // 8, 16, 32, 64, 128 and 256 control points
    EXPECT_LE(fit->curve.control_points.size(), 256u);
    EXPECT_EQ(fit->curve.knots, fit->pcurve1.knots);
    EXPECT_EQ(fit->curve.knots, fit->pcurve2.knots);
    EXPECT_EQ(fit->curve.domain(), std::pair(0.0, 1.0));
    EXPECT_TRUE(fit->pcurve1.interpolation_parameters.empty());
    for (const HomogeneousPoint& h : fit->curve.control_points) EXPECT_EQ(h.w, 1.0);
    // Both ends are held.
    EXPECT_EQ(fit->curve.control_points.front(), (HomogeneousPoint{s.points.front().x, s.points.front().y, 0, 1}));
    EXPECT_EQ(fit->curve.control_points.back(), (HomogeneousPoint{s.points.back().x, s.points.back().y, 0, 1}));
    for (std::size_t i = 0; i < s.t.size(); i += 17) EXPECT_LE(fit->curve.point_at(s.t[i]).distance_to(s.points[i]), 1e-6);
}

TEST(FitNurbsToTrace, KnotsWhereTheBranchCrossesALessSmoothKnotLine) {
    // 21 samples along y = 0.3, x from 0.1 to 0.9: x = 0.5 is crossed at t = 1/2.
    const OwnedSamples s = floor_samples(fractions(21), [](double t) { return Point2{0.1 + 0.8 * t, 0.3}; });
    struct Case {
        const char* name;
        std::size_t copies;  // of u = 0.5 in the bicubic floor
        std::size_t required;
    };
    const Case cases[] = {{"corner line", 3, 3}, {"simple knot", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Surface floor = floor_with_u_knot(c.copies);
        const auto fit = fit_nurbs_to_trace(floor, floor_plane(), s.view(), 1e-9, 1e-5);
        ASSERT_TRUE(fit.has_value());
        EXPECT_EQ(copies_of(fit->curve.knots, 0.5), c.required);
    }
}

TEST(FitNurbsToTrace, RequiredKnotsThatAreDropped) {
    const Surface floor = floor_with_u_knot(3);
    struct Case {
        const char* name;
        std::vector<double> t;
        double x0, x1;  // x runs linearly in t
    };
    // Gap of the parameters at the ends: 0.3.
    const std::vector<double> gapped{0.0, 0.3, 0.35, 0.4, 0.45, 0.5, 0.55, 0.6, 0.65, 0.7, 1.0};
    const Case cases[] = {
        // x = 0.5 is crossed at t = 0.2, within the widest gap of the start.
        {"within the widest gap of an end", gapped, 0.4, 0.9},
        // Six samples hold a cubic with at most two interior knots: the
        // triple knot needs three.
        {"more than the samples hold", fractions(6), 0.1, 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OwnedSamples s =
            floor_samples(c.t, [&](double t) { return Point2{c.x0 + (c.x1 - c.x0) * t, 0.3}; });
        const auto fit = fit_nurbs_to_trace(floor, floor_plane(), s.view(), 1e-9, 1e-5);
        ASSERT_TRUE(fit.has_value());
        for (double k : fit->curve.knots.values()) EXPECT_TRUE(k == 0.0 || k == 1.0 || copies_of(fit->curve.knots, k) == 1);
    }
}

TEST(FitNurbsToTrace, CloseCrossingsMergeIntoOneKnot) {
    // x runs from 0.1 to 0.9 over 7 samples (parameter gap 1/6). On surface
    // 1 (a simple knot at u = 0.5) the branch sits 0.05 ahead and crosses it
    // at t = 0.4375; on surface 2 (a triple knot) at t = 0.5. One knot
    // stays, at the first crossing, with the larger multiplicity.
    OwnedSamples s = floor_samples(fractions(7), [](double t) { return Point2{0.1 + 0.8 * t, 0.3}; });
    for (Point2& uv : s.uv1) uv.x += 0.05;
    const auto fit = fit_nurbs_to_trace(floor_with_u_knot(1), floor_with_u_knot(3), s.view(), 1e-9, 1e-5);
    ASSERT_TRUE(fit.has_value());
    std::vector<double> interior;
    for (double k : fit->curve.knots.values())
        if (k > 0.0 && k < 1.0) interior.push_back(k);
    ASSERT_EQ(interior.size(), 3u);
    for (double k : interior) EXPECT_NEAR(k, 0.4375, 1e-12);
}

TEST(FitNurbsToTrace, SingularLaterRoundKeepsTheRoundBefore) {
    // 20 samples at both ends of [0, 1] and none between: the 8 control
    // points of the first round all have samples under them, but 16 leave
    // some without, whose columns of the normal equations are zero.
    std::vector<double> t;
    for (int k = 0; k < 10; ++k) t.push_back(0.005 * k);
    for (int k = 0; k < 10; ++k) t.push_back(0.955 + 0.005 * k);
    const OwnedSamples s = floor_samples(t, [](double u) { return Point2{std::cos(3 * u), std::sin(3 * u)}; });
    const auto fit = fit_nurbs_to_trace(floor_plane(), floor_plane(), s.view(), 1e-12, 1e-12);
    ASSERT_TRUE(fit.has_value()) << fit.error().diagnostic_text();
    EXPECT_EQ(fit->curve.control_points.size(), 8u);
    EXPECT_EQ(fit->rounds, 2u);
}

TEST(FitNurbsToTrace, SingularFirstRoundIsAnError) {
    // One sample inside the domain ends, at t = 0.5: the control points over
    // (0, 0.4) have no sample that their basis functions see.
    std::vector<double> t{0.0};
    for (int k = 0; k < 8; ++k) t.push_back(0.5);
    t.push_back(1.0);
    const OwnedSamples s = floor_samples(t, [](double u) { return Point2{u, u * u}; });
    const auto fit = fit_nurbs_to_trace(floor_plane(), floor_plane(), s.view(), 1e-9, 1e-5);
    ASSERT_FALSE(fit.has_value());
    EXPECT_EQ(fit.error(), NurbsError(NurbsError::SingularInterpolationSystem{}));
}

TEST(FitNurbsToTrace, SamplesThatCannotBeFitted) {
    const OwnedSamples one = floor_samples({0.0}, [](double u) { return Point2{u, 0}; });
    const OwnedSamples none = floor_samples({}, [](double u) { return Point2{u, 0}; });
    testing::within_time_limit(10s, [&] {
        EXPECT_EQ(fit_nurbs_to_trace(floor_plane(), floor_plane(), one.view(), 1e-9, 1e-5).error(),
                  NurbsError(NurbsError::InsufficientInterpolationPoints{2, 1}));
        EXPECT_EQ(fit_nurbs_to_trace(floor_plane(), floor_plane(), none.view(), 1e-9, 1e-5).error(),
                  NurbsError(NurbsError::InsufficientInterpolationPoints{2, 0}));
    });
    const OwnedSamples three = floor_samples({0.0, 0.5, 1.0}, [](double u) { return Point2{u, 0}; });
    TraceSamples short_uv2 = three.view();
    short_uv2.uv2 = short_uv2.uv2.first(2);
    EXPECT_EQ(fit_nurbs_to_trace(floor_plane(), floor_plane(), short_uv2, 1e-9, 1e-5).error(),
              NurbsError(NurbsError::InterpolationParameterCountMismatch{3, 2}));
    TraceSamples long_t = three.view();
    const std::vector<double> four{0, 0.2, 0.5, 1};
    long_t.parameters = four;
    EXPECT_EQ(fit_nurbs_to_trace(floor_plane(), floor_plane(), long_t, 1e-9, 1e-5).error(),
              NurbsError(NurbsError::InterpolationParameterCountMismatch{3, 4}));
}

}  // namespace
}  // namespace tolm
