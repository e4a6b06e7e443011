// A long NURBS section loop read without its polyline of up to 65537 points:
// the corners are kept off it by its spans' boxes, and the sign of its area
// comes from two coarser polylines whose areas already agree.
#include "tolm/builders/imprint/loop_shortcut.h"

#include <cmath>
#include <optional>
#include <vector>

#include "tolm/geometry/dim2/span_boxes.h"

namespace tolm {
namespace {

// Below this many segments the polyline is cheap to lay out, and is.
constexpr std::uint64_t kShortcutFromSegments = 4096;
// The two coarse polylines; their points are on the curve as the full
// polyline's are, at uniform fractions.
constexpr std::uint64_t kCoarseSegments = 1024;
// The coarse areas settle the sign when the finer one exceeds their
// difference this many times over: a polyline's area approaches the curve's
// as the square of its chords, so the full polyline's area differs from the
// finer coarse one by about a third of that difference.
constexpr double kSettledMargin = 64.0;
// And when it is beyond the rounding of a shoelace sum of 65537 points,
// relative to the square of the largest coordinate.
constexpr double kAreaRounding = 1e-6;

// The gap between c and [lo, hi] along one coordinate, over all whole-period
// copies of c when the coordinate has a period: find_uv_corner moves a point
// to the copy nearest the corner. NaN gives 0, as near as can be.
double gap_along(double c, double lo, double hi, std::optional<double> period) {
    if (!period) return std::fmax(std::fmax(lo - c, c - hi), 0.0);
    const double p = *period;
    if (!(hi - lo < p)) return 0.0;
    const double d = c - (lo + std::floor((c - lo) / p) * p);
    return std::fmax(0.0, std::fmin(d - (hi - lo), p - d));
}

struct CornerReach {
    Point2 corner;
    double reach;
    std::optional<double> u_period, v_period;

    bool beyond(const SpanBoxTree2::Box& box) const {
        const double gu = gap_along(corner.x, box.min.x, box.max.x, u_period);
        const double gv = gap_along(corner.y, box.min.y, box.max.y, v_period);
        return std::sqrt(gu * gu + gv * gv) > reach;
    }
};

// Whether some span under box k of the level comes within the corner's reach.
bool span_near(const SpanBoxTree2& tree, std::size_t level, std::size_t k, const CornerReach& corner) {
    if (corner.beyond(tree.levels[level][k])) return false;
    if (level == 0) return true;
    const std::size_t below = tree.levels[level - 1].size();
    if (span_near(tree, level - 1, 2 * k, corner)) return true;
    return 2 * k + 1 < below && span_near(tree, level - 1, 2 * k + 1, corner);
}

double ring_area(const TrimmedCurve2& pcurve, std::uint64_t segments, double& largest) {
    std::vector<Point2> ring = pcurve.polyline_points(segments);
    ring.pop_back();  // the end repeats the start
    for (const Point2& p : ring) largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
    return signed_uv_area(ring);
}

}  // namespace

std::optional<double> loop_area_without_polyline(const FaceSupport& support, const TrimmedCurve2& pcurve) {
    if (!pcurve.curve.is<NurbsCurve2>()) return std::nullopt;
    if (!pcurve.polyline_segment_count_reaches(kLoopPolylineTolerance, kLoopPolylineDepth, kShortcutFromSegments))
        return std::nullopt;
    // Every polyline point lies on the curve, so in the box of its span
    // (positive weights; SpanBoxTree2 is empty otherwise).
    const SpanBoxTree2 spans = SpanBoxTree2::of(pcurve.curve);
    if (spans.empty()) return std::nullopt;
    const Periodicity periodicity = support.surface.periodicity();
    for (const SupportCorner& corner : support.corners) {
        // find_uv_corner's 1e-9, the boxes' rounding, and that of moving a
        // point by whole periods.
        const double reach = 2e-9 + spans.room + 1e-9 * (std::fabs(corner.uv.x) + std::fabs(corner.uv.y));
        const CornerReach near{corner.uv, reach, periodicity.u_period(), periodicity.v_period()};
        if (span_near(spans, spans.levels.size() - 1, 0, near)) return std::nullopt;
    }
    double largest = 0.0;
    const double coarse = ring_area(pcurve, kCoarseSegments, largest);
    const double finer = ring_area(pcurve, 2 * kCoarseSegments, largest);
    const double settled = kSettledMargin * std::fabs(coarse - finer) + kAreaRounding * largest * largest;
    if (!(std::isfinite(coarse) && std::isfinite(finer) && std::fabs(finer) > settled)) return std::nullopt;
    return finer;
}

}  // namespace tolm
