// STEP export: the document of a solid and its text. The primitives (block,
// cylinder, sphere, torus) in microseconds; the extrusion of a regular n-gon
// (n = 1,000 and 10,000) in milliseconds, with the instances made and, for the
// text, MB/s: at 10× the polygon the time should grow about 10× (at most
// 12×), since every vertex and edge is written once and every record costs
// one hash lookup. The prism's geometry alone (2n vertex points, 3n lines,
// n + 2 planes, without the topology records) is kept as the baseline of the
// geometry records.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/exchange/step/export/document.h"
#include "tolm/exchange/step/export/faces.h"
#include "tolm/exchange/step/export/geometry.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/faces.h"
#include "tolm/exchange/step/file/write.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

Point polygon_corner(std::int64_t n, std::int64_t k, double z) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    return {std::cos(angle), std::sin(angle), z};
}

Line segment(Point a, Point b) {
    const Vector d = b - a;
    return Line{Axis{a, d / d.length()}, d.length()};
}

// The records of the prism's geometry, and a CLOSED_SHELL with no faces.
std::expected<EntityId, StepError> prism_geometry(Part21Builder& builder, std::int64_t n) {
    for (std::int64_t k = 0; k < n; ++k) {
        const Point low = polygon_corner(n, k, 0.0), high = polygon_corner(n, k, 1.0);
        const Point next_low = polygon_corner(n, k + 1, 0.0), next_high = polygon_corner(n, k + 1, 1.0);
        write_vertex_point(builder, low);
        write_vertex_point(builder, high);
        for (const Line& line : {segment(low, next_low), segment(high, next_high), segment(low, high)}) {
            auto curve = export_curve(builder, line);
            if (!curve) return std::unexpected(StepError(curve.error()));
        }
        const Vector along = next_low - low;
        const Vector x = along / along.length();
        auto side = export_surface(builder, Plane{Frame{low, x, {0, 0, 1}, x.cross({0, 0, 1})}});
        if (!side) return side;
    }
    for (const double z : {0.0, 1.0}) {
        auto cap = export_surface(builder, Plane{Frame{{0, 0, z}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
        if (!cap) return cap;
    }
    return builder.add(Part21Record{"CLOSED_SHELL", part21_values(Part21Value::string(""), Part21Value::list({}))});
}

// A solid of one isolated dart, its own sheet: the document frame needs
// nothing more of the model.
Model one_shell_model(SolidKey& solid) {
    GMap map;
    const Dart dart = map.add_dart();
    SheetStore sheets;
    sheets.insert(SheetAttr{dart, std::nullopt});
    SolidStore solids;
    solid = solids.insert(SolidAttr{std::nullopt, dart, std::nullopt});
    return Model::from_parts(std::move(map), {}, {}, {}, {}, std::move(sheets), std::move(solids), {}, 0);
}

std::expected<Part21Document, StepError> prism_document(const Model& model, SolidKey solid, std::int64_t n) {
    auto shells = [n](Part21Builder& builder, const Model&, Dart) { return prism_geometry(builder, n); };
    return build_step_document(model, solid, StepWriteOptions::default_(), shells);
}

void BM_BuildStepDocument_PrismGeometry(benchmark::State& state) {
    SolidKey solid = SolidKey::null();
    const Model model = one_shell_model(solid);
    std::size_t instances = 0;
    for (auto _ : state) {
        auto document = prism_document(model, solid, state.range(0));
        if (!document) {
            state.SkipWithError(document.error().message().c_str());
            return;
        }
        instances = document->instances().size();
        benchmark::DoNotOptimize(document);
        // Dropping the document is not building it.
        state.PauseTiming();
        document = std::unexpected(StepError(StepOutputError::WriteFailed{}));
        state.ResumeTiming();
    }
    state.counters["instances"] = static_cast<double>(instances);
}
BENCHMARK(BM_BuildStepDocument_PrismGeometry)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Writes the document's text in every iteration, with its bytes and instances.
void time_text(benchmark::State& state, const std::expected<Part21Document, StepError>& document) {
    if (!document) {
        state.SkipWithError(document.error().message().c_str());
        return;
    }
    std::size_t written = 0;
    for (auto _ : state) {
        auto text = write_part21(*document);
        written = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(written));
    state.counters["instances"] = static_cast<double>(document->instances().size());
}

void BM_WritePart21_PrismGeometry(benchmark::State& state) {
    SolidKey solid = SolidKey::null();
    const Model model = one_shell_model(solid);
    time_text(state, prism_document(model, solid, state.range(0)));
}
BENCHMARK(BM_WritePart21_PrismGeometry)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// ---- solids

enum class Primitive : std::int64_t { Block, Cylinder, Sphere, Torus };

std::optional<BuiltSolid> primitive(Primitive kind) {
    const Frame frame = Frame::world();
    switch (kind) {
        case Primitive::Block:
            if (auto b = block_in_new_model(frame, 1.0, 2.0, 3.0)) return std::move(*b);
            break;
        case Primitive::Cylinder:
            if (auto b = cylinder_in_new_model(frame, 1.0, 2.0)) return std::move(*b);
            break;
        case Primitive::Sphere:
            if (auto b = sphere_in_new_model(frame, 1.0)) return std::move(*b);
            break;
        case Primitive::Torus:
            if (auto b = torus_in_new_model(frame, 2.0, 0.5)) return std::move(*b);
            break;
    }
    return std::nullopt;
}

// The prism over the regular n-gon of unit radius, one high.
std::optional<BuiltSolid> polygon_prism(std::int64_t n) {
    std::vector<Point> corners;
    corners.reserve(static_cast<std::size_t>(n));
    for (std::int64_t k = 0; k < n; ++k) corners.push_back(polygon_corner(n, k, 0.0));
    auto face = polygon_face_in_new_model(corners);
    if (!face) return std::nullopt;
    auto extruded = extrude_in_transaction(face->model, face->face, Vector{0, 0, 1});
    if (!extruded) return std::nullopt;
    return BuiltSolid{std::move(face->model), extruded->extrusion.solid};
}

void document_of_solid(benchmark::State& state, const std::optional<BuiltSolid>& built) {
    if (!built) {
        state.SkipWithError("the solid could not be built");
        return;
    }
    // The model's derived caches (its dart index, the face realisations) are
    // built by a first export, so that every timed one finds them built.
    if (!build_step_document(built->model, built->solid, StepWriteOptions::default_())) {
        state.SkipWithError("the solid could not be exported");
        return;
    }
    std::size_t instances = 0;
    for (auto _ : state) {
        auto document = build_step_document(built->model, built->solid, StepWriteOptions::default_());
        if (!document) {
            state.SkipWithError(document.error().message().c_str());
            return;
        }
        instances = document->instances().size();
        benchmark::DoNotOptimize(document);
        state.PauseTiming();
        document = std::unexpected(StepError(StepOutputError::WriteFailed{}));
        state.ResumeTiming();
    }
    state.counters["instances"] = static_cast<double>(instances);
}

void text_of_solid(benchmark::State& state, const std::optional<BuiltSolid>& built) {
    if (!built) {
        state.SkipWithError("the solid could not be built");
        return;
    }
    time_text(state, build_step_document(built->model, built->solid, StepWriteOptions::default_()));
}

// Arguments 0 to 3: block(1, 2, 3), cylinder(1, 2), sphere(1), torus(2, 0.5).
void BM_BuildStepDocument_Primitive(benchmark::State& state) {
    document_of_solid(state, primitive(static_cast<Primitive>(state.range(0))));
}
BENCHMARK(BM_BuildStepDocument_Primitive)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_WritePart21_Primitive(benchmark::State& state) {
    text_of_solid(state, primitive(static_cast<Primitive>(state.range(0))));
}
BENCHMARK(BM_WritePart21_Primitive)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_BuildStepDocument_PolygonPrism(benchmark::State& state) { document_of_solid(state, polygon_prism(state.range(0))); }
BENCHMARK(BM_BuildStepDocument_PolygonPrism)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_WritePart21_PolygonPrism(benchmark::State& state) { text_of_solid(state, polygon_prism(state.range(0))); }
BENCHMARK(BM_WritePart21_PolygonPrism)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
