// Evaluation and interpolation of NURBS curves: the point and the first
// derivative of cubics with 20 and 200 control points, rational and not, and
// the interpolation of 100 and 400 points. Each benchmark reports its time per
// operation and the heap allocations one operation makes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

namespace {

using tolm::HomogeneousPoint;
using tolm::KnotVector;
using tolm::NurbsCurve;
using tolm::Point;

constexpr int kParameters = 1024;

// A clamped cubic with uniform interior knots; weights 1 unless `rational`.
NurbsCurve cubic_curve(int control_points, bool rational) {
    std::vector<HomogeneousPoint> points;
    for (int i = 0; i < control_points; ++i) {
        const double w = rational ? 1.0 + 0.25 * std::sin(i) : 1.0;
        points.push_back(HomogeneousPoint::weighted({double(i), std::sin(0.7 * i), std::cos(0.3 * i)}, w));
    }
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i <= control_points - 4; ++i) knots.push_back(double(i) / (control_points - 3));
    knots.insert(knots.end(), 4, 1.0);
    return *NurbsCurve::try_new(3, std::move(points), *KnotVector::try_new(std::move(knots)));
}

// Parameters spread over the domain, so every span is visited.
std::vector<double> parameters() {
    std::vector<double> t;
    for (int i = 0; i < kParameters; ++i) t.push_back((i * 0.6180339887498949 - std::floor(i * 0.6180339887498949)));
    return t;
}

// Arguments: control points, rational (0 or 1).
void curve_sizes(benchmark::internal::Benchmark* b) {
    for (int rational : {0, 1})
        for (int n : {20, 200}) b->Args({n, rational});
}

void BM_PointAt(benchmark::State& state) {
    const NurbsCurve curve = cubic_curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.point_at(t[i++ % kParameters]));
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_PointAt)->Apply(curve_sizes);

// The derivative of `order` (the state's third argument) at spread parameters.
void BM_Derivative(benchmark::State& state) {
    const NurbsCurve curve = cubic_curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::size_t order = static_cast<std::size_t>(state.range(2));
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.derivative(t[i++ % kParameters], order));
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_Derivative)->Apply([](benchmark::internal::Benchmark* b) {
    for (int order : {1, 2})
        for (int rational : {0, 1})
            for (int n : {20, 200}) b->Args({n, rational, order});
});

// The point and the first derivative from one call.
void BM_PointAndDerivative(benchmark::State& state) {
    const NurbsCurve curve = cubic_curve(static_cast<int>(state.range(0)), state.range(1) != 0);
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.point_and_derivative(t[i++ % kParameters]));
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_PointAndDerivative)->Apply(curve_sizes);

// Argument: the number of points, interpolated by a cubic.
void BM_Interpolate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Point> points;
    std::vector<double> at;
    for (int i = 0; i < n; ++i) {
        points.push_back({0.1 * i, std::sin(0.2 * i), std::cos(0.13 * i)});
        at.push_back(i / (n - 1.0));
    }
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        auto curve = NurbsCurve::interpolate(points, at);
        benchmark::DoNotOptimize(curve);
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
}
BENCHMARK(BM_Interpolate)->Arg(100)->Arg(400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
