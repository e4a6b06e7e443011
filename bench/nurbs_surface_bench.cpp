// NURBS surface evaluation and point projection on rational bicubic surfaces
// of 10 × 10 and 40 × 40 control points: nanoseconds per point and per point
// with partials, microseconds per projection of 1,000 targets onto one
// surface, and the heap allocations of one call of each.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace {

using namespace tolm;

// Builds a rational surface of net_size × net_size control points, clamped on [0, 1] in both
// directions. A cubic with full end knots needs net_size to be at least 4.
NurbsSurface bicubic_surface(std::size_t net_size) {
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < net_size; ++j)
        for (std::size_t i = 0; i < net_size; ++i) {
            const double x = static_cast<double>(i), y = static_cast<double>(j);
            // The weights cycle through 0.8 to 1.0 in steps of 0.05, so the surface is truly
            // rational: i = 3, j = 4 gives 11 % 5 = 1 and a weight of 0.85.
            const double w = 0.8 + 0.05 * static_cast<double>((i + 2 * j) % 5);
            points.push_back(HomogeneousPoint::weighted({x, y, std::sin(0.7 * x) * std::cos(0.5 * y)}, w));
        }
    std::vector<double> knots{0, 0, 0, 0};
    // Each direction needs net_size + 4 knots. For 10 points this loop adds 1/7 to 6/7, and with
    // four knots at each end that makes 14.
    for (std::size_t k = 1; k < net_size - 3; ++k)
        knots.push_back(static_cast<double>(k) / static_cast<double>(net_size - 3));
    knots.insert(knots.end(), 4, 1.0);
    auto net = *ControlNet::try_new(std::move(points), net_size, net_size);
    return *NurbsSurface::try_new(3, 3, std::move(net), *KnotVector::try_new(knots), *KnotVector::try_new(knots));
}

// Parameters spread over the domain without repeating a span pattern.
std::vector<Point2> parameters(std::size_t count) {
    std::vector<Point2> out;
    for (std::size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k);
        // Fractional parts stay in [0, 1), the knots' domain. The two steps differ, so the pairs
        // don't settle on a diagonal: k = 2 gives about (0.236, 0.828).
        out.push_back({std::fmod(t * 0.6180339887, 1.0), std::fmod(t * 0.4142135623, 1.0)});
    }
    return out;
}

void BM_SurfacePointAt(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface(static_cast<std::size_t>(state.range(0)));
    const auto uv = parameters(1024);
    std::size_t k = 0;
    // Read after the surface and parameters are built, so their allocations are not counted.
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        // The mask wraps the index only because the table holds 1024 entries, a power of two;
        // change both together.
        const Point2& p = uv[k++ & 1023];
        benchmark::DoNotOptimize(s.point_at(p.x, p.y));
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_SurfacePointAt)->Arg(10)->Arg(40);

void BM_SurfaceDerivatives(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface(static_cast<std::size_t>(state.range(0)));
    const auto uv = parameters(1024);
    std::size_t k = 0;
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        const Point2& p = uv[k++ & 1023];
        benchmark::DoNotOptimize(s.derivatives(p.x, p.y));
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_SurfaceDerivatives)->Arg(10)->Arg(40);

// 1,000 points near the surface (lifted off it by 0.1) projected back, all
// onto the same surface.
void BM_SurfaceProjection(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface(static_cast<std::size_t>(state.range(0)));
    std::vector<Point> targets;
    // The offset is one fixed vector, not the local normal, so a projection need not return the
    // parameters its target came from.
    for (const Point2& p : parameters(1000)) targets.push_back(s.point_at(p.x, p.y) + Vector{0.03, -0.02, 0.1});
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        for (const Point& target : targets) benchmark::DoNotOptimize(s.parameters_of(target));
    }
    const double projections = static_cast<double>(state.iterations() * targets.size());
    // A rate is projections per second; inverting it gives the time of one projection, while the
    // benchmark's own time covers a pass over all 1,000 targets.
    state.counters["per_projection"] =
        benchmark::Counter(projections, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Divided by projections, since one iteration makes 1,000 calls.
    state.counters["allocations"] = static_cast<double>(bench_allocations::count - before) / projections;
}
BENCHMARK(BM_SurfaceProjection)->Arg(10)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
