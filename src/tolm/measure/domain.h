// A face as the closed chain of (u, v) boundary spans over which its integrals
// run: its unwrapped loops (model/views/face_domain.h) written as spans with
// straight segments across every gap, or, for a face bounded by no loop of its
// own, the rectangle of its surface's domain around its holes. The integrands
// are in green.h, their callers in mass.h.
#pragma once

#include <vector>

#include "tolm/measure/green.h"
#include "tolm/measure/records.h"
#include "tolm/model/keys.h"
#include "tolm/model/views/face_domain.h"

namespace tolm {

struct Face;

struct FaceMeasureDomain {
    FaceKey face = FaceKey::null();
    MeasureDomain domain;
};

// UnreadableBoundary when a boundary edge has no pcurve on the face,
// UnboundedFaceDomain when the face has no loop of its own and its surface's
// domain is unbounded. The view's key must be live.
MeasureResult<FaceMeasureDomain> face_measure_domain(const Face& face);

// Appends the spans of one unwrapped loop: each piece's pcurve, and a segment
// through each of its lead-in points wherever the chain does not meet itself.
void push_loop_spans(std::vector<BoundarySpan>& spans, const DomainLoop& loop);

}  // namespace tolm
