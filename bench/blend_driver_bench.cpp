// A whole blend as the modelling operation runs it (blended_copy: one copy of
// the model, the transaction on it, the driver, the commit) and its parts:
// the copy with the transaction opened on it, and the solid checks
// (validate_blended_solids) of the result, timed apart. Each case runs at two
// sizes: the block alone in its model, and the same block beside a prism of
// 10,000 side faces in one model, so that what grows with the model (the
// copy) shows apart from what grows with the selection.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "tolm/builders/blend/driver.h"
#include "tolm/builders/blend/sections.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/faces/operations.h"
#include "tolm/modeling/blend.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

struct BlockModel {
    SharedModel model;
    SolidKey solid = SolidKey::null();
    std::vector<BlendTargetEntry> edges;
    std::vector<BlendTargetEntry> corner;
};

BlockModel block_model(bool crowded) {
    auto built = block_in_new_model(Frame::world(), 10, 8, 6);
    if (!built) throw std::runtime_error("block");
    Model model = std::move(built->model);
    if (crowded) {
        constexpr int kSides = 10000;
        std::vector<Point> corners;
        for (int i = 0; i < kSides; ++i) {
            const double a = 2 * std::numbers::pi * i / kSides;
            corners.push_back({100 + 50 * std::cos(a), 50 * std::sin(a), 0});
        }
        model.begin_transaction();
        auto face = face_from_profile(model, add_polygon(model, corners));
        if (!face) throw std::runtime_error("polygon");
        if (!model.commit()) throw std::runtime_error("commit");
        model.begin_transaction();
        if (!extrude_face_into_solid(model, *face, {0, 0, 1})) throw std::runtime_error("prism");
        if (!model.commit()) throw std::runtime_error("commit");
    }
    BlockModel out{SharedModel(std::move(model)), built->solid, {}, {}};
    const Model& m = out.model.model();
    for (const auto& [key, record] : m.edges()) {
        const Point p = m.edge_trimmed_curve(key, record.dart).curve.point_at(
            m.edge_trimmed_curve(key, record.dart).interval.start);
        if (p.x <= 10 + 1e-9) out.edges.push_back({kBlendEdgeEntry, key.version(), key.index()});
    }
    for (const auto& [key, record] : m.vertices()) {
        if (record.point == Point{0, 0, 0}) out.corner.push_back({kBlendVertexEntry, key.version(), key.index()});
    }
    return out;
}

const BlockModel& fixture(const benchmark::State& state) {
    static const BlockModel alone = block_model(false);
    static const BlockModel crowded = block_model(true);
    return state.range(0) == 0 ? alone : crowded;
}

void BM_CopyForABlend(benchmark::State& state) {
    const BlockModel& f = fixture(state);
    for (auto _ : state) {
        Model copy = f.model->snapshot();
        copy.begin_transaction_on_copy_of(f.model);
        benchmark::DoNotOptimize(copy.revision());
    }
}
BENCHMARK(BM_CopyForABlend)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void run_blend(benchmark::State& state, std::uint64_t kind, bool corner) {
    const BlockModel& f = fixture(state);
    const auto& entries = corner ? f.corner : f.edges;
    for (auto _ : state) {
        auto blended = blended_copy(f.model, entries, kind, 1.0);
        if (!blended) {
            state.SkipWithError(blended.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(blended->revision());
    }
}

void BM_FilletTwelveEdges(benchmark::State& state) { run_blend(state, kFilletKind, false); }
void BM_ChamferTwelveEdges(benchmark::State& state) { run_blend(state, kChamferKind, false); }
void BM_ChamferCorner(benchmark::State& state) { run_blend(state, kChamferKind, true); }
BENCHMARK(BM_FilletTwelveEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChamferTwelveEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChamferCorner)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The checks of the blended solid (of the block itself while the blend is
// refused).
void BM_ValidateBlendedSolids(benchmark::State& state) {
    const BlockModel& f = fixture(state);
    auto blended = blended_copy(f.model, f.edges, kFilletKind, 1.0);
    const Model& model = blended ? *blended : f.model.model();
    const SolidKey solids[] = {f.solid};
    for (auto _ : state) {
        auto valid = validate_blended_solids(model, solids);
        if (!valid) {
            state.SkipWithError(valid.error().message().c_str());
            return;
        }
    }
    state.counters["blended"] = blended ? 1 : 0;
}
BENCHMARK(BM_ValidateBlendedSolids)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
