// Seeds of a NURBS surface against a flat NURBS surface (one whose control
// points lie in a plane, control_net_plane of predicates.h): the search that
// splits the general surface into Bezier patches and tests each against the
// plane by the signs of its control values, and the exact branches of a patch
// side lying in the plane with tangential contact (tangent_branches.cpp). The
// general NURBS-NURBS search and the result record are seed_search.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tolm/geometry/dim3/box.h"
#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/intersections/surface_surface/seed_search.h"
#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

// When one surface is flat (the first when both are), its seeds with the
// other from the planar search, in the surfaces' own order; nothing when
// neither is flat, and the caller goes on to intersect_nurbs_surfaces.
std::expected<std::optional<SeedSearchResult>, IntersectionError> intersect_planar_nurbs_surfaces(
    const NurbsSurface& surface1, const NurbsSurface& surface2, const IntersectionOptions& options);

// The working state of one search of a general surface against a flat one;
// it refers to both surfaces, which must outlive it.
struct PlanarPatchSearch {
    // The box of the flat surface's Cartesian control points.
    std::optional<OrientedBox> plane_box;
    SeedSearchResult found;
    IntersectionOptions options;
    const NurbsSurface* planar = nullptr;
    const NurbsSurface* general = nullptr;
    Point plane_origin;
    Vector plane_normal;  // unit
    std::uint64_t budget = kSeedSearchBudget;
    bool planar_first = false;  // the flat surface is surface 1

    static PlanarPatchSearch new_(const NurbsSurface& planar, const NurbsSurface& general, bool planar_first,
                                  const ControlNetPlane& plane, const IntersectionOptions& options);

    // Every Bezier patch of the general surface searched in turn, then the
    // seeds deduplicated. A control point whose weight is not positive and
    // finite, or whose Cartesian point is not finite, in either surface gives
    // no seeds and the issue InvalidWeight. The first error (a NurbsError, or
    // the curve-surface intersector's refusal of the options) ends the search
    // and is the result.
    std::expected<SeedSearchResult, IntersectionError> run() &&;

    // Appends the issue unless it is noted already.
    void note_issue(IntersectionIssue issue);
};

// The patch and its quarters, depth first, each visit spending one unit of
// the search's budget: patches whose box misses the flat surface's, or whose
// control points lie wholly on one side of the plane, are dropped; a patch
// within the tolerance of the plane is a coincident region; a patch crossed by
// one branch gives its two seeds; a patch touching the plane along a side
// gives a contact branch; any other patch is quartered.
std::expected<void, IntersectionError> plane_surface_seeds(PlanarPatchSearch& search, NurbsSurface patch,
                                                           std::uint64_t depth);

// Seeds made on one patch, and how many candidates missed the flat surface.
struct PatchSeeds {
    std::vector<IntersectionSeed> seeds;
    std::size_t misses = 0;
    // The misses that lie off the flat surface's plane.
    std::size_t off_surface = 0;
};

// The seeds of one branch crossing the patch, found on its sides where the
// weighted control values c_ij (u index fastest) show the distance to the
// plane monotone across the patch; `boundary` (seeds already made on a side
// lying in the plane) is returned unchanged when given. Nothing unless the
// candidates (seeds plus misses) are exactly two.
std::optional<PatchSeeds> monotone_crossing_seeds(const PlanarPatchSearch& search, const NurbsSurface& patch,
                                                  std::span<const double> weighted,
                                                  std::optional<PatchSeeds> boundary = std::nullopt);

// Seeds where the flat surface's four boundary curves cross the patch, for a
// branch whose crossings of the patch sides both fall outside the flat
// surface; added to the search's seeds directly. An on-surface hit sets the
// overlap flag.
std::expected<void, IntersectionError> planar_boundary_seeds(PlanarPatchSearch& search, const NurbsSurface& patch);

// A control node within the distance tolerance of the plane (by its signed
// distances d_ij, u index fastest) whose surface normal is parallel to the
// plane's within the angle tolerance.
bool touches_plane_tangentially(const PlanarPatchSearch& search, const NurbsSurface& patch,
                                std::span<const double> signed_distances);

// The node test of touches_plane_tangentially for node (i, j): the patch
// normal at the node's parameters on the uniform grid of the patch domain
// (its Greville points) parallel to the plane normal; a normal that cannot
// be made unit is not.
bool node_touches_plane_tangentially(const PlanarPatchSearch& search, const NurbsSurface& patch, std::size_t i,
                                     std::size_t j);

// Marker of a branch built whole as a tangential contact, and of its points.
inline constexpr std::uint8_t kContactMarker = 1;

// One exact branch per patch side that lies in the plane, with the rest of
// the patch off it and every node of the side near the plane tangent to it:
// the side's boundary curve over [0, 1], the straight side in the patch's
// (u, v) and its image in the flat surface's (u, v), surface 1 first. A
// NurbsError (the boundary curve, its knots, or a flat surface whose corner
// directions do not span a plane: DegenerateInterval with its u domain)
// discards the patch's branches and is the result.
NurbsResult<std::vector<IntersectionBranch>> tangent_boundary_branches(const PlanarPatchSearch& search,
                                                                       const NurbsSurface& patch,
                                                                       std::span<const double> weighted,
                                                                       std::span<const double> signed_distances);

}  // namespace tolm
