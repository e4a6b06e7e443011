// STEP import: read_step_text over the exports of the primitives (block,
// cylinder, sphere, torus) in microseconds; of the prisms over regular
// 1,000- and 10,000-gons in milliseconds (10× the faces should cost at most
// 12× the time: every use is read, planned, built and sewn once); and of a
// unit sphere cut into n × n faces by meridians and parallels (n = 10, 100),
// whose every pcurve is computed by projection; and of a unit cube whose top
// lies on a flat B-spline patch, whose projections search the patch's grid
// (built once for the face: every use projects onto the same surface). Each
// case also reports the heap allocations of one read per face.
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
#include "tolm/exchange/step/file/write.h"
#include "tolm/model/model.h"
#include "tolm/modeling/closed_solids.h"
#include "tolm/modeling/faces.h"
#include "tolm/text/number.h"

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

// A unit cube, its top face on a degree 1 × 1 B-spline patch of n × n control
// points over [-1, 2] × [-1, 2] at z = 1, the other five on planes. Every edge
// is a line.
std::string bspline_top_cube_text(int n) {
    std::string out = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n";
    std::size_t last = 0;
    auto add = [&](const std::string& record) {
        out += "#" + std::to_string(++last) + " = " + record + ";\n";
        return last;
    };
    auto ref = [](std::size_t n) { return "#" + std::to_string(n); };
    auto num = [](double v) { return text::plain(v) + (text::plain(v).find_first_of(".eE") == std::string::npos ? "." : ""); };
    auto point = [&](double x, double y, double z) {
        return add("CARTESIAN_POINT('',(" + num(x) + "," + num(y) + "," + num(z) + "))");
    };
    auto direction = [&](double x, double y, double z) {
        return add("DIRECTION('',(" + num(x) + "," + num(y) + "," + num(z) + "))");
    };
    // Corner k has the coordinates of its bits: x = bit 0, y = bit 1, z = bit 2.
    std::size_t vertex[8];
    for (int k = 0; k < 8; ++k) vertex[k] = add("VERTEX_POINT('',#" + std::to_string(point(k & 1, (k >> 1) & 1, (k >> 2) & 1)) + ")");
    auto coordinate = [](int k, int axis) { return static_cast<double>((k >> axis) & 1); };
    std::size_t edge[8][8] = {};
    auto use = [&](int a, int b) {
        if (edge[a][b] == 0 && edge[b][a] == 0) {
            const std::size_t d = direction(coordinate(b, 0) - coordinate(a, 0), coordinate(b, 1) - coordinate(a, 1),
                                            coordinate(b, 2) - coordinate(a, 2));
            const std::size_t start = point(coordinate(a, 0), coordinate(a, 1), coordinate(a, 2));
            const std::size_t line = add("LINE(''," + ref(start) + "," + ref(add("VECTOR(''," + ref(d) + ",1.)")) + ")");
            edge[a][b] = add("EDGE_CURVE(''," + ref(vertex[a]) + "," + ref(vertex[b]) + "," + ref(line) + ",.T.)");
        }
        const bool forward = edge[a][b] != 0;
        return add("ORIENTED_EDGE('',*,*," + ref(forward ? edge[a][b] : edge[b][a]) + (forward ? ",.T.)" : ",.F.)"));
    };
    auto plane = [&](int corner, double nx, double ny, double nz, double rx, double ry, double rz) {
        const std::size_t frame =
            add("AXIS2_PLACEMENT_3D(''," + ref(point(coordinate(corner, 0), coordinate(corner, 1), coordinate(corner, 2))) +
                "," + ref(direction(nx, ny, nz)) + "," + ref(direction(rx, ry, rz)) + ")");
        return add("PLANE(''," + ref(frame) + ")");
    };
    std::string grid = "(", multiplicities = "(", knots = "(";
    for (int i = 0; i < n; ++i) {
        grid += i == 0 ? "(" : ",(";
        for (int j = 0; j < n; ++j) {
            const double step = 3.0 / (n - 1);
            grid += (j == 0 ? "" : ",") + ref(point(-1 + step * i, -1 + step * j, 1));
        }
        grid += ")";
        if (i + 1 < n) {
            multiplicities += std::string(i == 0 ? "2" : ",1") + (i + 2 == n ? ",2" : "");
            knots += (i == 0 ? "" : ",") + num(i) + (i + 2 == n ? "," + num(i + 1) : "");
        }
    }
    grid += ")";
    multiplicities += ")";
    knots += ")";
    const std::size_t patch = add("B_SPLINE_SURFACE_WITH_KNOTS('',1,1," + grid + ",.UNSPECIFIED.,.F.,.F.,.F.," +
                                  multiplicities + "," + multiplicities + "," + knots + "," + knots + ",.UNSPECIFIED.)");
    // Each face's corners counter-clockwise seen from outside, and its support.
    const struct {
        int corners[4];
        std::size_t surface;
    } faces[] = {
        {{0, 2, 3, 1}, plane(0, 0, 0, -1, 1, 0, 0)}, {{4, 5, 7, 6}, patch},
        {{0, 1, 5, 4}, plane(0, 0, -1, 0, 1, 0, 0)}, {{2, 6, 7, 3}, plane(2, 0, 1, 0, 1, 0, 0)},
        {{0, 4, 6, 2}, plane(0, -1, 0, 0, 0, 1, 0)}, {{1, 3, 7, 5}, plane(1, 1, 0, 0, 0, 1, 0)},
    };
    std::string shell;
    for (const auto& face : faces) {
        std::string uses;
        for (int k = 0; k < 4; ++k) uses += (k == 0 ? "" : ",") + ref(use(face.corners[k], face.corners[(k + 1) % 4]));
        const std::size_t loop = add("EDGE_LOOP('',(" + uses + "))");
        const std::size_t bound = add("FACE_OUTER_BOUND(''," + ref(loop) + ",.T.)");
        shell += (shell.empty() ? "" : ",") + ref(add("ADVANCED_FACE('',(" + ref(bound) + ")," + ref(face.surface) + ",.T.)"));
    }
    add("MANIFOLD_SOLID_BREP(''," + ref(add("CLOSED_SHELL('',(" + shell + "))")) + ")");
    out += "ENDSEC;\nEND-ISO-10303-21;\n";
    return out;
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

// Argument: control points per direction of the top's patch.
void BM_ReadStepText_BSplineTopCube(benchmark::State& state) {
    time_import(state, bspline_top_cube_text(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ReadStepText_BSplineTopCube)->Arg(2)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
