// Whether a closed ring of corners bounds a region: the area it encloses and
// the sides that cross or touch. The polygon profiles (operations.cpp) and
// every face builder on corner points (builders/faces/) refuse their rings
// through these tests. Side k runs from corner k to corner k + 1, the last
// one back to corner 0; every tolerance is a fraction of the ring's own size.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

// Whether the ring encloses no area: its vector area (Newell's sum, taken on
// corners scaled about a local origin, so that no product overflows) is at
// most 1e-12 of the square of its extent, the area of a strip as wide as the
// tolerance. Collinear rings and bow-ties whose lobes cancel enclose none.
bool ring_encloses_no_area(std::span<const Point> corners);

// The lowest pair (first < second) of sides that cross or touch, in the
// plane's (x, y) coordinates: two sides that are not neighbours and come
// within 1e-12 of the ring's extent of each other, or two neighbours of which
// one folds back onto the other. Only the sides that meet a common cell, as
// long as the mean side, are compared, so the cost stays near that of the
// sides.
std::optional<std::pair<std::uint64_t, std::uint64_t>> crossing_sides(std::span<const Point> corners,
                                                                       const Frame& plane);

// The plane of the ring when every corner lies within 1e-9 of its extent of
// the plane through corner 0 normal to its Newell vector; none for a ring off
// one plane or one that encloses no area.
std::optional<Frame> flat_ring_plane(std::span<const Point> corners);

}  // namespace tolm
