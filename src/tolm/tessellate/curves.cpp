// Segment counts by tangent turning, edge polylines, and the sampling of face
// loops by golden-section matching of pcurve points to equal edge steps.
#include "tolm/tessellate/curves.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <numbers>
#include <optional>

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
// A curve whose most bent step strays from its chord more than this many
// times the mean step of an even curve gets more steps (below).
constexpr double kUnevenBend = 2.0;
// The pass with at least this many steps is the last.
constexpr std::uint64_t kLastPassSteps = 8192;
// The most samples one edge adds to a face's ring: the face mesher refines
// from its boundary, and a loaded edge that winds far more often than its
// pcurve (a corner moved a hundred thousand turns up a helix) keeps a mesh
// this small rather than meeting the budget.
constexpr std::uint64_t kMaxRingSegments = 8192;
constexpr double kGoldenRatio = 0.6180339887498949;
constexpr int kGoldenSteps = 40;

struct Turning {
    double total = 0.0;
    double largest = 0.0;
    // Over the steps, the largest and the sum of the step's angle times its
    // mean tangent length, and the sum of those lengths: a step's chord
    // strays from the curve by about an eighth of its length times its angle.
    double largest_bend = 0.0;
    double lengths = 0.0;
};

// The tangent's direction, also where its squared length overflows or
// underflows (a circle of radius 1e200 or 1e-200); nothing for a tangent of no
// length or one that is not finite.
std::optional<Vector> tangent_direction(const Vector& tangent) {
    const double largest = std::fmax(std::fabs(tangent.x), std::fmax(std::fabs(tangent.y), std::fabs(tangent.z)));
    if (!(largest > 0.0) || !std::isfinite(largest)) return std::nullopt;
    return unit_vector(tangent);
}

// Adds the angle from the previous kept unit tangent to this tangent; a
// tangent of no length is skipped.
struct TangentWalk {
    Turning turning;
    Vector previous;
    double previous_length = 0.0;
    bool has_previous = false;

    void take(const Vector& tangent) {
        const std::optional<Vector> direction = tangent_direction(tangent);
        if (!direction) return;
        const Vector unit = *direction;
        const double length = std::hypot(tangent.x, tangent.y, tangent.z);
        if (has_previous) {
            const double angle = std::acos(std::clamp(previous.dot(unit), -1.0, 1.0));
            turning.total += angle;
            if (angle > turning.largest) turning.largest = angle;
            const double mean = 0.5 * previous_length + 0.5 * length;
            turning.largest_bend = std::fmax(turning.largest_bend, angle * mean);
            turning.lengths += mean;
        }
        previous = unit;
        previous_length = length;
        has_previous = true;
    }
};

Turning pass_turning(const TrimmedCurve& curve, double start, double span, std::uint64_t steps) {
    TangentWalk walk;
    if (const Line* line = curve.curve.get_if<Line>()) {
        // A line's tangent is the same at every step: the walk adds the angle
        // of that tangent with itself once per step.
        const std::optional<Vector> direction = tangent_direction(line->derivative_vector() * span);
        if (!direction) return walk.turning;
        const Vector unit = *direction;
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

// A helix's unit tangent keeps its angle a to the axis and sweeps round it at
// one radian per radian of parameter, so it turns sin(a) = |r| / hypot(r, c)
// per radian, c the rise per radian. Known exactly, it needs no sampling: past
// a few thousand turns a sampling pass's steps fall a whole number of turns
// apart and the tangents it compares barely differ.
double helix_turning(const Helix& helix, double span) {
    const double radius = std::fabs(helix.radius);
    const double rise = helix.pitch / kFullTurn;
    return std::fabs(span) * (radius / std::hypot(radius, rise));
}

}  // namespace

std::uint64_t curve_segment_count(const TrimmedCurve& curve, std::uint64_t segments_per_turn) {
    const double start = curve.interval.start;
    const double span = curve.interval.end - start;
    // Equal steps sharing the total turning suit a curve that bends about
    // evenly (lines, circles, and ellipses, whose chords stray at most π/2
    // times as far as the mean). Where a curve bends mostly in one place (a
    // section curve turning sharply where two cylinders nearly touch) the step
    // across it strays far more: such a curve got a step of 0.9 radians there
    // and chords 0.14% short of its length. It gets √r times the steps, r being
    // how many times the mean the most bent step strays, so that no step
    // strays more than a step of an even curve. The bend is taken where a pass
    // four times finer confirms it: a corner, whose step keeps its angle
    // however fine the pass, keeps the total alone.
    double shared = 0.0;
    if (const Helix* helix = curve.curve.get_if<Helix>()) {
        shared = helix_turning(*helix, span);
    } else {
        std::uint64_t steps = kFirstPassSteps;
        Turning turning;
        for (;; steps *= 4) {
            turning = pass_turning(curve, start, span, steps);
            if (turning.largest <= kLargestStepTurn || steps >= kLastPassSteps) break;
        }
        shared = turning.total;
        auto unevenness = [](const Turning& t, std::uint64_t n) {
            return static_cast<double>(n) * t.largest_bend / t.lengths * (static_cast<double>(n) / t.total);
        };
        const double uneven = unevenness(turning, steps);
        if (turning.largest <= kLargestStepTurn && uneven > kUnevenBend) {
            const double finer = unevenness(pass_turning(curve, start, span, 4 * steps), 4 * steps);
            if (finer <= 2.0 * uneven) shared *= std::sqrt(std::fmax(uneven, finer));
        }
    }
    const double per_segment = (2.0 * std::numbers::pi) / static_cast<double>(at_least_one(segments_per_turn));
    const double count = std::ceil(shared / per_segment - 1e-9);
    if (!(count >= 1.0)) return 1;
    return saturating_cast<std::uint64_t>(count);
}

namespace {

// The parameters strictly inside the interval where a NURBS curve may turn a
// corner (a knot of multiplicity at least its degree), in the interval's
// direction. Even samples step over such a corner and cut it off.
std::vector<double> corner_knots_inside(const TrimmedCurve& curve) {
    std::vector<double> corners;
    const NurbsCurve* nurbs = curve.curve.get_if<NurbsCurve>();
    if (nurbs == nullptr) return corners;
    const double low = std::min(curve.interval.start, curve.interval.end);
    const double high = std::max(curve.interval.start, curve.interval.end);
    for (double knot : nurbs->knots.values()) {
        if (!(knot > low && knot < high)) continue;
        if (!corners.empty() && corners.back() == knot) continue;
        if (nurbs->knots.multiplicity(knot) >= nurbs->degree) corners.push_back(knot);
    }
    if (curve.interval.start > curve.interval.end) std::reverse(corners.begin(), corners.end());
    return corners;
}

void append_even_samples(std::vector<Point>& points, const Curve& curve, double start, double end, std::uint64_t n) {
    const double span = end - start;
    const auto count = static_cast<double>(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        points.push_back(curve.point_at(start + (static_cast<double>(i) / count) * span));
    }
}

}  // namespace

std::optional<std::vector<Point>> curve_polyline(const TrimmedCurve& curve, std::uint64_t segments_per_turn) {
    const std::vector<double> corners = corner_knots_inside(curve);
    if (corners.empty()) {
        const std::uint64_t n = curve_segment_count(curve, segments_per_turn);
        if (n > kMaxCurveSegments) return std::nullopt;
        std::vector<Point> points;
        points.reserve(n + 1);
        append_even_samples(points, curve.curve, curve.interval.start, curve.interval.end, n);
        points.push_back(curve.curve.point_at(curve.interval.end));
        return points;
    }
    // One run of even samples between each two corners, so that every corner
    // is a polyline point.
    std::vector<Point> points;
    std::uint64_t total = 0;
    double from = curve.interval.start;
    for (std::size_t k = 0; k <= corners.size(); ++k) {
        const double to = k < corners.size() ? corners[k] : curve.interval.end;
        const std::uint64_t n = curve_segment_count(TrimmedCurve{curve.curve, Interval{from, to}}, segments_per_turn);
        total += n;
        if (total > kMaxCurveSegments) return std::nullopt;
        append_even_samples(points, curve.curve, from, to, n);
        from = to;
    }
    points.push_back(curve.curve.point_at(curve.interval.end));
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

std::optional<Ring> sample_boundary_edges(const Face& face, std::uint64_t segments_per_turn,
                                          std::span<const DomainPiece> pieces, PointBudget& budget) {
    const Surface& surface = face.attr().surface;
    // Every piece's count first: a loaded edge can wind far more often than
    // its pcurve, and its samples are refused before they are made.
    std::vector<std::uint64_t> counts;
    counts.reserve(pieces.size());
    std::uint64_t size = 0;
    for (const DomainPiece& piece : pieces) {
        counts.push_back(std::min(curve_segment_count(piece.edge_curve, segments_per_turn), kMaxRingSegments));
        // Each term is at most 8192 plus a lead-in, so the sum cannot wrap.
        size += counts.back() + piece.lead_in.size() + 1;
    }
    if (!budget.take(size)) return std::nullopt;
    Ring ring;
    ring.reserve(size);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const DomainPiece& piece = pieces[k];
        ring.insert(ring.end(), piece.lead_in.begin(), piece.lead_in.end());
        // The samples below start after the piece's first point, which the
        // previous piece ended on; where lead-in points bridge a gap instead
        // (the seam between the two rims of a band, a pole), the piece's start
        // is not in the ring yet, and leaving it out would cut a corner off the
        // region.
        if (!piece.lead_in.empty() && ring.back() != piece.start()) ring.push_back(piece.start());
        const std::uint64_t n = counts[k];
        double previous = 0.0;
        for (std::uint64_t j = 1; j <= n; ++j) {
            const auto [s, uv] = match_pcurve_fraction(piece, surface, j, n, previous);
            previous = s;
            ring.push_back(uv + piece.shift);
        }
    }
    return ring;
}

Ring sample_boundary_edges(const Face& face, std::uint64_t segments_per_turn, std::span<const DomainPiece> pieces) {
    PointBudget unlimited{std::numeric_limits<std::uint64_t>::max()};
    return *sample_boundary_edges(face, segments_per_turn, pieces, unlimited);
}

}  // namespace tolm
