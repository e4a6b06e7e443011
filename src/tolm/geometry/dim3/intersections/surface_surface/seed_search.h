// Where to start tracing the intersection of two NURBS surfaces: the result
// both seed searches fill, the quartering of a patch they share, and the
// general search, which pairs the Bezier patches of the two surfaces and
// splits each pair until its boxes are apart or its normal cones
// (normals.h) are disjoint, when every branch of the pair crosses a patch
// side and the sides' curves give the seeds; a search that a pole stops is
// run again with cones across poles. The search against a flat surface is
// planar_seeds.h; the tracer that starts from the seeds is tracer.h.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/intersections/seeds.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct SeedSearchResult {
    // Deduplicated (dedup_seeds), in the order found; (u1, v1) on the first
    // surface, (u2, v2) on the second.
    std::vector<IntersectionSeed> seeds;
    // Tangential contacts built whole (only the search against a flat surface
    // makes them), in the order found.
    std::vector<IntersectionBranch> branches;
    IssueList issues;
    // A boundary curve of one surface was found lying along the other over an
    // interval (an on-surface hit of the curve-surface intersector).
    bool overlap = false;

    friend bool operator==(const SeedSearchResult&, const SeedSearchResult&) = default;
};

// Patch visits (or patch pair visits) one seed search may make, whatever its
// options; running out is WorkLimit.
inline constexpr std::uint64_t kSeedSearchBudget = 4096;

// Pair visits the curve-surface searches nested in one seed search (from the
// boundary curves of its pairs) may make together: sixteen searches of their
// own budget, where each had its own before, so that a tangency visited by
// hundreds of them costs no more than that. They are not charged to the
// pairs' 4096: two crossed equal cylinders visit about 3000 pairs and run
// about 1900 boundary searches, each at least one visit, so one pool would
// starve the pairs near the tangent points of their seeds.
inline constexpr std::uint64_t kNestedSearchBudget = 16 * 4096;

// The four quarters of a patch split at the middles of its u and v domains:
// (low u, low v), (low u, high v), (high u, low v), (high u, high v). A split
// that cannot be made (a domain too narrow to halve) is its NurbsError.
NurbsResult<std::array<NurbsSurface, 4>> split_patch_in_quadrants(const NurbsSurface& patch);

// The working state of one intersect_nurbs_surfaces call: what it found, a
// copy of the options and the one budget all patch pairs share.
struct NurbsSeedSearch {
    SeedSearchResult found;
    IntersectionOptions options;
    std::uint64_t budget = kSeedSearchBudget;
    // What the nested curve-surface searches have left of theirs.
    std::uint64_t nested_budget = kNestedSearchBudget;
    // Patches take their cones across poles (normals.h) and a patch without
    // a cone that runs over a pole is split at it rather than in quarters.
    bool across_poles = false;
    // Without cones across poles: a patch without a cone was split whose
    // pole (patch_pole) lies inside the other patch's box.
    bool pole_held = false;
};

// Seeds of two NURBS surfaces in their own order. The caller validates the
// options. A control point whose weight is not positive and finite, or whose
// Cartesian point is not finite, in either surface gives no seeds and the
// issue InvalidWeight. Reaching `max_depth` is DepthLimit, running out of
// budget WorkLimit; both leave the other pairs searched. When either
// stopped a search that split a patch without a cone whose pole
// (patch_pole) lies inside the other patch's box, the search runs again, on
// a budget of its own, across poles, and its result is the answer. A NurbsError of a
// Bezier decomposition, a split or a boundary curve, or an error of the
// curve-surface intersector, ends the search.
std::expected<SeedSearchResult, IntersectionError> intersect_nurbs_surfaces(const NurbsSurface& surface1,
                                                                            const NurbsSurface& surface2,
                                                                            const IntersectionOptions& options);

// One patch pair and every pair split from it, depth first: one budget unit
// a pair; pairs whose boxes are apart are dropped, pairs whose cones are
// disjoint (even with one axis reversed) are seeded from their boundary
// curves, and other pairs split the patch without a cone or with the wider
// one (the first on a tie; the longer box when neither has a cone). A patch
// without a cone that holds a pole is halved across the pole's line (or,
// across poles, split at it) rather than quartered.
std::expected<void, IntersectionError> normal_cone_subdivision(NurbsSeedSearch& search, const NurbsSurface& patch1,
                                                               const NurbsSurface& patch2, std::uint64_t depth);

// Seeds where the four boundary curves of patch a cross patch b, appended to
// the search in surface order (a's parameters first when `a_is_first`). An
// on-surface interval sets the overlap flag and gives no seed.
std::expected<void, IntersectionError> boundary_curve_seeds(const NurbsSurface& a, const NurbsSurface& b,
                                                            bool a_is_first, const IntersectionOptions& options,
                                                            NurbsSeedSearch& search);

}  // namespace tolm
