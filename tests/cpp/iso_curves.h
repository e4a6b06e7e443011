// The 3D curve of an edge that runs along a constant-parameter line of a
// surface, from three of its points: a line when they are collinear, else the
// circle through them, from a (parameter 0) by m to b. Exact on the iso-lines
// of planes, cylinders, cones, spheres and tori, so that a pcurve segment of
// such a face and its edge describe the same points. No GoogleTest here, so
// the benchmark shapes use it too.
#pragma once

#include <cmath>

#include "tolm/geometry/dim3/curve.h"
#include "tolm/geometry/dim3/frame.h"

namespace tolm::testing {

inline Curve curve_through(Point a, Point m, Point b) {
    const Vector ab = b - a, am = m - a;
    const Vector normal = ab.cross(am);
    if (normal.length() <= 1e-12 * ab.length() * am.length()) {
        return Line{Axis{a, ab / ab.length()}, 1.0};
    }
    // The centre is where the perpendicular bisectors of ab and am meet in
    // their plane.
    const double ab2 = ab.length_squared(), am2 = am.length_squared();
    const Vector to_centre = (normal.cross(ab) * am2 + am.cross(normal) * ab2) / (2.0 * normal.length_squared());
    const Point centre = a + to_centre;
    // x towards a and z along ab × am turns the circle from a through m to b.
    return Circle{Frame::from_xz(centre, a - centre, am.cross(ab)), to_centre.length()};
}

}  // namespace tolm::testing
