// Healing at two sizes, each run one transaction (run_healing over the solid,
// then the commit): (a) a prism over a regular n-gon with every side cut at its
// middle (n = 100 and 1,000: n redundant edges between coplanar walls, then the
// 2n cut vertices they leave, in two iterations); (b) a unit square prism with
// one side cut into m pieces (m = 100 and 1,000: m - 1 edges, whose walls all
// merge into one growing face, then 2(m - 1) vertices). Reported: microseconds
// per removal of the healing run, the run's and the commit's milliseconds.
// Healing should cost what it examines and removes: per removal within 1.3
// times across the sizes of (a).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/healing/healing.h"
#include "tolm/model/model.h"
#include "tolm/modeling/faces.h"

namespace tolm {
namespace {

BuiltSolid extruded(const std::vector<Point>& corners) {
    auto face = polygon_face_in_new_model(corners);
    if (!face) throw std::runtime_error("polygon");
    Model model = std::move(face->model);
    model.begin_transaction();
    auto extrusion = extrude_face_into_solid(model, face->face, Vector{0, 0, 1});
    if (!extrusion || !model.commit()) throw std::runtime_error("extrusion");
    return {std::move(model), extrusion->solid};
}

BuiltSolid cut_polygon_prism(int n) {
    std::vector<Point> corners;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * std::numbers::pi * k / n, b = 2 * std::numbers::pi * (k + 1) / n;
        const Point p{std::cos(a), std::sin(a), 0}, q{std::cos(b), std::sin(b), 0};
        corners.push_back(p);
        corners.push_back({0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 0});
    }
    return extruded(corners);
}

BuiltSolid cut_side_prism(int m) {
    std::vector<Point> corners;
    for (int k = 0; k < m; ++k) corners.push_back({double(k) / m, 0, 0});
    corners.push_back({1, 0, 0});
    corners.push_back({1, 1, 0});
    corners.push_back({0, 1, 0});
    return extruded(corners);
}

void run(benchmark::State& state, const BuiltSolid& source) {
    double per_removal = 0.0, heal_ms = 0.0, commit_ms = 0.0;
    std::size_t removals = 0;
    for (auto _ : state) {
        Model model = source.model.snapshot();
        HealingOptions options;
        options.scope = HealingScope::Solid{source.solid};
        const auto t0 = std::chrono::steady_clock::now();
        model.begin_transaction();
        auto report = run_healing(model, options);
        const auto t1 = std::chrono::steady_clock::now();
        if (!report) {
            state.SkipWithError(report.error().to_string().c_str());
            return;
        }
        if (!model.commit()) {
            state.SkipWithError("commit failed");
            return;
        }
        const auto t2 = std::chrono::steady_clock::now();
        removals = report->changes();
        heal_ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        per_removal = 1e3 * heal_ms / static_cast<double>(removals);
        commit_ms = std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["us_per_removal"] = per_removal;
    state.counters["heal_ms"] = heal_ms;
    state.counters["commit_ms"] = commit_ms;
    state.counters["removals"] = static_cast<double>(removals);
}

void BM_HealCutPolygonPrism(benchmark::State& state) {
    run(state, cut_polygon_prism(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HealCutPolygonPrism)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_HealSquarePrismWithACutSide(benchmark::State& state) {
    run(state, cut_side_prism(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_HealSquarePrismWithACutSide)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
