// The tidying of each face's imprint list after an operand pair is done:
// repeated imprints dropped, chains of line imprints from boundary to
// boundary joined into polylines.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts.h"

namespace tolm {

struct Face;

// Some boundary pcurve of the face holds (u, v) within the tolerance.
bool point_on_face_boundary(const Face& face, double u, double v, double tolerance);

// Degree-1 curves through the points, by chord length over [0, 1]; points
// that all coincide give DegenerateInterval.
NurbsResult<Imprint> polyline_imprint(std::span<const Point> points, std::span<const Point2> uv);

// The keys of a map in its own iteration order.
template <typename Map>
auto collect_key_set(const Map& map) {
    std::vector<typename Map::key_type> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    return keys;
}

}  // namespace tolm
