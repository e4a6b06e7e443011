// The records that carry a surface-surface intersection branch through the
// pipeline: the traced sample shared by seeding, tracing and fitting
// (`TracePoint`, which is also the seed record of seeds.h), the traced branch,
// the fitted branch, and the point and region entries that stand beside
// fitted branches in a face pair's list, with the duplicate test on that list.
// Closed-form branches are made in analytic/surface_surface.h.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "tolm/base/variant_value.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/dim3/trimmed_curve.h"

namespace tolm {

// One sample of a branch on two surfaces. Seeds have the same eight numbers,
// so a seed reaches the tracer unchanged as the first point of each march.
struct TracePoint {
    double u1 = 0.0, v1 = 0.0;  // on surface 1
    double u2 = 0.0, v2 = 0.0;  // on surface 2
    // The midpoint of surface 1 at (u1, v1) and surface 2 at (u2, v2).
    Point point;
    // The distance between those two surface points.
    double residual = 0.0;

    friend constexpr bool operator==(const TracePoint&, const TracePoint&) = default;
};

// What the tracer hands to the fitter: the branch in marching order with
// near-duplicates removed, the issues raised while tracing, and whether the
// branch closes on itself.
struct TracedBranch {
    std::vector<TracePoint> points;
    IssueList issues;
    bool closed = false;

    friend bool operator==(const TracedBranch&, const TracedBranch&) = default;
};

// How one march in one direction stopped.
enum class MarchEnd : std::uint8_t {
    Boundary = 0,    // a domain side where the surface does not close, or the side it aimed at
    Closed = 1,      // back at its seed
    StepFailed = 2,  // no correctable step above the minimum, no progress, or no tangent
    StepLimit = 3,   // `step_budget` used up
};

// The issue a march's end raises: TraceStalled for StepFailed, TraceStepBudget
// for StepLimit, none for the two regular ends.
std::optional<IntersectionIssue> march_end_issue(MarchEnd end);

// One point of a fitted branch. `marker` is 0 for every point the fitter and
// the analytic sampler make.
struct BranchPoint {
    Point point;
    Point2 uv1;  // on surface 1
    Point2 uv2;  // on surface 2
    double residual = 0.0;
    std::uint8_t marker = 0;

    friend constexpr bool operator==(const BranchPoint&, const BranchPoint&) = default;
};

// A fitted branch. The 3D curve and both pcurves share one branch parameter
// t in [0, 1]: the curve is read at start + t·(end − start) of its interval,
// the pcurves at fraction t of theirs.
struct IntersectionBranch {
    TrimmedCurve curve;
    std::vector<BranchPoint> points;  // in the branch's direction
    TrimmedCurve2 pcurve1;
    TrimmedCurve2 pcurve2;
    double max_residual = 0.0;  // 0 without points
    double fit_error = 0.0;
    bool accepted = false;
    bool closed = false;
    std::uint8_t marker = 0;

    friend bool operator==(const IntersectionBranch&, const IntersectionBranch&) = default;
};

// The largest residual of the points, 0 for none (a NaN residual is ignored).
double largest_residual(std::span<const BranchPoint> points);

// The acceptance rule of fitted branches: the points lie on both surfaces
// within `on_surface_tolerance` and the curves fit within `fit_tolerance`,
// both inclusive.
bool branch_is_accepted(double max_residual, double fit_error, const IntersectionOptions& options);

// The surfaces touch at one point. Kind 1: the tangent point of an analytic
// pair; kind 2: a seed from which no branch could be traced.
struct IntersectionPoint {
    Point point;
    Point2 uv1;
    Point2 uv2;
    double residual = 0.0;
    std::uint8_t kind = 0;

    friend constexpr bool operator==(const IntersectionPoint&, const IntersectionPoint&) = default;
};

// The surfaces coincide: the domain of each.
struct IntersectionRegion {
    SurfaceDomain domain1;
    SurfaceDomain domain2;

    friend constexpr bool operator==(const IntersectionRegion&, const IntersectionRegion&) = default;
};

// One entry of the list a face pair's surface intersection collects.
struct BranchListEntry : VariantQueries<BranchListEntry> {
    using Variant = std::variant<IntersectionBranch, IntersectionPoint, IntersectionRegion>;

    Variant value;

    template <typename V>
        requires std::constructible_from<Variant, V>
    BranchListEntry(V v) : value(std::move(v)) {}

    friend bool operator==(const BranchListEntry&, const BranchListEntry&) = default;
};

// The entries and the issues (no list when there are none).
struct BranchList {
    std::vector<BranchListEntry> entries;
    std::optional<IssueList> issues;
};

// True when a listed branch has the same end points as the new points, in
// either direction, each within 10 × tolerance. Only end points count, and
// only branch entries; no list or no new points is never a duplicate.
bool branch_duplicates_existing(std::span<const BranchListEntry> entries, std::span<const BranchPoint> points,
                                double tolerance);

// True when the new branch is closed and a listed closed branch runs through
// it: a quarter, a half and three quarters of the way along its points, and at
// its first, each lies within 10 × tolerance of the listed branch's curve. Two
// seeds on one loop trace it from two starts, whose ends the test above does
// not match.
bool loop_repeats_existing(std::span<const BranchListEntry> entries, const IntersectionBranch& branch,
                           double tolerance);

}  // namespace tolm
