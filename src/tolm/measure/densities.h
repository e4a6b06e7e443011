// The two moment densities of a face at one surface point, from the point and
// its partial derivatives: what the adaptive line integrands (green.cpp) and
// the fixed rules of analytic faces (analytic_faces.cpp) both integrate, so
// that the two paths integrate the same function.
#pragma once

#include <cmath>

#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/measure/quadrature.h"

namespace tolm {

// |n|, through hypot where the squares of its coordinates would under- or
// overflow: the area element of a face of size 1e-100 is 1e-200, whose
// square is no double.
inline double area_element(const Vector& n) {
    const double length = n.length();
    if (length > 1e-150 && length < 1e150) return length;
    return std::hypot(n.x, n.y, n.z);
}

// |N| (1, q, q q), N = S_u × S_v: the area and its moments about the frame.
inline MomentVector surface_moment_density(const SurfaceDerivatives& d, const MeasureFrame& frame) {
    return weighted_moments(area_element(d.du.cross(d.dv)), frame.coordinates_of(d.point));
}

// Fields whose divergence over the radius is (1, q, q q), through N = S_u × S_v.
inline MomentVector solid_moment_density(const SurfaceDerivatives& d, const MeasureFrame& frame) {
    const Vector n = d.du.cross(d.dv);
    const Vector q = frame.coordinates_of(d.point);
    const double qx = q.x, qy = q.y, qz = q.z;
    return MomentVector{qx * n.x,
                        qx * qx * n.x / 2.0,
                        qy * qy * n.y / 2.0,
                        qz * qz * n.z / 2.0,
                        qx * qx * qx * n.x / 3.0,
                        qy * qy * qy * n.y / 3.0,
                        qz * qz * qz * n.z / 3.0,
                        qx * qx * qy * n.x / 2.0,
                        qx * qx * qz * n.x / 2.0,
                        qy * qy * qz * n.y / 2.0};
}

}  // namespace tolm
