// The working state of one `intersect_curve_surface` call (curve_surface.h) and
// the steps of its subdivision: the pair visit, the Newton refinement of a hit,
// and the memoised test of a segment lying on the surface. Kept apart from
// curve_surface.h so that its callers do not pull in the hash map.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "tolm/geometry/dim3/intersections/curve_curve.h"
#include "tolm/geometry/dim3/intersections/curve_surface.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/dim3/nurbs/surface.h"

namespace tolm {

// A Bezier patch with its splits (0 for the input patches); the segments are
// the curve-curve subdivision's `SubdivisionSegment`.
struct SubdivisionPatch {
    BezierPatch patch;
    std::uint64_t depth = 0;
};

struct CurveSurfaceSearch {
    std::vector<CurveSurfaceHit::Point> points;  // in order of discovery
    std::vector<Interval> on_surface;            // raw, as found
    IssueList issues;
    IntersectionOptions options;
    const NurbsCurve* curve = nullptr;      // the whole curve
    const NurbsSurface* surface = nullptr;  // the whole surface
    // The verdict of `segment_lies_on_surface` by the bit patterns of a
    // segment's interval ends.
    absl::flat_hash_map<std::pair<std::uint64_t, std::uint64_t>, bool> on_surface_memo;
    std::uint64_t budget = kCurveSurfaceWorkBudget;
};

// Subdivides the pair and every pair split from it, depth first (the first
// half before the second), appending hits, intervals and issues.
void subdivide_curve_surface(CurveSurfaceSearch& search, SubdivisionSegment segment, SubdivisionPatch patch);

// What `refine_curve_surface_hit` found.
enum class RefinedHit : std::uint8_t {
    Inside = 0,   // a hit in this pair's domain was recorded or already present
    Outside = 1,  // a hit was recorded, but outside this pair's domain
    None = 2,     // Newton did not reach the surface
};

// Newton on the whole curve and surface from the middles of [t0, t1] and of
// the patch's domain; a hit farther than max(10·√tol, tol) from every earlier
// one is recorded.
RefinedHit refine_curve_surface_hit(CurveSurfaceSearch& search, double t0, double t1, const BezierPatch& patch);

// The 17 samples of the segment lie on the whole surface within
// `on_surface_tolerance`; memoised by the segment's interval.
bool segment_lies_on_surface(CurveSurfaceSearch& search, const BezierCurve& segment);

// The segment's interval when it lies on the surface, else UnresolvedPair.
void record_segment_on_surface(CurveSurfaceSearch& search, const BezierCurve& segment);

}  // namespace tolm
