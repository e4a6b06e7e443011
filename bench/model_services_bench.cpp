// Model services at two sizes, so that the growth shows. (a) Isolating the
// middle face of a committed 10 x 10 and 100 x 100 grid sheet, and one of its
// edges, with the source's dart index built: a copy costs what it copies, so
// the time per call stays flat in the grid size (the ratio case prints both
// and their quotient, measured in one run). (b) The same first call after the
// source's caches were dropped, which pays for the dart index. (c) A flat
// face's own normal, 10^4 calls on faces of 4 and of 256 edges: the
// realisation is built once, so a call costs one cache lookup and the surface
// normal, whatever the loop, and allocates nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "allocation_counter.h"
#include "grid_sheet.h"
#include "tolm/model/isolation.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/face.h"

namespace tolm {
namespace {

GridSheet& services_grid(int side) {
    static GridSheet small = grid_sheet(10);
    static GridSheet large = grid_sheet(100);
    return side == 10 ? small : large;
}

// The middle face's first seed: a dart of an inner edge.
Dart middle_dart(const GridSheet& grid) { return grid.model.faces().get(grid.middle)->first_seed(); }

IsolatedCopy isolate_middle_edge(const GridSheet& grid) { return isolate_edge(grid.model, middle_dart(grid)); }
IsolatedCopy isolate_middle_face(const GridSheet& grid) { return isolate_face(Face{&grid.model, grid.middle, false}); }

template <IsolatedCopy (*Isolate)(const GridSheet&)>
void BM_isolate(benchmark::State& state) {
    GridSheet& grid = services_grid(static_cast<int>(state.range(0)));
    grid.model.dart_index();
    for (auto _ : state) benchmark::DoNotOptimize(Isolate(grid));
}
BENCHMARK(BM_isolate<isolate_middle_edge>)->Name("BM_isolate_edge")->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_isolate<isolate_middle_face>)->Name("BM_isolate_face")->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

template <IsolatedCopy (*Isolate)(const GridSheet&)>
void BM_isolate_caches_dropped(benchmark::State& state) {
    GridSheet& grid = services_grid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        grid.model.invalidate_caches();
        state.ResumeTiming();
        benchmark::DoNotOptimize(Isolate(grid));
    }
}
BENCHMARK(BM_isolate_caches_dropped<isolate_middle_edge>)
    ->Name("BM_isolate_edge_caches_dropped")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_isolate_caches_dropped<isolate_middle_face>)
    ->Name("BM_isolate_face_caches_dropped")
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond);

// Microseconds per call of `calls` calls.
template <typename F>
double microseconds_per_call(int calls, F&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < calls; ++k) benchmark::DoNotOptimize(call());
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / calls;
}

void BM_isolation_ratio(benchmark::State& state) {
    constexpr int kCalls = 200;
    GridSheet& small = services_grid(10);
    GridSheet& large = services_grid(100);
    small.model.dart_index();
    large.model.dart_index();
    double edge_small = 0, edge_large = 0, face_small = 0, face_large = 0;
    for (auto _ : state) {
        edge_small += microseconds_per_call(kCalls, [&] { return isolate_middle_edge(small); });
        edge_large += microseconds_per_call(kCalls, [&] { return isolate_middle_edge(large); });
        face_small += microseconds_per_call(kCalls, [&] { return isolate_middle_face(small); });
        face_large += microseconds_per_call(kCalls, [&] { return isolate_middle_face(large); });
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edge_us_10"] = edge_small / n;
    state.counters["edge_us_100"] = edge_large / n;
    state.counters["edge_ratio"] = edge_large / edge_small;
    state.counters["face_us_10"] = face_small / n;
    state.counters["face_us_100"] = face_large / n;
    state.counters["face_ratio"] = face_large / face_small;
}
BENCHMARK(BM_isolation_ratio)->Unit(benchmark::kMillisecond);

// A regular polygon of n line edges on the unit circle, a planar face with
// line pcurves and its loop's profile, committed.
struct FlatFace {
    Model model;
    FaceKey face = FaceKey::null();
};

FlatFace flat_polygon(std::size_t n) {
    GMap map;
    std::vector<BenchSide> sides;
    for (std::size_t k = 0; k < n; ++k) sides.push_back(add_side(map));
    close_cycle(map, sides);
    FlatFace r{Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0), FaceKey::null()};
    Model& m = r.model;
    m.begin_transaction();
    auto corner = [&](std::size_t k) {
        const double angle = 2.0 * M_PI * static_cast<double>(k % n) / static_cast<double>(n);
        return Point{std::cos(angle), std::sin(angle), 0.0};
    };
    PcurveMap pcurves;
    for (std::size_t k = 0; k < n; ++k) {
        const Point a = corner(k), b = corner(k + 1);
        m.add_vertex({sides[k].start, a, {}}, Lineage::fresh());
        m.add_edge({sides[k].start, line_through(a, b), {}}, Lineage::fresh());
        pcurves.emplace(sides[k].start, segment({a.x, a.y}, {b.x, b.y}));
    }
    m.add_profile(sides[0].start, Lineage::fresh());
    r.face = m.add_face(FaceAttr::new_(Plane{Frame::world()}, sides[0].start, {}, std::move(pcurves)), Lineage::fresh());
    commit_or_stop(m);
    return r;
}

void BM_face_normal_at(benchmark::State& state) {
    constexpr int kCalls = 10000;
    static FlatFace square = flat_polygon(4);
    static FlatFace many = flat_polygon(256);
    const FlatFace& flat = state.range(0) == 4 ? square : many;
    const Face face{&flat.model, flat.face, true};
    benchmark::DoNotOptimize(face.normal_at(0.0, 0.0));
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = bench_allocations::count;
        for (int k = 0; k < kCalls; ++k) {
            const double t = static_cast<double>(k) / kCalls;
            benchmark::DoNotOptimize(face.normal_at(t - 0.5, 0.5 - t));
        }
        allocations += bench_allocations::count - before;
    }
    state.counters["time_per_call"] = benchmark::Counter(static_cast<double>(kCalls) * state.iterations(),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocations_per_call"] =
        static_cast<double>(allocations) / (static_cast<double>(kCalls) * state.iterations());
}
BENCHMARK(BM_face_normal_at)->Arg(4)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
