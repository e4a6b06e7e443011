// Evaluation and interpolation speed of NURBS curves: point and first
// derivative of a rational cubic with 20 control points, and the interpolation
// of 100 points. Each benchmark reports its time per operation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tolm/geometry/dim3/nurbs/curve.h"

namespace {

using tolm::HomogeneousPoint;
using tolm::KnotVector;
using tolm::NurbsCurve;
using tolm::Point;

constexpr int kControlPoints = 20;
constexpr int kParameters = 1024;

NurbsCurve cubic_curve() {
    std::vector<HomogeneousPoint> points;
    for (int i = 0; i < kControlPoints; ++i) {
        const double w = 1.0 + 0.25 * std::sin(i);
        points.push_back(HomogeneousPoint::weighted({double(i), std::sin(0.7 * i), std::cos(0.3 * i)}, w));
    }
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i <= kControlPoints - 4; ++i) knots.push_back(double(i) / (kControlPoints - 3));
    knots.insert(knots.end(), 4, 1.0);
    return *NurbsCurve::try_new(3, std::move(points), *KnotVector::try_new(std::move(knots)));
}

// Parameters spread over the domain, so every span is visited.
std::vector<double> parameters() {
    std::vector<double> t;
    for (int i = 0; i < kParameters; ++i) t.push_back((i * 0.6180339887498949 - std::floor(i * 0.6180339887498949)));
    return t;
}

void BM_PointAt(benchmark::State& state) {
    const NurbsCurve curve = cubic_curve();
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.point_at(t[i++ % kParameters]));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PointAt);

void BM_FirstDerivative(benchmark::State& state) {
    const NurbsCurve curve = cubic_curve();
    const std::vector<double> t = parameters();
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(curve.derivative(t[i++ % kParameters], 1));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FirstDerivative);

void BM_Interpolate100(benchmark::State& state) {
    std::vector<Point> points;
    std::vector<double> at;
    for (int i = 0; i < 100; ++i) {
        points.push_back({0.1 * i, std::sin(0.2 * i), std::cos(0.13 * i)});
        at.push_back(i / 99.0);
    }
    for (auto _ : state) {
        auto curve = NurbsCurve::interpolate(points, at);
        benchmark::DoNotOptimize(curve);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Interpolate100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
