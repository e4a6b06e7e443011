// Planar faces: face_from_profile on regular n-gons of 10^3, 10^4 and 10^5
// corners (the polygon is added outside the timing, so the figure is the
// plane inference, the pcurves and the face record), and polygon_with_holes on
// an outer polygon of 10^3 or 10^4 corners with 10 or 100 square-ish holes of
// 100 corners each (the whole build: polygons, orientation, layout checks,
// pcurves and cuts). Time per corner should stay within 1.5 times across the
// sizes: every step reads each corner a bounded number of times. The ring
// tests alone (area, then the sides that cross) run on rings of 1k and 16k
// corners: a circle, a star of shallow teeth and a comb whose long base side
// passes every tooth, where time per corner within about 1.5 times across the
// sizes shows each side compared with the few near it only; and a star of
// deep spikes, whose sides' boxes overlap more the more there are.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/builders/profiles/ring.h"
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

// A star whose teeth are about twice as deep as they are wide, at any size.
std::vector<Point> star(std::size_t n) {
    std::vector<Point> corners = regular_polygon(n, 1.0, 0.0, 0.0);
    const double inner = 1.0 - 12.0 / static_cast<double>(n);
    for (std::size_t k = 1; k < n; k += 2) corners[k] = to_point(corners[k].to_vector() * inner);
    return corners;
}

// A star of alternating radii 1 and 0.5: spikes that grow thinner with their
// count, each side's box overlapping those of ever more others, so that the
// pairs to compare grow faster than the sides: the case the cells cannot
// bound.
std::vector<Point> spiky(std::size_t n) {
    std::vector<Point> corners = regular_polygon(n, 1.0, 0.0, 0.0);
    for (std::size_t k = 1; k < n; k += 2) corners[k] = to_point(corners[k].to_vector() * 0.5);
    return corners;
}

std::vector<Point> circle(std::size_t n) { return regular_polygon(n, 1.0, 0.0, 0.0); }

// A comb of n / 4 teeth of height 1 above a base side of length n / 4: the
// base's box holds every other side.
std::vector<Point> comb(std::size_t n) {
    const std::size_t teeth = n / 4;
    std::vector<Point> corners{{0, 0, 0}, {static_cast<double>(teeth), 0, 0}};
    for (std::size_t t = teeth; t-- > 0;) {
        const double x = static_cast<double>(t);
        corners.push_back({x + 1.0, 1.0, 0});
        corners.push_back({x + 0.5, 1.0, 0});
        if (t > 0) {
            corners.push_back({x + 0.5, 0.1, 0});
            corners.push_back({x, 0.1, 0});
        }
    }
    return corners;
}

template <std::vector<Point> (*Shape)(std::size_t)>
void BM_RingTests(benchmark::State& state) {
    const std::vector<Point> corners = Shape(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const bool flat = ring_encloses_no_area(corners);
        auto crossing = crossing_sides(corners, Frame::world());
        benchmark::DoNotOptimize(flat);
        benchmark::DoNotOptimize(crossing);
        if (flat || crossing) state.SkipWithError("the ring should bound a region");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corners.size()));
}
BENCHMARK(BM_RingTests<star>)->Name("BM_RingTests/star")->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingTests<circle>)->Name("BM_RingTests/circle")->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingTests<spiky>)->Name("BM_RingTests/spiky")->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RingTests<comb>)->Name("BM_RingTests/comb")->Arg(1000)->Arg(16000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm
BENCHMARK_MAIN();
