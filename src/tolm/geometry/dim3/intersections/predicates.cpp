/*
 * Answers small yes/no and measuring questions about points, control nets and surface samples, one
 * step at a time, so that the calling loops decide when to stop. Progress lives with the caller:
 * an index goes in and comes back from the pair walk, and a projection state is passed by
 * reference through the on-surface test. Tolerance tests are mostly written as a negated "within",
 * so a NaN distance falls on the failing side instead of passing unnoticed.
 */
#include "tolm/geometry/dim3/intersections/predicates.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "tolm/base/fault.h"

namespace tolm {

// The sign tells on which side of r, seen along the axis, the dominant point lies. For products
// 0.2, −0.9, 0.9 the result is 0.9, because the later of two equal magnitudes replaces the
// earlier.
std::optional<double> dominant_triple_product(std::span<const Point> points, std::size_t start, const Vector& r,
                                              const Point& centre, const Vector& axis) {
    std::optional<double> best;
    double best_magnitude = 0.0;
    for (std::size_t i = start; i < points.size(); ++i) {
        const double d = axis.dot(r.cross(points[i] - centre));
        const double magnitude = std::fabs(d);
        // NaN ranks above every number; among NaNs, and on ties, the later wins.
        const bool wins = !best || std::isnan(magnitude) || (!std::isnan(best_magnitude) && magnitude >= best_magnitude);
        if (wins) {
            best = d;
            best_magnitude = magnitude;
        }
    }
    return best;
}

PairedPointsDiffer paired_points_differ(std::span<const HomogeneousPoint> first,
                                        std::span<const HomogeneousPoint> second, std::size_t current,
                                        std::size_t end, double tolerance) {
    end = std::min({end, first.size(), second.size()});
    for (std::size_t i = current; i < end; ++i) {
        const HomogeneousPoint& p = first[i];
        const HomogeneousPoint& q = second[i];
        const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z, dw = p.w - q.w;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz + dw * dw);
        // fmax drops a NaN weight from the maximum.
        const double limit = tolerance * std::fmax(1.0, std::fmax(std::fabs(p.w), std::fabs(q.w)));
        // The limit grows with large weights but never drops below the tolerance: at 0.001, two
        // weights of 4 allow 0.004, while two weights of 0.1 still allow 0.001.
        if (!(limit >= distance)) return {true, i + 1};
    }
    // The max keeps the index from moving backwards when the walk starts past the cut end: current
    // 7 with end 5 gives 7.
    return {false, std::max(current, end)};
}

bool surface_ends_differ_at(const NurbsSurface& surface, bool tested_u, double c, double e, double s0, double s1,
                            double tolerance, std::size_t i) {
    // With s0 = 1 and s1 = 6, sample 2 lies at s = 3.
    const double s = s0 + (s1 - s0) * (static_cast<double>(i) / 5.0);
    const Point p1 = tested_u ? surface.point_at(c, s) : surface.point_at(s, c);
    const Point p2 = tested_u ? surface.point_at(e, s) : surface.point_at(s, e);
    return !(p1.distance_to(p2) <= tolerance);
}

bool bezier_sample_off_surface(const BezierCurve& segment, double t0, double t1, const NurbsSurface& surface,
                               double tolerance, ProjectionState& state, std::size_t k) {
    auto form = segment.to_nurbs();
    // A segment that cannot be converted is a broken precondition, not a sample off the surface,
    // so it is not reported through the result.
    if (!form) fault("valid Bezier data must build a NURBS curve: " + form.error().diagnostic_text());
    return bezier_sample_off_surface(*form, t0, t1, surface, tolerance, state, k);
}

bool bezier_sample_off_surface(const NurbsCurve& segment_form, double t0, double t1, const NurbsSurface& surface,
                               double tolerance, ProjectionState& state, std::size_t k) {
    const double t = t0 + (t1 - t0) * (static_cast<double>(k) * 0.0625);
    const Point p = segment_form.point_at(t);
    const auto gap = [&](Point2 uv) { return surface.point_at(uv.x, uv.y).distance_to(p); };
    Point2 uv = state.present ? surface.refine_parameters(p, state.uv.x, state.uv.y) : surface.parameters_of(p);
    double distance = gap(uv);
    // Newton can settle on a wrong foot point when started from the previous sample, so a miss is
    // only believed after a global projection. Without a previous state the global projection has
    // already been made.
    if (state.present && !(distance <= tolerance)) {
        uv = surface.parameters_of(p);
        distance = gap(uv);
    }
    // Stored even for a failing sample, so calls should run in order of k to keep each start
    // close.
    state = {true, uv};
    return !(distance <= tolerance);
}

BranchCurves branch_curves_from_fit(NurbsCurve curve, Curve2 pcurve1, Curve2 pcurve2) {
    return {TrimmedCurve{Curve(std::move(curve)), Interval{0.0, 1.0}}, TrimmedCurve2::from_curve(std::move(pcurve1)),
            TrimmedCurve2::from_curve(std::move(pcurve2))};
}

std::optional<ControlNetPlane> control_net_plane(std::span<const HomogeneousPoint> points, double tolerance) {
    if (points.size() < 2) return std::nullopt;
    const Point p0 = points[0].projected();
    std::optional<Vector> normal;
    // A point coinciding with the first gives only zero cross products, so the search moves on to
    // the next i. For (0,0,0), (1,0,0), (2,0,0), (0,1,0), the pair 1, 2 gives length 0 and the
    // pair 1, 3 gives the normal (0,0,1).
    for (std::size_t i = 1; i < points.size() && !normal; ++i) {
        const Vector a = points[i].projected() - p0;
        for (std::size_t j = i + 1; j < points.size(); ++j) {
            const Vector n = a.cross(points[j].projected() - p0);
            const double length = n.length();
            if (length > tolerance) {
                normal = n / length;
                break;
            }
        }
    }
    if (!normal) return std::nullopt;
    for (const HomogeneousPoint& p : points)
        if (!(std::fabs((p.projected() - p0).dot(*normal)) <= tolerance)) return std::nullopt;
    return ControlNetPlane{p0, *normal};
}

bool control_point_usable(const HomogeneousPoint& p) {
    // Tested before projecting, which divides by the weight.
    if (!(std::isfinite(p.w) && p.w > 0.0)) return false;
    const Point c = p.projected();
    return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z);
}

bool control_points_usable(std::span<const HomogeneousPoint> points) {
    // An empty list counts as usable.
    return std::ranges::all_of(points, [](const HomogeneousPoint& p) { return control_point_usable(p); });
}

double segment_box_diagonal(std::span<const HomogeneousPoint> control_points) {
    return box_diagonal(OrientedBox::from_homogeneous_points(control_points));
}

double box_diagonal(const std::optional<OrientedBox>& box) {
    if (!box) return 0.0;
    const auto& s = box->side_lengths;
    return std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
}

}  // namespace tolm
