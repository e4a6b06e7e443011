// The 3D curve of a seam that runs slantwise across a periodic band, between
// rim vertices at different (u, v): no parameter line joins them, so the seam
// is the straight (u, v) segment mapped onto the surface, fitted as a cubic
// B-spline. seams.h writes it like any other seam.
#pragma once

#include <optional>

#include "tolm/geometry/dim2/point.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {

// The cubic B-spline from the surface point at a (parameter 0) to the one at
// b (parameter 1), through the surface along the segment a–b at evenly spaced
// samples and within `tolerance` of it at every midpoint between them; the
// samples are doubled until it is. Nothing when no count within the bound
// reaches the tolerance or the surface gives no finite point.
std::optional<NurbsCurve> slanted_seam_curve(const Surface& surface, Point2 a, Point2 b, double tolerance);

}  // namespace tolm
