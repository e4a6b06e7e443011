// Meshing of one (u, v) region of a face: a region wider than the piece limit
// cut into columns along u or v (each axis at most once along a branch), each
// piece triangulated (triangulate.h) and refined by splitting, pass after
// pass, the triangle edges that are too long in (u, v), whose midpoint strays
// from the surface by more than the face's chord tolerance, or across which
// the surface's normal turns well past the face's turn tolerance; a straight
// boundary edge of a twisted surface is split too, at points that lie on it.
// The face mesher that calls it is face.h.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include <absl/container/flat_hash_set.h>

#include "tolm/tessellate/records.h"
#include "tolm/tessellate/rings.h"
#include "tolm/tessellate/strips.h"

namespace tolm {

class Surface;

// The family of lines where the coordinate on `axis` (0: u, 1: v) is
// origin + k·step; a region carries the cuts it was made by.
struct RegionCut {
    std::uint64_t axis = 0;
    double origin = 0.0;
    double step = 0.0;

    friend constexpr bool operator==(const RegionCut&, const RegionCut&) = default;
};

// The axes already cut along the current branch of the recursion.
struct AxesCut {
    bool u = false;
    bool v = false;
};

// The largest step a mesh edge may span along u and along v, infinite where
// nothing bends: a NURBS surface's mean knot span, an eighth of a period (and
// of a turn along a sphere's meridians).
std::pair<double, double> max_cell_size(const Surface& surface);

// The most a piece may extend along u and along v before it is cut.
std::pair<double, double> piece_limits(const Surface& surface, std::uint64_t u_samples, std::uint64_t v_samples);

// How far the midpoint of a grid step's diagonal chord lies from the surface,
// the largest over the ring's points and their mean; at least 1e-9.
double face_chord_tolerance(const Surface& surface, std::span<const Point2> ring, std::uint64_t u_samples,
                            std::uint64_t v_samples);

// How far the surface's unit normal turns over one grid step (along u, along
// v and along the diagonal), as the chord between the normals, the largest
// over the ring's points and their mean; at least 1e-9. Refinement splits the
// triangle edges whose ends' normals differ by more: a surface twisted along
// straight iso-lines (a bilinear patch between skew segments) has no chord
// that strays, yet long triangles across the twist tilt away from it and
// overstate its area.
double face_turn_tolerance(const Surface& surface, std::span<const Point2> ring, std::uint64_t u_samples,
                           std::uint64_t v_samples);

using UvTriangle = std::array<Point2, 3>;

// Two (u, v) points joined by a triangle edge, either way round, by the exact
// bits of their coordinates.
struct UvEdge {
    std::array<std::uint64_t, 4> bits;

    static UvEdge between(Point2 a, Point2 b);
    friend bool operator==(const UvEdge&, const UvEdge&) = default;
    template <typename H>
    friend H AbslHashValue(H h, const UvEdge& e) {
        return H::combine(std::move(h), e.bits[0], e.bits[1], e.bits[2], e.bits[3]);
    }
};

// Each triangle split at the midpoints of its marked edges, winding kept; both
// triangles beside a split edge get the same midpoint.
using UvEdgeSet = absl::flat_hash_set<UvEdge>;

std::vector<UvTriangle> subdivide_marked_triangles(std::span<const UvTriangle> triangles, const UvEdgeSet& marked);

// The region cut where it is wider than the piece limits, each piece refined;
// the pieces' meshes in order. `budget` bounds the strips of the whole face,
// `points` the points its refinement adds (TooManyPoints past it).
std::expected<FaceMesh, FaceTessellationError> mesh_face_region(
    const Surface& surface, std::span<const Point2> ring, std::span<const Ring> holes, bool area_positive,
    std::uint64_t u_samples, std::uint64_t v_samples, AxesCut cut_axes, std::span<const RegionCut> cuts,
    double tolerance, double turn_tolerance, StripBudget& budget, PointBudget& points);

// The region triangulated, refined and mapped onto the surface; flipped when
// the face's enclosing loop runs clockwise. Each pass takes the midpoints it
// would add from `points` before splitting, and fails with TooManyPoints when
// they do not fit.
std::expected<FaceMesh, FaceTessellationError> refine_face_mesh(const Surface& surface, std::span<const Point2> ring,
                                                                std::span<const Ring> holes, bool area_positive,
                                                                std::span<const RegionCut> cuts, double tolerance,
                                                                double turn_tolerance, PointBudget& points);
// With a face's whole budget.
std::expected<FaceMesh, FaceTessellationError> refine_face_mesh(const Surface& surface, std::span<const Point2> ring,
                                                                std::span<const Ring> holes, bool area_positive,
                                                                std::span<const RegionCut> cuts, double tolerance,
                                                                double turn_tolerance);

}  // namespace tolm
