// What a layout of a face's domain leaves of its enclosing loop, for a
// later layout of the face (face_domain_holes.h).
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/point.h"

namespace tolm {

// What a layout leaves of a face's enclosing loop, piece by piece, for a
// later layout of the face to take from: a face whose outer boundary gains a
// few pieces at a time (a plate that many tools notch along one side) keeps
// most of its pieces as they were.
struct EnclosingPieces {
    // The box of each piece's samples as the domain's box takes them (lower,
    // upper; its lead-in left out), one per piece of the enclosing loop.
    std::vector<std::pair<Point2, Point2>> samples;
    // One past each piece's last point in the enclosing loop's polyline, one
    // per piece; empty where the layout did not flatten that loop itself.
    std::vector<std::size_t> ends;
    // How many pieces took their edge curve from an earlier layout.
    std::size_t taken = 0;
    // The earlier layout's piece each piece took its edge curve from, over
    // an equal pcurve, or nothing; one per piece.
    std::vector<std::optional<std::size_t>> earlier;
    // The box of each piece's pcurve (before its shift) and of its edge
    // curve, one per piece where a caller read them for this layout (and
    // nothing where the piece gives none); empty until then. A piece taken
    // from the earlier layout has that one's, kept below until read: a
    // long boundary is not boxed again piece by piece at every layout.
    std::vector<std::optional<std::pair<Point2, Point2>>> boxes;
    std::vector<std::optional<std::pair<Point, Point>>> hulls;
    std::vector<std::optional<std::pair<Point2, Point2>>> earlier_boxes;
    std::vector<std::optional<std::pair<Point, Point>>> earlier_hulls;
    // Each piece's pcurve at fractions 0 and 1/2, the same way.
    std::vector<std::pair<Point2, Point2>> ends_and_middles;
    std::vector<std::pair<Point2, Point2>> earlier_ends_and_middles;
};

}  // namespace tolm
