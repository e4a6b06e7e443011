// The (u, v) lines of the contact tests: the crossing options of boundary
// searches, a segment between two points, and the stretches of a line that
// lie inside a planar face.
#pragma once

#include <expected>
#include <memory>
#include <vector>

#include "tolm/builders/boolean/errors.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/intersections.h"
#include "tolm/geometry/dim3/intersections/options.h"
#include "tolm/geometry/dim3/point.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

class Model;

// The crossing options of the (u, v) boundary searches, from the pair's
// intersection options.
IntersectionOptions2 crossing_options(const IntersectionOptions& options);

// The 2D line from `from` to `to` over [0, 1]: unit direction and the chord
// as scale, or direction (1, 0) and scale 0 for a chord of at most 1e-9.
TrimmedCurve2 uv_segment(Point2 from, Point2 to);

struct LineSpan {
    double s0;
    double s1;

    friend bool operator==(const LineSpan&, const LineSpan&) = default;
};

// The parameter spans of origin + s·direction inside the planar face, in
// ascending order; the face's surface must be a plane.
std::expected<std::vector<LineSpan>, BooleanError> line_spans_in_planar_face(const Model& model, FaceKey face,
                                                                             std::shared_ptr<const DomainPolygon> polygon,
                                                                             const Point& origin,
                                                                             const Vector& direction,
                                                                             const IntersectionOptions& options);

}  // namespace tolm
