// Plane-sphere and plane-cylinder cuts in closed form, the cutting of exact
// curves at poles with their pcurves on both surfaces, and the sampling of a
// closed-form result into branch list entries.
#include "tolm/geometry/dim3/intersections/analytic/surface_surface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/intersections/pcurve.h"

namespace tolm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Half the step of the central difference that measures the u speed.
constexpr double kSpeedStep = 1e-6;
// A surface whose u speed never exceeds this along the curve has no poles to find.
constexpr double kNoSpeed = 2.220446049250313e-16;
// Ternary steps of the search for the speed minimum near a pole: the bracket
// of two sample spacings shrinks by (2/3)^60, to about 1e-12 of the range.
constexpr int kPoleSearchSteps = 60;
// Split fractions this close to each other or to the ends are one.
constexpr double kSplitMerge = 1e-6;
constexpr double kSplitNearEnd = 0.999999;
// Points sampled along each analytic branch: fractions i/32.
constexpr std::size_t kBranchSamples = 32;
// An analytic pcurve is refined to this fraction of the distance tolerance,
// so that a result much smaller than the operands still finds its section
// pcurves within a billionth of its own size.
constexpr double kAnalyticPcurveShare = 0.25;

using Samples = CurveOnSurfaceSamples;

// The length of ∂S/∂u at the curve point at fraction f, by central difference;
// +∞ where the point cannot be inverted.
double u_speed(const Samples& samples, double f) {
    const auto uv = samples.uv_at(f);
    if (!uv) return kInfinity;
    const Point ahead = samples.surface.point_at(uv->x + kSpeedStep, uv->y);
    const Point behind = samples.surface.point_at(uv->x - kSpeedStep, uv->y);
    return ahead.distance_to(behind) / (2.0 * kSpeedStep);
}

// Where the curve runs through a pole of a u-periodic surface, the u speed
// drops to zero: each local minimum of the sampled speeds below a quarter of
// the largest is refined by ternary search and kept when its point is a pole.
void append_pole_fractions(const Samples& samples, std::vector<double>& splits) {
    const auto& f = samples.fractions;
    const std::size_t n = f.size();
    // A cylinder's u speed is its radius everywhere: it has no pole to find.
    if (!samples.u_periodic || n < 3 || samples.surface.is<Cylinder>()) return;
    std::array<double, kCurveOnSurfaceSampleCount> speed{};
    double largest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        speed[i] = u_speed(samples, f[i]);
        largest = std::fmax(largest, speed[i]);
    }
    if (largest <= kNoSpeed) return;
    for (std::size_t j = 1; j + 1 < n; ++j) {
        if (!(speed[j] < largest / 4.0 && speed[j] <= speed[j - 1] && speed[j] <= speed[j + 1])) continue;
        double lo = f[j - 1], hi = f[j + 1];
        for (int step = 0; step < kPoleSearchSteps; ++step) {
            const double third = (hi - lo) / 3.0;
            const double a = lo + third, b = hi - third;
            if (u_speed(samples, a) < u_speed(samples, b)) hi = b;
            else lo = a;
        }
        const double middle = (lo + hi) / 2.0;
        const auto uv = samples.uv_at(middle);
        if (uv && samples.is_pole(*uv)) splits.push_back(middle);
    }
}

std::vector<double> thinned_splits(std::vector<double> splits) {
    for (double& s : splits) {
        if (s < kSplitMerge) s = 0.0;
        if (s > kSplitNearEnd) s = 1.0;
    }
    std::ranges::sort(splits);
    std::vector<double> kept;
    for (double s : splits)
        if (kept.empty() || !(s - kept.back() <= kSplitMerge)) kept.push_back(s);
    return kept;
}

std::optional<double> combined_error(const std::optional<double>& a, const std::optional<double>& b) {
    if (a && b) return std::fmax(*a, *b);
    if (a) return std::fmax(*a, 0.0);
    if (b) return std::fmax(*b, 0.0);
    return std::nullopt;
}

SurfacePair in_face_order(Surface plane, Surface other, bool swapped) {
    if (swapped) return {std::move(other), std::move(plane)};
    return {std::move(plane), std::move(other)};
}

std::expected<SurfaceIntersection, IntersectionError> curves_of(Curve curve, double range_end,
                                                                 const SurfacePair& surfaces,
                                                                 const IntersectionOptions& options) {
    auto branches = build_analytic_branch(std::move(curve), range_end, surfaces, options);
    if (!branches) return std::unexpected(branches.error());
    return SurfaceIntersection::Curves{std::move(*branches)};
}

Line line_through(const Point& origin, const Vector& direction) { return Line{Axis{origin, direction}, 1.0}; }

}  // namespace

std::expected<std::vector<AnalyticBranch>, IntersectionError> build_analytic_branch(
    Curve curve, double range_end, SurfacePair surfaces, const IntersectionOptions& options,
    std::span<const double> cuts) {
    const double tol = options.distance_tolerance;
    auto first = sample_curve_on_surface(curve, 0.0, range_end, surfaces.first, tol);
    if (!first) return std::unexpected(IntersectionError::Nurbs{first.error()});
    auto second = sample_curve_on_surface(curve, 0.0, range_end, surfaces.second, tol);
    if (!second) return std::unexpected(IntersectionError::Nurbs{second.error()});

    std::vector<double> splits{0.0, 1.0};
    append_pole_fractions(*first, splits);
    append_pole_fractions(*second, splits);
    splits.insert(splits.end(), cuts.begin(), cuts.end());
    splits = thinned_splits(std::move(splits));
    const bool whole = splits == std::vector<double>{0.0, 1.0};

    // The curve is exact and so is every inversion of it, so a fitted pcurve
    // can be carried below the distance tolerance: one that only meets the fit
    // tolerance leaves the branch's points that far off the surface.
    const PcurveRefinement refine{tol * kAnalyticPcurveShare};
    std::vector<AnalyticBranch> branches;
    for (std::size_t i = 0; i + 1 < splits.size(); ++i) {
        const double t = splits[i], o = splits[i + 1];
        if (o - t <= kSplitMerge) continue;
        auto fit1 = fit_pcurve_to_samples(*first, t, o, options, refine);
        if (!fit1) return std::unexpected(IntersectionError::Nurbs{fit1.error()});
        auto fit2 = fit_pcurve_to_samples(*second, t, o, options, refine);
        if (!fit2) return std::unexpected(IntersectionError::Nurbs{fit2.error()});
        const Interval interval = whole ? Interval{0.0, range_end} : Interval{range_end * t, range_end * o};
        branches.push_back(AnalyticBranch{combined_error(fit1->error, fit2->error), TrimmedCurve{curve, interval},
                                          std::move(fit1->pcurve), std::move(fit2->pcurve)});
    }
    return branches;
}

std::expected<SurfaceIntersection, IntersectionError> intersect_plane_sphere(const Plane& plane,
                                                                             const Sphere& sphere, bool swapped,
                                                                             const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const Vector n = plane.frame.z_dir;
    const Point c = sphere.frame.origin;
    const double r = sphere.radius;
    const double d = (c - plane.frame.origin).dot(n);
    const double clearance = r - std::fabs(d);
    if (clearance < -tol) return SurfaceIntersection::None{};
    const Point foot = c - n * d;
    if (clearance <= tol) return SurfaceIntersection::Point{foot};
    const Circle circle{Frame::from_xz(foot, plane.frame.x_dir, n), std::sqrt(r * r - d * d)};
    return curves_of(circle, kFullTurn, in_face_order(plane, sphere, swapped), options);
}

std::expected<SurfaceIntersection, IntersectionError> intersect_plane_cylinder(
    const Plane& plane, const Cylinder& cylinder, bool swapped, const IntersectionOptions& options) {
    const double tol = options.distance_tolerance;
    const double atol = options.angle_tolerance;
    const Vector n = plane.frame.z_dir;
    const Vector a = cylinder.frame.z_dir;
    const Point q = cylinder.frame.origin;
    const double r = cylinder.radius;
    const double c = n.dot(a);
    const double k = (plane.frame.origin - q).dot(n);
    const SurfacePair surfaces = in_face_order(plane, cylinder, swapped);

    if (std::fabs(c) <= atol) {
        // The axis runs along the plane: no cut, one tangent line or two lines.
        const Point foot = q + n * k;
        if (std::fabs(k) > r + tol) return SurfaceIntersection::None{};
        if (std::fabs(k) >= r - tol) return curves_of(line_through(foot, a), 1.0, surfaces, options);
        const double h = std::sqrt(r * r - k * k);
        const Vector across = a.cross(n) / a.cross(n).length();
        auto plus = build_analytic_branch(line_through(foot + across * h, a), 1.0, surfaces, options);
        if (!plus) return std::unexpected(plus.error());
        auto minus = build_analytic_branch(line_through(foot - across * h, a), 1.0, surfaces, options);
        if (!minus) return std::unexpected(minus.error());
        std::ranges::move(*minus, std::back_inserter(*plus));
        return SurfaceIntersection::Curves{std::move(*plus)};
    }
    const Point centre = q + a * (k / c);
    // The tilt is judged by its sine, as every parallelism test is (a cosine
    // within atol of 1 admits tilts up to √(2·atol)); and the circle of the
    // cross-section is kept only while it stays within half the distance
    // tolerance of the plane, since a large cylinder turns a small tilt into
    // a large gap.
    const double tilt = n.cross(a).length();
    if (tilt <= atol && tilt * r <= tol / 2.0) {
        // The cylinder's own x axis and axis, so that the circle's angle is
        // the cylinder's u.
        const Circle circle{Frame::from_xz(centre, cylinder.frame.x_dir, a), r};
        return curves_of(circle, kFullTurn, surfaces, options);
    }
    // Oblique: the minor axis is common to the plane and the cross-section,
    // the major axis is the axis's shadow on the plane.
    const Vector minor = a.cross(n) / a.cross(n).length();
    const Vector major = n.cross(minor) / n.cross(minor).length();
    const Ellipse ellipse{Frame::new_(centre, major, minor), r / std::fabs(c), r};
    return curves_of(ellipse, kFullTurn, surfaces, options);
}

BranchList sample_analytic_branch(SurfaceIntersection intersection, const Surface& surface1,
                                  const Surface& surface2, double closure_tolerance, double error_tolerance) {
    BranchList out;
    IssueList issues;
    if (const auto* touch = std::get_if<SurfaceIntersection::Point>(&intersection.value)) {
        const Point p = touch->point;
        const Point2 uv1 = surface1.parameters_of(p).value_or(Point2{});
        const Point2 uv2 = surface2.parameters_of(p).value_or(Point2{});
        out.entries.push_back(IntersectionPoint{p, uv1, uv2, 0.0, 1});
    } else if (intersection.is<SurfaceIntersection::Coincident>()) {
        out.entries.push_back(IntersectionRegion{surface1.domain(), surface2.domain()});
        push_issue(issues, IntersectionIssue::CoincidentRegion);
    } else if (auto* curves = std::get_if<SurfaceIntersection::Curves>(&intersection.value)) {
        for (AnalyticBranch& branch : curves->branches) {
            const double error = branch.fit_error.value_or(0.0);
            if (error > error_tolerance) push_issue(issues, IntersectionIssue::SampleOffSurface);
            const Curve& curve = branch.curve.curve;
            const auto [t0, t1] = branch.curve.interval;
            std::vector<BranchPoint> points;
            points.reserve(kBranchSamples + 1);
            for (std::size_t i = 0; i <= kBranchSamples; ++i) {
                const bool last = i == kBranchSamples;
                const double s = last ? 1.0 : static_cast<double>(i) / static_cast<double>(kBranchSamples);
                const Point p = curve.point_at(last ? t1 : t0 + (t1 - t0) * s);
                points.push_back({p, branch.pcurve1.point_at_fraction(s), branch.pcurve2.point_at_fraction(s), 0.0, 0});
            }
            const bool closed = curve.point_at(t0).distance_to(curve.point_at(t1)) <= closure_tolerance;
            out.entries.push_back(IntersectionBranch{std::move(branch.curve), std::move(points),
                                                     std::move(branch.pcurve1), std::move(branch.pcurve2), 0.0,
                                                     error, error <= error_tolerance, closed,
                                                     static_cast<std::uint8_t>(branch.touching ? 1 : 0)});
        }
    }
    out.issues = issues_if_any(std::move(issues));
    return out;
}

}  // namespace tolm
