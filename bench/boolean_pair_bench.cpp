// The pair intersection of two boolean operands (contacts, graph, noding,
// finishing): a block with a cylinder through it, and a plate with 10 or 100
// holes already cut against one more pin, with the number of entity-pair
// finder calls per pair; and the noding of grids of 100 and 1,000 events.
// The finder calls of the plate should stay nearly flat with the holes: a
// pin meets one cell, and vertex and edge pairs far from each other are
// never handed to a finder.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "builders/boolean/graph_fixtures.h"
#include "builders/boolean/plate_fixture.h"
#include "tolm/builders/boolean/graph/pair_intersection.h"

namespace tolm::testing {
namespace {

struct BenchPair {
    OperandPair pair;
    EntityKey first{SolidKey::null()};
    EntityKey second{SolidKey::null()};
    BooleanOperand a, b;

    explicit BenchPair(OperandPair p) : pair(std::move(p)) {
        const auto [s1, s2] = pair_solids(pair.model);
        first = EntityKey(s1);
        second = EntityKey(s2);
        a = *build_boolean_operand(pair.model, first);
        b = *build_boolean_operand(pair.model, second);
    }
};

void run_pair(benchmark::State& state, const BenchPair& p) {
    PairWork work;
    for (auto _ : state) {
        work = {};
        auto r = intersect_operand_pair(p.pair.model, p.first, p.second, p.a, p.b, BooleanSettings{}, &work);
        if (!r) {
            state.SkipWithError(r.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    state.counters["finder_calls"] = static_cast<double>(work.finder_calls);
    state.counters["noding_passes"] = static_cast<double>(work.noding_passes);
}

void BM_BlockThroughCylinderPair(benchmark::State& state) {
    const BenchPair p(operand_pair(block({0, 0, 0}, 2, 2, 2), cylinder({1, 1, -1}, {0, 0, 1}, 0.5, 4)));
    run_pair(state, p);
}
BENCHMARK(BM_BlockThroughCylinderPair)->Unit(benchmark::kMicrosecond);

void BM_PlatePinPair(benchmark::State& state) {
    const BenchPair p(plate_with_holes_and_pin(static_cast<int>(state.range(0))));
    run_pair(state, p);
}
BENCHMARK(BM_PlatePinPair)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// Rows of spans on face F and columns of spans on face G crossing at
// rows × columns events; every span ends at its first and last crossing and
// is cut at the others.
IntersectionGraph grid_graph(const Model& model, int rows, int columns) {
    IntersectionGraph g = IntersectionGraph::new_(model, 1e-9);
    const FaceKey f(1, 1), h(2, 1);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j)
            g.add_event_with_positions({double(i), double(j), 0}, false, face_at(f, 0, {double(i), double(j)}),
                                       face_at(h, 1, {double(i), double(j)}));
    const double right = columns - 1, top = rows - 1;
    for (int j = 0; j < rows; ++j)
        g.add_span(segment({0, double(j), 0}, {right, double(j), 0}), 0, face_at(f, 0, {0, double(j)}),
                   face_at(f, 0, {right, double(j)}), on_face(0, f, {0, double(j)}, {right, double(j)}));
    for (int i = 0; i < columns; ++i)
        g.add_span(segment({double(i), 0, 0}, {double(i), top, 0}), 0, face_at(h, 1, {double(i), 0}),
                   face_at(h, 1, {double(i), top}), on_face(1, h, {double(i), 0}, {double(i), top}));
    return g;
}

void BM_NodeGrid(benchmark::State& state) {
    const Model model;
    const int rows = static_cast<int>(state.range(0)), columns = static_cast<int>(state.range(1));
    const IntersectionGraph g = grid_graph(model, rows, columns);
    std::size_t spans = 0;
    for (auto _ : state) {
        auto noded = node_intersection_graph(g);
        if (!noded) {
            state.SkipWithError(noded.error().to_string().c_str());
            break;
        }
        spans = noded->graph.spans.size();
        benchmark::DoNotOptimize(noded);
    }
    state.counters["events"] = static_cast<double>(g.events.size());
    state.counters["noded_spans"] = static_cast<double>(spans);
}
BENCHMARK(BM_NodeGrid)->Args({10, 10})->Args({25, 40})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm::testing

BENCHMARK_MAIN();
