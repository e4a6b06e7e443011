// The end issues of marches, the acceptance of fitted branches and the
// duplicate test of a face pair's branch list.
#include "tolm/geometry/dim3/intersections/branches.h"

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

}  // namespace tolm
