// Strip decomposition: a (u, v) region cut along the equally spaced lines of
// one coordinate into polygons with holes, each within one strip, optionally
// every strip moved onto the first (a face wider than its surface's period).
// The face mesher folds with it (face.cpp); the region mesher cuts columns
// with it (refine.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "tolm/tessellate/rings.h"

namespace tolm {

struct UvRegion {
    // Along `periodic_axis`; absent for a region that does not repeat.
    std::optional<double> period;
    // The enclosing ring (counter-clockwise) first, then the holes (clockwise).
    std::vector<Ring> rings;
    // 0 for u, 1 for v: the axis of `period`, `min` and `max`.
    std::uint64_t periodic_axis = 0;
    // The extent of every ring along that axis, NaN ignored; +∞ and −∞ when
    // the rings hold no point.
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();

    friend bool operator==(const UvRegion&, const UvRegion&) = default;

    // The enclosing ring turned counter-clockwise and each hole clockwise.
    static UvRegion from_rings(std::span<const Point2> outer, std::span<const Ring> holes, std::uint64_t axis,
                               std::optional<double> period);
};

struct UvPolygon {
    Ring outer;  // positive area
    std::vector<Ring> holes;

    friend bool operator==(const UvPolygon&, const UvPolygon&) = default;
};

// A loaded model can lay a face over so many periods or cells that cutting it
// would never end; past this many strips the face is refused instead.
inline constexpr std::uint64_t kMaxStripsPerFace = std::uint64_t{1} << 20;

// The strips the cuts of one face may still make, shared by every cut of it.
struct StripBudget {
    std::uint64_t remaining = kMaxStripsPerFace;
};

// A chain end that nothing continues, a hole inside no outer ring, a ring
// coordinate along the strip axis that is not finite, or more strips than the
// budget holds. The callers report each as a face that is not triangulable.
struct StripFailure {
    friend constexpr bool operator==(StripFailure, StripFailure) = default;
};

// Cuts along x_k = k·step + origin of the strip axis (0: u, 1: v). Points
// within `tolerance` of a line count as on it. With `fold` every strip is moved
// by whole steps onto strip 0. The polygons come strip by strip in ascending
// order, each strip's in the order of their outer rings. The strips the region
// spans are taken from the budget before anything is cut.
std::expected<std::vector<UvPolygon>, StripFailure> split_into_strips(const UvRegion& region, std::uint64_t axis,
                                                                      double origin, double step, double tolerance,
                                                                      bool fold, StripBudget& budget);

// Whether the region holds the point: no copy of it (moved by whole periods
// across the region's extent) in a hole and some copy in the enclosing ring.
bool region_contains(const UvRegion& region, Point2 p);

}  // namespace tolm
