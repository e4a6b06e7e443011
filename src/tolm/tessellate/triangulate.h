// Triangulation of one (u, v) region of a face: its rings simplified (repeats
// and points that add nothing on the surface dropped), each hole bridged into
// the enclosing ring in the order of its rightmost point, then ears clipped,
// always the first ear of the ring (else its first collinear corner). The
// refinement that follows is refine.h.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "tolm/tessellate/records.h"
#include "tolm/tessellate/rings.h"

namespace tolm {

class Surface;

struct RegionTriangulation {
    // The enclosing ring with every kept hole entered and left along a bridge,
    // counter-clockwise.
    Ring joined;
    // Counter-clockwise index triples into `joined`, in the order clipped.
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// EmptyDomain for an enclosing ring of fewer than 3 points or |area| ≤ 1e-9
// of its (u, v) box's area;
// NotTriangulable when it simplifies below 3 points, a hole finds no bridge
// or clipping finds neither an ear nor a collinear corner. Every other
// tolerance, for the holes too, follows the enclosing ring's plane_scale.
std::expected<RegionTriangulation, FaceTessellationError> triangulate_region(const Surface& surface,
                                                                             std::span<const Point2> ring,
                                                                             std::span<const Ring> holes);

// The scale s of a ring's tolerances: 1 for a ring whose width (the
// narrower side of its (u, v) box, or its area over the wider side if less)
// lies within a factor 128 of 1, else the power of two at or above it.
// Distances are tested against 1e-9·s, cross and dot products against
// 1e-9·s², so that a ring scaled down does not fold.
double plane_scale(std::span<const Point2> ring);

// Repeats (within 1e-9·s of the point before, or of the first at the end)
// dropped, then, pass after pass, points collinear with their neighbours in
// (u, v) whose surface point lies on the 3D chord of theirs (within 1e-9·s).
// Without a scale, the ring's own.
Ring simplify_ring(const Surface& surface, std::span<const Point2> ring);
Ring simplify_ring(const Surface& surface, std::span<const Point2> ring, double scale);

// Whether hole a is bridged before hole b: its rightmost point lies farther
// towards growing u, in the total order of doubles.
bool rightmost_point_precedes(std::span<const Point2> a, std::span<const Point2> b);

// Whether the bridge from M to V touches or crosses the segment from A to B;
// a segment ending at M or V (within 1e-9·scale) never blocks.
bool bridge_crosses_edge(Point2 m, Point2 v, Point2 a, Point2 b, double scale = 1.0);

// The ear clipping of a counter-clockwise ring of at least 3 points, or
// nothing when a corner can be neither clipped as an ear nor as collinear.
// Without a scale, the ring's own.
std::expected<std::vector<std::array<std::uint32_t, 3>>, FaceTessellationError> clip_ears(
    std::span<const Point2> ring);
std::expected<std::vector<std::array<std::uint32_t, 3>>, FaceTessellationError> clip_ears(
    std::span<const Point2> ring, double scale);

}  // namespace tolm
