// The circle a plane square to a cone's axis cuts from it. Traced instead,
// the cut along a cone's rim came apart into pieces far from the origin, and
// the pieces that lay off the rim by more than the boundary tolerance were
// left as imprints that end nowhere.
#include "tolm/geometry/dim3/intersections/analytic/plane_cone.h"

#include <cmath>

#include "tolm/geometry/dim3/frame.h"

namespace tolm {

std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_plane_cone_square(
    const Plane& plane, const Cone& cone, bool swapped, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const Vector n = plane.frame.z_dir;
    const Vector a = cone.frame.z_dir;
    const double c = n.dot(a);
    const double along = std::cos(cone.half_angle);
    if (!(std::fabs(c) > 0.0) || !(along > 0.0)) return std::nullopt;
    // The tilt is judged by its sine, as for a cylinder's cross-section.
    const double tilt = n.cross(a).length();
    // The height of the plane on the axis, and the cone's v there.
    const double t = (plane.frame.origin - cone.frame.origin).dot(n) / c;
    const double v = t / along;
    const double radius = cone.radius_at(v);
    if (!std::isfinite(radius) || !(radius > tol) || !(tilt <= options.angle_tolerance) ||
        !(tilt * radius <= tol / 2.0))
        return std::nullopt;
    // The cone's own x axis and axis, so that the circle's angle is the cone's u.
    const Circle circle{Frame::from_xz(cone.frame.origin + a * t, cone.frame.x_dir, a), radius};
    SurfacePair surfaces = swapped ? SurfacePair{Surface(cone), Surface(plane)} : SurfacePair{Surface(plane), Surface(cone)};
    auto branches = build_analytic_branch(circle, kFullTurn, std::move(surfaces), options);
    if (!branches) return std::unexpected(branches.error());
    return SurfaceIntersection{SurfaceIntersection::Curves{std::move(*branches)}};
}

}  // namespace tolm
