// Copying a solid and walking it: the prism over a regular n-gon of 10^3 or
// 10^4 sides (n + 2 faces, 8n darts), committed outside the timing.
// isolate_solid copies the whole solid into a fresh model and commits it;
// Sheet::darts, Sheet::faces and Solid::faces walk its one shell. Each should
// cost in proportion to the solid: time per side within 1.5 times across the
// sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tessellate/shapes.h"
#include "tolm/model/isolation.h"
#include "tolm/model/sheet.h"

namespace tolm {
namespace {

constexpr double kIsolationBenchTurn = 6.283185307179586;

testing::ShapeModel regular_prism(std::size_t n) {
    std::vector<Point2> polygon;
    polygon.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = kIsolationBenchTurn * static_cast<double>(k) / static_cast<double>(n);
        polygon.push_back({std::cos(a), std::sin(a)});
    }
    return testing::planar_prism(polygon, 1.0);
}

Dart outer_shell_dart(const testing::ShapeModel& prism) { return prism.model.solids().get(prism.solid)->outer_shell; }

void BM_IsolateSolidOfPrism(benchmark::State& state) {
    const testing::ShapeModel prism = regular_prism(static_cast<std::size_t>(state.range(0)));
    const Dart dart = outer_shell_dart(prism);
    for (auto _ : state) {
        IsolatedCopy copy = isolate_solid(prism.solid_view(), dart);
        benchmark::DoNotOptimize(copy.dart);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_IsolateSolidOfPrism)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SheetDartsOfPrism(benchmark::State& state) {
    const testing::ShapeModel prism = regular_prism(static_cast<std::size_t>(state.range(0)));
    const Dart dart = outer_shell_dart(prism);
    for (auto _ : state) {
        auto darts = Sheet::darts(prism.model, dart);
        benchmark::DoNotOptimize(darts);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SheetDartsOfPrism)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SheetFacesOfPrism(benchmark::State& state) {
    const testing::ShapeModel prism = regular_prism(static_cast<std::size_t>(state.range(0)));
    const Dart dart = outer_shell_dart(prism);
    for (auto _ : state) {
        auto faces = Sheet::faces(prism.model, dart);
        benchmark::DoNotOptimize(faces);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SheetFacesOfPrism)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SolidFacesOfPrism(benchmark::State& state) {
    const testing::ShapeModel prism = regular_prism(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto faces = prism.solid_view().faces();
        benchmark::DoNotOptimize(faces);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SolidFacesOfPrism)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
