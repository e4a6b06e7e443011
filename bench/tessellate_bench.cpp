// Face meshing and shape tessellation, each case at two sizes so that the
// growth shows: mesh_face and tessellate_solid on the unit sphere, the torus
// (2, 0.5), the cylinder (1, 2) and the unit cube at the display sample counts
// (64, 32, 64) and at twice them; the bottom face of a planar comb of 1,000
// and 10,000 corners (never cut, so ear clipping sees the whole ring) and the
// comb prism; a plate with 100 and 900 square holes. Each prints its
// triangles, the microseconds per 1,000 triangles and, for the sphere and the
// torus, the ratio to the reference mesher's figure at about the same
// triangle count (26 ms for 4,002 triangles, 28 ms for 4,020).
#include <benchmark/benchmark.h>

#include <chrono>

#include "tessellate/shapes.h"
#include "tolm/tessellate/face.h"
#include "tolm/tessellate/shape.h"

namespace tolm {
namespace {

using testing::ShapeModel;

// The reference mesher's microseconds per 1,000 triangles.
constexpr double kReferenceSphere = 26000.0 / 4.002;
constexpr double kReferenceTorus = 28000.0 / 4.020;

TessellationOptions scaled_options(std::int64_t scale) {
    const auto s = static_cast<std::uint64_t>(scale);
    return {64 * s, 32 * s, 64 * s};
}

// The loop's own clock, so that the figures per 1,000 triangles are plain
// numbers in the output.
class LoopClock {
public:
    void start() { at_ = std::chrono::steady_clock::now(); }
    void stop() { total_ += std::chrono::steady_clock::now() - at_; }
    double microseconds_per_iteration(const benchmark::State& state) const {
        return std::chrono::duration<double, std::micro>(total_).count() / static_cast<double>(state.iterations());
    }

private:
    std::chrono::steady_clock::time_point at_;
    std::chrono::steady_clock::duration total_{};
};

void report(benchmark::State& state, const LoopClock& clock, std::size_t triangles, double reference) {
    const double per_thousand = clock.microseconds_per_iteration(state) / (static_cast<double>(triangles) / 1000.0);
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["us_per_1000_triangles"] = per_thousand;
    if (reference > 0.0) state.counters["ratio_to_reference"] = per_thousand / reference;
}

template <typename Build>
void mesh_one_face(benchmark::State& state, Build build, std::size_t face, TessellationOptions options,
                   double reference) {
    const ShapeModel shape = build();
    const Face view = shape.face(face);
    std::size_t triangles = 0;
    LoopClock clock;
    for (auto _ : state) {
        clock.start();
        auto mesh = mesh_face(view, options);
        clock.stop();
        if (!mesh) state.SkipWithError(message(mesh.error()));
        triangles = mesh ? mesh->triangle_count() : 1;
        benchmark::DoNotOptimize(mesh);
    }
    report(state, clock, triangles, reference);
}

template <typename Build>
void tessellate_whole(benchmark::State& state, Build build, TessellationOptions options, double reference) {
    const ShapeModel shape = build();
    std::size_t triangles = 0;
    LoopClock clock;
    for (auto _ : state) {
        clock.start();
        auto data = tessellate_solid(shape.solid_view(), options);
        clock.stop();
        if (!data) state.SkipWithError(message(data.error().error));
        triangles = data ? data->indices.size() / 3 : 1;
        benchmark::DoNotOptimize(data);
    }
    report(state, clock, triangles, reference);
}

ShapeModel sphere() { return testing::closed_sphere_solid(1.0); }
ShapeModel torus() { return testing::closed_torus_solid(2.0, 0.5); }
ShapeModel cylinder() { return testing::lateral_cylinder_shape(1.0, 2.0); }
ShapeModel cube() { return testing::unit_cube(); }

void BM_mesh_face_sphere(benchmark::State& state) {
    mesh_one_face(state, sphere, 0, scaled_options(state.range(0)), kReferenceSphere);
}
void BM_tessellate_solid_sphere(benchmark::State& state) {
    tessellate_whole(state, sphere, scaled_options(state.range(0)), kReferenceSphere);
}
void BM_mesh_face_torus(benchmark::State& state) {
    mesh_one_face(state, torus, 0, scaled_options(state.range(0)), kReferenceTorus);
}
void BM_tessellate_solid_torus(benchmark::State& state) {
    tessellate_whole(state, torus, scaled_options(state.range(0)), kReferenceTorus);
}
// The band: cut into a column a step, then refined.
void BM_mesh_face_cylinder_band(benchmark::State& state) {
    mesh_one_face(state, cylinder, 0, scaled_options(state.range(0)), 0.0);
}
void BM_tessellate_solid_cylinder(benchmark::State& state) {
    tessellate_whole(state, cylinder, scaled_options(state.range(0)), 0.0);
}
void BM_mesh_face_cube(benchmark::State& state) { mesh_one_face(state, cube, 0, scaled_options(state.range(0)), 0.0); }
void BM_tessellate_solid_cube(benchmark::State& state) {
    tessellate_whole(state, cube, scaled_options(state.range(0)), 0.0);
}

// 4 corners a tooth.
void BM_mesh_face_comb(benchmark::State& state) {
    const auto teeth = static_cast<int>(state.range(0) / 4);
    mesh_one_face(state, [&] { return testing::planar_prism(testing::comb_polygon(teeth), 1.0); }, 0,
                  kDisplayTessellation, 0.0);
}
void BM_tessellate_solid_comb(benchmark::State& state) {
    const auto teeth = static_cast<int>(state.range(0) / 4);
    tessellate_whole(state, [&] { return testing::planar_prism(testing::comb_polygon(teeth), 1.0); },
                     kDisplayTessellation, 0.0);
}
// side × side holes.
void BM_mesh_face_plate_with_holes(benchmark::State& state) {
    const auto side = static_cast<int>(state.range(0));
    mesh_one_face(state, [&] { return testing::plate_with_holes(side); }, 0, kDisplayTessellation, 0.0);
}

BENCHMARK(BM_mesh_face_sphere)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_solid_sphere)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_face_torus)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_solid_torus)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_face_cylinder_band)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_solid_cylinder)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_face_cube)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_solid_cube)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_face_comb)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_tessellate_solid_comb)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_mesh_face_plate_with_holes)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
