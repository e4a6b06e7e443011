// The samples of laid-out pieces kept from one realisation of a face to the
// next: a face whose long boundary gains a few pieces at a time is not
// sampled whole again each time (join_loop_polyline, face_domain.h).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// By the piece's dart: the pcurve, shift and count the points were made for.
// The points depend on those alone, so an entry serves whichever face the
// dart is on now, when all three are as they were.
struct KeptPieceSamples {
    struct Entry {
        std::optional<TrimmedCurve2> pcurve;  // none until the entry is first filled
        Vector2 shift;
        std::size_t count = 0;
        std::vector<Point2> points;
    };
    absl::flat_hash_map<Dart, Entry> by_dart;
};

// join_loop_polyline with kept samples: a piece other than a line whose
// dart's entry was made for its pcurve, shift and count takes the entry's
// points, and every other such piece leaves its own there.
std::vector<Point2> join_loop_polyline(std::span<const DomainPiece> pieces, std::size_t samples,
                                       KeptPieceSamples* kept);

}  // namespace tolm
