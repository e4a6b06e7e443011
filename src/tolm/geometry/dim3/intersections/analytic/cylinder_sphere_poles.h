// The two loops of a cylinder running through a sphere, where a loop passes
// through a pole of the sphere: points placed on them in closed form, each
// such loop opened at its pole. The touching points, circles and shallow
// loops of the pair are in cylinder_sphere.h.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "tolm/geometry/dim3/intersections/branches.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// One loop as points on both surfaces in face order, and whether it closes
// on its first point (a loop that meets no pole) or runs from a pole round
// to the same pole (its sphere pcurve ends on the pole line at both ends).
struct CylinderSphereLoop {
    std::vector<TracePoint> points;
    bool closed = false;
};

// The cylinder first unless `swapped`. Both loops, `count` points each,
// where the cylinder's cross-section lies inside the sphere's (it passes
// right through) and a pole of the sphere lies on one of them within the
// distance tolerance `tolerance`. Nothing otherwise, or for fewer than 8
// points: the traced pipeline follows loops that meet no pole.
std::optional<std::vector<CylinderSphereLoop>> cylinder_sphere_pole_loops(const Cylinder& cylinder,
                                                                          const Sphere& sphere, bool swapped,
                                                                          std::size_t count, double tolerance);

}  // namespace tolm
