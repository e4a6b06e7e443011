// The fitting driver of traced branches and the retry loop around tracer and
// fitter.
#include "tolm/geometry/dim3/intersections/surface_surface/fitting.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <tuple>
#include <cmath>
#include <optional>
#include <utility>

#include "tolm/geometry/dim3/intersections/pcurve.h"
#include "tolm/geometry/dim3/intersections/predicates.h"
#include "tolm/geometry/dim3/intersections/surface_surface/nurbs_fit.h"
#include "tolm/geometry/dim3/intersections/surface_surface/recognisers.h"
#include "tolm/geometry/dim3/intersections/surface_surface/refinement.h"
#include "tolm/geometry/dim3/intersections/surface_surface/tracer.h"
#include "tolm/geometry/dim3/intersections/surface_surface/unwrap.h"

namespace tolm {
namespace {

// The share of the distance tolerance a refined branch's curves agree to, so
// that a result much smaller than its operands still finds its section
// pcurves within a billionth of its own size.
constexpr double kRefinedShare = 0.25;

// A branch whose chords add up to no more than this has no extent to
// parameterise.
constexpr double kShortestBranch = 1e-9;

// Orders the two ends of a branch, so that a branch traced either way comes
// out the same way round.
double direction_key(const TracePoint& p) { return p.u1 * 1e9 + p.v1 * 1e6 + p.u2 * 1e3 + p.v2; }

// A chord longer than this many times a neighbour makes the spacing of a
// closed trace uneven (the tracer's last step onto its start is often so).
constexpr double kUnevenChords = 1.5;

bool chords_uneven(const std::vector<Point>& xyz) {
    const std::size_t m = xyz.size() - 1;  // chords of the closed run
    if (m < 3) return false;
    const auto chord = [&](std::size_t i) { return xyz[(i + 1) % (m + 1)].distance_to(xyz[i % (m + 1)]); };
    for (std::size_t i = 0; i < m; ++i) {
        const double here = chord(i), before = chord((i + m - 1) % m), after = chord((i + 1) % m);
        if (here > kUnevenChords * before || here > kUnevenChords * after) return true;
    }
    return false;
}

// Cubic Lagrange weights of the four nodes a < b < c < d at x.
std::array<double, 4> lagrange_weights(const std::array<double, 4>& n, double x) {
    std::array<double, 4> w{};
    for (std::size_t i = 0; i < 4; ++i) {
        w[i] = 1.0;
        for (std::size_t j = 0; j < 4; ++j)
            if (j != i) w[i] *= (x - n[j]) / (n[i] - n[j]);
    }
    return w;
}

// The samples of a closed run (last = first, its pcurve values `drift` on
// from the first) carried to even parameters k/m by cubic interpolation of
// the four nearest samples, taken round the closure: the closed
// interpolation's central-difference tangents are exact only to first order
// on uneven spacing, to fourth order here.
void space_closed_run_evenly(std::vector<Point>& xyz, std::vector<Point2>& uv1, std::vector<Point2>& uv2,
                             std::vector<double>& t) {
    const std::size_t m = xyz.size() - 1;
    const Vector2 drift1 = uv1[m] - uv1[0], drift2 = uv2[m] - uv2[0];
    const auto node = [&](std::ptrdiff_t i) {
        const std::ptrdiff_t mm = static_cast<std::ptrdiff_t>(m);
        const std::ptrdiff_t k = i >= 0 ? i / mm : -((-i + mm - 1) / mm);
        const std::size_t r = static_cast<std::size_t>(i - k * mm);
        const double turns = static_cast<double>(k);
        return std::tuple{t[r] + turns, xyz[r], uv1[r] + drift1 * turns, uv2[r] + drift2 * turns};
    };
    std::vector<Point> new_xyz(m + 1);
    std::vector<Point2> new_uv1(m + 1), new_uv2(m + 1);
    std::vector<double> new_t(m + 1);
    std::size_t i = 0;
    for (std::size_t j = 0; j <= m; ++j) {
        const double x = static_cast<double>(j) / static_cast<double>(m);
        new_t[j] = x;
        if (j == 0 || j == m) {
            new_xyz[j] = xyz[j == 0 ? 0 : m];
            new_uv1[j] = uv1[j == 0 ? 0 : m];
            new_uv2[j] = uv2[j == 0 ? 0 : m];
            continue;
        }
        while (i + 1 < m && t[i + 1] <= x) ++i;
        std::array<double, 4> nodes{};
        Vector p{0, 0, 0};
        Vector2 q1{0, 0}, q2{0, 0};
        std::array<std::tuple<double, Point, Point2, Point2>, 4> near;
        for (std::size_t k = 0; k < 4; ++k) {
            near[k] = node(static_cast<std::ptrdiff_t>(i) - 1 + static_cast<std::ptrdiff_t>(k));
            nodes[k] = std::get<0>(near[k]);
        }
        const auto w = lagrange_weights(nodes, x);
        for (std::size_t k = 0; k < 4; ++k) {
            p = p + std::get<1>(near[k]).to_vector() * w[k];
            q1 = q1 + (std::get<2>(near[k]) - Point2{0, 0}) * w[k];
            q2 = q2 + (std::get<3>(near[k]) - Point2{0, 0}) * w[k];
        }
        new_xyz[j] = to_point(p);
        new_uv1[j] = Point2{0, 0} + q1;
        new_uv2[j] = Point2{0, 0} + q2;
    }
    xyz = std::move(new_xyz);
    uv1 = std::move(new_uv1);
    uv2 = std::move(new_uv2);
    t = std::move(new_t);
}

// A u speed at most this fraction of the largest along the branch is a pole.
constexpr double kRelativePoleSpeed = 1e-9;

// Where an open branch ends at a pole of a surface (its u speed vanishes),
// the projection's u there is arbitrary: it becomes the limit along the
// branch, extrapolated from the two points before it.
void carry_u_into_poles(const Surface& surface, std::vector<TracePoint>& points, bool first) {
    const std::size_t n = points.size();
    if (n < 3) return;
    const auto uv = [&](const TracePoint& p) { return first ? Point2{p.u1, p.v1} : Point2{p.u2, p.v2}; };
    const auto set_u = [&](TracePoint& p, double u) { (first ? p.u1 : p.u2) = u; };
    double largest = 0.0;
    for (const TracePoint& p : points) largest = std::fmax(largest, u_speed(surface, uv(p)));
    if (!(largest > 0.0) || !std::isfinite(largest)) return;
    const auto at_pole = [&](const TracePoint& p) { return u_speed(surface, uv(p)) <= kRelativePoleSpeed * largest; };
    if (at_pole(points[0]) && !at_pole(points[1]))
        set_u(points[0], 2.0 * uv(points[1]).x - uv(points[2]).x);
    if (at_pole(points[n - 1]) && !at_pole(points[n - 2]))
        set_u(points[n - 1], 2.0 * uv(points[n - 2]).x - uv(points[n - 3]).x);
}

// An exact line or circle with its NURBS pcurves fitted again on its own
// points, to the target (pcurve.h); exact 2D forms are kept. The curves and
// their largest disagreement, or none when a pcurve cannot be made.
std::optional<std::pair<BranchCurves, double>> exact_curve_pcurves(const Surface& surface1, const Surface& surface2,
                                                                  const IntersectionBranch& branch, double target,
                                                                  const IntersectionOptions& options) {
    BranchCurves out{branch.curve, branch.pcurve1, branch.pcurve2};
    const Curve& curve = branch.curve.curve;
    const Interval interval = branch.curve.interval;
    for (const bool first : {true, false}) {
        TrimmedCurve2& pcurve = first ? out.pcurve1 : out.pcurve2;
        if (!pcurve.curve.is<NurbsCurve2>()) continue;
        const Surface& surface = first ? surface1 : surface2;
        auto samples = sample_curve_on_surface(curve, interval.start, interval.end, surface, target);
        if (!samples) return std::nullopt;
        auto fit = fit_pcurve_to_samples(*samples, 0.0, 1.0, options, PcurveRefinement{target});
        if (!fit) return std::nullopt;
        pcurve = std::move(fit->pcurve);
    }
    const double error = branch_fit_error(surface1, surface2, out.curve, out.pcurve1, out.pcurve2, {}, {});
    return std::pair{std::move(out), error};
}

}  // namespace

void refine_fitted_branch(const Surface& surface1, const Surface& surface2, IntersectionBranch& branch,
                          const IntersectionOptions& options) {
    const double target = options.on_surface_tolerance * kRefinedShare;
    if (branch.fit_error <= target || branch.points.size() < 2) return;
    std::optional<std::pair<BranchCurves, double>> rebuilt;
    if (!branch.curve.curve.is<NurbsCurve>()) {
        rebuilt = exact_curve_pcurves(surface1, surface2, branch, target, options);
        // A line or circle recognised within the fit tolerance alone is not
        // the intersection: its points are rebuilt instead.
        if (rebuilt && !(rebuilt->second <= target)) rebuilt.reset();
    }
    if (!rebuilt) {
        std::vector<TracePoint> points;
        points.reserve(branch.points.size());
        for (const BranchPoint& p : branch.points)
            points.push_back({p.uv1.x, p.uv1.y, p.uv2.x, p.uv2.y, p.point, p.residual});
        if (auto refined = refine_traced_branch(surface1, surface2, points, target))
            rebuilt = std::pair{std::move(refined->curves), refined->error};
    }
    if (!rebuilt || !(rebuilt->second < branch.fit_error)) return;
    branch.curve = std::move(rebuilt->first.curve);
    branch.pcurve1 = std::move(rebuilt->first.pcurve1);
    branch.pcurve2 = std::move(rebuilt->first.pcurve2);
    branch.fit_error = rebuilt->second;
    branch.accepted = branch_is_accepted(branch.max_residual, branch.fit_error, options);
}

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
    if (closed) {
        close_trace_on_its_start(points, surface1.periodicity(), surface2.periodicity());
    } else {
        carry_u_into_poles(surface1, points, true);
        carry_u_into_poles(surface2, points, false);
    }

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
        std::vector<Point> run_xyz = xyz;
        std::vector<Point2> run_uv1 = uv1, run_uv2 = uv2;
        std::vector<double> run_t = t;
        if (chords_uneven(run_xyz)) space_closed_run_evenly(run_xyz, run_uv1, run_uv2, run_t);
        auto curve = NurbsCurve::interpolate(run_xyz, run_t);
        if (!curve) return std::unexpected(std::move(curve.error()));
        auto pcurve1 = interpolate_pcurve_with_drift(run_uv1, run_t);
        if (!pcurve1) return std::unexpected(std::move(pcurve1.error()));
        auto pcurve2 = interpolate_pcurve_with_drift(run_uv2, run_t);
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
