// The section of two cylinders of one radius with crossing axes, in closed
// form. For a point p measured from the crossing, being on both walls means
// (p·a)² = (p·b)², so the section lies on the planes p·(a − b) = 0 and
// p·(a + b) = 0: each cuts both walls in one ellipse. Traced, the two
// ellipses meet at the touching points where the tracer cannot choose a way
// on, and no fit of the traced pieces was accepted.
#include "tolm/geometry/dim3/intersections/analytic/crossing_cylinders.h"

#include <array>
#include <cmath>
#include <iterator>

#include "tolm/geometry/dim3/frame.h"

namespace tolm {
namespace {

// Below this sine the axes are parallel: the lines of such pairs are found
// elsewhere, and one of the two ellipses would run off to infinity.
constexpr double kCrossingAxesSine = 1e-6;
// The touching points lie at the ends of the ellipses' common minor axis,
// which the frame below puts at the angles π/2 and 3π/2.
constexpr std::array<double, 2> kTouchingFractions{0.25, 0.75};

}  // namespace

std::optional<std::expected<SurfaceIntersection, IntersectionError>> intersect_crossing_cylinders(
    const Cylinder& first, const Cylinder& second, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const Vector a = first.frame.z_dir, b = second.frame.z_dir;
    const Vector across = a.cross(b);
    const double sine = across.length();
    if (!(sine > kCrossingAxesSine) || !(std::fabs(first.radius - second.radius) <= tol)) return std::nullopt;
    const Vector m = across / sine;
    // The axes' common perpendicular is m: their gap is the offset along it.
    const Vector w = second.frame.origin - first.frame.origin;
    if (!(std::fabs(w.dot(m)) <= tol)) return std::nullopt;
    // The crossing, on the first axis: the point where the first axis meets
    // the plane holding the second axis and m.
    const Vector n = b.cross(m);
    const double along = a.dot(n);
    if (!(std::fabs(along) > 0.0)) return std::nullopt;
    const Point centre = first.frame.origin + a * (w.dot(n) / along);
    const double r = (first.radius + second.radius) / 2.0;
    if (!std::isfinite(r) || !(r > tol) || !std::isfinite(centre.x + centre.y + centre.z)) return std::nullopt;
    const SurfacePair surfaces{Surface(first), Surface(second)};
    std::vector<AnalyticBranch> branches;
    for (const Vector& normal : {a - b, a + b}) {
        const Vector unit = normal / normal.length();
        // The major axis is the first axis's shadow on the plane; its tilt
        // from the plane's normal stretches the radius.
        const Vector major = unit.cross(m);
        const double c = std::fabs(a.dot(unit));
        const Ellipse ellipse{Frame::new_(centre, major, m), r / c, r};
        auto pieces = build_analytic_branch(ellipse, kFullTurn, surfaces, options, kTouchingFractions);
        if (!pieces) return std::unexpected(pieces.error());
        std::ranges::move(*pieces, std::back_inserter(branches));
    }
    return SurfaceIntersection{SurfaceIntersection::Curves{std::move(branches)}};
}

}  // namespace tolm
