// Sweeps of a face along a spine, each on a fresh copy of the section's model
// made outside the timing: a 64-gon along a line; the unit square and a
// circle along a quarter arc at 8, 64 and 1024 samples per segment; the square
// along a zigzag polyline of 2 and of 32 segments with mitred junctions. Each
// case reports ms per sweep, its walls ("walls") and ms per wall ("wall_ms",
// printed with a seconds suffix). Targets: at
// most 20 times from 64 to 1024 samples, and from 2 to 32 segments; the
// seams hand the sewing the keys each wall registered, so no seam waits for
// the dart index to be rebuilt. BM_SkinQuarterArcWalls times the skinning
// alone for the square's four walls, the share of the arc sweeps it takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tolm/builders/faces/operations.h"
#include "tolm/builders/sweep/sweep.h"
#include "tolm/geometry/dim3/nurbs/compatible.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/model/model.h"

namespace tolm {
namespace {

constexpr double kPi = std::numbers::pi;

std::vector<Point> regular_polygon(std::size_t n, double radius, Point centre) {
    std::vector<Point> corners;
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 2.0 * kPi * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), 0.0});
    }
    return corners;
}

TrimmedCurve line_from(Point p, Point q) {
    const Vector d = q - p;
    return TrimmedCurve{Curve(Line{Axis{p, d / d.length()}, d.length()}), Interval{0.0, 1.0}};
}

// The quarter of the circle of radius 3 about the y axis from (3, 0, 0).
TrimmedCurve quarter_arc() {
    return TrimmedCurve{Curve(Circle{Frame::from_xz(Point{0, 0, 0}, Vector{1, 0, 0}, Vector{0, -1, 0}), 3.0}),
                        Interval{0.0, kPi / 2}};
}

// Up 1 along z, then alternately out and back along x by 1, each leg turning
// 45 degrees off z.
std::vector<TrimmedCurve> zigzag(std::size_t segments) {
    std::vector<TrimmedCurve> spine;
    Point at{0, 0, 0};
    for (std::size_t k = 0; k < segments; ++k) {
        const double dx = k == 0 ? 0.0 : (k % 2 == 1 ? 1.0 : -1.0);
        const Point next{at.x + dx, 0.0, at.z + 1.0};
        spine.push_back(line_from(at, next));
        at = next;
    }
    return spine;
}

enum class SectionKind { Polygon64, Square, Circle };

struct Section {
    Model model;
    FaceKey face = FaceKey::null();
};

Section make_section(SectionKind kind, Point centre) {
    Section s;
    s.model.begin_transaction();
    FaceBuildResult<FaceKey> face = std::unexpected(FaceBuildError(FaceBuildError::OpenProfile{Dart(0)}));
    if (kind == SectionKind::Circle) {
        face = circle_face(s.model, Frame{centre, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0.5);
    } else {
        const std::size_t n = kind == SectionKind::Square ? 4 : 64;
        face = face_from_profile(s.model, add_polygon(s.model, regular_polygon(n, 0.5, centre)));
    }
    if (face) s.face = *face;
    if (!s.model.commit()) s.face = FaceKey::null();
    return s;
}

void run_sweep(benchmark::State& state, SectionKind kind, Point centre, const std::vector<TrimmedCurve>& spine,
               const SweepOptions& options) {
    const Section source = make_section(kind, centre);
    if (source.face == FaceKey::null()) {
        state.SkipWithError("the section does not build");
        return;
    }
    std::size_t walls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Model model = source.model.snapshot();
        model.begin_transaction();
        state.ResumeTiming();
        auto swept = sweep_face(model, source.face, spine, options);
        auto committed = model.commit();
        benchmark::DoNotOptimize(committed);
        state.PauseTiming();
        if (!swept) {
            state.SkipWithError(swept.error().to_string().c_str());
            break;
        }
        walls = swept->walls.size();
        state.ResumeTiming();
    }
    state.counters["walls"] = static_cast<double>(walls);
    state.counters["wall_ms"] = benchmark::Counter(static_cast<double>(walls) * 1e-3,
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}

SweepOptions options_with(SweepTransition transition, std::uint64_t samples) {
    SweepOptions options;
    options.transition = transition;
    options.samples_per_segment = samples;
    return options;
}

void BM_Polygon64AlongLine(benchmark::State& state) {
    run_sweep(state, SectionKind::Polygon64, Point{0, 0, 0}, {line_from(Point{0, 0, 0}, Point{0, 0, 5})},
              options_with(SweepTransition::Smooth, 8));
}
BENCHMARK(BM_Polygon64AlongLine)->Unit(benchmark::kMillisecond);

void BM_SquareAlongQuarterArc(benchmark::State& state) {
    run_sweep(state, SectionKind::Square, Point{3, 0, 0}, {quarter_arc()},
              options_with(SweepTransition::Smooth, static_cast<std::uint64_t>(state.range(0))));
}
BENCHMARK(BM_SquareAlongQuarterArc)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_CircleAlongQuarterArc(benchmark::State& state) {
    run_sweep(state, SectionKind::Circle, Point{3, 0, 0}, {quarter_arc()},
              options_with(SweepTransition::Smooth, static_cast<std::uint64_t>(state.range(0))));
}
BENCHMARK(BM_CircleAlongQuarterArc)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_SquareAlongZigzag(benchmark::State& state) {
    run_sweep(state, SectionKind::Square, Point{0, 0, 0}, zigzag(static_cast<std::size_t>(state.range(0))),
              options_with(SweepTransition::Straight, 8));
}
BENCHMARK(BM_SquareAlongZigzag)->Arg(2)->Arg(32)->Unit(benchmark::kMillisecond);

// The skinning of the arc sweep's four walls alone: the station curves moved
// and made compatible outside the timing.
void BM_SkinQuarterArcWalls(benchmark::State& state) {
    const TrimmedCurve arc = quarter_arc();
    auto plan = sweep_segment_frames({&arc, 1}, options_with(SweepTransition::Smooth,
                                                              static_cast<std::uint64_t>(state.range(0))));
    if (!plan) {
        state.SkipWithError(plan.error().to_string().c_str());
        return;
    }
    const auto corners = regular_polygon(4, 0.5, Point{3, 0, 0});
    std::vector<std::vector<NurbsCurve>> walls;
    for (std::size_t i = 0; i < 4; ++i) {
        auto edge = line_from(corners[i], corners[(i + 1) % 4]).curve.to_nurbs_between(0.0, 1.0);
        std::vector<NurbsCurve> stations;
        for (const SweepStation& station : plan->segments[0].stations()->stations) {
            stations.push_back(moved_curve(*edge, station.motion()));
        }
        if (!make_curves_compatible(stations)) state.SkipWithError("the stations are not compatible");
        walls.push_back(std::move(stations));
    }
    std::vector<double> parameters(walls[0].size());
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        parameters[k] = static_cast<double>(k) / static_cast<double>(parameters.size() - 1);
    }
    for (auto _ : state) {
        for (const auto& stations : walls) {
            auto surface = NurbsSurface::skin_at(stations, 3, parameters);
            benchmark::DoNotOptimize(surface);
        }
    }
}
BENCHMARK(BM_SkinQuarterArcWalls)->Arg(8)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolm

BENCHMARK_MAIN();
