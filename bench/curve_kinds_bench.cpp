// Conversion of each curve kind to its exact NURBS form, and curve-curve
// intersection of a circle with a cubic NURBS curve in its plane (the
// subdivision path) at 12 and 48 control points. Each benchmark reports its
// time per operation; the intersection also reports the hits it found and the
// heap allocations of one call.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/intersections/curve_curve.h"

namespace {

using namespace tolm;

Frame tilted_frame() {
    const Rigid turn = Rigid::rotation_about(Axis{{0, 0, 0}, Vector{1, 2, 3} / std::sqrt(14.0)}, 0.7);
    return Frame{{0.5, -1.25, 2.0}, turn.apply_vector({1, 0, 0}), turn.apply_vector({0, 1, 0}),
                 turn.apply_vector({0, 0, 1})};
}

// A cubic through `count` control points that weaves across the x axis in
// z = 0, starting at x = -3.
NurbsCurve planar_cubic(int count = 12) {
    std::vector<HomogeneousPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back(HomogeneousPoint::weighted({-3.0 + 0.55 * i, (i % 2 == 0 ? 1.5 : -1.5), 0.0}, 1.0));
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i <= count - 4; ++i) knots.push_back(i / (count - 3.0));
    knots.insert(knots.end(), 4, 1.0);
    return *NurbsCurve::try_new(3, std::move(points), *KnotVector::try_new(std::move(knots)));
}

void to_nurbs(benchmark::State& state, const Curve& curve) {
    for (auto _ : state) {
        auto form = curve.to_nurbs();
        benchmark::DoNotOptimize(form);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LineToNurbs(benchmark::State& state) { to_nurbs(state, Line{Axis{{1, 2, 3}, {0, 0.6, 0.8}}, 2.0}); }
BENCHMARK(BM_LineToNurbs);

void BM_CircleToNurbs(benchmark::State& state) { to_nurbs(state, Circle{tilted_frame(), 1.5}); }
BENCHMARK(BM_CircleToNurbs);

void BM_EllipseToNurbs(benchmark::State& state) { to_nurbs(state, Ellipse{tilted_frame(), 3.0, 1.25}); }
BENCHMARK(BM_EllipseToNurbs);

// The refusal, for completeness: a helix has no exact form.
void BM_HelixToNurbs(benchmark::State& state) { to_nurbs(state, Helix{tilted_frame(), 1.5, 0.8}); }
BENCHMARK(BM_HelixToNurbs);

void BM_NurbsToNurbs(benchmark::State& state) { to_nurbs(state, planar_cubic()); }
BENCHMARK(BM_NurbsToNurbs);

void BM_CircleArcToNurbs(benchmark::State& state) {
    const Curve circle = Circle{tilted_frame(), 1.5};
    for (auto _ : state) {
        auto form = circle.to_nurbs_between(0.3, 5.1);
        benchmark::DoNotOptimize(form);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CircleArcToNurbs);

// Argument: the cubic's control points.
void BM_IntersectCircleWithCubic(benchmark::State& state) {
    const Curve circle = Circle{Frame{}, 2.0};
    const Curve cubic = planar_cubic(static_cast<int>(state.range(0)));
    const IntersectionOptions options;
    std::size_t hits = 0;
    const std::size_t before = bench_allocations::count;
    for (auto _ : state) {
        auto result = intersect_curves(circle, cubic, options);
        hits = result ? result->hits.size() : 0;
        benchmark::DoNotOptimize(result);
    }
    state.counters["allocations"] = bench_allocations::per_iteration(before, state);
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(BM_IntersectCircleWithCubic)->Arg(12)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
