// Point inversion of 1,000 points on each surface kind (microseconds per
// 1,000 points, and the time per point as a counter), and the exact NURBS form
// with its Bezier patches of each kind.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/surface_nurbs.h"

namespace {

using namespace tolm;

constexpr double kPi = 3.141592653589793;
constexpr std::size_t kPoints = 1000;

Frame tilted_frame() { return Frame::new_({1.0, -2.0, 0.5}, Vector{1.0, 1.0, 0.0}, Vector{-1.0, 1.0, 1.0}); }

NurbsSurface bicubic_patch() {
    constexpr std::size_t n = 6;
    std::vector<HomogeneousPoint> points;
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i), y = static_cast<double>(j);
            points.push_back(HomogeneousPoint::weighted({x, y, std::sin(0.7 * x) * std::cos(0.5 * y)}, 1.0));
        }
    const std::vector<double> knots{0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1};
    return *NurbsSurface::try_new(3, 3, *ControlNet::try_new(std::move(points), n, n), *KnotVector::try_new(knots),
                                  *KnotVector::try_new(knots));
}

// One surface of each kind, with the parameter rectangle its test points come from.
struct Sample {
    Surface surface;
    double u0, u1, v0, v1;
};

Sample sample(int kind) {
    const Frame f = tilted_frame();
    const Axis z{{0, 0, 0}, {0, 0, 1}};
    const NurbsCurve profile = *NurbsCurve::try_new(
        2, {{2, 0, 0, 1}, {1.5, 0, 0.5, 0.5}, {2, 0, 2, 1}, {1.5, 0, 3, 1}},
        *KnotVector::try_new({0, 0, 0, 0.5, 1, 1, 1}));
    switch (kind) {
        case 0: return {Plane{f}, -2, 2, -2, 2};
        case 1: return {Cylinder{f, 2}, 0, 2 * kPi, -1, 1};
        case 2: return {Sphere{f, 1.5}, 0, 2 * kPi, -1.4, 1.4};
        case 3: return {Cone{f, 1, 0.4}, 0, 2 * kPi, -1, 1};
        case 4: return {Torus{f, 3, 1}, 0, 2 * kPi, 0, 2 * kPi};
        case 5: return {RuledSurface{Curve(Ellipse{f, 2, 1}), {0.3, 1.0, 0.2}}, 0, 2 * kPi, 0, 1};
        case 6: return {SurfaceOfRevolution{Curve(profile), z}, 0, 1, 0, 2 * kPi};
        default: return {bicubic_patch(), 0, 1, 0, 1};
    }
}

const char* const kNames[] = {"Plane", "Cylinder", "Sphere", "Cone", "Torus", "Ruled", "Revolution", "Nurbs"};

// Points near the surface (off it by a little along the normal), spread over
// the rectangle without a repeating pattern.
std::vector<Point> test_points(const Sample& s) {
    std::vector<Point> out;
    out.reserve(kPoints);
    for (std::size_t k = 0; k < kPoints; ++k) {
        const double t = static_cast<double>(k);
        const double a = std::fmod(t * 0.6180339887, 1.0), b = std::fmod(t * 0.4142135623, 1.0);
        const double u = s.u0 + a * (s.u1 - s.u0), v = s.v0 + b * (s.v1 - s.v0);
        out.push_back(s.surface.point_at(u, v) + s.surface.normal_at(u, v) * (0.01 * (b - 0.5)));
    }
    return out;
}

void BM_Inversion(benchmark::State& state) {
    const Sample s = sample(static_cast<int>(state.range(0)));
    const std::vector<Point> points = test_points(s);
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        for (const Point& p : points) benchmark::DoNotOptimize(s.surface.parameters_of(p));
    }
    // Seconds per point, printed with an SI prefix (n for nanoseconds).
    state.counters["per_point"] = benchmark::Counter(static_cast<double>(state.iterations() * kPoints),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Inversion)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void BM_ToNurbsPatches(benchmark::State& state) {
    const Sample s = sample(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(s.surface.to_nurbs_patches());
}
BENCHMARK(BM_ToNurbsPatches)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
