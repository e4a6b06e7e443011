// The end issues of marches, the acceptance of fitted branches and the
// duplicate test of a face pair's branch list.
#include "tolm/geometry/dim3/intersections/branches.h"

#include <algorithm>
#include <cmath>

namespace tolm {

std::optional<IntersectionIssue> march_end_issue(MarchEnd end) {
    switch (end) {
        case MarchEnd::StepFailed: return IntersectionIssue::TraceStalled;
        case MarchEnd::StepLimit: return IntersectionIssue::TraceStepBudget;
        case MarchEnd::Boundary:
        case MarchEnd::Closed: break;
    }
    return std::nullopt;
}

double largest_residual(std::span<const BranchPoint> points) {
    double largest = 0.0;
    for (const BranchPoint& p : points) largest = std::fmax(largest, p.residual);
    return largest;
}

bool branch_is_accepted(double max_residual, double fit_error, const IntersectionOptions& options) {
    return max_residual <= options.on_surface_tolerance && fit_error <= options.fit_tolerance;
}

bool branch_duplicates_existing(std::span<const BranchListEntry> entries, std::span<const BranchPoint> points,
                                double tolerance) {
    if (points.empty() || entries.empty()) return false;
    const double limit = 10.0 * tolerance;
    const Point p = points.front().point;
    const Point q = points.back().point;
    const auto near = [limit](const Point& a, const Point& b) { return a.distance_to(b) <= limit; };
    for (const BranchListEntry& entry : entries) {
        const IntersectionBranch* branch = entry.get_if<IntersectionBranch>();
        if (branch == nullptr || branch->points.empty()) continue;
        const Point a = branch->points.front().point;
        const Point b = branch->points.back().point;
        if ((near(p, a) && near(q, b)) || (near(p, b) && near(q, a))) return true;
    }
    return false;
}

namespace {

// Samples of a loop's curve per point it was fitted through, and the halvings
// of the bracket round the nearest sample: the nearest point is then found to
// far below the tolerance, whatever the spacing of the trace.
constexpr std::size_t kLoopSamplesPerPoint = 4;
constexpr int kLoopRefinements = 60;

// The distance from p to the branch's curve over its interval: the nearest of
// its samples, then a golden-section search of the bracket round it.
double distance_to_branch_curve(const IntersectionBranch& branch, const Point& p) {
    const Curve& curve = branch.curve.curve;
    const double t0 = branch.curve.interval.start, t1 = branch.curve.interval.end;
    const std::size_t n = std::max<std::size_t>(16, kLoopSamplesPerPoint * branch.points.size());
    const auto at = [&](double f) { return curve.point_at(t0 + (t1 - t0) * f).distance_to(p); };
    std::size_t best = 0;
    double nearest = at(0.0);
    for (std::size_t k = 1; k <= n; ++k) {
        const double d = at(static_cast<double>(k) / static_cast<double>(n));
        if (d < nearest) {
            nearest = d;
            best = k;
        }
    }
    const double step = 1.0 / static_cast<double>(n);
    double lo = std::max(0.0, static_cast<double>(best) * step - step);
    double hi = std::min(1.0, static_cast<double>(best) * step + step);
    const double golden = 0.5 * (std::sqrt(5.0) - 1.0);
    double a = hi - golden * (hi - lo), b = lo + golden * (hi - lo);
    double fa = at(a), fb = at(b);
    for (int k = 0; k < kLoopRefinements; ++k) {
        if (fa < fb) {
            hi = b, b = a, fb = fa;
            a = hi - golden * (hi - lo), fa = at(a);
        } else {
            lo = a, a = b, fa = fb;
            b = lo + golden * (hi - lo), fb = at(b);
        }
    }
    return std::min({nearest, fa, fb});
}

}  // namespace

bool loop_repeats_existing(std::span<const BranchListEntry> entries, const IntersectionBranch& branch,
                           double tolerance) {
    if (!branch.closed || branch.points.empty() || entries.empty()) return false;
    const double limit = 10.0 * tolerance;
    const std::size_t n = branch.points.size();
    const std::size_t picks[] = {0, n / 4, n / 2, (3 * n) / 4};
    for (const BranchListEntry& entry : entries) {
        const IntersectionBranch* listed = entry.get_if<IntersectionBranch>();
        if (listed == nullptr || !listed->closed || listed->points.empty()) continue;
        // The curve runs between the points it was fitted through: a point
        // farther from all of them than the widest gap between two is not on
        // it, which spares a loop beside it the search along its curve.
        double gap = 0.0;
        for (std::size_t k = 1; k < listed->points.size(); ++k)
            gap = std::max(gap, listed->points[k].point.distance_to(listed->points[k - 1].point));
        const auto near_points = [&](const Point& p) {
            return std::any_of(listed->points.begin(), listed->points.end(),
                               [&](const BranchPoint& q) { return q.point.distance_to(p) <= gap + limit; });
        };
        const bool runs_through = std::all_of(std::begin(picks), std::end(picks), [&](std::size_t k) {
            const Point& p = branch.points[k].point;
            return near_points(p) && distance_to_branch_curve(*listed, p) <= limit;
        });
        if (runs_through) return true;
    }
    return false;
}

}  // namespace tolm
