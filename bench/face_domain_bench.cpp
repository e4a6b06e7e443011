// Face domains and sheet faces at two or three sizes, so that the growth shows.
// (a) The unwrapped domain and the polygon of one face of a grid sheet of
// 10 x 10 and of 100 x 100 planar quads with line pcurves: with the model's
// caches built the figures stay flat in the grid size; with the caches dropped
// before every call they pay for the dart index and the labelling. (b) The
// faces of those sheets, which grow with the sheet. (c) The domain of a
// cylinder band whose two wrapping loops have 64, 1024 or 8192 edges, with a
// hole that crosses every vertex line of the bottom loop but the last, so that
// the seam's vertex test rejects all candidates but one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tolm/model/model.h"
#include "tolm/model/sheet.h"
#include "tolm/model/transaction.h"
#include "tolm/model/views/face.h"

#include "grid_sheet.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {
namespace {

GridSheet& grid_of(int side) {
    static GridSheet small = grid_sheet(10);
    static GridSheet large = grid_sheet(100);
    return side == 10 ? small : large;
}

void BM_of_face_caches_built(benchmark::State& state) {
    GridSheet& grid = grid_of(static_cast<int>(state.range(0)));
    const Face face{&grid.model, grid.middle, false};
    benchmark::DoNotOptimize(UnwrappedFaceDomain::of_face(face));
    for (auto _ : state) benchmark::DoNotOptimize(UnwrappedFaceDomain::of_face(face));
}
BENCHMARK(BM_of_face_caches_built)->Arg(10)->Arg(100);

void BM_polygon_caches_built(benchmark::State& state) {
    GridSheet& grid = grid_of(static_cast<int>(state.range(0)));
    const Face face{&grid.model, grid.middle, false};
    benchmark::DoNotOptimize(UnwrappedFaceDomain::polygon(face, 1e-3));
    for (auto _ : state) benchmark::DoNotOptimize(UnwrappedFaceDomain::polygon(face, 1e-3));
}
BENCHMARK(BM_polygon_caches_built)->Arg(10)->Arg(100);

void BM_of_face_caches_dropped(benchmark::State& state) {
    GridSheet& grid = grid_of(static_cast<int>(state.range(0)));
    const Face face{&grid.model, grid.middle, false};
    for (auto _ : state) {
        grid.model.invalidate_caches();
        benchmark::DoNotOptimize(UnwrappedFaceDomain::of_face(face));
    }
}
BENCHMARK(BM_of_face_caches_dropped)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_polygon_caches_dropped(benchmark::State& state) {
    GridSheet& grid = grid_of(static_cast<int>(state.range(0)));
    const Face face{&grid.model, grid.middle, false};
    for (auto _ : state) {
        grid.model.invalidate_caches();
        benchmark::DoNotOptimize(UnwrappedFaceDomain::polygon(face, 1e-3));
    }
}
BENCHMARK(BM_polygon_caches_dropped)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_sheet_faces(benchmark::State& state) {
    GridSheet& grid = grid_of(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(Sheet::faces(grid.model, Dart(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Sheet::faces(grid.model, Dart(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_sheet_faces)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

// The unit cylinder between v = 0 and v = 1: a bottom loop of n arcs running
// with u, a top loop of n arcs running against it, a seam at u = 0 that the
// face owns, and a rectangular hole from just below u = 0 to just below the
// last bottom vertex, joined to the bottom loop by a cut.
Model wrapping_band(std::size_t n) {
    GMap map;
    std::vector<BenchSide> bottom, top, hole;
    for (std::size_t k = 0; k < n; ++k) bottom.push_back(add_side(map));
    const BenchSide up = add_side(map);
    for (std::size_t k = 0; k < n; ++k) top.push_back(add_side(map));
    const BenchSide down = add_side(map);
    std::vector<BenchSide> cycle = bottom;
    cycle.push_back(up);
    cycle.insert(cycle.end(), top.begin(), top.end());
    cycle.push_back(down);
    close_cycle(map, cycle);
    (void)map.sew(Dim::Two, up.start, down.end);
    for (int k = 0; k < 4; ++k) hole.push_back(add_side(map));
    close_cycle(map, hole);
    const auto cut = map.insert_cut(bottom[0].start, hole[0].start);

    Model model = Model::from_parts(std::move(map), {}, {}, {}, {}, {}, {}, {}, 0);
    model.begin_transaction();
    const double step = kFullTurn / static_cast<double>(n);
    auto on_cylinder = [](Point2 uv) { return Point{std::cos(uv.x), std::sin(uv.x), uv.y}; };
    PcurveMap pcurves;
    const Circle bottom_circle{Frame::world(), 1.0};
    const Circle top_circle{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, -1}), 1.0};
    for (std::size_t k = 0; k < n; ++k) {
        const Point2 a{step * static_cast<double>(k), 0.0};
        model.add_vertex({bottom[k].start, on_cylinder(a), {}}, Lineage::fresh());
        model.add_edge({bottom[k].start, bottom_circle, {}}, Lineage::fresh());
        pcurves.emplace(bottom[k].start, TrimmedCurve2{Line2{a, {1.0, 0.0}, 1.0}, {0.0, step}});
        const Point2 b{kFullTurn - step * static_cast<double>(k), 1.0};
        model.add_vertex({top[k].start, on_cylinder(b), {}}, Lineage::fresh());
        model.add_edge({top[k].start, top_circle, {}}, Lineage::fresh());
        pcurves.emplace(top[k].start, TrimmedCurve2{Line2{b, {-1.0, 0.0}, 1.0}, {0.0, step}});
    }
    const double far = step * static_cast<double>(n - 1) - step / 4.0;
    const Point2 corners[4] = {{-step / 4.0, 0.3}, {-step / 4.0, 0.7}, {far, 0.7}, {far, 0.3}};
    for (int k = 0; k < 4; ++k) {
        const Point2 a = corners[k], b = corners[(k + 1) % 4];
        model.add_vertex({hole[k].start, on_cylinder(a), {}}, Lineage::fresh());
        model.add_edge({hole[k].start, line_through(on_cylinder(a), on_cylinder(b)), {}}, Lineage::fresh());
        pcurves.emplace(hole[k].start, segment(a, b));
    }
    const FaceKey face = model.add_face(
        FaceAttr::from_loops(Cylinder{Frame::world(), 1.0},
                             {LoopDefinition::wrapping(bottom[0].start, ParameterAxis::U),
                              LoopDefinition::wrapping(top[0].start, ParameterAxis::U), LoopDefinition::inner(hole[0].start)},
                             std::move(pcurves)),
        Lineage::fresh());
    model.embedding_mut().insert(Dim::One, up.start, CellOwner(face));
    if (cut) model.embedding_mut().insert(Dim::One, *cut, CellOwner(face));
    model.add_profile(bottom[0].start, Lineage::fresh());
    model.add_profile(top[0].start, Lineage::fresh());
    model.add_profile(hole[0].start, Lineage::fresh());
    commit_or_stop(model);
    return model;
}

void BM_of_face_wrapping_band(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const Model model = wrapping_band(n);
    const Face face{&model, FaceKey(1, 1), false};
    const auto domain = UnwrappedFaceDomain::of_face(face);
    // The seam is the last bottom vertex, the only line the hole leaves free.
    if (!domain) std::abort();
    state.counters["seam_u"] = domain->loops[0][0].start().x;
    for (auto _ : state) benchmark::DoNotOptimize(UnwrappedFaceDomain::of_face(face));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_of_face_wrapping_band)->Arg(64)->Arg(1024)->Arg(8192)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
