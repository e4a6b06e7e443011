// Point inversion of every surface kind: closed forms for the analytic kinds,
// a Gauss-Newton search for ruled surfaces, the profile's inversion for
// revolutions and the NURBS projection (nurbs/surface_projection.cpp).
#include <variant>

#include "tolm/geometry/dim3/surface.h"

namespace tolm {

NurbsResult<Point2> Surface::parameters_of(const Point& p) const {
    return std::visit([&](const auto& s) { return s.parameters_of(p); }, kind);
}

NurbsResult<Point2> Surface::parameters_of_near(const Point& p, Point2 hint, double tolerance) const {
    const auto* nurbs = get_if<NurbsSurface>();
    if (!nurbs) return parameters_of(p);
    const Point2 refined = nurbs->refine_parameters(p, hint.x, hint.y);
    // Written so that a NaN distance falls back to the global search.
    if (nurbs->point_at(refined.x, refined.y).distance_to(p) <= tolerance) return refined;
    return nurbs->parameters_of(p);
}

}  // namespace tolm
