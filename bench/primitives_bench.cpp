// The primitives as a user first times them: a block and a cylinder, each built
// in a model of its own and committed, one after another, 1 or 10 to an
// iteration. Each build is independent of the others, so the time per solid
// should be the same at both counts; a difference shows work kept between
// builds (or lost to the allocator as the heap grows).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "tolm/builders/extrude/extrude.h"
#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

void BM_BlockInNewModel(benchmark::State& state) {
    const auto count = static_cast<std::int64_t>(state.range(0));
    for (auto _ : state) {
        for (std::int64_t k = 0; k < count; ++k) {
            auto built = block_in_new_model(Frame::world(), 1.0, 2.0, 3.0);
            if (!built) {
                state.SkipWithError("the block does not build");
                return;
            }
            benchmark::DoNotOptimize(built->solid);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_BlockInNewModel)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_CylinderInNewModel(benchmark::State& state) {
    const auto count = static_cast<std::int64_t>(state.range(0));
    for (auto _ : state) {
        for (std::int64_t k = 0; k < count; ++k) {
            auto built = cylinder_in_new_model(Frame::world(), 1.0, 2.0);
            if (!built) {
                state.SkipWithError("the cylinder does not build");
                return;
            }
            benchmark::DoNotOptimize(built->solid);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_CylinderInNewModel)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
