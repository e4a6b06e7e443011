// Chaining free edges into one profile (profile_from_edges) at 10^3, 10^4 and
// 10^5 edges: the sides of a closed staircase polygon, shuffled and each
// flipped at random, one free line edge per side in a committed model. Each
// iteration runs the builder on a fresh copy of that model inside its own
// transaction; the copy is made and dropped outside the timing. The work per
// edge stays the same across the sizes (the heap allocations per edge show it);
// the time per edge grows once the model no longer fits the caches, since the
// chain visits the edges in an order of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "allocation_counter.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

struct FreeSides {
    Model model;
    std::vector<EdgeKey> keys;
};

FreeSides shuffled_polygon_sides(std::size_t n) {
    // A staircase up and to the right, closed by two long sides back to the
    // start; the top one rises a step so as not to run back over the last
    // stair.
    std::vector<Point> corners;
    for (std::size_t k = 0; k + 2 < n; ++k) {
        corners.push_back({static_cast<double>((k + 1) / 2), static_cast<double>(k / 2), 0.0});
    }
    corners.push_back({-1.0, corners.back().y + 1.0, 0.0});
    corners.push_back({-1.0, 0.0, 0.0});
    std::vector<std::pair<Point, Point>> sides;
    for (std::size_t k = 0; k < corners.size(); ++k) sides.emplace_back(corners[k], corners[(k + 1) % corners.size()]);
    std::mt19937 random(12345);
    std::shuffle(sides.begin(), sides.end(), random);
    for (auto& side : sides) {
        if (random() % 2 == 1) std::swap(side.first, side.second);
    }

    FreeSides free;
    free.model.begin_transaction();
    for (const auto& [p, q] : sides) {
        const Vector d = q - p;
        free.keys.push_back(*edge_from_curve(free.model, p, q, Line{Axis{p, unit_vector(d)}, d.length()}));
    }
    (void)free.model.commit();
    return free;
}

void BM_ProfileFromEdges(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const FreeSides sides = shuffled_polygon_sides(n);
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>(sides.model.snapshot());
        model->begin_transaction();
        const std::size_t before = bench_allocations::count;
        state.ResumeTiming();
        auto profile = profile_from_edges(*model, sides.keys);
        benchmark::DoNotOptimize(profile);
        state.PauseTiming();
        allocations += bench_allocations::count - before;
        model.reset();
        if (!profile) {
            state.SkipWithError(profile.error().to_string().c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    const double edges = static_cast<double>(state.iterations()) * static_cast<double>(n);
    state.counters["allocations_per_edge"] = static_cast<double>(allocations) / edges;
}
BENCHMARK(BM_ProfileFromEdges)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
