// Where one Bezier piece of a pcurve meets a circle, found algebraically: the
// piece put into the circle's implicit equation is a polynomial of twice the
// piece's degree in Bernstein form, whose crossings are bracketed and solved
// and whose touches are the extremes that come within the tolerance. The 2D
// curve-curve intersector (intersections.cpp) uses it instead of subdividing
// the pairs of a circle's arcs with the other curve's pieces; it turns the
// points it gives into hits on each arc.
#pragma once

#include <cstddef>
#include <optional>

#include "absl/container/inlined_vector.h"
#include "tolm/geometry/dim2/bezier.h"
#include "tolm/geometry/dim2/curve.h"
#include "tolm/geometry/dim2/point.h"

namespace tolm {

// A circle whose axes are orthonormal to rounding, so that its NURBS form
// lies on the circle of its centre and radius.
struct ExactCircle2 {
    Point2 center;
    double radius = 0.0;
};

// The circle of a Circle2 curve with finite data, a positive radius and axes
// unit and perpendicular within a few units of rounding; nothing otherwise.
std::optional<ExactCircle2> exact_circle(const Curve2& curve);

// A parameter of the piece where it crosses the circle (a simple root,
// `crossing`) or comes within the tolerance of it without crossing (a touch,
// a piece end, or a stretch that runs along the circle).
struct CircleContact2 {
    double t = 0.0;
    bool crossing = false;
};

struct CircleContacts2 {
    absl::InlinedVector<CircleContact2, 8> contacts;  // ascending in t
    bool work_limit = false;                          // the search gave up on part of the piece
};

// Whether circle_contacts answers for the piece: degree 1 … 7, positive
// weights, finite data (the caller subdivides the others).
bool circle_solvable(const BezierCurve2& piece);

// The contacts of a piece that circle_solvable accepts; nothing for any
// other piece. The tolerance is below half the radius.
std::optional<CircleContacts2> circle_contacts(const ExactCircle2& circle, const BezierCurve2& piece,
                                               double tolerance);

}  // namespace tolm
