// The exact NURBS form of a surface with its Bezier patches (`SurfaceBezierForm`),
// the shape on which general intersection works. The per-kind converters are
// declared with their kinds (surface_analytic.h, surface_swept.h) and built,
// with the two `Surface` entry points, in surface_nurbs.cpp.
#pragma once

#include <vector>

#include "tolm/geometry/dim3/nurbs/surface.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/error.h"

namespace tolm {

struct SurfaceBezierForm {
    Surface surface;                     // a copy of the converted surface
    NurbsSurface nurbs;                  // its form over the chosen rectangle
    std::vector<BezierPatch> patches;    // `nurbs` cut at every interior knot

    friend bool operator==(const SurfaceBezierForm&, const SurfaceBezierForm&) = default;

    static NurbsResult<SurfaceBezierForm> from_nurbs(Surface surface, NurbsSurface nurbs);
};

}  // namespace tolm
