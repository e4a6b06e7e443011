// Loops of a cylinder through a sphere that meet a pole of the sphere. There
// the sphere's u jumps by half a turn, so a loop traced and fitted as one
// closed pcurve lay off the sphere and the pair was refused: the loop is
// sampled from the pole round to it instead, so that its sphere pcurve ends
// on the pole line at both ends.
#include "tolm/geometry/dim3/intersections/analytic/cylinder_sphere_poles.h"

#include <cmath>
#include <numbers>

namespace tolm {

std::optional<std::vector<CylinderSphereLoop>> cylinder_sphere_pole_loops(const Cylinder& cylinder,
                                                                          const Sphere& sphere, bool swapped,
                                                                          std::size_t count, double tolerance) {
    const double r = cylinder.radius, rs = sphere.radius;
    const Frame& f = cylinder.frame;
    const Point centre = sphere.frame.origin;
    const Vector w = centre - f.origin;
    const double height = w.dot(f.z_dir);
    const Vector across = w - f.z_dir * height;
    const double d = across.length();
    if (count < 8 || !std::isfinite(d) || !std::isfinite(height) || !(r > 0.0) || !(rs > 0.0)) return std::nullopt;
    // The loops stay apart only while the farthest side of the cylinder is
    // clearly inside the sphere's radius: the loops do not meet.
    if (!(r + d < rs - tolerance)) return std::nullopt;
    // The angle round the cylinder and the side (+1 above the centre's
    // height, −1 below) of each pole lying on the wall.
    std::optional<double> pole_angle[2];
    bool any = false;
    for (const double sign : {1.0, -1.0}) {
        const Point pole = centre + sphere.frame.z_dir * (sign * rs);
        const Vector q = pole - f.origin;
        const double along = q.dot(f.z_dir);
        const Vector out = q - f.z_dir * along;
        if (!(std::abs(out.length() - r) <= tolerance)) continue;
        const int side = along >= height ? 0 : 1;
        pole_angle[side] = std::atan2(out.dot(f.y_dir), out.dot(f.x_dir));
        any = true;
    }
    if (!any) return std::nullopt;
    std::vector<CylinderSphereLoop> loops;
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? 1.0 : -1.0;
        const double start = pole_angle[side].value_or(0.0);
        CylinderSphereLoop loop;
        loop.closed = !pole_angle[side];
        loop.points.reserve(count);
        for (std::size_t k = 0; k < count; ++k) {
            // The last point is the first again, exactly.
            const double step = static_cast<double>(k % (count - 1)) / static_cast<double>(count - 1);
            const double angle = start + 2 * std::numbers::pi * step;
            const Vector radial = f.x_dir * std::cos(angle) + f.y_dir * std::sin(angle);
            const Vector off = radial * r - across;
            const double g = std::fmax(0.0, rs * rs - off.dot(off));
            Point p = f.origin + radial * r + f.z_dir * (height + sign * std::sqrt(g));
            // At the pole the point is the pole itself, not a rounding of it.
            if (pole_angle[side] && k % (count - 1) == 0) p = centre + sphere.frame.z_dir * (sign * rs);
            const Point2 on_cylinder = cylinder.parameters_of(p), on_sphere = sphere.parameters_of(p);
            const Point2 uv1 = swapped ? on_sphere : on_cylinder, uv2 = swapped ? on_cylinder : on_sphere;
            const double residual = std::abs(p.distance_to(centre) - rs);
            loop.points.push_back({uv1.x, uv1.y, uv2.x, uv2.y, p, residual});
        }
        if (loop.closed) {
            loops.push_back(std::move(loop));
            continue;
        }
        // Opened at the pole, the loop is cut again half way round, so that
        // each piece has one end off the pole line, which the split of the
        // sphere starts from.
        const std::size_t half = count / 2;
        CylinderSphereLoop second{{loop.points.begin() + static_cast<std::ptrdiff_t>(half), loop.points.end()}, false};
        loop.points.resize(half + 1);
        loops.push_back(std::move(loop));
        loops.push_back(std::move(second));
    }
    return loops;
}

}  // namespace tolm
