// The fitting driver of traced branches and the retry loop around tracer and
// fitter.
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/recognisers.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/geometry/dim3/intersections/surface_surface/unwrap.h"

namespace tolm {
namespace {

// A branch whose chords add up to no more than this has no extent to
// parameterise.
constexpr double kShortestBranch = 1e-9;

// Orders the two ends of a branch, so that a branch traced either way comes
// out the same way round.
double direction_key(const TracePoint& p) { return p.u1 * 1e9 + p.v1 * 1e6 + p.u2 * 1e3 + p.v2; }

}  // namespace

NurbsResult<IntersectionBranch> fit_traced_branch(const Surface& surface1, const Surface& surface2,
                                                  std::vector<TracePoint> points, bool closed,
                                                  const IntersectionOptions& options) {
    const IntersectionOptions& o = options;
    if (!points.empty() && direction_key(points.front()) > direction_key(points.back()))
        std::ranges::reverse(points);
    if (points.size() < 2) return std::unexpected(NurbsError::InsufficientInterpolationPoints{2, points.size()});

    // The trace ran on NURBS forms; the branch lives on the faces' surfaces.
    for (std::size_t i = 0; i < points.size(); ++i) {
        TracePoint& p = points[i];
        NurbsResult<Point2> uv1 = Point2{}, uv2 = Point2{};
        if (i == 0) {
            uv1 = surface1.parameters_of(p.point);
            uv2 = surface2.parameters_of(p.point);
        } else {
            const TracePoint& previous = points[i - 1];
            const double tolerance = std::fmax(p.residual, o.distance_tolerance);
            uv1 = surface1.parameters_of_near(p.point, {previous.u1, previous.v1}, tolerance);
            uv2 = surface2.parameters_of_near(p.point, {previous.u2, previous.v2}, tolerance);
        }
        if (!uv1) return std::unexpected(std::move(uv1.error()));
        if (!uv2) return std::unexpected(std::move(uv2.error()));
        p.u1 = uv1->x;
        p.v1 = uv1->y;
        p.u2 = uv2->x;
        p.v2 = uv2->y;
    }
    unwrap_trace_parameters(points, surface1.periodicity(), 0, 1);
    unwrap_trace_parameters(points, surface2.periodicity(), 2, 3);

    const std::size_t n = points.size();
    std::vector<Point> xyz;
    std::vector<Point2> uv1, uv2;
    xyz.reserve(n);
    uv1.reserve(n);
    uv2.reserve(n);
    for (const TracePoint& p : points) {
        xyz.push_back(p.point);
        uv1.push_back({p.u1, p.v1});
        uv2.push_back({p.u2, p.v2});
    }

    std::vector<double> t(n, 0.0);
    double total = 0.0;
    for (std::size_t i = 1; i < n; ++i) total += xyz[i].distance_to(xyz[i - 1]);
    if (!(total > kShortestBranch)) return std::unexpected(NurbsError::DegenerateInterpolationSamples{});
    double run = 0.0;
    for (std::size_t i = 1; i < n; ++i) {
        run += xyz[i].distance_to(xyz[i - 1]);
        t[i] = run / total;
    }
    t.back() = 1.0;

    std::optional<RecognisedCurve> recognised;
    if (o.recognise_analytic) {
        recognised = recognise_line3(points, closed, o.fit_tolerance);
        if (!recognised) recognised = fit_plane_curve(points, closed, o.fit_tolerance);
        if (recognised) t = recognised->parameters;
    }

    std::optional<BranchNurbs> nurbs;
    if (closed) {
        auto curve = NurbsCurve::interpolate(xyz, t);
        if (!curve) return std::unexpected(std::move(curve.error()));
        auto pcurve1 = interpolate_pcurve_with_drift(uv1, t);
        if (!pcurve1) return std::unexpected(std::move(pcurve1.error()));
        auto pcurve2 = interpolate_pcurve_with_drift(uv2, t);
        if (!pcurve2) return std::unexpected(std::move(pcurve2.error()));
        nurbs = BranchNurbs{std::move(*curve), std::move(*pcurve1), std::move(*pcurve2), 0};
    } else {
        auto fit = fit_nurbs_to_trace(surface1, surface2, TraceSamples{xyz, uv1, uv2, points, t},
                                      o.on_surface_tolerance, o.fit_tolerance);
        if (!fit) return std::unexpected(std::move(fit.error()));
        nurbs = std::move(*fit);
    }

    std::optional<BranchCurves> final_curves;
    double fit_error = 0.0;
    if (o.recognise_analytic) {
        BranchCurves candidates{recognised ? TrimmedCurve{recognised->curve, recognised->interval}
                                           : TrimmedCurve{Curve(nurbs->curve), Interval{0.0, 1.0}},
                                recognise_2d_curve(nurbs->pcurve1, uv1, t, o.fit_tolerance),
                                recognise_2d_curve(nurbs->pcurve2, uv2, t, o.fit_tolerance)};
        // The three stand or fall together: they share the parameters.
        const double error = branch_fit_error(surface1, surface2, candidates.curve, candidates.pcurve1,
                                              candidates.pcurve2, points, t);
        if (error <= o.fit_tolerance) {
            final_curves = std::move(candidates);
            fit_error = error;
        }
    }
    if (!final_curves) {
        final_curves = branch_curves_from_fit(std::move(nurbs->curve), Curve2(std::move(nurbs->pcurve1)),
                                              Curve2(std::move(nurbs->pcurve2)));
        fit_error = branch_fit_error(surface1, surface2, final_curves->curve, final_curves->pcurve1,
                                     final_curves->pcurve2, points, t);
    }

    std::vector<BranchPoint> branch_points;
    branch_points.reserve(n);
    for (const TracePoint& p : points)
        branch_points.push_back({p.point, {p.u1, p.v1}, {p.u2, p.v2}, p.residual, 0});
    const double max_residual = largest_residual(branch_points);
    return IntersectionBranch{std::move(final_curves->curve),
                              std::move(branch_points),
                              std::move(final_curves->pcurve1),
                              std::move(final_curves->pcurve2),
                              max_residual,
                              fit_error,
                              branch_is_accepted(max_residual, fit_error, o),
                              closed,
                              0};
}

IntersectionBranch trace_and_fit_with_retries(const Surface& surface1, const Surface& surface2,
                                              const NurbsSurface& nurbs1, const NurbsSurface& nurbs2,
                                              const TracePoint& seed, IntersectionBranch best,
                                              IntersectionOptions& options) {
    for (std::size_t attempt = 0; attempt < kTraceRetries; ++attempt) {
        options.min_step /= 2.0;
        options.max_step /= 2.0;
        std::optional<TracedBranch> trace = trace_branch_from_seed(nurbs1, nurbs2, seed, options);
        if (!trace || trace->points.size() < 2 || trace->points.size() > kMostRetriedTracePoints) break;
        auto fit = fit_traced_branch(surface1, surface2, std::move(trace->points), trace->closed, options);
        // A failed attempt adds nothing: the fit already made stands.
        if (!fit || fit->fit_error >= best.fit_error) break;
        best = std::move(*fit);
        if (best.accepted) break;
    }
    return best;
}

}  // namespace tolm
