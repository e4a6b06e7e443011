// NurbsCurve2 editing: knot insertion, splitting, segments, reversal, the Bezier
// pieces, and interpolation through points. All but interpolation are the
// algorithms shared with the 3D curve (nurbs/curve_algorithms.h);
// evaluation is in nurbs.cpp, the Bezier piece's own operations in bezier.cpp.
#include <algorithm>
#include <cmath>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim2/bezier.h"
#include "tolm/geometry/dim2/nurbs.h"
#include "tolm/geometry/dim3/nurbs/interpolation.h"

namespace tolm {
namespace {

// Interpolation points this close close the curve.
constexpr double kClosureTolerance = 1e-9;

NurbsResult<NurbsCurve2> interpolate_closed(std::span<const Point2> points, std::span<const double> t) {
    // h distinct points; the last given point (equal to the first) and its
    // parameter are not used: the curve runs over [0, 1] with period 1.
    const std::size_t h = points.size() - 1;
    auto point = [&](std::size_t i) { return points[i % h]; };
    auto after = [&](std::size_t i) { return i + 1 < h ? t[i + 1] : 1.0; };
    auto before = [&](std::size_t i) { return i > 0 ? t[i - 1] : t[h - 1] - 1.0; };

    std::vector<Vector2> tangents(h);
    for (std::size_t i = 0; i < h; ++i)
        tangents[i] = (point(i + 1) - point(i + h - 1)) / (after(i) - before(i));

    std::vector<Point2> cartesian;
    cartesian.reserve(3 * h + 1);
    cartesian.push_back(point(0));
    for (std::size_t i = 0; i < h; ++i) {
        const double delta = (after(i) - t[i]) / 3.0;
        cartesian.push_back(point(i) + delta * tangents[i]);
        cartesian.push_back(point(i + 1) - delta * tangents[(i + 1) % h]);
        cartesian.push_back(point(i + 1));
    }
    // The knots first: a parameter outside [0, 1] is the cause to report, not
    // the non-finite tangent it may have made.
    std::vector<double> knots(4, 0.0);
    for (std::size_t i = 1; i < h; ++i) knots.insert(knots.end(), 3, t[i]);
    knots.insert(knots.end(), 4, 1.0);
    auto knot_vector = KnotVector::try_new(std::move(knots));
    if (!knot_vector) return std::unexpected(knot_vector.error());
    const std::vector<double> weights(cartesian.size(), 1.0);
    auto control = weighted_control_points2(cartesian, weights);
    if (!control) return std::unexpected(control.error());
    auto curve = NurbsCurve2::try_new(3, std::move(*control), std::move(*knot_vector));
    if (!curve) return curve;
    curve->interpolation_parameters.assign(t.begin(), t.end());
    return curve;
}

// The global interpolant through the collocation system shared with the 3D
// curve, solved for x and y (z stays 0, the weights 1).
NurbsResult<NurbsCurve2> interpolate_open(std::span<const Point2> points, std::span<const double> t) {
    const std::size_t m = points.size();
    const std::size_t p = std::min<std::size_t>(3, m - 1);
    auto knots = KnotVector::averaged(t, p);
    if (!knots) return std::unexpected(knots.error());
    auto system = InterpolationSystem::new_(t, p, knots->values());
    if (!system) return std::unexpected(system.error());
    std::vector<HomogeneousPoint> data;
    data.reserve(m);
    for (const Point2& point : points) data.push_back({point.x, point.y, 0.0, 1.0});
    auto solved = system->solve(data);
    if (!solved) return std::unexpected(solved.error());

    std::vector<HomogeneousPoint2> control;
    control.reserve(m);
    for (const HomogeneousPoint& c : *solved) control.push_back({c.x, c.y, c.w});
    auto curve = NurbsCurve2::try_new(p, std::move(control), std::move(*knots));
    if (!curve) return curve;
    curve->interpolation_parameters.assign(t.begin(), t.end());
    return curve;
}

}  // namespace

void NurbsCurve2::insert_knot(double t) { curve_algorithms::insert_knot(*this, t); }

NurbsResult<std::pair<NurbsCurve2, NurbsCurve2>> NurbsCurve2::split_at(double t) const {
    return curve_algorithms::split_at(*this, t);
}

NurbsResult<NurbsCurve2> NurbsCurve2::segment(double a, double b) const {
    return curve_algorithms::segment(*this, a, b);
}

NurbsCurve2 NurbsCurve2::reversed() const {
    NurbsCurve2 out = curve_algorithms::reversed(*this);
    const auto [lo, hi] = domain();
    out.interpolation_parameters.resize(interpolation_parameters.size());
    for (std::size_t i = 0; i < interpolation_parameters.size(); ++i)
        out.interpolation_parameters[i] = (lo + hi) - interpolation_parameters[i];
    std::ranges::sort(out.interpolation_parameters);
    return out;
}

// Read from the clamped form: the pieces of an unclamped curve do not start at
// its first control point.
NurbsResult<std::vector<BezierCurve2>> NurbsCurve2::to_bezier_segments() const {
    return curve_algorithms::bezier_segments<BezierCurve2>(*this);
}

NurbsResult<NurbsCurve2> NurbsCurve2::interpolate(std::span<const Point2> points, std::span<const double> parameters) {
    const std::size_t m = points.size();
    if (m < 2) return std::unexpected(NurbsError::InsufficientInterpolationPoints{2, m});
    if (parameters.size() != m)
        return std::unexpected(NurbsError::InterpolationParameterCountMismatch{m, parameters.size()});
    // Written as a failed `<` so that a NaN parameter is refused too.
    for (std::size_t i = 0; i + 1 < m; ++i)
        if (!(parameters[i] < parameters[i + 1])) return std::unexpected(NurbsError::InvalidInterpolationParameters{});
    for (const Point2& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::unexpected(NurbsError::NonFiniteData{"points"});
    const bool closed = points.front().distance_to(points.back()) <= kClosureTolerance;
    if (closed && m < 4) return std::unexpected(NurbsError::InsufficientInterpolationPoints{4, m});
    return closed ? interpolate_closed(points, parameters) : interpolate_open(points, parameters);
}

}  // namespace tolm
