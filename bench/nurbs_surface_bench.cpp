// NURBS surface evaluation and point projection on a bicubic 10 × 10 surface:
// nanoseconds per point and per point-with-partials, microseconds per
// projection, and the heap allocations of one point evaluation (none expected).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "tolm/geometry/dim3/nurbs/surface.h"

namespace {

// Every allocation of the program is counted, so a benchmark can report how
// many one evaluation makes.
std::size_t g_allocations = 0;

}  // namespace

// GCC pairs the replaced operator new with free() as if it were the builtin
// one and warns; the pair is consistent here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using namespace tolm;

constexpr std::size_t kNet = 10;

NurbsSurface bicubic_surface() {
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < kNet; ++j)
        for (std::size_t i = 0; i < kNet; ++i) {
            const double x = static_cast<double>(i), y = static_cast<double>(j);
            const double w = 0.8 + 0.05 * static_cast<double>((i + 2 * j) % 5);
            points.push_back(HomogeneousPoint::weighted({x, y, std::sin(0.7 * x) * std::cos(0.5 * y)}, w));
        }
    std::vector<double> knots{0, 0, 0, 0};
    for (std::size_t k = 1; k < kNet - 3; ++k) knots.push_back(static_cast<double>(k) / static_cast<double>(kNet - 3));
    knots.insert(knots.end(), 4, 1.0);
    auto net = *ControlNet::try_new(std::move(points), kNet, kNet);
    return *NurbsSurface::try_new(3, 3, std::move(net), *KnotVector::try_new(knots), *KnotVector::try_new(knots));
}

// Parameters spread over the domain without repeating a span pattern.
std::vector<Point2> parameters(std::size_t count) {
    std::vector<Point2> out;
    for (std::size_t k = 0; k < count; ++k) {
        const double t = static_cast<double>(k);
        out.push_back({std::fmod(t * 0.6180339887, 1.0), std::fmod(t * 0.4142135623, 1.0)});
    }
    return out;
}

void BM_SurfacePointAt(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface();
    const auto uv = parameters(1024);
    std::size_t k = 0;
    const std::size_t before = g_allocations;
    for (auto _ : state) {
        const Point2& p = uv[k++ & 1023];
        benchmark::DoNotOptimize(s.point_at(p.x, p.y));
    }
    state.counters["allocations_per_point"] = benchmark::Counter(
        static_cast<double>(g_allocations - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_SurfacePointAt);

void BM_SurfaceDerivatives(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface();
    const auto uv = parameters(1024);
    std::size_t k = 0;
    for (auto _ : state) {
        const Point2& p = uv[k++ & 1023];
        benchmark::DoNotOptimize(s.derivatives(p.x, p.y));
    }
}
BENCHMARK(BM_SurfaceDerivatives);

// 1,000 points near the surface (lifted off it by 0.1) projected back.
void BM_SurfaceProjection(benchmark::State& state) {
    const NurbsSurface s = bicubic_surface();
    std::vector<Point> targets;
    for (const Point2& p : parameters(1000)) targets.push_back(s.point_at(p.x, p.y) + Vector{0.03, -0.02, 0.1});
    for (auto _ : state) {
        for (const Point& target : targets) benchmark::DoNotOptimize(s.parameters_of(target));
    }
    state.counters["time_per_projection"] = benchmark::Counter(
        static_cast<double>(targets.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SurfaceProjection)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
