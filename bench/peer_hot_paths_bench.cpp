// The hot paths that have a speed target relative to another kernel (the
// Debian OpenCASCADE packages, installed by scripts/bench-peer), timed on the
// same data in one process: a NURBS curve's point and first derivative at
// degrees 3 and 7 with 16 and 1024 poles, rational and not, and the 2D
// intersection of a circle with a cubic of 4 and 64 poles.
//
// The machine these run on is shared, so each benchmark iteration times one
// block of ours and one block of the other kernel's, alternating which goes
// first; the counters are the medians per call ("ours_ns", "peer_ns") and
// their ratio ("ratio", ours over peer). "allocations" counts ours only.
// "difference" is the largest gap between the two answers on the data, and
// "hits"/"peer_hits" the intersection counts: both say that the two sides
// compute the same thing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/intersections.h"
#include "tolm/geometry/dim3/nurbs/curve.h"

#include <Geom2dAPI_InterCurveCurve.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <Geom2d_Circle.hxx>
#include <Geom_BSplineCurve.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>
#include <TColgp_Array1OfPnt.hxx>
#include <TColgp_Array1OfPnt2d.hxx>
#include <gp_Ax2d.hxx>
#include <gp_Dir2d.hxx>
#include <gp_Pnt.hxx>
#include <gp_Pnt2d.hxx>
#include <gp_Vec.hxx>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Times `ours` and `peer` (each one block of `calls` calls) once per iteration,
// alternately first and second, and reports the per-call medians, their ratio
// and our allocations per call.
template <typename Ours, typename Peer>
void interleaved(benchmark::State& state, std::size_t calls, Ours&& ours, Peer&& peer) {
    std::vector<double> ours_ns, peer_ns;
    ours_ns.reserve(1 << 16);
    peer_ns.reserve(1 << 16);
    std::size_t allocations = 0;
    bool ours_first = true;
    const auto time_ours = [&] {
        const std::size_t before = bench_allocations::count;
        const auto start = Clock::now();
        ours();
        const auto stop = Clock::now();
        allocations += bench_allocations::count - before;
        ours_ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    };
    const auto time_peer = [&] {
        const auto start = Clock::now();
        peer();
        const auto stop = Clock::now();
        peer_ns.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    };
    for (auto _ : state) {
        if (ours_first) {
            time_ours();
            time_peer();
        } else {
            time_peer();
            time_ours();
        }
        ours_first = !ours_first;
    }
    const double n = static_cast<double>(calls);
    const double ours_median = median(ours_ns) / n;
    const double peer_median = median(peer_ns) / n;
    state.counters["ours_ns"] = ours_median;
    state.counters["peer_ns"] = peer_median;
    state.counters["ratio"] = peer_median > 0.0 ? ours_median / peer_median : 0.0;
    state.counters["allocations"] =
        static_cast<double>(allocations) / (static_cast<double>(ours_ns.size()) * n);
}

// ---- point and first derivative of a NURBS curve ----

constexpr std::size_t kParameters = 1024;

// Parameters spread over [0, 1], so every span is visited.
std::vector<double> spread_parameters() {
    std::vector<double> t;
    for (std::size_t i = 0; i < kParameters; ++i) {
        const double g = static_cast<double>(i) * 0.6180339887498949;
        t.push_back(g - std::floor(g));
    }
    return t;
}

// The control data of both sides: a clamped curve of degree p with n poles
// and uniform interior knots; weights 1 unless `rational`.
struct CurveData {
    std::size_t degree;
    std::vector<tolm::Point> points;
    std::vector<double> weights;
    std::vector<double> distinct_knots;  // with multiplicities p + 1, 1, …, 1, p + 1

    CurveData(std::size_t p, std::size_t n, bool rational) : degree(p) {
        for (std::size_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(i);
            points.push_back({x, std::sin(0.7 * x), std::cos(0.3 * x)});
            weights.push_back(rational ? 1.0 + 0.25 * std::sin(x) : 1.0);
        }
        const std::size_t spans = n - p;
        for (std::size_t i = 0; i <= spans; ++i)
            distinct_knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    }

    tolm::NurbsCurve ours() const {
        std::vector<double> knots(degree, 0.0);
        knots.insert(knots.end(), distinct_knots.begin(), distinct_knots.end());
        knots.insert(knots.end(), degree, 1.0);
        return *tolm::NurbsCurve::try_new(degree, *tolm::weighted_control_points(points, weights),
                                          *tolm::KnotVector::try_new(std::move(knots)));
    }

    Handle(Geom_BSplineCurve) peer() const {
        const int n = static_cast<int>(points.size());
        const int k = static_cast<int>(distinct_knots.size());
        TColgp_Array1OfPnt poles(1, n);
        TColStd_Array1OfReal weight_array(1, n);
        for (int i = 0; i < n; ++i) {
            const tolm::Point& p = points[static_cast<std::size_t>(i)];
            poles.SetValue(i + 1, gp_Pnt(p.x, p.y, p.z));
            weight_array.SetValue(i + 1, weights[static_cast<std::size_t>(i)]);
        }
        TColStd_Array1OfReal knots(1, k);
        TColStd_Array1OfInteger multiplicities(1, k);
        for (int i = 0; i < k; ++i) {
            knots.SetValue(i + 1, distinct_knots[static_cast<std::size_t>(i)]);
            multiplicities.SetValue(i + 1, i == 0 || i == k - 1 ? static_cast<int>(degree) + 1 : 1);
        }
        return new Geom_BSplineCurve(poles, weight_array, knots, multiplicities, static_cast<int>(degree));
    }
};

// Arguments: degree, poles, rational (0 or 1).
void BM_CurveD1(benchmark::State& state) {
    const CurveData data(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1)),
                         state.range(2) != 0);
    const tolm::NurbsCurve ours = data.ours();
    const Handle(Geom_BSplineCurve) peer = data.peer();
    const std::vector<double> t = spread_parameters();

    double difference = 0.0;
    for (double u : t) {
        const tolm::CurvePointAndDerivative d = ours.point_and_derivative(u);
        gp_Pnt p;
        gp_Vec v;
        peer->D1(u, p, v);
        const double scale = 1.0 + std::hypot(v.X(), v.Y(), v.Z());
        difference = std::max({difference, std::hypot(d.point.x - p.X(), d.point.y - p.Y(), d.point.z - p.Z()),
                               std::hypot(d.derivative.x - v.X(), d.derivative.y - v.Y(), d.derivative.z - v.Z()) /
                                   scale});
    }

    interleaved(
        state, t.size(),
        [&] {
            for (double u : t) benchmark::DoNotOptimize(ours.point_and_derivative(u));
        },
        [&] {
            gp_Pnt p;
            gp_Vec v;
            for (double u : t) {
                peer->D1(u, p, v);
                benchmark::DoNotOptimize(p);
                benchmark::DoNotOptimize(v);
            }
        });
    state.counters["difference"] = difference;
}
BENCHMARK(BM_CurveD1)->ArgNames({"degree", "poles", "rational"})->ArgsProduct({{3, 7}, {16, 1024}, {0, 1}});

// ---- circle × planar cubic in 2D ----

constexpr double kRadius = 2.0;

// A clamped uniform cubic of n poles that weaves across the circle of radius 2
// about the origin: 4 poles make one Bezier span with four crossings, more
// poles a wave along x that crosses it near x = ±2.
struct CubicData {
    std::vector<tolm::Point2> points;
    std::vector<double> distinct_knots;

    explicit CubicData(std::size_t n) {
        if (n == 4) {
            points = {{-3.0, -1.0}, {-1.0, 5.0}, {1.0, -5.0}, {3.0, 1.0}};
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const double f = static_cast<double>(i) / static_cast<double>(n - 1);
                points.push_back({-3.0 + 6.0 * f, i % 2 == 0 ? 3.0 : -3.0});
            }
        }
        const std::size_t spans = n - 3;
        for (std::size_t i = 0; i <= spans; ++i)
            distinct_knots.push_back(static_cast<double>(i) / static_cast<double>(spans));
    }

    tolm::TrimmedCurve2 ours() const {
        std::vector<double> knots(3, 0.0);
        knots.insert(knots.end(), distinct_knots.begin(), distinct_knots.end());
        knots.insert(knots.end(), 3, 1.0);
        const std::vector<double> weights(points.size(), 1.0);
        auto curve = *tolm::NurbsCurve2::try_new(3, *tolm::weighted_control_points2(points, weights),
                                                 *tolm::KnotVector::try_new(std::move(knots)));
        return {std::move(curve), {0.0, 1.0}};
    }

    Handle(Geom2d_BSplineCurve) peer() const {
        const int n = static_cast<int>(points.size());
        const int k = static_cast<int>(distinct_knots.size());
        TColgp_Array1OfPnt2d poles(1, n);
        for (int i = 0; i < n; ++i) {
            const tolm::Point2& p = points[static_cast<std::size_t>(i)];
            poles.SetValue(i + 1, gp_Pnt2d(p.x, p.y));
        }
        TColStd_Array1OfReal knots(1, k);
        TColStd_Array1OfInteger multiplicities(1, k);
        for (int i = 0; i < k; ++i) {
            knots.SetValue(i + 1, distinct_knots[static_cast<std::size_t>(i)]);
            multiplicities.SetValue(i + 1, i == 0 || i == k - 1 ? 4 : 1);
        }
        return new Geom2d_BSplineCurve(poles, knots, multiplicities, 3);
    }
};

// Argument: the cubic's poles.
void BM_CircleCubic2(benchmark::State& state) {
    const CubicData data(static_cast<std::size_t>(state.range(0)));
    const tolm::TrimmedCurve2 circle{tolm::Circle2{{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, kRadius},
                                     {0.0, 2.0 * std::numbers::pi}};
    const tolm::TrimmedCurve2 cubic = data.ours();
    const tolm::IntersectionOptions2 options;
    const Handle(Geom2d_Circle) peer_circle = new Geom2d_Circle(gp_Ax2d(gp_Pnt2d(0, 0), gp_Dir2d(1, 0)), kRadius);
    const Handle(Geom2d_BSplineCurve) peer_cubic = data.peer();
    // The other kernel's tolerance is the distance under which points are one,
    // as ours.
    const double tolerance = options.tolerance;

    const auto ours_result = tolm::intersect_trimmed_curves2(circle, cubic, options);
    Geom2dAPI_InterCurveCurve peer_result(peer_circle, peer_cubic, tolerance);
    double difference = 0.0;
    if (ours_result) {
        for (const auto& hit : ours_result->hits) {
            const auto* p = std::get_if<tolm::CurveCurveHit2::Point>(&hit.value);
            if (!p) continue;
            double nearest = INFINITY;
            for (int i = 1; i <= peer_result.NbPoints(); ++i) {
                const gp_Pnt2d q = peer_result.Point(i);
                nearest = std::min(nearest, std::hypot(p->x - q.X(), p->y - q.Y()));
            }
            difference = std::max(difference, nearest);
        }
    }

    interleaved(
        state, 1,
        [&] {
            auto result = tolm::intersect_trimmed_curves2(circle, cubic, options);
            benchmark::DoNotOptimize(result);
        },
        [&] {
            Geom2dAPI_InterCurveCurve result(peer_circle, peer_cubic, tolerance);
            benchmark::DoNotOptimize(result.NbPoints());
        });
    state.counters["hits"] = ours_result ? static_cast<double>(ours_result->hits.size()) : -1.0;
    state.counters["peer_hits"] = peer_result.NbPoints() + peer_result.NbSegments();
    state.counters["difference"] = difference;
}
BENCHMARK(BM_CircleCubic2)->ArgNames({"poles"})->Arg(4)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
