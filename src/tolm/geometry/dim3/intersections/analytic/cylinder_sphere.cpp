// The closed cases of a cylinder against a sphere (cylinder_sphere.h). Traced
// as surfaces, a sphere tangent to a cylinder meets it nowhere transversally:
// the seed search ran to its work limit and the pair was refused, slowly.
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace tolm {

namespace {

// Loops shallower than this share of the smaller radius are placed in
// closed form: the tracer loses them (a sphere a ten-millionth of its size
// into the side), while a thousandth deep it follows them, and where the
// sphere reaches further in, the loop is the tracer's.
constexpr double kShallowLoopDepth = 1e-2;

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

std::optional<std::vector<TracePoint>> cylinder_sphere_loop(const Cylinder& cylinder, const Sphere& sphere,
                                                            bool swapped, std::size_t count) {
    const double r = cylinder.radius, rs = sphere.radius;
    const Frame& f = cylinder.frame;
    const Vector w = sphere.frame.origin - f.origin;
    const double height = w.dot(f.z_dir);
    const Vector across = w - f.z_dir * height;
    const double d = across.length();
    if (count < 8 || !std::isfinite(d) || !std::isfinite(height) || !(d > 0.0) || !(r > 0.0) || !(rs > 0.0))
        return std::nullopt;
    // On the side at angle φ from the direction of the centre, the sphere
    // lies at heights height ± √g(φ), g(φ) = rs² − r² − d² + 2·r·d·cos φ: one
    // loop where g is positive towards the centre and negative away from it.
    const double near_side = rs * rs - (r - d) * (r - d), far_side = rs * rs - (r + d) * (r + d);
    if (!(near_side > 0.0) || !(far_side < 0.0)) return std::nullopt;
    // How deep the sphere reaches through the side, against the smaller
    // radius: the tracer follows deeper loops well, and they stay its.
    const double depth = std::min(r + rs - d, d + rs - r);
    if (!(depth <= kShallowLoopDepth * std::min(r, rs))) return std::nullopt;
    const double reach = std::acos(std::clamp((r * r + d * d - rs * rs) / (2 * r * d), -1.0, 1.0));
    const Vector toward = across / d, aside = f.z_dir.cross(toward);
    // φ = reach·sin ψ, and the height's sign follows cos ψ: where the loop
    // turns (g = 0) √g shrinks as |cos ψ| does, so the points run smoothly
    // through the turns.
    std::vector<TracePoint> points;
    points.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const double psi = 2 * std::numbers::pi * static_cast<double>(k % (count - 1)) / static_cast<double>(count - 1);
        const double phi = reach * std::sin(psi);
        const double g = std::max(0.0, 2 * r * d * (std::cos(phi) - std::cos(reach)));
        const double z = height + std::copysign(std::sqrt(g), std::cos(psi));
        const Point p = f.origin + f.z_dir * z + toward * (r * std::cos(phi)) + aside * (r * std::sin(phi));
        const Point2 on_cylinder = cylinder.parameters_of(p), on_sphere = sphere.parameters_of(p);
        const Point2 uv1 = swapped ? on_sphere : on_cylinder, uv2 = swapped ? on_cylinder : on_sphere;
        const double residual = std::abs(p.distance_to(sphere.frame.origin) - rs);
        points.push_back({uv1.x, uv1.y, uv2.x, uv2.y, p, residual});
    }
    return points;
}

}  // namespace tolm
