// The samples of laid-out pieces kept from one realisation of a face to the
// next: a face whose long boundary gains a few pieces at a time is not
// sampled whole again each time (join_loop_polyline, face_domain.h).
#pragma once

#include <cstddef>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/topology/gmap.h"

namespace tolm {

// By the piece's dart: the pcurve, shift and count the points were made for.
// The points depend on those alone, so an entry serves whichever face the
// dart is on now, when all three are as they were.
struct KeptPieceSamples {
    struct Entry {
        TrimmedCurve2 pcurve;
        Vector2 shift;
        std::size_t count = 0;
        std::vector<Point2> points;
    };
    absl::flat_hash_map<Dart, Entry> by_dart;
};

}  // namespace tolm
