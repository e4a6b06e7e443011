// Planar faces: face_from_profile on regular n-gons of 10^3, 10^4 and 10^5
// corners (the polygon is added outside the timing, so the figure is the
// plane inference, the pcurves and the face record), and polygon_with_holes on
// an outer polygon of 10^3 or 10^4 corners with 10 or 100 square-ish holes of
// 100 corners each (the whole build: polygons, orientation, layout checks,
// pcurves and cuts). Time per corner should stay within 1.5 times across the
// sizes: every step reads each corner a bounded number of times.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

constexpr double kTurn = 6.283185307179586;

std::vector<Point> regular_polygon(std::size_t n, double radius, double cx, double cy) {
    std::vector<Point> corners;
    corners.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = kTurn * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a), 0.0});
    }
    return corners;
}

void BM_FaceFromProfile(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<Point> corners = regular_polygon(n, 1.0, 0.0, 0.0);
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();
        model->begin_transaction();
        const ProfileKey profile = add_polygon(*model, corners);
        const std::size_t before = bench_allocations::count;
        state.ResumeTiming();
        auto face = face_from_profile(*model, profile);
        benchmark::DoNotOptimize(face);
        state.PauseTiming();
        allocations += bench_allocations::count - before;
        if (!face) state.SkipWithError(face.error().to_string().c_str());
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["allocations_per_corner"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * static_cast<double>(n));
}
BENCHMARK(BM_FaceFromProfile)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Holes of 100 corners on a grid of cells inside a disc of radius 1000.
std::vector<std::vector<Point>> grid_of_holes(std::size_t count) {
    const std::size_t side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const double pitch = 1000.0 / static_cast<double>(side);
    std::vector<std::vector<Point>> holes;
    for (std::size_t k = 0; k < count; ++k) {
        const double cx = -500.0 + pitch * (static_cast<double>(k % side) + 0.5);
        const double cy = -500.0 + pitch * (static_cast<double>(k / side) + 0.5);
        holes.push_back(regular_polygon(100, pitch / 3.0, cx, cy));
    }
    return holes;
}

void BM_PolygonWithHoles(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::size_t hole_count = static_cast<std::size_t>(state.range(1));
    const std::vector<Point> outer = regular_polygon(n, 1000.0, 0.0, 0.0);
    const std::vector<std::vector<Point>> holes = grid_of_holes(hole_count);
    const std::size_t corners = n + 100 * hole_count;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();
        model->begin_transaction();
        state.ResumeTiming();
        auto face = polygon_with_holes_face(*model, Frame::world(), outer, holes);
        benchmark::DoNotOptimize(face);
        state.PauseTiming();
        if (!face) state.SkipWithError(face.error().to_string().c_str());
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corners));
}
BENCHMARK(BM_PolygonWithHoles)->Args({1000, 10})->Args({10000, 100})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm
BENCHMARK_MAIN();
