// Segment counts by tangent turning, edge polylines, and the sampling of face
// loops by golden-section matching of pcurve points to equal edge steps.
#include "tolm/tessellate/curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/face_domain.h"
#include "tolm/tessellate/records.h"
#include "tolm/topology/attributes.h"

namespace tolm {
namespace {

// A pass ends the search once no step turns the tangent more than this.
constexpr double kLargestStepTurn = std::numbers::pi / 8.0;
constexpr std::uint64_t kFirstPassSteps = 256;
// The pass with at least this many steps is the last.
constexpr std::uint64_t kLastPassSteps = 8192;
constexpr double kGoldenRatio = 0.6180339887498949;
constexpr int kGoldenSteps = 40;

struct Turning {
    double total = 0.0;
    double largest = 0.0;
};

// Adds the angle from the previous kept unit tangent to this tangent; a
// tangent of no length is skipped.
struct TangentWalk {
    Turning turning;
    Vector previous;
    bool has_previous = false;

    void take(const Vector& tangent) {
        // unit_vector scales a tangent beyond 1e154 (a far-reaching line or
        // a steep helix) instead of squaring it to infinity.
        if (!(tangent.length() > 0.0)) return;
        const Vector unit = unit_vector(tangent);
        if (has_previous) {
            const double angle = std::acos(std::clamp(previous.dot(unit), -1.0, 1.0));
            turning.total += angle;
            if (angle > turning.largest) turning.largest = angle;
        }
        previous = unit;
        has_previous = true;
    }
};

Turning pass_turning(const TrimmedCurve& curve, double start, double span, std::uint64_t steps) {
    TangentWalk walk;
    if (const Line* line = curve.curve.get_if<Line>()) {
        // A line's tangent is the same at every step: the walk adds the angle
        // of that tangent with itself once per step.
        const Vector tangent = line->derivative_vector() * span;
        if (!(tangent.length() > 0.0)) return walk.turning;
        const Vector unit = unit_vector(tangent);
        const double angle = std::acos(std::clamp(unit.dot(unit), -1.0, 1.0));
        for (std::uint64_t i = 0; i < steps; ++i) walk.turning.total += angle;
        if (angle > 0.0) walk.turning.largest = angle;
        return walk.turning;
    }
    const auto n = static_cast<double>(steps);
    for (std::uint64_t i = 0; i <= steps; ++i) {
        const double t = start + (static_cast<double>(i) / n) * span;
        walk.take(curve.curve.derivative(t, 1) * span);
    }
    return walk.turning;
}

}  // namespace

std::uint64_t curve_segment_count(const TrimmedCurve& curve, std::uint64_t segments_per_turn) {
    const double start = curve.interval.start;
    const double span = curve.interval.end - start;
    Turning turning;
    for (std::uint64_t steps = kFirstPassSteps;; steps *= 4) {
        turning = pass_turning(curve, start, span, steps);
        if (turning.largest <= kLargestStepTurn || steps >= kLastPassSteps) break;
    }
    const double per_segment = (2.0 * std::numbers::pi) / static_cast<double>(at_least_one(segments_per_turn));
    const double count = std::ceil(turning.total / per_segment - 1e-9);
    if (!(count >= 1.0)) return 1;
    return std::min(saturating_cast<std::uint64_t>(count), kMaxCurveSegments);
}

std::vector<Point> curve_polyline(const TrimmedCurve& curve, std::uint64_t segments_per_turn) {
    const std::uint64_t n = curve_segment_count(curve, segments_per_turn);
    const double start = curve.interval.start;
    const double span = curve.interval.end - start;
    std::vector<Point> points;
    points.reserve(n + 1);
    const auto count = static_cast<double>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        points.push_back(curve.curve.point_at(start + (static_cast<double>(i) / count) * span));
    }
    points.push_back(curve.curve.point_at(start + span));
    return points;
}

std::pair<double, Point2> match_pcurve_fraction(const DomainPiece& piece, const Surface& surface, std::uint64_t j,
                                                std::uint64_t n, double previous) {
    const TrimmedCurve2& pcurve = piece.pcurve;
    if (j == 0) return {0.0, pcurve.point_at_fraction(0.0)};
    if (j >= n) return {1.0, pcurve.point_at_fraction(1.0)};
    const TrimmedCurve& edge = piece.edge_curve;
    const auto steps = static_cast<double>(n), at = static_cast<double>(j);
    const Point target =
        edge.curve.point_at(edge.interval.start + (edge.interval.end - edge.interval.start) * (at / steps));
    auto distance = [&](double s) {
        const Point2 uv = pcurve.point_at_fraction(s);
        return (surface.point_at(uv.x, uv.y) - target).length();
    };
    double a = std::max(previous, (at - 1.0) / steps);
    double b = std::min((at + 1.0) / steps, 1.0);
    double x1 = b - kGoldenRatio * (b - a);
    double x2 = a + kGoldenRatio * (b - a);
    double f1 = distance(x1), f2 = distance(x2);
    for (int step = 0; step < kGoldenSteps; ++step) {
        if (f2 < f1) {
            a = x1;
            x1 = x2;
            f1 = f2;
            x2 = a + kGoldenRatio * (b - a);
            f2 = distance(x2);
        } else {
            b = x2;
            x2 = x1;
            f2 = f1;
            x1 = b - kGoldenRatio * (b - a);
            f1 = distance(x1);
        }
    }
    const double s = (a + b) / 2.0;
    return {s, pcurve.point_at_fraction(s)};
}

Ring sample_boundary_edges(const Face& face, std::uint64_t segments_per_turn, std::span<const DomainPiece> pieces) {
    const Surface& surface = face.attr().surface;
    Ring ring;
    for (const DomainPiece& piece : pieces) {
        ring.insert(ring.end(), piece.lead_in.begin(), piece.lead_in.end());
        // The samples below start after the piece's first point, which the
        // previous piece ended on; where lead-in points bridge a gap instead
        // (the seam between the two rims of a band, a pole), the piece's start
        // is not in the ring yet, and leaving it out would cut a corner off the
        // region.
        if (!piece.lead_in.empty() && ring.back() != piece.start()) ring.push_back(piece.start());
        const std::uint64_t n = curve_segment_count(piece.edge_curve, segments_per_turn);
        double previous = 0.0;
        for (std::uint64_t j = 1; j <= n; ++j) {
            const auto [s, uv] = match_pcurve_fraction(piece, surface, j, n, previous);
            previous = s;
            ring.push_back(uv + piece.shift);
        }
    }
    return ring;
}

}  // namespace tolm
