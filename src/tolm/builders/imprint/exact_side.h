// The side of a (u, v) point near a face's boundary read from the exact
// pcurves rather than the polylines: the polylines stand up to their chord
// tolerance off the pieces, and the even-odd rule on them misplaces a point
// between a circle and its polyline. The polyline tests are in support.h.
#pragma once

#include <expected>
#include <optional>

#include "tolm/geometry/dim2/intersections.h"
#include "tolm/geometry/dim2/point.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

// Whether the point, on none of the face's pieces, lies inside the face, by
// the parity of the exact crossings of two rays from it, along `across` and
// against it, out of the domain's box. Crossings closer than four parameter
// tolerances are one. Nothing when the rays disagree (one passes through a
// corner or along a piece) or the domain has periods.
std::expected<std::optional<bool>, IntersectionError> uv_point_inside_by_rays(const DomainPolygon& polygon,
                                                                              Point2 point, Vector2 across,
                                                                              const IntersectionOptions2& options);

}  // namespace tolm
