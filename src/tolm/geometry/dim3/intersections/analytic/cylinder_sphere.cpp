// The closed cases of a cylinder against a sphere (cylinder_sphere.h). Traced
// as surfaces, a sphere tangent to a cylinder meets it nowhere transversally:
// the seed search ran to its work limit and the pair was refused, slowly.
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere.h"

#include <cmath>
#include <iterator>
#include <numbers>

namespace tolm {

namespace {

// One circle of the cylinder's radius at `height` along its axis, on the
// cylinder's own x axis so that the circle's angle is the cylinder's u.
std::expected<std::vector<AnalyticBranch>, IntersectionError> axial_circle(const Cylinder& cylinder,
                                                                           double height,
                                                                           const SurfacePair& surfaces,
                                                                           const IntersectionOptions& options) {
    const Frame& f = cylinder.frame;
    const Circle circle{Frame::from_xz(f.origin + f.z_dir * height, f.x_dir, f.z_dir), cylinder.radius};
    return build_analytic_branch(circle, 2 * std::numbers::pi, surfaces, options);
}

}  // namespace

std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_cylinder_sphere(
    const Cylinder& cylinder, const Sphere& sphere, bool swapped, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const double r = cylinder.radius, rs = sphere.radius;
    const Vector axis = cylinder.frame.z_dir;
    const Vector w = sphere.frame.origin - cylinder.frame.origin;
    const double height = w.dot(axis);
    const Vector across = w - axis * height;
    const double d = across.length();
    // Record data may hold NaN centres or radii: nothing closed can be said.
    if (!std::isfinite(d) || !std::isfinite(height) || !std::isfinite(r) || !std::isfinite(rs)) return std::nullopt;
    const SurfacePair surfaces = swapped ? SurfacePair{sphere, cylinder} : SurfacePair{cylinder, sphere};
    if (d <= tol) {
        // Centred on the axis: every section is a circle about it.
        if (rs < r - tol) return SurfaceIntersection::None{};
        if (rs <= r + tol) {
            auto circle = axial_circle(cylinder, height, surfaces, options);
            if (!circle) return std::unexpected(circle.error());
            return SurfaceIntersection::Curves{std::move(*circle)};
        }
        const double half = std::sqrt(rs * rs - r * r);
        auto upper = axial_circle(cylinder, height + half, surfaces, options);
        if (!upper) return std::unexpected(upper.error());
        auto lower = axial_circle(cylinder, height - half, surfaces, options);
        if (!lower) return std::unexpected(lower.error());
        std::ranges::move(*lower, std::back_inserter(*upper));
        return SurfaceIntersection::Curves{std::move(*upper)};
    }
    if (d > r + rs + tol || d + rs < r - tol) return SurfaceIntersection::None{};
    // Touching the side from outside or from inside: either way the point on
    // the cylinder's side facing the centre.
    if (std::abs(d - (r + rs)) <= tol || std::abs(d + rs - r) <= tol) {
        const Point foot = cylinder.frame.origin + axis * height;
        return SurfaceIntersection::Point{foot + across * (r / d)};
    }
    return std::nullopt;
}

}  // namespace tolm
