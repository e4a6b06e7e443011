// The plane-torus cuts that are circles or a point, in closed form. A plane
// tangent to the tube along a whole circle meets the torus nowhere
// transversally: traced as surfaces the pair gives a wandering curve whose
// pcurves miss it, so such a pair is answered here exactly.
#include "tolm/geometry/dim3/intersections/analytic/plane_torus.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

SurfacePair plane_torus_order(const Plane& plane, const Torus& torus, bool swapped) {
    if (swapped) return {torus, plane};
    return {plane, torus};
}

}  // namespace

std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_plane_torus(
    const Plane& plane, const Torus& torus, bool swapped, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const double big = torus.major_radius, small = torus.minor_radius;
    // A tube that reaches the axis folds the surface onto itself: its cuts
    // are not the two circles below.
    if (!std::isfinite(big) || !std::isfinite(small) || !(small > 0.0) || !(big > small + tol)) return std::nullopt;
    const Vector n = plane.frame.z_dir;
    const Vector axis = torus.frame.z_dir;
    const Point centre = torus.frame.origin;
    // The torus centre's height above the plane and the sine of the tilt.
    const double height = (centre - plane.frame.origin).dot(n);
    const double cosine = n.dot(axis);
    const double tilt = n.cross(axis).length();
    if (!std::isfinite(height) || !std::isfinite(tilt)) return std::nullopt;
    const SurfacePair surfaces = plane_torus_order(plane, torus, swapped);

    if (tilt <= options.angle_tolerance && tilt * (big + small) <= tol / 2.0) {
        // Where the plane crosses the axis, measured along it from the centre.
        const double d = -height / cosine;
        if (std::fabs(d) > small + tol) return SurfaceIntersection::None{};
        const auto circle = [&](double radius) {
            // The torus's own x axis and axis, so that the circle's angle is
            // the torus's u and its pcurve there a straight line.
            return Circle{Frame::from_xz(centre + axis * d, torus.frame.x_dir, axis), radius};
        };
        if (std::fabs(d) >= small - tol) {
            auto touch = build_analytic_branch(circle(big), kFullTurn, surfaces, options);
            if (!touch) return std::unexpected(touch.error());
            // The whole torus lies on one side of a plane at its tube's top
            // or bottom.
            for (AnalyticBranch& branch : *touch) branch.touching = true;
            return SurfaceIntersection::Curves{std::move(*touch)};
        }
        const double half = std::sqrt(small * small - d * d);
        auto outer = build_analytic_branch(circle(big + half), kFullTurn, surfaces, options);
        if (!outer) return std::unexpected(outer.error());
        auto inner = build_analytic_branch(circle(big - half), kFullTurn, surfaces, options);
        if (!inner) return std::unexpected(inner.error());
        std::ranges::move(*inner, std::back_inserter(*outer));
        return SurfaceIntersection::Curves{std::move(*outer)};
    }
    // Tilted: the points of the torus reach big·tilt + small along the
    // normal on either side of its centre, at one point of the outside of
    // the tube each (the spine point lowest along the normal, then one minor
    // radius down).
    const double reach = big * tilt + small;
    const double clearance = std::fabs(height) - reach;
    if (clearance > tol) return SurfaceIntersection::None{};
    if (clearance < -tol) return std::nullopt;
    const double side = height > 0.0 ? 1.0 : -1.0;
    const Vector across = (n - axis * cosine) / tilt;
    const Point contact = centre - across * (side * big) - n * (side * small);
    return SurfaceIntersection::Point{contact - n * (contact - plane.frame.origin).dot(n)};
}

}  // namespace tolm
