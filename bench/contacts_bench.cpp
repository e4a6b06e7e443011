// The contact stage of one boolean operand pair (face boxes, box trees,
// candidates from the trees, every finder, clipping, the per-face imprint
// lists): a plate with 10 or 100 earlier holes (octagonal prisms) against one
// more pin, and a block against a through-cylinder; the face box tree built
// and queried over 10^3 and 10^4 boxes; and the face pair of two crossed
// cylinders of radius 1 and 0.5. Time per hole should stay flat across the
// plate sizes: candidates come from the tree, never from all face pairs. The
// driver's stage with the boxes it keeps between pairs should stay nearly
// flat in all: it boxes again only what the last pair changed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "builders/boolean/contact_stage.h"
#include "builders/boolean/plate_fixture.h"
#include "tolm/builders/boolean/contacts/contact_stage.h"
#include "tolm/builders/faces/operations.h"

// Under callgrind (--collect-atstart=no) each warm pair of the driver's stage
// is collected alone and dumped on its own, so its instruction count reads
// straight from one dump; outside valgrind the requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define TOLM_BENCH_COLLECT() CALLGRIND_TOGGLE_COLLECT
#define TOLM_BENCH_DUMP() CALLGRIND_DUMP_STATS
#else
#define TOLM_BENCH_COLLECT()
#define TOLM_BENCH_DUMP()
#endif

namespace tolm::testing {
namespace {

void run_stage(benchmark::State& state, const OperandPair& pair) {
    const BooleanSettings settings;
    const double snap = std::sqrt(1e-9);
    for (auto _ : state) {
        auto store = run_contact_stage(pair.model, pair.first, pair.second, settings, snap);
        if (!store) {
            state.SkipWithError(store.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(store);
    }
}

void BM_PlatePinContacts(benchmark::State& state) {
    const OperandPair pair = plate_with_holes_and_pin(static_cast<int>(state.range(0)));
    run_stage(state, pair);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlatePinContacts)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

// The broad phase alone: a box for every face of both operands.
void BM_PlatePinFaceBoxes(benchmark::State& state) {
    const OperandPair pair = plate_with_holes_and_pin(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::size_t boxed = 0;
        for (const OperandKeys* keys : {&pair.first, &pair.second})
            for (FaceKey f : keys->faces) boxed += trimmed_face_box(Face{&pair.model, f, false}, 1e-9).has_value();
        benchmark::DoNotOptimize(boxed);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlatePinFaceBoxes)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

// The contact stage as the pair driver runs it, on the same pairs: alone,
// and with the face and edge boxes kept from the pair before, less those of
// the plate's two large faces, which that pair's pin replaced.
void run_driver_stage(benchmark::State& state, bool keep) {
    OperandPair pair = plate_with_holes_and_pin(static_cast<int>(state.range(0)));
    Model& model = pair.model;
    model.begin_transaction();
    const auto [plate, pin] = pair_solids(model);
    const BooleanOperand a = *build_boolean_operand(model, EntityKey(plate));
    const BooleanOperand b = *build_boolean_operand(model, EntityKey(pin));
    std::vector<FaceKey> replaced;
    for (FaceKey f : a.faces)
        if (const Plane* plane = model.faces().get(f)->surface.get_if<Plane>();
            plane != nullptr && std::abs(plane->frame.z_dir.z) > 0.5)
            replaced.push_back(f);
    KeptExtents kept;
    KeptExtents* kept_by = keep ? &kept : nullptr;
    const BooleanSettings settings;
    if (!pair_contact_stage(model, a, b, settings, nullptr, kept_by)) {
        state.SkipWithError("the contact stage failed");
        return;
    }
    for (auto _ : state) {
        for (FaceKey f : replaced) kept.drop_face_box(f);
        // The driver moves its operands in: their copies are not the stage's.
        BooleanOperand first = a, second = b;
        TOLM_BENCH_COLLECT();
        auto stage = pair_contact_stage(model, std::move(first), std::move(second), settings, nullptr, kept_by);
        TOLM_BENCH_COLLECT();
        TOLM_BENCH_DUMP();
        if (!stage) {
            state.SkipWithError(stage.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(stage);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_PlatePinDriverStage(benchmark::State& state) { run_driver_stage(state, false); }
BENCHMARK(BM_PlatePinDriverStage)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_PlatePinDriverStageKept(benchmark::State& state) { run_driver_stage(state, true); }
BENCHMARK(BM_PlatePinDriverStageKept)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_BlockThroughCylinderContacts(benchmark::State& state) {
    const OperandPair pair = operand_pair(block({0, 0, 0}, 4, 4, 2), cylinder({2, 2, -1}, {0, 0, 1}, 1.0, 4.0));
    run_stage(state, pair);
}
BENCHMARK(BM_BlockThroughCylinderContacts)->Unit(benchmark::kMicrosecond);

std::vector<FaceBox> random_boxes(std::size_t n) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> at(0.0, 100.0), size(0.1, 2.0);
    std::vector<FaceBox> boxes;
    for (std::size_t k = 0; k < n; ++k) {
        const Point lo{at(random), at(random), at(random)};
        boxes.push_back({FaceKey(static_cast<std::uint32_t>(k + 1), 1), lo,
                         {lo.x + size(random), lo.y + size(random), lo.z + size(random)}});
    }
    return boxes;
}

void BM_FaceBoxTreeBuild(benchmark::State& state) {
    const auto boxes = random_boxes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(FaceBoxTree::build(boxes));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FaceBoxTreeBuild)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_FaceBoxTreeQueries(benchmark::State& state) {
    const auto boxes = random_boxes(static_cast<std::size_t>(state.range(0)));
    const FaceBoxTree tree = FaceBoxTree::build(boxes);
    for (auto _ : state) {
        std::size_t met = 0;
        for (const FaceBox& b : boxes) met += tree.query(b.box()).size();
        benchmark::DoNotOptimize(met);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FaceBoxTreeQueries)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The walls of two cylinders crossing at right angles: the NURBS seed stages,
// the tracer and the fits. The figures report the seed budget's issue codes
// and the branches whose fit was not accepted.
void BM_CrossedCylinderWalls(benchmark::State& state) {
    const double r = state.range(0) / 10.0;
    OperandPair pair = operand_pair(cylinder({0, 0, -2}, {0, 0, 1}, 1.0, 4.0), cylinder({-2, 0, 0}, {1, 0, 0}, r, 4.0));
    const FaceKey a = [&] {
        for (FaceKey f : pair.first.faces)
            if (pair.model.faces().get(f)->surface.is<Cylinder>()) return f;
        return FaceKey::null();
    }();
    const FaceKey b = [&] {
        for (FaceKey f : pair.second.faces)
            if (pair.model.faces().get(f)->surface.is<Cylinder>()) return f;
        return FaceKey::null();
    }();
    std::size_t branches = 0, unaccepted = 0, issues = 0, work_limit = 0;
    for (auto _ : state) {
        PairNurbsCache nurbs;
        PairPolygonCache polygons;
        auto found = intersect_face_surfaces(pair.model, nurbs, polygons, a, b, BooleanSettings{});
        if (!found) {
            state.SkipWithError(found.error().to_string().c_str());
            break;
        }
        branches = found->curves.size();
        unaccepted = found->unaccepted_branches;
        issues = found->issues.size();
        work_limit = std::count(found->issues.begin(), found->issues.end(), IntersectionIssue::WorkLimit);
    }
    state.counters["branches"] = static_cast<double>(branches);
    state.counters["unaccepted"] = static_cast<double>(unaccepted);
    state.counters["issues"] = static_cast<double>(issues);
    state.counters["work_limit"] = static_cast<double>(work_limit);
}
BENCHMARK(BM_CrossedCylinderWalls)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tolm::testing

BENCHMARK_MAIN();
