// NurbsCurve point projection (coarse samples, then Newton on the distance) and
// the adaptive Simpson length of one knot span. Both only evaluate the curve
// (curve.cpp); the length of a bounded curve adds the spans up elsewhere.
#include <cmath>
#include <limits>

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

}  // namespace

double NurbsCurve::parameter_of(const Point& p) const {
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
    double next = t;
    for (int step = 0; step < kNewtonSteps; ++step) {
        const Vector offset = point_at(t) - p;
        const Vector d1 = derivative(t, 1);
        const Vector d2 = derivative(t, 2);
        const double slope = d1.dot(d1) + offset.dot(d2);
        if (std::fabs(slope) <= kNewtonDenominator) return t;
        // fmax/fmin drop a NaN step in favour of the domain end.
        next = std::fmin(hi, std::fmax(lo, t - offset.dot(d1) / slope));
        if (std::fabs(next - t) <= kParameterStep) return next;
        t = next;
    }
    return next;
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
