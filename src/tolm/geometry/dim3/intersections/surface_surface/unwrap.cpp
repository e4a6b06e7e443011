/*
 * Makes the parameters of a traced branch run on continuously where a surface wraps round, and
 * fits parameter curves that keep the shift so gained. Points are changed in place, and the first
 * one stays fixed as the reference. Closing a trace reads from the end's parameters how many
 * periods the branch has run, so unwrapping has to come first. The interpolation then takes the
 * net shift from first to last point as given.
 */
#include "tolm/geometry/dim3/intersections/surface_surface/unwrap.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/intersections/pcurve.h"

namespace tolm {
namespace {

double& column(TracePoint& p, std::size_t k) {
    switch (k) {
        case 0: return p.u1;
        case 1: return p.v1;
        case 2: return p.u2;
        case 3: return p.v2;
        default: fault("a trace has four parameter columns");
    }
}

void unwrap_column(std::span<TracePoint> points, std::size_t k, double period) {
    // Runs forward because each value is compared with its already moved predecessor, so shifts
    // carry on: with period 1, 0.9, 0.05, 0.1 becomes 0.9, 1.05, 1.1.
    for (std::size_t i = 1; i < points.size(); ++i)
        column(points[i], k) = unwrap_toward(column(points[i], k), column(points[i - 1], k), period);
}

}  // namespace

void unwrap_trace_parameters(std::span<TracePoint> points, const Periodicity& periodicity, std::size_t u_column,
                             std::size_t v_column) {
    if (points.size() < 2) return;
    if (const std::optional<double> period = periodicity.u_period()) unwrap_column(points, u_column, *period);
    if (const std::optional<double> period = periodicity.v_period()) unwrap_column(points, v_column, *period);
}

Point2 start_whole_periods_toward(Point2 start, Point2 end, const Periodicity& periodicity) {
    const auto whole = [](double from, double to, std::optional<double> period) {
        if (!period || !std::isfinite(*period) || !(*period > 0.0) || !std::isfinite(to - from)) return from;
        // With period 1, a start of 0.1 and an end of 1.08 give round(0.98) = 1, hence 1.1.
        return from + *period * std::round((to - from) / *period);
    };
    return {whole(start.x, end.x, periodicity.u_period()), whole(start.y, end.y, periodicity.v_period())};
}

void close_trace_on_its_start(std::span<TracePoint> points, const Periodicity& first, const Periodicity& second) {
    if (points.size() < 2) return;
    const TracePoint& start = points.front();
    TracePoint& end = points.back();
    const Point2 uv1 = start_whole_periods_toward({start.u1, start.v1}, {end.u1, end.v1}, first);
    const Point2 uv2 = start_whole_periods_toward({start.u2, start.v2}, {end.u2, end.v2}, second);
    // The end's old parameters have served to count the periods by now, so they can be
    // overwritten.
    end = TracePoint{uv1.x, uv1.y, uv2.x, uv2.y, start.point, start.residual};
}

NurbsResult<NurbsCurve2> interpolate_pcurve_with_drift(std::span<const Point2> uv, std::span<const double> parameters) {
    const std::size_t k = std::min(uv.size(), parameters.size());
    const Vector2 drift = uv.empty() ? Vector2{} : uv.back() - uv.front();
    std::vector<Point2> residual;
    residual.reserve(k);
    // At parameter 1 the whole drift comes off, which puts the last point on the first.
    for (std::size_t j = 0; j < k; ++j) residual.push_back(uv[j] - parameters[j] * drift);
    auto straight = NurbsCurve2::interpolate(residual, parameters);
    if (!straight) return std::unexpected(std::move(straight.error()));

    const std::size_t p = straight->degree;
    expect(p > 0, "an interpolant has a positive degree");
    const auto& knots = straight->knots;
    std::vector<Point2> moved;
    std::vector<double> weights;
    moved.reserve(straight->control_points.size());
    weights.reserve(straight->control_points.size());
    for (std::size_t j = 0; j < straight->control_points.size(); ++j) {
        double sum = 0.0;
        for (std::size_t i = j + 1; i <= j + p; ++i) sum += knots[checked_index(knots.size(), i)];
        // The mean of the p knots after knot j: a cubic on 0,0,0,0,1,1,1,1 gives 0, 1/3, 2/3, 1.
        // Weighted by the basis functions these means sum to t, so the shifts below add t times
        // the drift to the curve.
        const double greville = sum / static_cast<double>(p);
        const HomogeneousPoint2& h = straight->control_points[j];
        moved.push_back(h.projected() + greville * drift);
        weights.push_back(h.w);
    }
    auto points = weighted_control_points2(moved, weights);
    if (!points) return std::unexpected(std::move(points.error()));
    return NurbsCurve2::try_new(p, std::move(*points), knots);
}

}  // namespace tolm
