// NurbsCurve point projection (coarse samples, then Newton on the distance) and
// the adaptive Simpson length of one knot span. Both only evaluate the curve
// (curve.cpp); the length of a bounded curve adds the spans up elsewhere.
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "tolm/geometry/dim3/nurbs/curve.h"

namespace tolm {
namespace {

// 129 samples: i / 128 of the domain for i = 0 … 128.
constexpr int kSampleIntervals = 128;
constexpr double kSampleStep = 0.0078125;  // 1 / 128, exact
constexpr int kNewtonSteps = 16;
// Below this the Newton denominator gives no usable step.
constexpr double kNewtonDenominator = 1e-14;
// A step this small has converged.
constexpr double kParameterStep = 1e-12;

double speed_at(const NurbsCurve& curve, double t) { return curve.derivative(t, 1).length(); }


// At most 16 Newton steps on the distance from t, each clamped to [lo, hi].
double newton_from(const NurbsCurve& curve, const Point& p, double t, double lo, double hi) {
    double next = t;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const Vector offset = curve.point_at(t) - p;
        const Vector d1 = curve.derivative(t, 1);
        const Vector d2 = curve.derivative(t, 2);
        const double slope = d1.dot(d1) + offset.dot(d2);
        if (std::fabs(slope) <= kNewtonDenominator) return t;
        // fmax/fmin drop a NaN step in favour of the domain end.
        next = std::fmin(hi, std::fmax(lo, t - offset.dot(d1) / slope));
        if (std::fabs(next - t) <= kParameterStep) return next;
        t = next;
    }
    return next;
}

// Newton from a sample just past a corner of the curve (an inner knot of at
// least the degree's multiplicity, where its pieces only meet) runs onto the
// corner along the far piece and stops there, though the point may lie on
// the near piece: a polyline chord's corner a hair from a section point was
// never reached, and the chord was not cut there. Where t is such a corner
// off the point, the two pieces meeting there are searched each within its
// own span; the nearest answer is kept.
double beside_corner(const NurbsCurve& curve, const Point& p, double t) {
    const auto [lo, hi] = curve.domain();
    if (!(t > lo && t < hi) || curve.point_at(t).distance_squared_to(p) == 0.0) return t;
    const std::span<const double> knots = curve.knots.values();
    const double reach = kParameterStep * std::fmax(1.0, std::fabs(t));
    std::size_t first = knots.size(), count = 0;
    for (std::size_t k = 0; k < knots.size(); ++k) {
        if (!(std::fabs(knots[k] - t) <= reach) || !(knots[k] > lo && knots[k] < hi)) continue;
        if (first == knots.size()) first = k;
        if (knots[k] != knots[first]) break;
        ++count;
    }
    if (count == 0 || count < curve.degree) return t;
    const double corner = knots[first];
    double before = lo, after = hi;
    for (std::size_t k = first; k-- > 0;)
        if (knots[k] < corner) {
            before = std::fmax(lo, knots[k]);
            break;
        }
    for (std::size_t k = first + count; k < knots.size(); ++k)
        if (knots[k] > corner) {
            after = std::fmin(hi, knots[k]);
            break;
        }
    double best_t = t;
    double best = curve.point_at(t).distance_squared_to(p);
    for (const auto& [a, b] : {std::pair{before, corner}, std::pair{corner, after}}) {
        if (!(b > a)) continue;
        const double found = newton_from(curve, p, 0.5 * (a + b), a, b);
        const double d = curve.point_at(found).distance_squared_to(p);
        if (d < best) {
            best = d;
            best_t = found;
        }
    }
    return best_t;
}

// A curve of degree 1 with equal weights is the polyline of its control
// points, each piece linear in the parameter over its knot span: the nearest
// point of each piece is exact, and the nearest of those is the answer. The
// samples and Newton below may miss a piece shorter than their step (a
// section chain's short turn between two long runs), and Newton along a
// neighbouring run stops at a local nearest point of that run.
bool is_polyline(const NurbsCurve& curve) {
    if (curve.degree != 1 || curve.control_points.empty()) return false;
    const double w = curve.control_points.front().w;
    if (!(w > 0.0)) return false;
    for (const HomogeneousPoint& h : curve.control_points)
        if (h.w != w) return false;
    return curve.knots.values().size() == curve.control_points.size() + 2;
}

double polyline_parameter_of(const NurbsCurve& curve, const Point& p) {
    const auto [lo, hi] = curve.domain();
    const std::span<const double> knots = curve.knots.values();
    double t = lo;
    // Strict comparison: the first piece wins a tie, and a NaN never wins.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i + 1 < curve.control_points.size(); ++i) {
        const double a = std::fmax(lo, knots[i + 1]), b = std::fmin(hi, knots[i + 2]);
        if (!(b > a)) continue;
        const Point from = curve.control_points[i].projected(), to = curve.control_points[i + 1].projected();
        const Vector d = to - from;
        const double length_squared = d.dot(d);
        double s = length_squared > 0.0 ? (p - from).dot(d) / length_squared : 0.0;
        s = std::fmin(1.0, std::fmax(0.0, s));
        const double at = s == 1.0 ? b : a + s * (b - a);
        const double distance = curve.point_at(at).distance_squared_to(p);
        if (distance < best) {
            best = distance;
            t = at;
        }
    }
    return t;
}

}  // namespace

double NurbsCurve::parameter_of(const Point& p) const {
    if (is_polyline(*this)) return polyline_parameter_of(*this, p);
    const auto [lo, hi] = domain();
    double t = lo;
    // Strict comparison: an equal later sample does not replace the first, and
    // a NaN distance never wins.
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= kSampleIntervals; ++i) {
        const double sample = (i * kSampleStep) * (hi - lo) + lo;
        const double distance = point_at(sample).distance_squared_to(p);
        if (distance < best) {
            best = distance;
            t = sample;
        }
    }
    return beside_corner(*this, p, newton_from(*this, p, t, lo, hi));
}

double NurbsCurve::span_length(const SpanContext& span, const SpanSegment& segment) {
    const auto inside = [&](double q) {
        if (q <= span.lo) return span.lo + span.inset;
        if (q >= span.hi) return span.hi - span.inset;
        return q;
    };
    const double a = segment.a;
    const double b = segment.b;
    const double m = (a + b) / 2;
    const double speed_q1 = speed_at(span.curve, inside((a + m) / 2));
    const double speed_q3 = speed_at(span.curve, inside((m + b) / 2));
    const double left = (4 * speed_q1 + segment.speed_a + segment.speed_mid) * (m - a) / 6;
    const double right = (4 * speed_q3 + segment.speed_mid + segment.speed_b) * (b - m) / 6;
    const double delta = left + right - segment.simpson;
    const double estimate = left + right + delta / 15;
    // A NaN or infinite estimate cannot improve by halving: refining it would
    // only run the recursion to its full depth (some 3·10^7 evaluations) to
    // return the same non-finite value.
    if (!std::isfinite(estimate)) return estimate;
    if (segment.depth == 0 || std::fabs(delta) <= 15 * segment.tolerance) return estimate;
    const double half_tolerance = segment.tolerance / 2;
    const std::uint32_t depth = segment.depth - 1;
    const double first = span_length(span, {a, m, segment.speed_a, speed_q1, segment.speed_mid, left,
                                            half_tolerance, depth});
    return first + span_length(span, {m, b, segment.speed_mid, speed_q3, segment.speed_b, right,
                                      half_tolerance, depth});
}

}  // namespace tolm
