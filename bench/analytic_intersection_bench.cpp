// Curves on surfaces and closed-form intersections, microseconds per call with
// the heap allocations of one call: the plane-sphere cut sampled into branch
// entries, the plane-cylinder cut in two lines and in an ellipse, curve-surface
// subdivision of a line through and a latitude circle on the NURBS sphere, the
// closed-form line-sphere pair, and the sampling and fitting of a tilted great
// circle's pcurve (with the NURBS rounds it takes). Each case runs at two sizes:
// the analytic ones at scales 1 and 1000 (their work must not change), the
// subdivision ones against the sphere's form in 8 and in 32 patches.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/intersections/pcurve.h"

namespace {

using namespace tolm;

using bench_allocations::timed;

double scale_of(const benchmark::State& state) { return state.range(0) == 0 ? 1.0 : 1000.0; }

// The default options with their lengths scaled with the geometry, so that
// both sizes do the same work.
IntersectionOptions scaled_options(double s) {
    IntersectionOptions options;
    options.distance_tolerance *= s;
    options.on_surface_tolerance *= s;
    options.fit_tolerance *= s;
    return options;
}

void BM_PlaneSphereSampled(benchmark::State& state) {
    const double s = scale_of(state);
    const Plane plane{Frame::from_xz({0, 0, s}, {1, 0, 0}, {0, 0, 1})};
    const Sphere sphere{Frame::world(), 2.0 * s};
    const IntersectionOptions options = scaled_options(s);
    timed(state, [&] {
        auto cut = intersect_plane_sphere(plane, sphere, false, options);
        benchmark::DoNotOptimize(sample_analytic_branch(std::move(*cut), plane, sphere, options.distance_tolerance,
                                                        options.fit_tolerance));
    });
}
BENCHMARK(BM_PlaneSphereSampled)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Range 1: 0 the plane through the axis (two lines), 1 the plane at 45° (an
// ellipse with a fitted cylinder pcurve).
void BM_PlaneCylinder(benchmark::State& state) {
    const double s = scale_of(state);
    const Cylinder cylinder{Frame::world(), s};
    const Vector normal = state.range(1) == 0 ? Vector{0, 1, 0} : Vector{0, std::sqrt(0.5), std::sqrt(0.5)};
    const Plane plane{Frame::from_xz({0, 0, 0}, {1, 0, 0}, normal)};
    const IntersectionOptions options = scaled_options(s);
    std::size_t branches = 0;
    timed(state, [&] {
        auto cut = intersect_plane_cylinder(plane, cylinder, false, options);
        branches = cut->get_if<SurfaceIntersection::Curves>()->branches.size();
        benchmark::DoNotOptimize(cut);
    });
    state.counters["branches"] = static_cast<double>(branches);
}
BENCHMARK(BM_PlaneCylinder)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// The NURBS sphere of radius 2 in 8 patches, or in 32 with a knot inserted in
// every u and v span.
SurfaceBezierForm nurbs_sphere(const benchmark::State& state) {
    const Sphere sphere{Frame::world(), 2.0};
    SurfaceBezierForm form = *Surface(sphere).to_nurbs_patches();
    if (state.range(0) == 0) return form;
    NurbsSurface finer = form.nurbs;
    const auto [u0, u1] = finer.u_domain();
    const auto [v0, v1] = finer.v_domain();
    for (int k = 0; k < 4; ++k)
        for (int r = 0; r < 2; ++r) (void)finer.insert_knot_u(u0 + (u1 - u0) * (k + 0.5) / 4);
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < 2; ++r) (void)finer.insert_knot_v(v0 + (v1 - v0) * (k + 0.5) / 2);
    return *SurfaceBezierForm::from_nurbs(Surface(sphere), std::move(finer));
}

// Range 1: 0 a line through the sphere, 1 a latitude circle on it.
void BM_CurveSurfaceSubdivision(benchmark::State& state) {
    const SurfaceBezierForm surface = nurbs_sphere(state);
    const Curve curve = state.range(1) == 0 ? Curve(Line{Axis{{-3, 0.3, 0.2}, {1, 0, 0}}, 6.0})
                                            : Curve(Circle{Frame::from_xz({0, 0, 1}, {1, 0, 0}, {0, 0, 1}), std::sqrt(3.0)});
    const CurveBezierForm form = *CurveBezierForm::from_curve(curve);
    const IntersectionOptions options;
    std::size_t hits = 0;
    timed(state, [&] {
        auto r = intersect_curve_surface(form, surface, options);
        hits = r->hits.size();
        benchmark::DoNotOptimize(r);
    });
    state.counters["patches"] = static_cast<double>(surface.patches.size());
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_CurveSurfaceSubdivision)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMicrosecond);

void BM_LineSphereClosedForm(benchmark::State& state) {
    const double s = scale_of(state);
    const Line line{Axis{{-3 * s, 0.3 * s, 0.2 * s}, {1, 0, 0}}, 6.0 * s};
    const Surface sphere = Sphere{Frame::world(), 2.0 * s};
    const IntersectionOptions options = scaled_options(s);
    timed(state, [&] { benchmark::DoNotOptimize(intersect_curve_surface_analytic(line, sphere, options)); });
}
BENCHMARK(BM_LineSphereClosedForm)->Arg(0)->Arg(1);

// A great circle of the sphere tilted by 1.2 rad out of the equator: its
// pcurve takes all three NURBS rounds.
Circle tilted_great_circle(double s) {
    return Circle{Frame::from_xz({0, 0, 0}, {1, 0, 0}, {0, std::sin(1.2), std::cos(1.2)}), 2.0 * s};
}

void BM_SampleCurveOnSurface(benchmark::State& state) {
    const double s = scale_of(state);
    const Circle circle = tilted_great_circle(s);
    const Surface sphere = Sphere{Frame::world(), 2.0 * s};
    timed(state, [&] { benchmark::DoNotOptimize(sample_curve_on_surface(circle, 0.0, kFullTurn, sphere, 1e-9 * s)); });
}
BENCHMARK(BM_SampleCurveOnSurface)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FitPcurveToSamples(benchmark::State& state) {
    const double s = scale_of(state);
    const auto samples =
        *sample_curve_on_surface(tilted_great_circle(s), 0.0, kFullTurn, Sphere{Frame::world(), 2.0 * s}, 1e-9 * s);
    const IntersectionOptions options = scaled_options(s);
    std::size_t rounds = 0;
    timed(state, [&] {
        auto fit = fit_pcurve_to_samples(samples, 0.0, 1.0, options);
        rounds = fit->rounds;
        benchmark::DoNotOptimize(fit);
    });
    state.counters["rounds"] = static_cast<double>(rounds);
}
BENCHMARK(BM_FitPcurveToSamples)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
