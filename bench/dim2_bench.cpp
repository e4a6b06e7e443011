// Parameter-space geometry: the polyline of a unit circle pcurve, point
// containment against a NURBS pcurve of 200 spans, and the intersection of two
// crossing NURBS pcurves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/intersections.h"

namespace tolm {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// A clamped cubic wave of `spans` uniform spans over [0, 1] along x from 0 to
// `length`, with amplitude `amplitude` and `waves` periods.
NurbsCurve2 wave(std::size_t spans, double length, double amplitude, double waves, double phase) {
    // A clamped cubic needs three more control points than spans, and four more knots than control
    // points. The knots below number 4 + (spans - 1) + 4, so 200 spans give 203 points and 207
    // knots.
    const std::size_t count = spans + 3;
    std::vector<Point2> points;
    std::vector<double> weights(count, 1.0);
    for (std::size_t i = 0; i < count; ++i) {
        // Dividing by count - 1 lets f reach exactly 1 at the last point, so the clamped curve
        // ends at x = `length`.
        const double f = static_cast<double>(i) / static_cast<double>(count - 1);
        points.push_back({f * length, amplitude * std::sin(kTwoPi * waves * f + phase)});
    }
    std::vector<double> knots(4, 0.0);
    // Starts at 1 and stops short of `spans`, because the end knots 0 and 1 are already present
    // four times each; a fifth copy would break the count.
    for (std::size_t i = 1; i < spans; ++i) knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    knots.insert(knots.end(), 4, 1.0);
    return *NurbsCurve2::try_new(3, *weighted_control_points2(points, weights), *KnotVector::try_new(knots));
}

void BM_CirclePolyline(benchmark::State& state) {
    const TrimmedCurve2 circle{Circle2{{0, 0}, {1, 0}, {0, 1}, 1}, {0, kTwoPi}};
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto polyline = circle.polyline(1e-3, 16);
        samples = polyline.size();
        benchmark::DoNotOptimize(polyline.data());
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_CirclePolyline);

void BM_ContainsPoint(benchmark::State& state) {
    // The trim keeps parameters 0.1 to 0.9 while the points below sample all of 0 to 1, so roughly
    // the first and last tenth fall beyond its ends.
    const TrimmedCurve2 pcurve{wave(200, 10, 1, 5, 0), {0.1, 0.9}};
    // 10,000 points along the curve, every other one pushed 1e-3 off it.
    std::vector<Point2> points;
    for (int i = 0; i < 10000; ++i) {
        const Point2 on = std::get<NurbsCurve2>(pcurve.curve.value).point_at(i / 9999.0);
        // The shift is along y, not normal to the curve. Where the wave is steepest (slope up to
        // about pi) the distance is still near 3e-4, far above the 1e-6 tolerance.
        points.push_back(i % 2 == 0 ? on : on + Vector2{0, 1e-3});
    }
    std::int64_t inside = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass over the points however many
        // iterations run.
        inside = 0;
        for (const Point2& p : points) inside += pcurve.contains_point(p, 1e-6);
        benchmark::DoNotOptimize(inside);
    }
    state.counters["inside"] = static_cast<double>(inside);
    // The rate is points times iterations over elapsed time; inverting it yields seconds per
    // point, which the console prints with an SI suffix.
    state.counters["ns_per_point"] = benchmark::Counter(static_cast<double>(points.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_ContainsPoint)->Unit(benchmark::kMillisecond);

void BM_IntersectCrossingNurbs(benchmark::State& state) {
    // Both waves span x from 0 to 10 but differ in period count and phase, so they cross
    // repeatedly instead of overlapping.
    const TrimmedCurve2 a{wave(16, 10, 1, 3, 0), {0, 1}};
    const TrimmedCurve2 b{wave(16, 10, 1, 2, 1.0), {0, 1}};
    const IntersectionOptions2 options;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto result = intersect_trimmed_curves2(a, b, options);
        hits = result->hits.size();
        benchmark::DoNotOptimize(result->hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_IntersectCrossingNurbs)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
