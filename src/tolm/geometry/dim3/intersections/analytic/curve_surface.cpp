// The quadratic and trigonometric equations of line and circle pairs with the
// quadric surfaces, and their roots as hits.
#include "tolm/geometry/dim3/intersections/analytic/curve_surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "tolm/base/numeric.h"

#include "tolm/geometry/dim3/intersections/analytic/line_torus.h"
#include "tolm/geometry/dim3/intersections/curve_curve.h"

namespace tolm {
namespace {

using Roots = absl::InlinedVector<double, 2>;

// The candidates of one pair: declined, parameters to turn into hits, or the
// whole circle on the surface.
struct Candidates {
    bool declined = false;
    bool whole_circle = false;
    Roots parameters;
};

Candidates declined() { return {true, false, {}}; }
Candidates roots(Roots r) { return {false, false, std::move(r)}; }

struct Local {
    double x, y, z;
};

Local coordinates(const Frame& frame, const Vector& v) { return {v.dot(frame.x_dir), v.dot(frame.y_dir), v.dot(frame.z_dir)}; }

// A line along a generator of a cone makes every coefficient of its quadratic
// vanish, so the roots are rounding noise; such a line is declined like a line
// in a plane. Three points one unit apart along the axis, on the cone within
// tol, mean the line lies on it (a line meets a cone in at most two points
// otherwise).
bool line_on_cone(const Line& line, const Cone& cone, double tol) {
    for (const double k : {-1.0, 0.0, 1.0}) {
        const Point p = line.axis.origin + line.axis.direction * k;
        const Point2 uv = cone.parameters_of(p);
        if (!(cone.point_at(uv.x, uv.y).distance_to(p) <= tol)) return false;
    }
    return true;
}

Candidates line_candidates(const Line& line, const Surface& surface, double tol, double eps) {
    const Vector d = line.derivative_vector();
    const Point origin = line.axis.origin;
    if (const Plane* plane = surface.get_if<Plane>()) {
        const Vector n = plane->frame.z_dir;
        const double along = d.dot(n);
        const double height = n.dot(origin - plane->frame.origin);
        if (std::fabs(along) <= eps) return std::fabs(height) <= tol ? declined() : roots({});
        return roots({-height / along});
    }
    if (const Cylinder* cylinder = surface.get_if<Cylinder>()) {
        const Vector a = cylinder->frame.z_dir;
        const Vector delta = origin - cylinder->frame.origin;
        const Vector d_perp = d - a * d.dot(a);
        const Vector delta_perp = delta - a * delta.dot(a);
        const double r = cylinder->radius;
        if (d_perp.length() <= eps) return std::fabs(delta_perp.length() - r) <= tol ? declined() : roots({});
        return roots(solve_quadratic(d_perp.length_squared(), 2.0 * d_perp.dot(delta_perp),
                                     delta_perp.length_squared() - r * r, eps));
    }
    if (const Sphere* sphere = surface.get_if<Sphere>()) {
        const Vector delta = origin - sphere->frame.origin;
        const double r = sphere->radius;
        return roots(solve_quadratic(d.length_squared(), 2.0 * d.dot(delta), delta.length_squared() - r * r, eps));
    }
    if (const Cone* cone = surface.get_if<Cone>()) {
        const double tan_a = std::tan(cone->half_angle);
        if (!std::isfinite(tan_a) || line_on_cone(line, *cone, tol)) return declined();
        const Local o = coordinates(cone->frame, origin - cone->frame.origin);
        const Local e = coordinates(cone->frame, d);
        const double w = cone->reference_radius + o.z * tan_a;
        return roots(solve_quadratic(e.x * e.x + e.y * e.y - (e.z * tan_a) * (e.z * tan_a),
                                     2.0 * (o.x * e.x + o.y * e.y - e.z * w * tan_a), o.x * o.x + o.y * o.y - w * w,
                                     eps));
    }
    if (const Torus* torus = surface.get_if<Torus>()) {
        auto found = line_torus_parameters(line, *torus, tol, eps);
        if (!found) return declined();
        Roots parameters;
        for (double t : *found) parameters.push_back(t);
        return roots(std::move(parameters));
    }
    return declined();
}

// A circle lying in a plane or on a sphere in general position leaves all
// three coefficients of its equation at rounding noise, which the solver takes
// for a real equation with two arbitrary roots. A circle meets a plane or a
// sphere in at most two points unless it lies on it, so three points on the
// surface within tol mean the whole circle is.
bool circle_on_surface(const Circle& circle, const Surface& surface, double tol) {
    for (const double angle : {0.0, kFullTurn / 3.0, 2.0 * kFullTurn / 3.0}) {
        const Point p = circle.point_at(angle);
        double gap = 0.0;
        if (const Plane* plane = surface.get_if<Plane>()) gap = plane->frame.z_dir.dot(p - plane->frame.origin);
        else if (const Sphere* sphere = surface.get_if<Sphere>()) gap = p.distance_to(sphere->frame.origin) - sphere->radius;
        if (!(std::fabs(gap) <= tol)) return false;
    }
    return true;
}

Candidates circle_candidates(const Circle& circle, const Surface& surface, double tol, double eps) {
    const Frame& f = circle.plane;
    const double r = circle.radius;
    TrigSolutions solutions;
    double rhs = 0.0;
    if (const Plane* plane = surface.get_if<Plane>()) {
        if (circle_on_surface(circle, surface, tol)) return {false, true, {}};
        const Vector n = plane->frame.z_dir;
        rhs = -n.dot(f.origin - plane->frame.origin);
        solutions = solve_trig_equation(r * f.x_dir.dot(n), r * f.y_dir.dot(n), rhs, eps);
    } else if (const Sphere* sphere = surface.get_if<Sphere>()) {
        if (circle_on_surface(circle, surface, tol)) return {false, true, {}};
        const Vector delta = f.origin - sphere->frame.origin;
        const double big_r = sphere->radius;
        // Squared-length units: |P − S|² = R² along the circle.
        rhs = big_r * big_r - delta.length_squared() - r * r;
        solutions = solve_trig_equation(2.0 * r * f.x_dir.dot(delta), 2.0 * r * f.y_dir.dot(delta), rhs, eps);
    } else if (const Cylinder* cylinder = surface.get_if<Cylinder>();
               cylinder && f.z_dir.cross(cylinder->frame.z_dir).length() <= eps) {
        // A circle across the cylinder's axis, as a disc's rim meets the side
        // of a parallel cylinder: the same equation as a sphere's in the
        // cross-section, which keeps a near touch from being subdivided
        // without end.
        const Vector axis = cylinder->frame.z_dir;
        const Vector offset = f.origin - cylinder->frame.origin;
        const Vector delta = offset - axis * offset.dot(axis);
        const double big_r = cylinder->radius;
        // A circle on the axis lies on the side or misses it. Its equation's
        // terms are then all rounding noise in squared lengths, which the
        // solver cannot tell from a real equation on a small model far from
        // the origin.
        if (delta.length() <= tol) {
            if (std::fabs(big_r - r) <= tol) return {false, true, {}};
            return roots({});
        }
        rhs = big_r * big_r - delta.length_squared() - r * r;
        const double a = 2.0 * r * f.x_dir.dot(delta), b = 2.0 * r * f.y_dir.dot(delta);
        // A circle touching the side within the tolerance (the two sides of
        // the equation differ by about 2·R·gap) touches it where the line
        // of centres meets the rim, on the near or the far side of the
        // circle's centre: the one of the two that lies on the side. The
        // subdivision found a touch of a rim round a cylinder inside it (an
        // internal tangency) nowhere and left the pair unresolved.
        const double amplitude = std::hypot(a, b), touch = 2.0 * tol * (big_r + r);
        if (amplitude > touch && std::fabs(std::fabs(rhs) - amplitude) <= touch) {
            const Vector across = delta / delta.length();
            double best_gap = std::numeric_limits<double>::infinity(), best_angle = 0.0;
            for (const double side : {-1.0, 1.0}) {
                const Vector out = across * side;
                const Vector from_axis = offset + out * r;
                const double gap = std::fabs((from_axis - axis * from_axis.dot(axis)).length() - big_r);
                if (gap < best_gap) {
                    best_gap = gap;
                    best_angle = std::atan2(out.dot(f.y_dir), out.dot(f.x_dir));
                }
            }
            if (!(best_gap <= tol)) return declined();
            return roots({wrap_angle(best_angle)});
        }
        solutions = solve_trig_equation(a, b, rhs, eps);
        // Only a miss is answered here: the rims that cross a side are where
        // traced lines of contact end, and the subdivision's points are the
        // ones those lines were found to meet.
        if (!solutions.degenerate && !solutions.angles.empty()) return declined();
    } else {
        return declined();
    }
    if (solutions.degenerate) return {false, std::fabs(rhs) <= tol, {}};
    Roots angles;
    for (double a : solutions.angles) angles.push_back(wrap_angle(a));
    std::ranges::sort(angles, [](double a, double b) { return total_order_less(a, b); });
    return roots(std::move(angles));
}

}  // namespace

std::expected<std::optional<CurveSurfaceIntersection>, IntersectionError> intersect_curve_surface_analytic(
    const Curve& curve, const Surface& surface, const IntersectionOptions& options) {
    if (!options.validate()) return std::unexpected(IntersectionError::InvalidOptions{});
    const double tol = options.distance_tolerance;
    const double eps = options.angle_tolerance;
    Candidates candidates;
    if (const Line* line = curve.get_if<Line>()) candidates = line_candidates(*line, surface, tol, eps);
    else if (const Circle* circle = curve.get_if<Circle>()) candidates = circle_candidates(*circle, surface, tol, eps);
    else candidates = declined();
    if (candidates.declined) return std::optional<CurveSurfaceIntersection>{};

    CurveSurfaceIntersection out;
    if (candidates.whole_circle) {
        out.hits.push_back(CurveSurfaceHit::OnSurface{0.0, kFullTurn});
        return out;
    }
    out.hits.reserve(candidates.parameters.size());
    for (double t : candidates.parameters) {
        const Point p = curve.point_at(t);
        const auto uv = surface.parameters_of(p);
        if (uv) out.hits.push_back(CurveSurfaceHit::Point{p, t, uv->x, uv->y});
    }
    return out;
}

}  // namespace tolm
