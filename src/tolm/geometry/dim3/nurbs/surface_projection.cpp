// NurbsSurface point projection: the global search from a grid of samples and
// the local Gauss-Newton refinement it runs from the best of them.
// Evaluation is in surface.cpp.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/nurbs/surface_internal.h"

namespace tolm {
namespace {

constexpr int kMaxRefinementSteps = 10;
// A normal-equation determinant at or below this is a vanishing partial (a
// pole or collapsed edge): no step can be taken from there.
constexpr double kSingularDeterminant = 1e-14;
// A step this short (in parameter units) has converged.
constexpr double kConvergedStep = 1e-10;
// Grid intervals per direction: twice the control count, within these bounds,
// so small nets are still sampled finely and large ones stay affordable.
constexpr std::size_t kMinGridIntervals = 12;
constexpr std::size_t kMaxGridIntervals = 512;
constexpr std::size_t kRefinedStarts = 4;

std::size_t grid_intervals(std::size_t control_count) {
    return std::min(std::max(kMinGridIntervals, 2 * control_count), kMaxGridIntervals);
}

struct Sample {
    double distance_squared;
    double u, v;
};

}  // namespace

Point2 NurbsSurface::refine_parameters(const Point& target, double u_start, double v_start) const {
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    double u = u_start, v = v_start;
    for (int step = 0; step < kMaxRefinementSteps; ++step) {
        // derivatives() returns point_at's point exactly, so one evaluation
        // serves both.
        const SurfaceDerivatives d = derivatives(u, v);
        const double a = d.du.dot(d.du);
        const double b = d.du.dot(d.dv);
        const double c = d.dv.dot(d.dv);
        const double det = a * c - b * b;
        if (std::fabs(det) <= kSingularDeterminant) return {u, v};
        const Vector offset = d.point - target;
        const double ru = d.du.dot(offset);
        const double rv = d.dv.dot(offset);
        const double step_u = (c * ru - b * rv) / det;
        const double step_v = (a * rv - b * ru) / det;
        u = clamp_to_domain(u - step_u, u0, u1);
        v = clamp_to_domain(v - step_v, v0, v1);
        if (std::hypot(step_u, step_v) <= kConvergedStep) return {u, v};
    }
    return {u, v};
}

Point2 NurbsSurface::parameters_of(const Point& target) const {
    const auto [u0, u1] = u_domain();
    const auto [v0, v1] = v_domain();
    const std::size_t a = grid_intervals(control_points.nu);
    const std::size_t b = grid_intervals(control_points.nv);
    const double u_extent = std::fabs(u1 - u0);
    const double v_extent = std::fabs(v1 - v0);

    std::vector<Sample> samples;
    samples.reserve((a + 1) * (b + 1));
    for (std::size_t i = 0; i <= a; ++i) {
        const double u = u0 + (static_cast<double>(i) / static_cast<double>(a)) * u_extent;
        for (std::size_t j = 0; j <= b; ++j) {
            const double v = v0 + (static_cast<double>(j) / static_cast<double>(b)) * v_extent;
            samples.push_back({point_at(u, v).distance_squared_to(target), u, v});
        }
    }
    expect(!samples.empty(), "the sample grid is never empty");
    // Stable under totalOrder: equal distances keep grid order, NaN sorts last.
    std::ranges::stable_sort(samples, [](const Sample& l, const Sample& r) {
        return total_order_less(l.distance_squared, r.distance_squared);
    });

    Point2 best = refine_parameters(target, samples[0].u, samples[0].v);
    const std::size_t starts = std::min(kRefinedStarts, samples.size());
    for (std::size_t k = 1; k < starts; ++k) {
        const Point2 candidate = refine_parameters(target, samples[k].u, samples[k].v);
        const double best_distance = point_at(best.x, best.y).distance_to(target);
        const double candidate_distance = point_at(candidate.x, candidate.y).distance_to(target);
        if (total_order_less(candidate_distance, best_distance)) best = candidate;
    }
    // An undamped step clamped at the domain edge can end farther from the
    // target than the sample it started from; never return a worse point than
    // the grid already found.
    if (samples[0].distance_squared < point_at(best.x, best.y).distance_squared_to(target))
        return {samples[0].u, samples[0].v};
    return best;
}

}  // namespace tolm
