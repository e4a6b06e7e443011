// Value operations of the 2D curve kinds and of trimmed pcurves: evaluation at
// fractions, point inversion, samples, polylines, containment, reversal and
// translation, and the offsets of the blend planner's lines and circles. The
// NURBS forms are in curve_nurbs.cpp.
#include "tolm/geometry/dim2/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <type_traits>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/geometry/dim2/span_boxes.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"

namespace tolm {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// A line scale, a distance from a circle's centre or a speed at most this is
// treated as zero.
constexpr double kDegenerateLength = 1e-9;
// Room, relative to a point's coordinates, for the rounding of a distance
// from a polyline, its exact one or the projection's.
constexpr double kPolylineGapRounding = 1e-12;
// The smallest chord angle of a circle polyline: a zero tolerance would
// otherwise ask for infinitely many segments.
constexpr double kMinChordAngle = 1e-6;

// NurbsCurve2::point_at for parameters that mostly fall in the knot span of
// the one before, as along a polyline or an adaptive count: the span is
// searched for only when the parameter leaves it, and the point is then
// formed exactly as point_at forms it. Strictly inside the domain a
// parameter has one span s with knots[s] ≤ t < knots[s + 1], the one the
// search finds; at the domain's ends the search's own end rules apply.
class SpanCachedPoints {
public:
    explicit SpanCachedPoints(const NurbsCurve2& curve) : curve_(curve), domain_(curve.domain()) {}

    Point2 at(double t) {
        t = clamp_to_domain(t, domain_.first, domain_.second);
        const std::span<const double> knots = curve_.knots.values();
        const std::size_t p = curve_.degree;
        if (!(cached_ && t > knots[p] && t < knots[curve_.control_points.size()] && knots[span_] <= t &&
              t < knots[span_ + 1])) {
            span_ = curve_algorithms::span_of(curve_, t);
            cached_ = true;
        }
        return curve_algorithms::span_point(curve_.control_points.data() + (span_ - p), p, knots, span_, t);
    }

private:
    const NurbsCurve2& curve_;
    std::pair<double, double> domain_;
    std::size_t span_ = 0;
    bool cached_ = false;
};

// The number of samples NurbsCurve2::adaptive_samples adds over [t0, t1],
// given the points at both ends: each interval's middle is evaluated once,
// where the samples' list would evaluate both its end and its middle, and
// the samples themselves are not kept. The same points and comparisons, so
// the same count.
std::uint64_t adaptive_sample_count(SpanCachedPoints& curve, double t0, Point2 p0, double t1, Point2 p1,
                                    double tolerance, std::size_t depth) {
    if (depth == 0) return 1;
    const double middle = (t0 + t1) / 2.0;
    const Point2 mid_point = curve.at(middle);
    const Point2 chord_middle{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
    if (mid_point.distance_to(chord_middle) <= tolerance) return 1;
    return adaptive_sample_count(curve, t0, p0, middle, mid_point, tolerance, depth - 1) +
           adaptive_sample_count(curve, middle, mid_point, t1, p1, tolerance, depth - 1);
}

// adaptive_sample_count stopped once it reaches `limit`: below the limit the
// count is the same, since the intervals are tested in the same order; at it,
// some count of at least the limit.
std::uint64_t adaptive_sample_count_upto(SpanCachedPoints& curve, double t0, Point2 p0, double t1, Point2 p1,
                                         double tolerance, std::size_t depth, std::uint64_t limit) {
    if (depth == 0 || limit <= 1) return 1;
    const double middle = (t0 + t1) / 2.0;
    const Point2 mid_point = curve.at(middle);
    const Point2 chord_middle{(p0.x + p1.x) / 2.0, (p0.y + p1.y) / 2.0};
    if (mid_point.distance_to(chord_middle) <= tolerance) return 1;
    const std::uint64_t left =
        adaptive_sample_count_upto(curve, t0, p0, middle, mid_point, tolerance, depth - 1, limit - 1);
    if (left >= limit - 1) return left + 1;
    return left + adaptive_sample_count_upto(curve, middle, mid_point, t1, p1, tolerance, depth - 1, limit - left);
}

// a moved by whole turns to the turn nearest the middle of [start, end].
double nearest_turn(double a, const Interval& interval) {
    const double middle = (interval.end - interval.start) * 0.5 + interval.start;
    const double turns = std::round((middle - a) / kTwoPi);
    return turns * kTwoPi + a;
}

double circle_angle(const Circle2& c, Point2 p) {
    const Vector2 d = p - c.center;
    return std::atan2(d.dot(c.y_dir), d.dot(c.x_dir));
}

// The eccentric angle: the angle of the point scaled onto the unit circle.
double ellipse_angle(const Ellipse2& e, Point2 p) {
    const Vector2 d = p - e.center;
    return std::atan2(d.dot(e.y_dir) / e.minor_radius, d.dot(e.x_dir) / e.major_radius);
}

// Chords of a circle of radius r whose sagitta stays within the tolerance.
std::uint64_t arc_segment_count(double radius, double tolerance, const Interval& interval) {
    const double c = std::clamp(1.0 - tolerance / std::fmax(radius, tolerance), -1.0, 1.0);
    const double angle = std::fmax(2.0 * std::acos(c), kMinChordAngle);
    const auto n = saturating_cast<std::uint64_t>(std::ceil(std::fabs(interval.end - interval.start) / angle));
    return std::max<std::uint64_t>(n, 1);
}

}  // namespace

Point2 Circle2::point_at(double t) const {
    return center + radius * (std::cos(t) * x_dir + std::sin(t) * y_dir);
}

Vector2 Circle2::derivative(double t) const { return radius * (-std::sin(t) * x_dir + std::cos(t) * y_dir); }

Point2 Ellipse2::point_at(double t) const {
    return center + (major_radius * std::cos(t)) * x_dir + (minor_radius * std::sin(t)) * y_dir;
}

Vector2 Ellipse2::derivative(double t) const {
    return (-major_radius * std::sin(t)) * x_dir + (minor_radius * std::cos(t)) * y_dir;
}

Point2 Curve2::point_at(double t) const {
    return std::visit([t](const auto& c) { return c.point_at(t); }, value);
}

Vector2 Curve2::derivative(double t) const {
    return std::visit(
        [t](const auto& c) -> Vector2 {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, NurbsCurve2>) {
                return c.derivative(t, 1);
            } else {
                return c.derivative(t);
            }
        },
        value);
}

TrimmedCurve2 TrimmedCurve2::from_curve(Curve2 curve) {
    Interval natural{0.0, kTwoPi};
    if (curve.is<Line2>()) {
        natural = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    } else if (const auto* nurbs = std::get_if<NurbsCurve2>(&curve.value)) {
        const auto [lo, hi] = nurbs->domain();
        natural = {lo, hi};
    }
    return {std::move(curve), natural};
}

Point2 TrimmedCurve2::point_at_fraction(double s) const { return curve.point_at(parameter_at_fraction(s)); }

double TrimmedCurve2::parameter_of(Point2 point) const {
    if (const auto* line = std::get_if<Line2>(&curve.value)) {
        if (std::fabs(line->scale) <= kDegenerateLength) return 0.0;
        return (point - line->origin).dot(line->direction) / line->scale;
    }
    if (const auto* circle = std::get_if<Circle2>(&curve.value)) return nearest_turn(circle_angle(*circle, point), interval);
    if (const auto* ellipse = std::get_if<Ellipse2>(&curve.value))
        return nearest_turn(ellipse_angle(*ellipse, point), interval);
    return std::get<NurbsCurve2>(curve.value).parameter_of(point);
}

std::vector<Point2> TrimmedCurve2::sample_points(std::size_t count) const {
    std::vector<Point2> points;
    points.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i)
        points.push_back(point_at_fraction(static_cast<double>(i) / static_cast<double>(count)));
    points.push_back(point_at_fraction(1.0));  // n/n, exactly the end
    return points;
}

std::vector<CurveSample2> TrimmedCurve2::polyline(double tolerance, std::uint32_t depth) const {
    const std::uint64_t n = polyline_segment_count(tolerance, depth);
    const std::vector<Point2> points = polyline_points(n);
    std::vector<CurveSample2> out;
    out.reserve(n + 1);
    for (std::uint64_t j = 0; j < n; ++j) out.push_back({static_cast<double>(j) / static_cast<double>(n), points[j]});
    out.push_back({1.0, points[n]});
    return out;
}

std::vector<Point2> TrimmedCurve2::polyline_points(std::uint64_t n) const {
    std::vector<Point2> out;
    out.reserve(n + 1);
    const auto* nurbs = std::get_if<NurbsCurve2>(&curve.value);
    std::optional<SpanCachedPoints> cached;
    if (nurbs != nullptr) cached.emplace(*nurbs);
    const auto at = [&](double s) { return cached ? cached->at(parameter_at_fraction(s)) : point_at_fraction(s); };
    for (std::uint64_t j = 0; j < n; ++j) out.push_back(at(static_cast<double>(j) / static_cast<double>(n)));
    out.push_back(at(1.0));
    return out;
}

namespace {

// Whether the curve is one straight piece (degree 1, two control points, no
// weights) over the interval, with the tolerance far above the rounding of
// its points. Its form over the interval is then straight too, and the
// adaptive sampling of that form stops at its first test, whose middle
// point lies on the chord up to that rounding: one segment, without
// building the form. Any other curve goes the general way.
bool straight_within_tolerance(const NurbsCurve2& nurbs, const Interval& interval, double tolerance) {
    if (nurbs.degree != 1 || nurbs.control_points.size() != 2) return false;
    double size = 0.0;
    for (const HomogeneousPoint2& c : nurbs.control_points) {
        if (c.w != 1.0) return false;
        size = std::fmax(size, std::fmax(std::fabs(c.x), std::fabs(c.y)));
    }
    const auto [k0, k1] = nurbs.domain();
    const auto inside = [&](double t) { return t >= k0 && t <= k1; };
    if (!(std::isfinite(size) && inside(interval.start) && inside(interval.end))) return false;
    return tolerance > 64.0 * std::numeric_limits<double>::epsilon() * size;
}

}  // namespace

std::uint64_t TrimmedCurve2::polyline_segment_count(double tolerance, std::uint32_t depth) const {
    std::uint64_t n = 1;
    if (const auto* nurbs = std::get_if<NurbsCurve2>(&curve.value);
        nurbs != nullptr && straight_within_tolerance(*nurbs, interval, tolerance))
        return 1;
    if (const auto* circle = std::get_if<Circle2>(&curve.value)) {
        n = arc_segment_count(std::fabs(circle->radius), tolerance, interval);
    } else if (const auto* ellipse = std::get_if<Ellipse2>(&curve.value)) {
        const double r = std::fmax(std::fabs(ellipse->major_radius), std::fabs(ellipse->minor_radius));
        n = arc_segment_count(r, tolerance, interval);
    } else if (curve.is<NurbsCurve2>()) {
        // Only the number of adaptive samples is used; the polyline itself is
        // uniform in the fraction.
        if (auto form = to_nurbs()) {
            const auto [lo, hi] = form->domain();
            SpanCachedPoints points(*form);
            const Point2 start = points.at(lo);
            const Point2 end = points.at(hi);
            n = adaptive_sample_count(points, lo, start, hi, end, tolerance, depth);
        }
    }
    const std::uint64_t cap = depth >= 64 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t{1} << depth;
    return std::min(n, cap);
}

bool TrimmedCurve2::polyline_segment_count_reaches(double tolerance, std::uint32_t depth,
                                                   std::uint64_t segments) const {
    if (segments <= 1) return true;
    const std::uint64_t cap = depth >= 64 ? std::numeric_limits<std::uint64_t>::max() : std::uint64_t{1} << depth;
    if (cap < segments) return false;
    const auto* nurbs = std::get_if<NurbsCurve2>(&curve.value);
    if (nurbs == nullptr || straight_within_tolerance(*nurbs, interval, tolerance))
        return polyline_segment_count(tolerance, depth) >= segments;
    auto form = to_nurbs();
    if (!form) return false;  // the count is 1
    const auto [lo, hi] = form->domain();
    SpanCachedPoints points(*form);
    const Point2 start = points.at(lo);
    const Point2 end = points.at(hi);
    return adaptive_sample_count_upto(points, lo, start, hi, end, tolerance, depth, segments) >= segments;
}

namespace {

// std::fmin and std::fmax as the box tests below need them: a NaN argument
// gives the other one, as theirs does, and only the sign of a zero result may
// differ, which no test here reads. Inline: the library's are calls, and a
// point's containment test on a boundary of many pieces makes one per
// control point of every piece.
double lesser_of(double a, double b) { return b < a || std::isnan(a) ? b : a; }
double greater_of(double a, double b) { return b > a || std::isnan(a) ? b : a; }

// Whether the point lies farther than the tolerance (with room for the
// rounding of curve evaluation) outside the box of the control points; false
// whenever a weight is not positive, where the box need not hold the curve.
bool far_from_control_box(const NurbsCurve2& nurbs, Point2 point, double tolerance) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo_x = kInf, lo_y = kInf, hi_x = -kInf, hi_y = -kInf;
    for (const HomogeneousPoint2& c : nurbs.control_points) {
        if (!(c.w > 0.0)) return false;
        const Point2 q = c.projected();
        lo_x = lesser_of(lo_x, q.x);
        lo_y = lesser_of(lo_y, q.y);
        hi_x = greater_of(hi_x, q.x);
        hi_y = greater_of(hi_y, q.y);
    }
    if (!(lo_x <= hi_x && lo_y <= hi_y)) return false;
    const double room = 1e-9 * greater_of(greater_of(std::fabs(lo_x), std::fabs(hi_x)),
                                          greater_of(std::fabs(lo_y), std::fabs(hi_y)));
    const double dx = greater_of(greater_of(lo_x - point.x, point.x - hi_x), 0.0);
    const double dy = greater_of(greater_of(lo_y - point.y, point.y - hi_y), 0.0);
    return std::sqrt(dx * dx + dy * dy) > tolerance + room;
}

}  // namespace

SpanBoxTree2 SpanBoxTree2::of(const Curve2& curve) {
    SpanBoxTree2 out;
    const auto* nurbs = std::get_if<NurbsCurve2>(&curve.value);
    if (nurbs == nullptr) return out;
    const std::size_t p = nurbs->degree;
    const std::size_t n = nurbs->control_points.size();
    const auto& knots = nurbs->knots.values();
    if (n < p + 1 || knots.size() != n + p + 1) return out;
    for (const HomogeneousPoint2& c : nurbs->control_points)
        if (!(c.w > 0.0)) return out;
    std::vector<Box> leaves;
    // Span i, knots[i] < knots[i + 1], is made by control points i − p … i.
    for (std::size_t i = p; i < n; ++i) {
        if (!(knots[i] < knots[i + 1])) continue;
        Box box{nurbs->control_points[i - p].projected(), nurbs->control_points[i - p].projected()};
        for (std::size_t k = i - p + 1; k <= i; ++k) {
            const Point2 q = nurbs->control_points[k].projected();
            box.min = {std::fmin(box.min.x, q.x), std::fmin(box.min.y, q.y)};
            box.max = {std::fmax(box.max.x, q.x), std::fmax(box.max.y, q.y)};
        }
        if (!(box.min.x <= box.max.x && box.min.y <= box.max.y)) return out;
        leaves.push_back(box);
    }
    if (leaves.empty()) return out;
    out.levels.push_back(std::move(leaves));
    while (out.levels.back().size() > 1) {
        const std::vector<Box>& below = out.levels.back();
        std::vector<Box> above;
        above.reserve((below.size() + 1) / 2);
        for (std::size_t k = 0; k < below.size(); k += 2) {
            Box box = below[k];
            if (k + 1 < below.size()) {
                const Box& other = below[k + 1];
                box.min = {std::fmin(box.min.x, other.min.x), std::fmin(box.min.y, other.min.y)};
                box.max = {std::fmax(box.max.x, other.max.x), std::fmax(box.max.y, other.max.y)};
            }
            above.push_back(box);
        }
        out.levels.push_back(std::move(above));
    }
    // The whole box holds every control point: the room the control box's
    // test leaves.
    const Box& all = out.levels.back().front();
    out.room = 1e-9 * std::fmax(std::fmax(std::fabs(all.min.x), std::fabs(all.max.x)),
                                std::fmax(std::fabs(all.min.y), std::fabs(all.max.y)));
    return out;
}

namespace {

bool beyond_box(const SpanBoxTree2::Box& b, Point2 point, double reach) {
    const double dx = greater_of(greater_of(b.min.x - point.x, point.x - b.max.x), 0.0);
    const double dy = greater_of(greater_of(b.min.y - point.y, point.y - b.max.y), 0.0);
    return std::sqrt(dx * dx + dy * dy) > reach;
}

// Whether some span under box k of the level lies within reach.
bool near_under(const SpanBoxTree2& tree, std::size_t level, std::size_t k, Point2 point, double reach) {
    if (beyond_box(tree.levels[level][k], point, reach)) return false;
    if (level == 0) return true;
    const std::size_t below = tree.levels[level - 1].size();
    if (near_under(tree, level - 1, 2 * k, point, reach)) return true;
    return 2 * k + 1 < below && near_under(tree, level - 1, 2 * k + 1, point, reach);
}

}  // namespace

bool SpanBoxTree2::far_from(Point2 point, double reach) const {
    if (levels.empty() || std::isnan(point.x) || std::isnan(point.y) || std::isnan(reach)) return false;
    return !near_under(*this, levels.size() - 1, 0, point, reach + room);
}

namespace {

// `box_settled`: a NURBS curve's control box is known to reach the point, as
// it does wherever a span's box does.
bool contains(const TrimmedCurve2& trimmed, Point2 point, double tolerance, bool box_settled) {
    const Curve2& curve = trimmed.curve;
    const Interval& interval = trimmed.interval;
    // The nearest point of the untrimmed curve, and the point's raw parameter.
    Point2 nearest;
    double t = 0.0;
    if (const auto* line = std::get_if<Line2>(&curve.value)) {
        if (std::fabs(line->scale) <= kDegenerateLength) {
            nearest = line->origin;
        } else {
            const double m = (point - line->origin).dot(line->direction) / line->scale;
            nearest = line->origin + (line->scale * m) * line->direction;
        }
    } else if (const auto* circle = std::get_if<Circle2>(&curve.value)) {
        const double g = point.distance_to(circle->center);
        nearest = g <= kDegenerateLength ? circle->center + circle->radius * circle->x_dir
                                         : circle->center + (point - circle->center) * (circle->radius / g);
    } else if (const auto* ellipse = std::get_if<Ellipse2>(&curve.value)) {
        // The point at the eccentric angle, not the true foot point.
        nearest = ellipse->point_at(ellipse_angle(*ellipse, point));
    } else {
        const auto& nurbs = std::get<NurbsCurve2>(curve.value);
        // With positive weights the curve lies in its control points' box: a
        // point well away from the box is farther than the tolerance from
        // the curve, and the search for its nearest point is not needed.
        if (!box_settled && far_from_control_box(nurbs, point, tolerance)) return false;
        // Likewise a point farther from a polyline than the tolerance, by its
        // exact distance from the pieces, with room for the rounding of the
        // projection's own distance: a section chain's pcurve is one polyline
        // through the whole chain, asked of many points that lie off it, and
        // its projection costs a pass over 129 samples each.
        if (const auto gap = polyline_distance_to(nurbs, point)) {
            const double size = std::fmax(std::fabs(point.x), std::fabs(point.y));
            if (*gap > tolerance + kPolylineGapRounding * std::fmax(size, 1.0)) return false;
        }
        t = nurbs.parameter_of(point);
        nearest = nurbs.point_at(t);
    }
    if (!(point.distance_to(nearest) <= tolerance)) return false;
    if (!curve.is<NurbsCurve2>()) t = trimmed.parameter_of(point);

    const double speed = curve.derivative(trimmed.parameter_at_fraction(0.5)).length();
    const double parameter_tolerance = speed > kDegenerateLength ? tolerance / speed : tolerance;
    const double lo = std::min(interval.start, interval.end);
    const double hi = std::max(interval.start, interval.end);
    return lo - parameter_tolerance <= t && t <= hi + parameter_tolerance;
}

}  // namespace

bool TrimmedCurve2::contains_point(Point2 point, double tolerance) const {
    return contains(*this, point, tolerance, false);
}

bool contains_point_near_spans(const TrimmedCurve2& c, Point2 point, double tolerance, const SpanBoxTree2& spans) {
    if (spans.empty() || !c.curve.is<NurbsCurve2>()) return contains(c, point, tolerance, false);
    if (spans.far_from(point, tolerance)) return false;
    return contains(c, point, tolerance, true);
}

NurbsResult<TrimmedCurve2> TrimmedCurve2::translated(Vector2 offset) const {
    if (const auto* line = std::get_if<Line2>(&curve.value)) {
        Line2 moved = *line;
        moved.origin = moved.origin + offset;
        return TrimmedCurve2{moved, interval};
    }
    if (const auto* circle = std::get_if<Circle2>(&curve.value)) {
        Circle2 moved = *circle;
        moved.center = moved.center + offset;
        return TrimmedCurve2{moved, interval};
    }
    if (const auto* ellipse = std::get_if<Ellipse2>(&curve.value)) {
        Ellipse2 moved = *ellipse;
        moved.center = moved.center + offset;
        return TrimmedCurve2{moved, interval};
    }
    NurbsCurve2 moved = std::get<NurbsCurve2>(curve.value);
    if (moved.control_points.empty()) return std::unexpected(NurbsError::EmptyControlPolygon{});
    // The Cartesian point moves; its weight stays.
    for (auto& p : moved.control_points)
        p = {(p.x / p.w + offset.x) * p.w, (p.y / p.w + offset.y) * p.w, p.w};
    return TrimmedCurve2{std::move(moved), interval};
}

std::vector<LineOrCircle2> LineOrCircle2::offsets(double distance) const {
    std::vector<LineOrCircle2> out;
    if (const auto* line = std::get_if<Line>(&value)) {
        const Vector2 normal{-line->direction.y, line->direction.x};
        out.push_back({Line{line->origin + distance * normal, line->direction}});
        out.push_back({Line{line->origin - distance * normal, line->direction}});
        return out;
    }
    const auto& circle = std::get<Circle>(value);
    const double outer = circle.radius + distance;
    const double inner = std::fabs(circle.radius - distance);
    if (outer > kDegenerateLength) out.push_back({Circle{outer, circle.center}});
    if (inner > kDegenerateLength) out.push_back({Circle{inner, circle.center}});
    return out;
}

}  // namespace tolm
