// Map validation and vertex-cell representatives on a sheet of about a million
// darts: a grid of square faces sewn along every inner edge.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tolm/topology/gmap.h"
#include "tolm/topology/validation.h"

namespace tolm {
namespace {

// side x side squares of eight darts each, sewn by alpha2 to their right and
// upper neighbours.
GMap grid_sheet(std::uint64_t side) {
    GMap map;
    auto dart = [&](std::uint64_t face, std::uint64_t k) { return Dart(8 * face + k); };
    for (std::uint64_t f = 0; f < side * side; ++f) {
        for (int k = 0; k < 8; ++k) map.add_dart();
        for (std::uint64_t s = 0; s < 4; ++s) {
            (void)map.link(Dim::Zero, dart(f, 2 * s), dart(f, 2 * s + 1));
            (void)map.link(Dim::One, dart(f, 2 * s + 1), dart(f, (2 * s + 2) % 8));
        }
    }
    // Side 0 runs along the bottom (left to right), side 1 up the right, side 2
    // along the top (right to left), side 3 down the left.
    for (std::uint64_t r = 0; r < side; ++r) {
        for (std::uint64_t c = 0; c < side; ++c) {
            const std::uint64_t f = r * side + c;
            if (c + 1 < side) (void)map.sew(Dim::Two, dart(f, 2), dart(f + 1, 7));
            if (r + 1 < side) (void)map.sew(Dim::Two, dart(f, 4), dart(f + side, 1));
        }
    }
    return map;
}

const GMap& million_dart_sheet() {
    static const GMap map = grid_sheet(static_cast<std::uint64_t>(std::sqrt(1e6 / 8)) + 1);
    return map;
}

void BM_Validate(benchmark::State& state) {
    const GMap& map = million_dart_sheet();
    if (!map.validate()) state.SkipWithError("the sheet is not a valid map");
    for (auto _ : state) benchmark::DoNotOptimize(map.validate());
    state.counters["darts"] = static_cast<double>(map.dart_count());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.dart_count()));
}
BENCHMARK(BM_Validate)->Unit(benchmark::kMillisecond);

void BM_VertexRepresentatives(benchmark::State& state) {
    const GMap& map = million_dart_sheet();
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (std::uint64_t d = 0; d < map.dart_count(); ++d) sum += map.cell_representative(Dart(d), Dim::Zero).index();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["darts"] = static_cast<double>(map.dart_count());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(map.dart_count()));
}
BENCHMARK(BM_VertexRepresentatives)->Unit(benchmark::kMillisecond);

void BM_VertexCells(benchmark::State& state) {
    const GMap& map = million_dart_sheet();
    for (auto _ : state) benchmark::DoNotOptimize(map.cells(Dim::Zero));
    state.counters["vertices"] = static_cast<double>(map.cells(Dim::Zero).size());
}
BENCHMARK(BM_VertexCells)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
