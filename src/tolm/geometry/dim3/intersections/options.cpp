// Validation of IntersectionOptions, the texts of IntersectionError and the
// issue list helpers.
#include "tolm/geometry/dim3/intersections/options.h"

#include <algorithm>
#include <cmath>

namespace tolm {
namespace {

// The finiteness test rejects NaN and infinity, and the strict comparison rejects zero, so a
// tolerance of 0.0 fails.
bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

}  // namespace

bool IntersectionOptions::validate() const {
    // The upper step needs no sign test of its own: min_step is already known to be positive, and
    // equal steps pass.
    return positive_finite(distance_tolerance) && positive_finite(on_surface_tolerance) &&
           positive_finite(fit_tolerance) && positive_finite(parameter_tolerance) &&
           positive_finite(angle_tolerance) && std::isfinite(box_margin) && box_margin >= 0.0 &&
           positive_finite(min_piece_size) && max_depth != 0 && newton_iterations != 0 &&
           positive_finite(min_step) && std::isfinite(max_step) && max_step >= min_step && step_budget != 0;
}

const char* diagnostic_text(IntersectionIssue issue) {
    switch (issue) {
        case IntersectionIssue::DepthLimit: return "DepthLimit";
        case IntersectionIssue::CoincidentRegion: return "CoincidentRegion";
        case IntersectionIssue::UnresolvedPair: return "UnresolvedPair";
        case IntersectionIssue::TraceStalled: return "TraceStalled";
        case IntersectionIssue::TraceStepBudget: return "TraceStepBudget";
        case IntersectionIssue::SampleOffSurface: return "SampleOffSurface";
        case IntersectionIssue::InvalidWeight: return "InvalidWeight";
        case IntersectionIssue::WorkLimit: return "WorkLimit";
    }
    // Reached only by a value outside the enumerators, such as a cast from 8; without a default
    // case, compilers can warn when a new code lacks its text.
    return "IntersectionIssue";
}

void push_issue(IssueList& issues, IntersectionIssue issue) {
    // The linear search stays short because the list holds distinct codes; noting WorkLimit,
    // DepthLimit, WorkLimit leaves the first two in that order.
    if (std::ranges::find(issues, issue) == issues.end()) issues.push_back(issue);
}

std::string IntersectionError::to_string() const {
    if (const auto* nurbs = std::get_if<Nurbs>(&value)) return nurbs->error.to_string();
    // InvalidOptions is the one alternative left here; another added to Variant would silently get
    // this text, and likewise in diagnostic_text below.
    return "intersection options are invalid";
}

std::string IntersectionError::diagnostic_text() const {
    if (const auto* nurbs = std::get_if<Nurbs>(&value)) return "Nurbs(" + nurbs->error.diagnostic_text() + ")";
    return "InvalidOptions";
}

}  // namespace tolm
