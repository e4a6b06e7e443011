// Surface-surface intersection of NURBS pairs, microseconds per call with the
// heap allocations of one call: the seeds, the traces and the fits of two
// bicubic patches crossing in one branch, of two crossed cylinders of radius
// 1 (tangent at two points) and of radii 1 and 0.5, of a sphere of radius 2
// against a cylinder through its centre and against a flat square (the
// planar search), and of a sphere of radius 1 inside a cylinder of radius 1. Seed searches run at two sizes
// (the surfaces as made and with knots inserted, so more patches), traces
// and fits at two step sizes (so more points). Counters: seeds, budget used
// (patch pair visits of the 4096), points per trace and fit rounds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "allocation_counter.h"
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"
#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/planar_seeds.h"
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/geometry/dim3/surface_analytic.h"

namespace {

using namespace tolm;

constexpr double kPi = std::numbers::pi;

using bench_allocations::timed;

NurbsSurface bezier(const std::vector<Point>& points, std::size_t nu, std::size_t nv) {
    std::vector<HomogeneousPoint> h;
    for (const Point& p : points) h.push_back(HomogeneousPoint::weighted(p, 1.0));
    return *NurbsSurface::try_new(nu - 1, nv - 1, *ControlNet::try_new(std::move(h), nu, nv),
                                  *KnotVector::bezier(nu - 1, 0.0, 1.0), *KnotVector::bezier(nv - 1, 0.0, 1.0));
}

// Bicubics over [0, 1]² with x = u, y = v and heights c_i along u, e_j along
// v: z = x² against z = 3/8 − y(1 − y)/2, one branch from y = 0 to y = 1.
NurbsSurface bicubic(const double (&heights)[4], bool along_u) {
    std::vector<Point> points;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) points.push_back({i / 3.0, j / 3.0, heights[along_u ? i : j]});
    return bezier(points, 4, 4);
}
const double kTroughHeights[4] = {0.0, 0.0, 1.0 / 3.0, 1.0};
const double kValleyHeights[4] = {3.0 / 8.0, 5.0 / 24.0, 5.0 / 24.0, 3.0 / 8.0};

// The surface with `cuts` − 1 knots inserted evenly in each direction: cuts²
// times the Bezier patches of each span.
NurbsSurface refined(NurbsSurface s, int cuts) {
    const auto [u0, u1] = s.u_domain();
    const auto [v0, v1] = s.v_domain();
    for (int k = 1; k < cuts; ++k) {
        (void)s.insert_knot_u(u0 + (u1 - u0) * k / cuts);
        (void)s.insert_knot_v(v0 + (v1 - v0) * k / cuts);
    }
    return s;
}

int cuts_of(const benchmark::State& state) { return state.range(0) == 0 ? 1 : 2; }
double step_of(const benchmark::State& state) { return state.range(0) == 0 ? 0.02 : 0.005; }

// The patch pair visits a seed search spends, out of its 4096.
std::uint64_t budget_used(const NurbsSurface& a, const NurbsSurface& b, const IntersectionOptions& options) {
    NurbsSeedSearch search{{}, options, kSeedSearchBudget};
    const auto pa = *a.to_bezier_patches();
    const auto pb = *b.to_bezier_patches();
    for (const NurbsSurface& p : pa)
        for (const NurbsSurface& q : pb) (void)normal_cone_subdivision(search, p, q, 0);
    return kSeedSearchBudget - search.budget;
}

void seed_counters(benchmark::State& state, const SeedSearchResult& r, std::uint64_t budget) {
    state.counters["seeds"] = static_cast<double>(r.seeds.size());
    state.counters["budget_used"] = static_cast<double>(budget);
    state.counters["issues"] = static_cast<double>(r.issues.size());
}

void nurbs_seeds(benchmark::State& state, const NurbsSurface& a, const NurbsSurface& b) {
    const IntersectionOptions options;
    std::optional<SeedSearchResult> last;
    timed(state, [&] { last = *intersect_nurbs_surfaces(a, b, options); });
    seed_counters(state, *last, budget_used(a, b, options));
}

// Every seed of the pair traced with the given largest step.
std::vector<TracedBranch> traces_of(const NurbsSurface& a, const NurbsSurface& b, double max_step) {
    IntersectionOptions options;
    options.max_step = max_step;
    std::vector<TracedBranch> traces;
    const SeedSearchResult found = *intersect_nurbs_surfaces(a, b, {});
    for (const TracePoint& seed : found.seeds)
        if (auto t = trace_branch_from_seed(a, b, seed, options)) traces.push_back(std::move(*t));
    return traces;
}

void trace_all(benchmark::State& state, const NurbsSurface& a, const NurbsSurface& b) {
    IntersectionOptions options;
    options.max_step = step_of(state);
    const std::vector<TracePoint> seeds = intersect_nurbs_surfaces(a, b, {})->seeds;
    std::size_t points = 0, traces = 0;
    timed(state, [&] {
        points = traces = 0;
        for (const TracePoint& seed : seeds) {
            auto t = trace_branch_from_seed(a, b, seed, options);
            if (!t) continue;
            points += t->points.size();
            ++traces;
            benchmark::DoNotOptimize(t);
        }
    });
    state.counters["traces"] = static_cast<double>(traces);
    state.counters["points_per_trace"] = traces == 0 ? 0.0 : static_cast<double>(points) / static_cast<double>(traces);
}

// The fit rounds of a trace's samples as the fitter makes them on NURBS
// surfaces: the traced parameters, chord-length branch parameters.
std::size_t fit_rounds(const Surface& s1, const Surface& s2, const TracedBranch& trace) {
    if (trace.closed || trace.points.size() < 2) return 0;
    std::vector<Point> xyz;
    std::vector<Point2> uv1, uv2;
    std::vector<double> t{0.0};
    for (const TracePoint& p : trace.points) {
        if (!xyz.empty()) t.push_back(t.back() + p.point.distance_to(xyz.back()));
        xyz.push_back(p.point);
        uv1.push_back({p.u1, p.v1});
        uv2.push_back({p.u2, p.v2});
    }
    for (double& x : t) x /= t.back();
    t.back() = 1.0;
    auto fit = fit_nurbs_to_trace(s1, s2, {xyz, uv1, uv2, trace.points, t}, 1e-9, 3.1622776601683795e-5);
    return fit ? fit->rounds : 0;
}

void fit_all(benchmark::State& state, const NurbsSurface& a, const NurbsSurface& b) {
    const Surface s1(a), s2(b);
    const std::vector<TracedBranch> traces = traces_of(a, b, step_of(state));
    const IntersectionOptions options;
    std::size_t accepted = 0, rounds = 0;
    timed(state, [&] {
        accepted = 0;
        for (const TracedBranch& t : traces) {
            auto fit = fit_traced_branch(s1, s2, t.points, t.closed, options);
            if (fit && fit->accepted) ++accepted;
            benchmark::DoNotOptimize(fit);
        }
    });
    for (const TracedBranch& t : traces) rounds += fit_rounds(s1, s2, t);
    state.counters["fits"] = static_cast<double>(traces.size());
    state.counters["accepted"] = static_cast<double>(accepted);
    state.counters["open_fit_rounds"] = static_cast<double>(rounds);
}

// The least-squares fit alone, on n samples of a smooth curve on the floor
// plane: six rounds up to 256 control points, none reaching 1e-9.
void BM_FitNurbsToTrace(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const Surface floor(Plane{Frame::world()});
    std::vector<Point> xyz;
    std::vector<Point2> uv;
    std::vector<TracePoint> traced;
    std::vector<double> t;
    for (std::size_t k = 0; k < n; ++k) {
        const double s = static_cast<double>(k) / static_cast<double>(n - 1);
        const Point2 p{std::cos(7.0 * s), 0.5 * std::sin(11.0 * s)};
        xyz.push_back({p.x, p.y, 0.0});
        uv.push_back(p);
        traced.push_back({p.x, p.y, p.x, p.y, xyz.back(), 0.0});
        t.push_back(s);
    }
    std::size_t rounds = 0;
    timed(state, [&] {
        auto fit = fit_nurbs_to_trace(floor, floor, {xyz, uv, uv, traced, t}, 1e-12, 1e-12);
        rounds = fit->rounds;
        benchmark::DoNotOptimize(fit);
    });
    state.counters["rounds"] = static_cast<double>(rounds);
}
BENCHMARK(BM_FitNurbsToTrace)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_BicubicSeeds(benchmark::State& state) {
    nurbs_seeds(state, refined(bicubic(kTroughHeights, true), cuts_of(state)),
                refined(bicubic(kValleyHeights, false), cuts_of(state)));
}
BENCHMARK(BM_BicubicSeeds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BicubicTrace(benchmark::State& state) {
    trace_all(state, bicubic(kTroughHeights, true), bicubic(kValleyHeights, false));
}
BENCHMARK(BM_BicubicTrace)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_BicubicFit(benchmark::State& state) {
    fit_all(state, bicubic(kTroughHeights, true), bicubic(kValleyHeights, false));
}
BENCHMARK(BM_BicubicFit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Radius 1 about x and about y over heights [−2, 2]: two ellipses through the
// tangent points (0, 0, ±1).
NurbsSurface cylinder_about(const Vector& x_dir, const Vector& axis, int cuts, double radius = 1.0) {
    return refined(
        *Cylinder{Frame::from_xz({0, 0, 0}, x_dir, axis), radius}.patch_to_nurbs(0.0, 2.0 * kPi, -2.0, 2.0), cuts);
}

void BM_CrossedCylinderSeeds(benchmark::State& state) {
    nurbs_seeds(state, cylinder_about({0, 1, 0}, {1, 0, 0}, cuts_of(state)),
                cylinder_about({1, 0, 0}, {0, 1, 0}, cuts_of(state)));
}
BENCHMARK(BM_CrossedCylinderSeeds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Radius 1 about x pierced by radius 0.5 about y: two loops, no tangent point.
void BM_CrossedUnequalCylinderSeeds(benchmark::State& state) {
    nurbs_seeds(state, cylinder_about({0, 1, 0}, {1, 0, 0}, cuts_of(state)),
                cylinder_about({1, 0, 0}, {0, 1, 0}, cuts_of(state), 0.5));
}
BENCHMARK(BM_CrossedUnequalCylinderSeeds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CrossedCylinderTraces(benchmark::State& state) {
    trace_all(state, cylinder_about({0, 1, 0}, {1, 0, 0}, 1), cylinder_about({1, 0, 0}, {0, 1, 0}, 1));
}
BENCHMARK(BM_CrossedCylinderTraces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CrossedCylinderFits(benchmark::State& state) {
    fit_all(state, cylinder_about({0, 1, 0}, {1, 0, 0}, 1), cylinder_about({1, 0, 0}, {0, 1, 0}, 1));
}
BENCHMARK(BM_CrossedCylinderFits)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// In thirds for the larger size: its halves are knots already.
NurbsSurface sphere_of_radius_2(const benchmark::State& state) {
    return refined(*Sphere{Frame::world(), 2.0}.patch_to_nurbs(0.0, 2.0 * kPi, -kPi / 2.0, kPi / 2.0),
                   state.range(0) == 0 ? 1 : 3);
}

void BM_SphereCylinderSeeds(benchmark::State& state) {
    const NurbsSurface cylinder =
        *Cylinder{Frame::world(), 1.0}.patch_to_nurbs(0.0, 2.0 * kPi, -3.0, 3.0);
    nurbs_seeds(state, sphere_of_radius_2(state), cylinder);
}
BENCHMARK(BM_SphereCylinderSeeds)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A sphere of radius 1 inside the cylinder of radius 1 about its diameter:
// tangent along the whole equator.
void BM_SphereInCylinderSeeds(benchmark::State& state) {
    const NurbsSurface sphere =
        refined(*Sphere{Frame::world(), 1.0}.patch_to_nurbs(0.0, 2.0 * kPi, -kPi / 2.0, kPi / 2.0),
                state.range(0) == 0 ? 1 : 3);
    const NurbsSurface cylinder = *Cylinder{Frame::world(), 1.0}.patch_to_nurbs(0.0, 2.0 * kPi, -3.0, 3.0);
    nurbs_seeds(state, sphere, cylinder);
}
BENCHMARK(BM_SphereInCylinderSeeds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SphereFlatSquare(benchmark::State& state) {
    const NurbsSurface sphere = sphere_of_radius_2(state);
    const NurbsSurface square = bezier({{-3, -3, 1}, {3, -3, 1}, {-3, 3, 1}, {3, 3, 1}}, 2, 2);
    const ControlNetPlane plane = *control_net_plane(square.control_points.points, 1e-9);
    const IntersectionOptions options;
    std::optional<SeedSearchResult> last;
    std::uint64_t budget = 0;
    timed(state, [&] {
        PlanarPatchSearch search = PlanarPatchSearch::new_(square, sphere, true, plane, options);
        last = *std::move(search).run();
        budget = search.budget;
    });
    seed_counters(state, *last, kSeedSearchBudget - budget);
    state.counters["branches"] = static_cast<double>(last->branches.size());
}
BENCHMARK(BM_SphereFlatSquare)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
