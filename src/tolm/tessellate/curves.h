// Curves turned into points: the segment count of a curve from the turning of
// its tangent, the polyline of an edge with that many equal parameter steps,
// and a face loop sampled into a (u, v) ring whose points follow the same
// equal steps along the 3D edges. Rings and regions are rings.h and strips.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/geometry/dim3/trimmed_curve.h"
#include "tolm/tessellate/records.h"
#include "tolm/tessellate/rings.h"

namespace tolm {

class Surface;
struct DomainPiece;
struct Face;

// The most segments an edge's polyline takes, as many as the points of one
// face's mesh. A curve that needs more (a helix of millions of turns) is
// refused rather than drawn with chords that cut its length short.
inline constexpr std::uint64_t kMaxCurveSegments = kMaxFaceMeshPoints;

// ceil(total turning / (2π / segments per turn)), at least 1 and saturating
// at the largest count; 0 per turn is 1.
std::uint64_t curve_segment_count(const TrimmedCurve& curve, std::uint64_t segments_per_turn);

// count + 1 points at equal parameter steps, the first at the interval's start
// and the last at its end; nothing when the count passes kMaxCurveSegments.
std::optional<std::vector<Point>> curve_polyline(const TrimmedCurve& curve, std::uint64_t segments_per_turn);

// The fraction along the piece's pcurve whose surface point is nearest the
// edge point of step j of n, searched after the previous fraction, and the
// pcurve's (u, v) there (without the piece's shift).
std::pair<double, Point2> match_pcurve_fraction(const DomainPiece& piece, const Surface& surface, std::uint64_t j,
                                                std::uint64_t n, double previous);

// One loop of the face's unwrapped domain as a ring: each piece's lead-in
// points, then its matched samples after the first, shifted into place.
Ring sample_boundary_edges(const Face& face, std::uint64_t segments_per_turn, std::span<const DomainPiece> pieces);

// The same ring, its size counted and taken from the budget before any point
// is sampled; nothing when the budget cannot hold it.
std::optional<Ring> sample_boundary_edges(const Face& face, std::uint64_t segments_per_turn,
                                          std::span<const DomainPiece> pieces, PointBudget& budget);

}  // namespace tolm
