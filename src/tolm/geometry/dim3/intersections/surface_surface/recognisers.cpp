// The line and circle recognisers. Circles come from the algebraic fit
// w = 2a·x + 2b·y + k (w = x² + y²) in the least-squares sense, in the plane
// of least scatter for 3D branches; every recognised curve is then checked
// against each sample within the tolerance.
#include "tolm/geometry/dim3/intersections/surface_surface/recognisers.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <utility>

#include "tolm/base/dense_lu.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/frame.h"
#include "tolm/geometry/dim3/intersections/pcurve.h"
#include "tolm/geometry/dim3/intersections/predicates.h"

namespace tolm {
namespace {

constexpr double kTurn = 2.0 * std::numbers::pi;
// A recognised Line2 shorter than this has no direction.
constexpr double kShortestLine2 = 1e-9;

// The centre (a, b) of the algebraic least-squares circle of the points;
// none on a zero pivot.
std::optional<Point2> algebraic_circle_centre(std::span<const Point2> xy) {
    double sxx = 0.0, sxy = 0.0, syy = 0.0, sx = 0.0, sy = 0.0;
    double bx = 0.0, by = 0.0, bw = 0.0;
    for (const Point2& p : xy) {
        const double w = p.x * p.x + p.y * p.y;
        sxx += 4.0 * p.x * p.x;
        sxy += 4.0 * p.x * p.y;
        syy += 4.0 * p.y * p.y;
        sx += 2.0 * p.x;
        sy += 2.0 * p.y;
        bx += 2.0 * p.x * w;
        by += 2.0 * p.y * w;
        bw += w;
    }
    const double n = static_cast<double>(xy.size());
    const auto abk = solve_small_lu<3>({sxx, sxy, sx, sxy, syy, sy, sx, sy, n}, {bx, by, bw});
    if (!abk) return std::nullopt;
    return Point2{(*abk)[0], (*abk)[1]};
}

// The unit eigenvector of the smallest eigenvalue of the points' scatter
// matrix about their centroid (the first of equal ones in IEEE total order).
std::optional<Vector> least_scatter_normal(std::span<const TracePoint> points, const Point& centroid) {
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const TracePoint& p : points) {
        const Vector d = p.point - centroid;
        const Eigen::Vector3d e(d.x, d.y, d.z);
        scatter += e * e.transpose();
    }
    if (!scatter.allFinite()) return std::nullopt;
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
    if (solver.info() != Eigen::Success) return std::nullopt;
    int smallest = 0;
    for (int k = 1; k < 3; ++k)
        if (total_order_less(solver.eigenvalues()(k), solver.eigenvalues()(smallest))) smallest = k;
    const auto v = solver.eigenvectors().col(smallest);
    return Vector{v(0), v(1), v(2)};
}

}  // namespace

std::optional<RecognisedCurve> recognise_line3(std::span<const TracePoint> points, bool closed, double tol) {
    if (closed || points.empty()) return std::nullopt;
    const Point x0 = points.front().point;
    const Vector m = points.back().point - x0;
    const double mm = m.length_squared();
    if (!(mm > tol * tol)) return std::nullopt;
    std::vector<double> t;
    t.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Point& x = points[i].point;
        const double ti = (x - x0).dot(m) / mm;
        if (!(ti >= -tol && ti <= 1.0 + tol)) return std::nullopt;
        if (i > 0 && !(ti + tol >= t.back())) return std::nullopt;  // points in order along the chord
        if (!((x0 + m * ti).distance_to(x) <= tol)) return std::nullopt;
        t.push_back(ti);
    }
    const double length = std::sqrt(mm);
    return RecognisedCurve{Curve(Line{Axis{x0, m / length}, length}), std::move(t), Interval{0.0, 1.0}};
}

std::optional<RecognisedCurve> fit_plane_curve(std::span<const TracePoint> points, bool closed, double tol) {
    if (!closed || points.size() < 4) return std::nullopt;
    Vector sum;
    for (const TracePoint& p : points) sum += p.point.to_vector();
    const Point c = to_point(sum / static_cast<double>(points.size()));

    auto normal = least_scatter_normal(points, c);
    if (!normal || !(normal->length() > tol)) return std::nullopt;
    Vector n = *normal / normal->length();

    const Vector g = n.cross({0.0, 0.0, 1.0}).length() > 0.1 ? Vector{0.0, 0.0, 1.0} : Vector{0.0, 1.0, 0.0};
    const Vector e1 = unit_vector(n.cross(g));
    const Vector e2 = unit_vector(n.cross(e1));
    std::vector<Point2> in_plane;
    in_plane.reserve(points.size());
    for (const TracePoint& p : points) in_plane.push_back({(p.point - c).dot(e1), (p.point - c).dot(e2)});
    const auto ab = algebraic_circle_centre(in_plane);
    if (!ab) return std::nullopt;
    const Point centre = c + e1 * ab->x + e2 * ab->y;

    double radii = 0.0;
    for (const TracePoint& p : points) radii += p.point.distance_to(centre);
    const double r = radii / static_cast<double>(points.size());
    if (!(std::isfinite(r) && r > tol)) return std::nullopt;
    for (const TracePoint& p : points) {
        const Vector d = p.point - centre;
        if (!(std::fabs(d.dot(n)) <= tol && std::fabs(d.length() - r) <= tol)) return std::nullopt;
    }
    const Vector start = points.front().point - centre;
    if (!(start.length() > tol)) return std::nullopt;

    // Counterclockwise about n: the sign of the largest turn from the first
    // point. Over a whole loop the turns at a quarter and at three quarters
    // of it are equal and opposite, so only the half up to the point farthest
    // from the first is read; within it the largest turn has the loop's sign.
    std::vector<Point> positions;
    positions.reserve(points.size());
    std::size_t farthest = 0;
    for (const TracePoint& p : points) {
        positions.push_back(p.point);
        if (p.point.distance_to(points.front().point) > positions[farthest].distance_to(points.front().point))
            farthest = positions.size() - 1;
    }
    const auto half = std::span<const Point>(positions).first(farthest + 1);
    const auto turn = dominant_triple_product(half, 1, start, centre, n);
    if (turn && *turn < 0.0) n = -n;

    // The x axis from the part of X0 − C in the plane: the first point may lie
    // up to tol off the plane, which a small circle's frame would not accept as
    // perpendicular, and its angle stays 0 either way.
    const Vector x_axis = start - n * start.dot(n);
    const auto frame = Frame::try_from_xz(centre, x_axis, n);
    if (!frame) return std::nullopt;
    const Circle circle{*frame, r};

    std::vector<double> theta;
    theta.reserve(points.size());
    for (const TracePoint& p : points) {
        const Vector d = p.point - centre;
        const double angle = std::atan2(d.dot(frame->y_dir), d.dot(frame->x_dir));
        theta.push_back(theta.empty() ? angle : unwrap_toward(angle, theta.back(), kTurn));
    }
    const double theta0 = theta.front();
    for (double& a : theta) a -= theta0;
    // One full turn.
    if (!(std::fabs(theta.back() - kTurn) * r <= 10.0 * tol)) return std::nullopt;

    const double slack = tol / r;
    std::vector<double> f;
    f.reserve(theta.size());
    for (const double a : theta) {
        const double turns = a / kTurn;
        if (!(turns >= -slack && turns <= 1.0 + slack)) return std::nullopt;
        const double clamped = std::clamp(turns, 0.0, 1.0);
        if (!f.empty() && !(clamped + slack >= f.back())) return std::nullopt;
        f.push_back(clamped);
    }
    if (!points_on_curve(Curve(circle), points, turns_to_radians(f), tol)) return std::nullopt;
    return RecognisedCurve{Curve(circle), std::move(f), Interval{0.0, kTurn}};
}

std::optional<TrimmedCurve2> recognise_line2(std::span<const Point2> uv, std::span<const double> parameters,
                                             double tol) {
    if (uv.empty() || uv.size() != parameters.size()) return std::nullopt;
    const Vector2 e = uv.back() - uv.front();
    const double f = e.length();
    if (!(f > tol)) return std::nullopt;
    const Line2 line = f <= kShortestLine2 ? Line2{uv.front(), {1.0, 0.0}, 0.0} : Line2{uv.front(), e / f, f};
    const TrimmedCurve2 pcurve{Curve2(line), Interval{0.0, 1.0}};
    for (std::size_t i = 0; i < uv.size(); ++i)
        if (!(pcurve.point_at_fraction(parameters[i]).distance_to(uv[i]) <= tol)) return std::nullopt;
    return pcurve;
}

std::optional<TrimmedCurve2> recognise_circle2(std::span<const Point2> uv, std::span<const double> parameters,
                                               double tol) {
    if (uv.size() <= 3 || uv.size() != parameters.size()) return std::nullopt;
    if (!(uv.front().distance_to(uv.back()) <= 10.0 * tol)) return std::nullopt;
    const auto centre = algebraic_circle_centre(uv);
    if (!centre) return std::nullopt;
    double radii = 0.0;
    for (const Point2& p : uv) radii += p.distance_to(*centre);
    const double r = radii / static_cast<double>(uv.size());
    if (!(std::isfinite(r) && r > tol)) return std::nullopt;
    for (const Point2& p : uv)
        if (!(std::fabs(p.distance_to(*centre) - r) <= tol)) return std::nullopt;
    const Vector2 start = uv.front() - *centre;
    const Vector2 x = start / start.length();
    const Vector2 y{-x.y, x.x};
    const auto runs = [&](double sense) {
        for (std::size_t i = 0; i < uv.size(); ++i) {
            const double a = sense * kTurn * parameters[i];
            const Point2 on = *centre + (std::cos(a) * x + std::sin(a) * y) * r;
            if (!(on.distance_to(uv[i]) <= tol)) return false;
        }
        return true;
    };
    const Circle2 circle{*centre, x, y, r};
    if (runs(1.0)) return TrimmedCurve2{Curve2(circle), Interval{0.0, kTurn}};
    if (runs(-1.0)) return TrimmedCurve2{Curve2(circle), Interval{0.0, -kTurn}};
    return std::nullopt;
}

TrimmedCurve2 recognise_2d_curve(NurbsCurve2 nurbs_pcurve, std::span<const Point2> uv,
                                 std::span<const double> parameters, double tol) {
    if (auto line = recognise_line2(uv, parameters, tol)) return std::move(*line);
    if (auto circle = recognise_circle2(uv, parameters, tol)) return std::move(*circle);
    return TrimmedCurve2::from_curve(Curve2(std::move(nurbs_pcurve)));
}

bool points_on_curve(const Curve& curve, std::span<const TracePoint> points, std::span<const double> parameters,
                     double tol) {
    const std::size_t n = std::min(points.size(), parameters.size());
    for (std::size_t i = 0; i < n; ++i)
        if (!(curve.point_at(parameters[i]).distance_to(points[i].point) <= tol)) return false;
    return true;
}

}  // namespace tolm
