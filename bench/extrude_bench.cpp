// Extrusion: a regular n-gon face of 10^3 or 10^4 corners extruded into a
// prism and committed (extrude_in_transaction: snapshot, moved cap, laterals,
// sewing, sheet, solid, commit), and the same polygon as a closed profile
// extruded into a sheet on a fresh model (extrude_profile_into_sheet). The
// face is built outside the timing. Time per corner should stay within 1.5
// times across the sizes: each lateral reads its bottom edge once, before the
// first edit, so no lateral waits for the dart index to be rebuilt.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

constexpr double kExtrudeBenchTurn = 6.283185307179586;

std::vector<Point> regular_polygon_corners(std::size_t n) {
    std::vector<Point> corners;
    corners.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = kExtrudeBenchTurn * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({std::cos(a), std::sin(a), 0.0});
    }
    return corners;
}

void BM_ExtrudeFaceAndCommit(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<Point> corners = regular_polygon_corners(n);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Model>();
        model->begin_transaction();
        auto face = face_from_profile(*model, add_polygon(*model, corners));
        if (!face || !model->commit()) {
            state.SkipWithError("the polygon face does not build");
            break;
        }
        state.ResumeTiming();
        auto extruded = extrude_in_transaction(*model, *face, {0.0, 0.0, 1.0});
        benchmark::DoNotOptimize(extruded);
        state.PauseTiming();
        if (!extruded) state.SkipWithError(extruded.error().to_string().c_str());
        model.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtrudeFaceAndCommit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ExtrudeProfileIntoSheet(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    Model source;
    source.begin_transaction();
    const ProfileKey profile = add_polygon(source, regular_polygon_corners(n));
    if (!source.commit()) {
        state.SkipWithError("the polygon does not build");
        return;
    }
    for (auto _ : state) {
        auto sheet = extrude_profile_into_sheet(source, profile, {0.0, 0.0, 1.0});
        benchmark::DoNotOptimize(sheet);
        if (!sheet) state.SkipWithError(sheet.error().to_string().c_str());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ExtrudeProfileIntoSheet)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
