// What refusing a face that would cost too much costs, each case at two sizes:
// the ruled sheet of a helix whose top corner a loaded text moved to z = 1e5
// and to 1e7 (its edges then wind that many turns where their pcurves run
// three; before its points were budgeted the mesher made 1.7 million points in
// about 600 MB and 3 to 7 s), and a disc of radius
// 1e160 and 1e200, whose area overflows (refused before as well, after
// allocating a 384 MB bridge grid). The healthy sheet is meshed beside them
// for scale. Each prints the largest heap the call held above what it started
// with, in megabytes.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <numbers>
#include <stdexcept>

#include "tessellate/shapes.h"
#include "tolm/builders/edges/operations.h"
#include "tolm/builders/extrude/extrude.h"
#include "tolm/builders/profiles/operations.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/tessellate/face.h"

namespace heap {

inline std::size_t live = 0;
inline std::size_t peak = 0;

}  // namespace heap

// Every allocation's usable size is counted in and out, so that the peak of
// one call can be read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    heap::live += malloc_usable_size(p);
    if (heap::live > heap::peak) heap::peak = heap::live;
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (p != nullptr) heap::live -= malloc_usable_size(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

namespace tolm {
namespace {

struct HelixSheet {
    Model model;
    FaceKey face = FaceKey::null();
};

// The ruled sheet of a three-turn helix (radius 1, pitch 1) swept up by 0.5,
// its corner above the helix's end (z = 3.5) moved to `top` unless 0.
HelixSheet helix_sheet(double top) {
    Model source;
    source.begin_transaction();
    const Helix helix{Frame::world(), 1.0, 1.0};
    const double end = 6.0 * std::numbers::pi;
    auto edge = edge_from_curve(source, helix.point_at(0.0), helix.point_at(end), helix);
    if (!edge) throw std::runtime_error(edge.error().diagnostic_text());
    const EdgeKey edges[] = {*edge};
    auto profile = profile_from_edges(source, edges);
    if (!profile) throw std::runtime_error(profile.error().diagnostic_text());
    if (!source.commit()) throw std::runtime_error("the helix's model did not commit");
    auto sheet = extrude_profile_into_sheet(source, *profile, {0, 0, 0.5});
    if (!sheet) throw std::runtime_error(sheet.error().diagnostic_text());
    HelixSheet result{std::move(sheet->model)};
    for (const auto& [key, face] : result.model.faces()) result.face = key;
    if (top != 0.0) {
        for (const Vertex& vertex : Face::from_key(result.model, result.face).vertices()) {
            Point& point = result.model.vertices_mut().get(vertex.key)->point;
            if (point.z == 3.5) point.z = top;
        }
    }
    return result;
}

// Meshes the face once per iteration and reports the points made (0 when
// refused), whether it was refused, and the peak of the heap above its start.
void mesh_and_report(benchmark::State& state, const Face& face) {
    std::size_t peak_above = 0, points = 0;
    bool refused = false;
    for (auto _ : state) {
        const std::size_t start = heap::live;
        heap::peak = start;
        auto mesh = mesh_face(face, kDisplayTessellation);
        peak_above = heap::peak - start;
        refused = !mesh;
        points = mesh ? mesh->points.size() : 0;
        benchmark::DoNotOptimize(mesh);
    }
    state.counters["peak_MB"] = static_cast<double>(peak_above) / 1e6;
    state.counters["points"] = static_cast<double>(points);
    state.counters["refused"] = refused ? 1.0 : 0.0;
}

void BM_refuse_helix_sheet_corner_moved(benchmark::State& state) {
    const HelixSheet sheet = helix_sheet(static_cast<double>(state.range(0)));
    mesh_and_report(state, Face::from_key(sheet.model, sheet.face));
}

void BM_mesh_helix_sheet_as_built(benchmark::State& state) {
    const HelixSheet sheet = helix_sheet(0.0);
    mesh_and_report(state, Face::from_key(sheet.model, sheet.face));
}

// The range is the radius's decimal exponent.
void BM_refuse_disc_too_wide(benchmark::State& state) {
    const testing::ShapeModel cylinder =
        testing::lateral_cylinder_shape(std::pow(10.0, static_cast<double>(state.range(0))), 1.0);
    mesh_and_report(state, cylinder.face(1));
}

BENCHMARK(BM_refuse_helix_sheet_corner_moved)->Arg(100000)->Arg(10000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_helix_sheet_as_built)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refuse_disc_too_wide)->Arg(160)->Arg(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
