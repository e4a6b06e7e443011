// STEP import: read_step_text over the exports of the primitives (block,
// cylinder, sphere, torus) in microseconds; of the prisms over regular
// 1,000- and 10,000-gons in milliseconds (10× the faces should cost at most
// 12× the time: every use is read, planned, built and sewn once); and of a
// unit sphere cut into n × n faces by meridians and parallels (n = 10, 100),
// whose every pcurve is computed by projection. Each case also reports the
// heap allocations of one read per face.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "exchange/step/import/cut_sphere.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/import/solids.h"
#include "tolm/exchange/step/part21/write.h"
#include "tolm/model/model.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/faces.h"

namespace tolm {
namespace {

std::optional<std::string> text_of(const Model& model, SolidKey solid) {
    auto document = build_step_document(model, solid, StepWriteOptions::default_());
    if (!document) return std::nullopt;
    auto text = write_part21(*document);
    if (!text) return std::nullopt;
    return std::move(*text);
}

template <typename Built>
std::optional<std::string> text_of(const Built& built) {
    if (!built) return std::nullopt;
    return text_of(built->model, built->solid);
}

std::optional<std::string> primitive_text(std::int64_t kind) {
    switch (kind) {
        case 0: return text_of(block_in_new_model(Frame::world(), 1, 2, 3));
        case 1: return text_of(cylinder_in_new_model(Frame::world(), 1, 2));
        case 2: return text_of(sphere_in_new_model(Frame::world(), 1));
        default: return text_of(torus_in_new_model(Frame::world(), 2, 0.5));
    }
}

std::optional<std::string> prism_text(std::int64_t n) {
    std::vector<Point> corners;
    for (std::int64_t k = 0; k < n; ++k) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({std::cos(angle), std::sin(angle), 0.0});
    }
    auto face = polygon_face_in_new_model(corners);
    if (!face) return std::nullopt;
    auto extruded = extrude_in_transaction(face->model, face->face, Vector{0, 0, 1});
    if (!extruded) return std::nullopt;
    return text_of(face->model, extruded->extrusion.solid);
}

void time_import(benchmark::State& state, const std::optional<std::string>& text) {
    if (!text) {
        state.SkipWithError("the text could not be made");
        return;
    }
    std::size_t faces = 0, allocations = 0;
    for (auto _ : state) {
        const std::size_t before = bench_allocations::count;
        auto result = import_step_text(*text, true);
        allocations += bench_allocations::count - before;
        if (!result || result->solids.size() != 1) {
            state.SkipWithError("the text did not read to one solid");
            return;
        }
        faces = result->solids[0].model.model().faces().size();
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        result = std::unexpected(StepError(StepOutputError::WriteFailed{}));
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["allocations_per_face"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * std::max<std::size_t>(faces, 1));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text->size()));
}

// Arguments 0 to 3: block(1, 2, 3), cylinder(1, 2), sphere(1), torus(2, 0.5).
void BM_ReadStepText_Primitive(benchmark::State& state) { time_import(state, primitive_text(state.range(0))); }
BENCHMARK(BM_ReadStepText_Primitive)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_ReadStepText_Prism(benchmark::State& state) { time_import(state, prism_text(state.range(0))); }
BENCHMARK(BM_ReadStepText_Prism)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_ReadStepText_CutSphere(benchmark::State& state) {
    time_import(state, import_test::CutSphereText(static_cast<std::size_t>(state.range(0))).text());
}
BENCHMARK(BM_ReadStepText_CutSphere)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
