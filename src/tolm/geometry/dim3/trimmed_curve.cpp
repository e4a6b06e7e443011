// TrimmedCurve: planar pcurves in frame coordinates, bounded-curve length
// (closed forms, Simpson for ellipses, adaptive span quadrature for NURBS) and
// the on-curve test.
#include "tolm/geometry/dim3/trimmed_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tolm {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A projected direction, a speed at most this is treated as zero.
constexpr double kDegenerateLength = 1e-9;
// Machine epsilon: an interval this short has no length, and the smallest inset
// of the span quadrature.
constexpr double kEpsilon = 2.220446049250313e-16;
// Panels of the ellipse's Simpson rule, whatever the interval.
constexpr int kEllipsePanels = 256;
// The span quadrature's tolerance and depth limit.
constexpr double kSpanTolerance = 1e-10;
constexpr std::uint32_t kSpanDepth = 24;

// Plane coordinates of points and vectors: the components along the frame's x
// and y axes.
struct PlaneCoordinates {
    const Frame& frame;

    Point2 of(const Point& q) const {
        const Vector d = q - frame.origin;
        return {frame.x_dir.dot(d), frame.y_dir.dot(d)};
    }
    Vector2 of(const Vector& v) const { return {frame.x_dir.dot(v), frame.y_dir.dot(v)}; }
};

// The 2D axes of a circle or ellipse with axes cx and cy: x toward the
// projection of cx, y that direction turned so that the 2D curve runs the same
// way round as the projected 3D one. An x axis that projects to (nearly)
// nothing cannot give a direction; (1, 0) keeps the result finite.
std::pair<Vector2, Vector2> plane_axes(const Frame& plane, const Vector& cx, const Vector& cy) {
    const double a = plane.x_dir.dot(cx);
    const double b = plane.y_dir.dot(cx);
    const double w = std::sqrt(a * a + b * b);
    if (!(w > kDegenerateLength)) return {{1.0, 0.0}, {0.0, 1.0}};
    const Vector2 x{a / w, b / w};
    const double det = (plane.x_dir.dot(cx)) * (plane.y_dir.dot(cy)) - (plane.x_dir.dot(cy)) * (plane.y_dir.dot(cx));
    const Vector2 y = det < 0.0 ? Vector2{b / w, -a / w} : Vector2{-b / w, a / w};
    return {x, y};
}

double ellipse_length(const Ellipse& ellipse, const Interval& interval) {
    const double a = ellipse.major_radius;
    const double b = ellipse.minor_radius;
    const auto speed = [&](double theta) {
        const double da = a * std::sin(theta);
        const double db = b * std::cos(theta);
        return std::sqrt(da * da + db * db);
    };
    const double dt = std::fabs(interval.end - interval.start);
    const double theta0 = interval.end < interval.start ? interval.end : interval.start;
    const double h = dt * (1.0 / kEllipsePanels);
    double sum = speed(theta0) + speed(theta0 + dt);
    for (int i = 1; i < kEllipsePanels; ++i) sum += (i % 2 == 1 ? 4.0 : 2.0) * speed(theta0 + i * h);
    return h * sum / 3.0;
}

double nurbs_length(const NurbsCurve& curve, const Interval& interval) {
    const auto [d, e] = curve.domain();
    const double start = clamp_to_domain(interval.start, d, e);
    const double end = clamp_to_domain(interval.end, d, e);
    const double lo = std::min(start, end);
    const double hi = std::max(start, end);
    if (std::fabs(hi - lo) <= kEpsilon) return 0.0;

    std::vector<double> breaks{lo};
    for (double knot : curve.knots.values())
        if (lo < knot && knot < hi && knot != breaks.back()) breaks.push_back(knot);
    breaks.push_back(hi);

    const auto speed = [&](double t) { return curve.derivative(t, 1).length(); };
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
        const double h = breaks[i];
        const double l = breaks[i + 1];
        // The speeds are taken just inside the span, so that a knot of lower
        // continuity is approached from within it.
        const double inset = std::max(std::fabs(l - h) * 1e-12, kEpsilon);
        double middle = (h + l) / 2.0;
        if (!(middle > h)) middle = h + inset;
        else if (!(middle < l)) middle = l - inset;
        const double s0 = speed(h + inset);
        const double s1 = speed(middle);
        const double s2 = speed(l - inset);
        const double estimate = (l - h) * (s0 + 4.0 * s1 + s2) / 6.0;
        length += NurbsCurve::span_length({curve, h, l, inset},
                                          {h, l, s0, s1, s2, estimate, kSpanTolerance, kSpanDepth});
    }
    return length;
}

}  // namespace

NurbsResult<TrimmedCurve2> TrimmedCurve::to_plane_curve(const Frame& plane) const {
    const PlaneCoordinates coordinates{plane};
    if (const auto* line = curve.get_if<Line>()) {
        const Point p0 = line->point_at(0.0);
        // From the line's own step, not the difference of two rounded points:
        // a short line far from the origin would lose its length's digits.
        const Vector2 delta = coordinates.of(line->derivative_vector());
        const double w = delta.length();
        const Line2 line2 = w <= kDegenerateLength ? Line2{coordinates.of(p0), {1.0, 0.0}, 0.0}
                                                   : Line2{coordinates.of(p0), delta / w, w};
        return TrimmedCurve2{line2, interval};
    }
    if (const auto* circle = curve.get_if<Circle>()) {
        const auto [x, y] = plane_axes(plane, circle->plane.x_dir, circle->plane.y_dir);
        return TrimmedCurve2{Circle2{coordinates.of(circle->plane.origin), x, y, circle->radius}, interval};
    }
    if (const auto* ellipse = curve.get_if<Ellipse>()) {
        const auto [x, y] = plane_axes(plane, ellipse->frame.x_dir, ellipse->frame.y_dir);
        return TrimmedCurve2{
            Ellipse2{coordinates.of(ellipse->frame.origin), x, y, ellipse->major_radius, ellipse->minor_radius},
            interval};
    }
    if (curve.is<Helix>()) return std::unexpected(NurbsError::UnsupportedCurveRepresentation{"Helix"});

    const auto& nurbs = std::get<NurbsCurve>(curve.kind);
    std::vector<HomogeneousPoint2> points;
    points.reserve(nurbs.control_points.size());
    for (const HomogeneousPoint& p : nurbs.control_points)
        points.push_back(HomogeneousPoint2::weighted(coordinates.of(p.projected()), p.w));
    auto plane_curve = NurbsCurve2::try_new(nurbs.degree, std::move(points), nurbs.knots);
    if (!plane_curve) return std::unexpected(plane_curve.error());
    return TrimmedCurve2{std::move(*plane_curve), interval};
}

double TrimmedCurve::length() const {
    const double dt = std::fabs(interval.end - interval.start);
    if (const auto* line = curve.get_if<Line>()) return std::fabs((interval.end - interval.start) * line->scale);
    if (const auto* circle = curve.get_if<Circle>()) return circle->radius * dt;
    if (const auto* helix = curve.get_if<Helix>()) {
        // The speed as a vector's length, which scales a rise beyond 1e154
        // rather than squaring it to infinity.
        const double rise = helix->pitch / kTwoPi;
        return dt * Vector{helix->radius, rise, 0.0}.length();
    }
    if (const auto* ellipse = curve.get_if<Ellipse>()) return ellipse_length(*ellipse, interval);
    return nurbs_length(std::get<NurbsCurve>(curve.kind), interval);
}

bool TrimmedCurve::contains_point(const Point& point, double tolerance) const {
    double t = curve.parameter_of(point);
    if (!(curve.point_at(t).distance_squared_to(point) <= tolerance * tolerance)) return false;
    const double s = interval.start;
    const double e = interval.end;
    const double middle = s + (e - s) / 2.0;
    // Angles move to the turn nearest the middle of the interval.
    if (curve.is<Circle>() || curve.is<Ellipse>()) t = t + kTwoPi * std::round((middle - t) / kTwoPi);
    const double speed = curve.derivative(middle, 1).length();
    const double parameter_tolerance = speed > kDegenerateLength ? tolerance / speed : tolerance;
    return std::min(s, e) - parameter_tolerance <= t && t <= std::max(s, e) + parameter_tolerance;
}

}  // namespace tolm
