// What a layout of a face's domain leaves of its enclosing loop, for a
// later layout of the face (face_domain_holes.h).
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "tolm/geometry/dim2/point.h"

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
};

}  // namespace tolm
