// Cutting the contact curves of an operand pair to their faces: face-face
// branches against both faces, edges lying on a face against that face. The
// pieces inside are returned as reports, their ends made to meet the point
// contacts found before.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "tolm/builders/boolean/contacts/caches.h"
#include "tolm/builders/boolean/contacts/contacts.h"

namespace tolm {

// A known point contact one end of a piece must meet: its fraction along the
// curve, the point, and per face the (u, v) offset from the pcurve's point
// at that fraction to the point's own surface parameters.
struct CurveSnap {
    Vector2 offset1;
    Vector2 offset2;
    double fraction = 0.0;
    Point point;
};

std::expected<std::vector<FoundContact>, BooleanError> clip_edges_against_faces(const Model& model,
                                                                                PairPolygonCache& polygons,
                                                                                const ContactKind& kind,
                                                                                const PendingCurve& curve,
                                                                                std::span<const Point> points,
                                                                                double snap_radius,
                                                                                const BooleanSettings& settings);

// The pcurve moved by whole periods into the period of the face's domain.
NurbsResult<TrimmedCurve2> pcurve_near_domain(const TrimmedCurve2& pcurve, const Surface& surface,
                                              const DomainPolygon& polygon);
// The pcurve with its start (or end) moved by (du, dv); circles and ellipses
// keep their ends.
NurbsResult<TrimmedCurve2> shift_pcurve_end(const TrimmedCurve2& pcurve, bool at_start, double du, double dv);

// The fraction of the point's nearest curve parameter along the interval,
// an angle brought to the turn nearest the interval's middle; clamped to
// [0, 1], 0 for an empty interval.
double fraction_on_curve(const Curve& curve, const Interval& interval, const Point& point);

// A circle or ellipse parameter moved by whole turns to the one nearest `middle`.
double nearest_turn(const Curve& curve, double t, double middle);

}  // namespace tolm
