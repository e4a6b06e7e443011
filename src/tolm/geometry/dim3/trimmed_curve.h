// TrimmedCurve: a 3D curve (curve.h) with the interval an edge covers, and what
// edges ask of it: its pcurve in the (x, y) coordinates of a plane's frame, its
// length, and whether a point lies on it. The 2D pcurve kinds are in
// dim2/curve.h.
#pragma once

#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/interval.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct TrimmedCurve {
    Curve curve;
    Interval interval;  // start > end: the edge runs against its curve

    friend bool operator==(const TrimmedCurve&, const TrimmedCurve&) = default;

    // The curve in the frame's (x, y) coordinates with the same interval, so
    // that the 2D point at t is the projection of the 3D point at t. The
    // component along the frame's z axis is dropped unchecked; a helix has no
    // planar form (UnsupportedCurveRepresentation).
    NurbsResult<TrimmedCurve2> to_plane_curve(const Frame& plane) const;

    // The length over the interval, either way round; a NURBS curve counts only
    // the part of the interval inside its domain.
    double length() const;

    // On the curve within the tolerance, and its parameter inside the interval
    // widened by tolerance / speed at the middle of the interval.
    bool contains_point(const Point& point, double tolerance) const;
};

}  // namespace tolm
