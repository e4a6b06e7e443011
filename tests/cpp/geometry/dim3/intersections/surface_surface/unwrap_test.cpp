/*
 * Checks the steps that make the surface parameters of a traced branch continuous across a seam
 * and fit a parameter curve to them: unwrapping the columns, moving a start by whole periods
 * towards an end, setting the last point of a closed trace onto its first, and interpolating with
 * an end that may lie a period from the start. The inputs are written out by hand, so no surface
 * is built and no march is run. Unwrapping calls with non-finite, huge or non-positive values run
 * under a time limit, because the failure they watch for is a loop that does not end.
 */
#include "tolm/geometry/dim3/intersections/surface_surface/unwrap.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "geometry/dim3/intersections/time_limit.h"
#include "special_values.h"

namespace tolm {
namespace {

using namespace std::chrono_literals;

constexpr double kTwoPi = 2.0 * kPi;

// Only u1 varies and the other parameters stay 0, so a wrong shift can only come from the u1
// column.
std::vector<TracePoint> points_with_u1(const std::vector<double>& u1) {
    std::vector<TracePoint> points;
    for (double u : u1) points.push_back({u, 0.0, 0.0, 0.0, {}, 0.0});
    return points;
}

TEST(UnwrapTraceParameters, OnePeriodicColumn) {
    struct Case {
        const char* name;
        Periodicity periodicity;
        std::vector<double> u1;
        std::vector<double> unwrapped;
    };
    // Each value moves to within half a period of its predecessor as already unwrapped, not as
    // given. In the upward case 0.1 lies 5.9 below 6.0, more than π, and becomes about 6.383; then
    // 0.3 is about 6.083 below that and gains a turn too, although it is only 0.2 from the raw
    // 0.1. A non-finite neighbour or a period that is not positive leaves the value as it is.
    const Case cases[] = {
        {"not periodic", Periodicity::None{}, {6.0, 0.1}, {6.0, 0.1}},
        {"one point", Periodicity::U{kTwoPi}, {6.0}, {6.0}},
        {"across the seam upwards", Periodicity::U{kTwoPi}, {6.0, 0.1, 0.3}, {6.0, 0.1 + kTwoPi, 0.3 + kTwoPi}},
        {"across the seam downwards", Periodicity::U{kTwoPi}, {0.1, 6.0}, {0.1, 6.0 - kTwoPi}},
        {"half a period away stays", Periodicity::U{kTwoPi}, {0.0, kPi, 0.0}, {0.0, kPi, 0.0}},
        {"several periods away", Periodicity::U{kTwoPi}, {0.0, 0.1 + 10 * kTwoPi}, {0.0, 0.1}},
        {"the v period leaves u alone", Periodicity::V{kTwoPi}, {6.0, 0.1}, {6.0, 0.1}},
        // Values the one-period-at-a-time loops never finished with.
        {"infinite value", Periodicity::U{kTwoPi}, {0.0, kInf, 1.0}, {0.0, kInf, 1.0}},
        {"NaN predecessor", Periodicity::U{kTwoPi}, {kNaN, 7.0}, {kNaN, 7.0}},
        {"period zero", Periodicity::U{0.0}, {0.0, 5.0}, {0.0, 5.0}},
        {"negative period", Periodicity::U{-1.0}, {0.0, 5.0}, {0.0, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TracePoint> points = points_with_u1(c.u1);
        // The last two arguments choose the columns: 0 and 1 are u1 and v1, 2 and 3 are u2 and v2.
        testing::within_time_limit(5s, [&] { unwrap_trace_parameters(points, c.periodicity, 0, 1); });
        ASSERT_EQ(points.size(), c.unwrapped.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Neither special value can be held to a tolerance: NaN is unequal even to itself, and
            // the difference of two equal infinities is NaN.
            if (std::isnan(c.unwrapped[i])) {
                EXPECT_TRUE(std::isnan(points[i].u1));
            } else if (std::isinf(c.unwrapped[i])) {
                EXPECT_EQ(points[i].u1, c.unwrapped[i]);
            } else {
                EXPECT_NEAR(points[i].u1, c.unwrapped[i], 1e-12) << "point " << i;
            }
        }
    }
}

TEST(UnwrapTraceParameters, FarValueComesBackInOneStep) {
    // 1e300 + 2π is 1e300: stepping one period at a time would never end.
    std::vector<TracePoint> points = points_with_u1({0.5, 1e300});
    testing::within_time_limit(5s, [&] { unwrap_trace_parameters(points, Periodicity::U{kTwoPi}, 0, 1); });
    // Neighbouring doubles near 1e300 lie far more than 2π apart, so no particular remainder can
    // be expected. What must hold is that the result is finite and at most half a period from its
    // predecessor.
    EXPECT_TRUE(std::isfinite(points[1].u1));
    EXPECT_LE(std::fabs(points[1].u1 - 0.5), kPi);
}

TEST(UnwrapTraceParameters, ColumnsOfEachSurface) {
    // Both columns of a torus-like surface 2, u first over all points.
    std::vector<TracePoint> points{{6.0, 6.0, 6.0, 6.0, {}, 0}, {0.1, 0.1, 0.1, 0.1, {}, 0}};
    // All four columns make the same jump from 6.0 to 0.1, so the untouched u1 and v1 show that
    // the shift stays within the chosen surface.
    unwrap_trace_parameters(points, Periodicity::UV{kTwoPi, kTwoPi}, 2, 3);
    EXPECT_EQ(points[1].u1, 0.1);
    EXPECT_EQ(points[1].v1, 0.1);
    EXPECT_EQ(points[1].u2, 0.1 + kTwoPi);
    EXPECT_EQ(points[1].v2, 0.1 + kTwoPi);
}

TEST(InterpolatePcurveWithDrift, EndsAWholePeriodAway) {
    // Once round a cylinder: u from 0.3 to 0.3 + 2π, v wavy.
    std::vector<Point2> uv;
    std::vector<double> t;
    // 24 intervals give 25 points: u climbs in a straight line while v runs through one full sine
    // wave.
    const std::size_t n = 24;
    for (std::size_t j = 0; j <= n; ++j) {
        const double s = static_cast<double>(j) / n;
        t.push_back(s);
        uv.push_back({0.3 + kTwoPi * s, 0.2 * std::sin(kTwoPi * s)});
    }
    const auto curve = interpolate_pcurve_with_drift(uv, t);
    ASSERT_TRUE(curve.has_value());
    EXPECT_TRUE(curve->interpolation_parameters.empty());
    for (std::size_t j = 0; j <= n; ++j) EXPECT_LE(curve->point_at(t[j]).distance_to(uv[j]), 1e-12) << "point " << j;
    // The full turn must survive in the curve itself, as 0.3 + 2π at the end less 0.3 at the
    // start. The last v is 0.2·sin(2π), about −5e-17 in doubles and not 0, hence the small
    // tolerance.
    const Vector2 drift = curve->point_at(1.0) - curve->point_at(0.0);
    EXPECT_NEAR(drift.x, kTwoPi, 1e-14);
    EXPECT_NEAR(drift.y, 0.0, 1e-14);
}

TEST(StartWholePeriodsToward, MovesTheStartByTheNearestWholePeriods) {
    struct Case {
        const char* name;
        Periodicity periodicity;
        Point2 start, end, expected;
    };
    // The start moves by the whole number of periods nearest to the gap and keeps its own digits.
    // For the turn in u, the gap 2π − 3e-10 rounds to one period, so the result is 0.5 + 2π
    // without the −3e-10; v has no period there and stays 1.0 although the end is 4e-9 away.
    const Case cases[] = {
        {"not periodic: the start", Periodicity::None{}, {0.5, 1.0}, {0.5 + 4e-9, 1.0 - 3e-9}, {0.5, 1.0}},
        {"a turn in u", Periodicity::U{kTwoPi}, {0.5, 1.0}, {0.5 + kTwoPi - 3e-10, 1.0 + 4e-9},
         {0.5 + kTwoPi, 1.0}},
        {"no turn, a hair off", Periodicity::UV{kTwoPi, kTwoPi}, {1.3, 4e-9}, {1.3 + 5e-10, 6e-10}, {1.3, 4e-9}},
        {"back a turn in v", Periodicity::V{kTwoPi}, {0.2, 3.0}, {0.2, 3.0 - kTwoPi + 1e-9}, {0.2, 3.0 - kTwoPi}},
        {"two turns in both", Periodicity::UV{kTwoPi, kTwoPi}, {0.0, 0.0}, {2 * kTwoPi, -2 * kTwoPi},
         {2 * kTwoPi, -2 * kTwoPi}},
        {"an end not finite", Periodicity::U{kTwoPi}, {0.5, 1.0}, {kInf, kNaN}, {0.5, 1.0}},
        {"a period that is not positive", Periodicity::U{0.0}, {0.5, 1.0}, {7.0, 1.0}, {0.5, 1.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Point2 moved = start_whole_periods_toward(c.start, c.end, c.periodicity);
        // Exact comparison, because a tolerance would also accept a result that had taken over the
        // end's few-nanometre-sized offsets.
        EXPECT_EQ(moved.x, c.expected.x);
        EXPECT_EQ(moved.y, c.expected.y);
    }
}

TEST(CloseTraceOnItsStart, TheLastPointIsTheFirstWholePeriodsOn) {
    // A ring round a torus (surface 2, both periods) traced on a plane
    // (surface 1): the march closed a few tolerances from its seed.
    std::vector<TracePoint> points{{0.25, -0.5, 1.3, 4e-9, {1, 2, 3}, 1e-10},
                                   {0.5, 0.0, 2.0, 3.0, {1.5, 2, 3}, 2e-10},
                                   {0.25 + 8e-10, -0.5 + 4e-10, 1.3 + 5e-10, kTwoPi + 6e-10, {1, 2, 3 + 1e-9}, 3e-10}};
    // In v2 the gap 2π + 6e-10 − 4e-9 rounds to one period, so the last value becomes 4e-9 + 2π.
    // The other three gaps hold no whole period and end exactly on the first point's values, as do
    // the position and the residual.
    close_trace_on_its_start(points, Periodicity::None{}, Periodicity::UV{kTwoPi, kTwoPi});
    const TracePoint& last = points.back();
    EXPECT_EQ(last.point, points.front().point);
    EXPECT_EQ(last.residual, points.front().residual);
    EXPECT_EQ(last.u1, 0.25);
    EXPECT_EQ(last.v1, -0.5);
    EXPECT_EQ(last.u2, 1.3);
    EXPECT_EQ(last.v2, 4e-9 + kTwoPi);
    // The points between keep their places; one point is its own start.
    EXPECT_EQ(points[1].v2, 3.0);
    std::vector<TracePoint> one{{0.1, 0.2, 0.3, 0.4, {1, 1, 1}, 0}};
    close_trace_on_its_start(one, Periodicity::None{}, Periodicity::None{});
    EXPECT_EQ(one.front().u1, 0.1);
}

TEST(InterpolatePcurveWithDrift, WithoutDriftItIsPlainInterpolation) {
    // The first and last points coincide, so there is no drift to carry.
    const std::vector<Point2> uv{{0, 0}, {1, 0.5}, {1.5, 1}, {0.5, 1.2}, {0, 0}};
    const std::vector<double> t{0, 0.2, 0.5, 0.8, 1};
    const auto drifted = interpolate_pcurve_with_drift(uv, t);
    auto plain = NurbsCurve2::interpolate(uv, t);
    ASSERT_TRUE(drifted.has_value() && plain.has_value());
    // The curve with drift leaves its interpolation parameters empty, so they are cleared here
    // before the two curves are compared for exact equality.
    plain->interpolation_parameters.clear();
    EXPECT_EQ(*drifted, *plain);
}

TEST(InterpolatePcurveWithDrift, InterpolationErrorsPassThrough) {
    const std::vector<Point2> one{{0, 0}};
    const std::vector<Point2> two{{0, 0}, {1, 0}};
    const std::vector<Point2> three{{0, 0}, {1, 0}, {2, 1}};
    EXPECT_EQ(interpolate_pcurve_with_drift(one, std::vector<double>{0}).error(),
              NurbsError(NurbsError::InsufficientInterpolationPoints{2, 1}));
    // Empty lists have no first or last point to take a drift from, yet they must still come back
    // as the count error: 2 needed, 0 given.
    EXPECT_EQ(interpolate_pcurve_with_drift({}, {}).error(),
              NurbsError(NurbsError::InsufficientInterpolationPoints{2, 0}));
    EXPECT_TRUE(interpolate_pcurve_with_drift(two, std::vector<double>{0, 0.5, 1})
                    .error()
                    .is<NurbsError::InterpolationParameterCountMismatch>());
    // The repeated 0 would ask the curve to pass through two different points at one parameter.
    EXPECT_EQ(interpolate_pcurve_with_drift(three, std::vector<double>{0, 0, 1}).error(),
              NurbsError(NurbsError::InvalidInterpolationParameters{}));
}

}  // namespace
}  // namespace tolm
