// The read-only views and copies of one face with many holes: a plate of
// n + 1 unit cells in a row, an octagonal hole in each but the last (n = 10
// and 100), the loops joined by cuts the face owns. Face::loops, Face::darts,
// the face's (u, v) box, its unwrapped domain, the copy of the face alone and
// the mesh of the face should each cost in proportion to the face: time per
// hole within 1.5 times across the sizes. So should the plate turned a whole
// turn about a line beside it (a solid with one void per hole, each shell a
// sheet of its own) and the faces of that solid: the shells share one walk
// of the solid's volume.
#include <benchmark/benchmark.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "tolm/builders/faces/operations.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/builders/revolve/revolve.h"
#include "tolm/model/isolation.h"
#include "tolm/model/model.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/model/views/solid.h"
#include "tolm/tessellate/face.h"

namespace tolm {
namespace {

constexpr double kViewsBenchTurn = 6.283185307179586;

struct Plate {
    Model model;
    FaceKey face = FaceKey::null();

    Face view() const { return Face{&model, face, false}; }
};

Plate plate_with_holes(int holes) {
    std::vector<std::vector<Point>> rings;
    for (int k = 0; k < holes; ++k) {
        std::vector<Point> ring;
        // Clockwise, as holes run.
        for (int j = 0; j < 8; ++j) {
            const double a = -kViewsBenchTurn * j / 8;
            ring.push_back({k + 0.5 + 0.3 * std::cos(a), 0.5 + 0.3 * std::sin(a), 0});
        }
        rings.push_back(std::move(ring));
    }
    const double width = holes + 1;
    const std::vector<Point> outer{{0, 0, 0}, {width, 0, 0}, {width, 1, 0}, {0, 1, 0}};
    Plate plate;
    plate.model.begin_transaction();
    const auto face = polygon_with_holes_face(plate.model, Frame::world(), outer, rings);
    if (!face) throw std::runtime_error("plate face");
    plate.face = *face;
    if (!plate.model.commit()) throw std::runtime_error("plate commit");
    return plate;
}

template <typename Call>
void per_hole(benchmark::State& state, Call call) {
    const Plate plate = plate_with_holes(static_cast<int>(state.range(0)));
    const Face face = plate.view();
    for (auto _ : state) benchmark::DoNotOptimize(call(face));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlateFaceLoops(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return face.loops(); });
}
BENCHMARK(BM_PlateFaceLoops)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlateFaceDarts(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return face.darts(); });
}
BENCHMARK(BM_PlateFaceDarts)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlateFaceUvBounds(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return face_uv_bounds(face); });
}
BENCHMARK(BM_PlateFaceUvBounds)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlateFaceDomain(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return UnwrappedFaceDomain::of_face(face); });
}
BENCHMARK(BM_PlateFaceDomain)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlateFaceIsolated(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return isolate_face(face).dart; });
}
BENCHMARK(BM_PlateFaceIsolated)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlateFaceMesh(benchmark::State& state) {
    per_hole(state, [](const Face& face) { return mesh_face(face, TessellationOptions{}).has_value(); });
}
BENCHMARK(BM_PlateFaceMesh)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The plate's whole turn about the line y = -1 along x, on a copy of the
// plate's model.
SolidKey revolve_plate(Model& model, FaceKey face) {
    const auto solid = revolve_face_in_model(model, face, Axis{{0, -1, 0}, {1, 0, 0}}, kViewsBenchTurn);
    if (!solid) throw std::runtime_error("revolved plate");
    return *solid;
}

void BM_PlateRevolvedWhole(benchmark::State& state) {
    const Plate plate = plate_with_holes(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Model model = plate.model.snapshot();
        state.ResumeTiming();
        benchmark::DoNotOptimize(revolve_plate(model, plate.face));
        state.PauseTiming();
        model = Model();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlateRevolvedWhole)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_RevolvedPlateSolidFaces(benchmark::State& state) {
    const Plate plate = plate_with_holes(static_cast<int>(state.range(0)));
    Model model = plate.model.snapshot();
    const Solid solid{&model, revolve_plate(model, plate.face)};
    for (auto _ : state) benchmark::DoNotOptimize(solid.faces());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RevolvedPlateSolidFaces)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
