// Interpolation of points at given parameters: the factored collocation system
// and NurbsCurve::interpolate with its open (global, averaged knots) and closed
// (local C1 cubic) paths. The curve type itself is in curve.h.
#include "tolm/geometry/dim3/nurbs/interpolation.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/geometry/dim3/nurbs/knots.h"
#include "tolm/geometry/nurbs/basis.h"

namespace tolm {
namespace {

using E = NurbsError;

// A last point within this squared distance of the first closes the list.
constexpr double kClosingDistanceSquared = 1e-18;
// Data weights this close to the first one count as constant.
constexpr double kWeightTolerance = 1e-9;

bool strictly_increasing(std::span<const double> values) {
    for (std::size_t i = 0; i + 1 < values.size(); ++i)
        if (!(values[i] < values[i + 1])) return false;  // also refuses NaN
    return true;
}

NurbsResult<NurbsCurve> build(std::size_t degree, std::vector<HomogeneousPoint> points, std::vector<double> knots) {
    auto vector = KnotVector::try_new(std::move(knots));
    if (!vector) return std::unexpected(vector.error());
    return NurbsCurve::try_new(degree, std::move(points), std::move(*vector));
}

NurbsResult<NurbsCurve> open_interpolant(std::span<const Point> points, std::span<const double> parameters) {
    const std::size_t n = points.size();
    const std::size_t p = std::min<std::size_t>(n - 1, 3);
    auto knots = KnotVector::averaged(parameters, p);
    if (!knots) return std::unexpected(knots.error());
    auto system = InterpolationSystem::new_(parameters, p, knots->values());
    if (!system) return std::unexpected(system.error());
    std::vector<HomogeneousPoint> data;
    data.reserve(n);
    for (const Point& point : points) data.push_back(HomogeneousPoint::weighted(point, 1.0));
    auto control_points = system->solve(data);
    if (!control_points) return std::unexpected(control_points.error());
    return NurbsCurve::try_new(p, std::move(*control_points), std::move(*knots));
}

// The closed list P_0 … P_{h−1} (the repeated last point dropped) over [0, 1]:
// a cubic Bezier piece per span whose inner control points follow the tangent
// estimates, so neighbouring pieces meet with one tangent.
NurbsResult<NurbsCurve> closed_interpolant(std::span<const Point> points, std::span<const double> parameters) {
    const std::size_t h = points.size() - 1;
    const auto point = [&](std::size_t i) { return points[i % h]; };
    // u_h = 1 closes the period, and the parameter before P_0 is u_{h−1} − 1.
    const auto parameter = [&](std::size_t i) { return i == h ? 1.0 : parameters[i]; };
    const auto before = [&](std::size_t i) { return i == 0 ? parameters[h - 1] - 1.0 : parameters[i - 1]; };

    std::vector<Vector> tangents(h);
    for (std::size_t i = 0; i < h; ++i) {
        const Point previous = point(i + h - 1);
        tangents[i] = (point(i + 1) - previous) / (parameter(i + 1) - before(i));
    }
    std::vector<HomogeneousPoint> control_points;
    control_points.reserve(3 * h + 1);
    control_points.push_back(HomogeneousPoint::weighted(points[0], 1.0));
    for (std::size_t j = 0; j < h; ++j) {
        const double delta = parameter(j + 1) - parameter(j);
        const Point start = point(j);
        const Point end = point(j + 1);
        control_points.push_back(HomogeneousPoint::weighted(start + tangents[j] * delta / 3, 1.0));
        control_points.push_back(HomogeneousPoint::weighted(end - tangents[(j + 1) % h] * delta / 3, 1.0));
        control_points.push_back(HomogeneousPoint::weighted(end, 1.0));
    }
    std::vector<double> knots(4, 0.0);
    for (std::size_t i = 1; i < h; ++i) knots.insert(knots.end(), 3, parameters[i]);
    knots.insert(knots.end(), 4, 1.0);
    return build(3, std::move(control_points), std::move(knots));
}

}  // namespace

NurbsResult<InterpolationSystem> InterpolationSystem::new_(std::span<const double> parameters, std::size_t degree,
                                                           std::span<const double> knots) {
    const std::size_t n = parameters.size();
    const std::size_t p = degree;
    if (p >= n) return std::unexpected(E::InsufficientInterpolationPoints{p + 1, n});
    if (knots.size() != n + p + 1) return std::unexpected(E::KnotCountMismatch{n + p + 1, knots.size()});
    if (!strictly_increasing(parameters)) return std::unexpected(E::InvalidInterpolationParameters{});
    // The caller's knots feed the span search directly: they must be a knot
    // vector (finite, non-decreasing) like any curve's.
    auto vector = KnotVector::try_new(std::vector<double>(knots.begin(), knots.end()));
    if (!vector) return std::unexpected(vector.error());

    // Row i holds p + 1 basis values, in the columns s_i − p … s_i of its
    // span: the matrix is banded, and is factored as such.
    std::vector<std::size_t> spans(n);
    std::size_t lower = 0, upper = 0;
    for (std::size_t i = 0; i < n; ++i) {
        spans[i] = find_knot_span(knots, n - 1, p, parameters[i]);
        const std::size_t first = spans[i] - p;
        if (first < i) lower = std::max(lower, i - first);
        if (spans[i] > i) upper = std::max(upper, spans[i] - i);
    }
    BandedLuFactors::Matrix matrix(n, lower, upper);
    for (std::size_t i = 0; i < n; ++i) {
        const BasisValues basis = basis_functions(spans[i], parameters[i], p, knots);
        for (std::size_t k = 0; k <= p; ++k) matrix.set(i, spans[i] - p + k, basis[k]);
    }
    return InterpolationSystem(vector->as_vector(), BandedLuFactors::factor(std::move(matrix)), p, n);
}

NurbsResult<std::vector<HomogeneousPoint>> InterpolationSystem::solve(std::span<const HomogeneousPoint> data) const {
    const std::size_t n = count_;
    if (data.size() != n) return std::unexpected(E::InterpolationParameterCountMismatch{n, data.size()});
    const auto solved_column = [&](double HomogeneousPoint::*coordinate) -> std::optional<std::vector<double>> {
        std::vector<double> column(n);
        for (std::size_t i = 0; i < n; ++i) column[i] = data[i].*coordinate;
        return factors_.solve(column);
    };
    const auto x = solved_column(&HomogeneousPoint::x);
    if (!x) return std::unexpected(E::SingularInterpolationSystem{});
    const auto y = solved_column(&HomogeneousPoint::y);
    if (!y) return std::unexpected(E::SingularInterpolationSystem{});
    const auto z = solved_column(&HomogeneousPoint::z);
    if (!z) return std::unexpected(E::SingularInterpolationSystem{});
    // The basis functions sum to one, so constant weights are the exact
    // solution of their column and need no solve.
    const double w0 = data[0].w;
    const bool constant =
        std::ranges::all_of(data, [&](const HomogeneousPoint& q) { return std::fabs(q.w - w0) <= kWeightTolerance; });
    std::vector<double> w(n, w0);
    if (!constant) {
        auto solved = solved_column(&HomogeneousPoint::w);
        if (!solved) return std::unexpected(E::SingularInterpolationSystem{});
        w = std::move(*solved);
    }
    std::vector<HomogeneousPoint> control_points(n);
    for (std::size_t j = 0; j < n; ++j) control_points[j] = {(*x)[j], (*y)[j], (*z)[j], w[j]};
    return control_points;
}

NurbsResult<NurbsCurve> NurbsCurve::interpolate(std::span<const Point> points, std::span<const double> parameters) {
    const std::size_t n = points.size();
    if (n <= 1) return std::unexpected(E::InsufficientInterpolationPoints{2, n});
    if (parameters.size() != n) return std::unexpected(E::InterpolationParameterCountMismatch{n, parameters.size()});
    if (!strictly_increasing(parameters)) return std::unexpected(E::InvalidInterpolationParameters{});
    const bool closed = points.back().distance_squared_to(points.front()) <= kClosingDistanceSquared;
    if (!closed) return open_interpolant(points, parameters);
    if (n <= 3) return std::unexpected(E::InsufficientInterpolationPoints{4, n});
    return closed_interpolant(points, parameters);
}

}  // namespace tolm
