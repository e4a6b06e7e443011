// The tidying of each face's imprint list after an operand pair is done:
// repeated imprints dropped, chains of line imprints from boundary to
// boundary joined into polylines.
#pragma once

#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts/contacts.h"

namespace tolm {

struct Face;

// Some boundary pcurve of the face holds (u, v) within the tolerance.
bool point_on_face_boundary(const Face& face, double u, double v, double tolerance);

// Moves each end of an open imprint that lies within `linear` of a corner of
// the face (in space; in (u, v) more than the 1e-9 within which the face's
// imprinting finds its corners, and short of half a period) onto that corner.
// Corners made by an earlier face's imprinting, where a section met their
// shared edge, are copies of points this face's sections computed on their
// own; far from the origin the two copies part by more than 1e-9. Nothing
// moves when `linear` is 1e-8 or less, nor on a surface with a pole.
void land_ends_on_corners(const Face& face, std::span<Imprint> imprints, double linear);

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
