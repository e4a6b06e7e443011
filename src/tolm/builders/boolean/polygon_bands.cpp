/*
 * Answers whether a (u, v) point lies inside a face polygon by reading the few boundary parts near
 * the point's v. A shared one-axis index sorts spans into equal bands; it is built once over the
 * polylines' segments and once over the pieces' grown boxes. A query first looks for a piece that
 * has the point on it, which settles the answer as not inside, and otherwise counts ray crossings
 * on the polylines. The bands store positions, not geometry, so a query must pass the same polygon
 * and boxes they were built from. Where the bands do not apply, the unbanded test answers.
 */
#include "tolm/builders/boolean/polygon_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"

namespace tolm {

namespace {

// Fewer segments or pieces than this are read whole: the bands would cost
// more to make than they save.
constexpr std::size_t kBandedSegments = 32;
// Used in two ways: some loop must have more than this many pieces, and the boxed pieces of all
// loops together must number at least this many.
constexpr std::size_t kBandedPieces = 16;

using LoopBound = std::optional<std::pair<Point2, Point2>>;

// As the inside test allows for rounding against a loop's whole box.
double bound_slack(const std::pair<Point2, Point2>& b, Point2 p) {
    const double size = std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(b.first.x), std::fabs(b.first.y),
                                  std::fabs(b.second.x), std::fabs(b.second.y)});
    // For coordinates up to 999 the slack is 1e-6. An infinite size counts as 0, since an infinite
    // slack would keep any box from ruling a point out.
    return 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0));
}

// A point exactly on the grown edge is not clear, nor is one with NaN coordinates, so doubtful
// points go on to the full test.
bool clear_of(const std::pair<Point2, Point2>& b, Point2 p, double grow) {
    return p.x < b.first.x - grow || p.x > b.second.x + grow || p.y < b.first.y - grow || p.y > b.second.y + grow;
}

bool has_period(const std::optional<double>& p) { return p && *p > 0.0 && std::isfinite(*p); }

}  // namespace

std::optional<AxisBands> AxisBands::of(std::span<const std::pair<double, double>> spans, std::size_t fewest) {
    AxisBands out;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [a, b] = spans[i];
        // Infinite ends must stay out of lo and hi, where they would spoil the scale. A span such
        // as [-inf, 5] goes to the always list, while a reversed one is dropped.
        if (!(std::isfinite(a) && std::isfinite(b))) {
            // A NaN end may hold anything as far as the caller knows.
            if (!(a > b)) out.always_.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        if (a > b) continue;
        lo = std::min(lo, a);
        hi = std::max(hi, b);
        ++listed;
    }
    // Spans in the always list do not count towards the fewest. Without a width between lo and hi
    // the division below would have no meaning.
    if (listed < fewest || !(hi > lo)) return std::nullopt;
    const double scale = static_cast<double>(listed) / (hi - lo);
    // A huge width can overflow and give a scale of 0, and a tiny one can give an infinite scale.
    if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
    out.origin_ = lo;
    out.scale_ = scale;
    // There are as many bands as listed spans. Spans [0,1], [1,3], [2,4] give scale 0.75 and three
    // bands, ending with starts 0, 2, 4, 6 and listed 0,1, 1,2, 1,2. Origin, scale and the size of
    // starts must be set before the passes below, because band_of reads all three.
    out.starts_.assign(listed + 1, 0);
    // Counted, then placed: each band's spans in ascending order.
    const auto each = [&](auto&& f) {
        // Both passes run through this one filter, so the places filled match the places counted.
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto [a, b] = spans[i];
            if (!(std::isfinite(a) && std::isfinite(b)) || a > b) continue;
            const std::size_t first = out.band_of(a), last = out.band_of(b);
            for (std::size_t j = first; j <= last; ++j) f(j, static_cast<std::uint32_t>(i));
        }
    };
    // Counts go one slot to the right, so that the running sum leaves each band's start at its own
    // index.
    each([&](std::size_t j, std::uint32_t) { ++out.starts_[j + 1]; });
    for (std::size_t j = 1; j < out.starts_.size(); ++j) out.starts_[j] += out.starts_[j - 1];
    out.listed_.resize(out.starts_.back());
    // A separate cursor per band moves as spans are placed, leaving the starts intact for lookups.
    std::vector<std::uint32_t> fill(out.starts_.begin(), out.starts_.end() - 1);
    each([&](std::size_t j, std::uint32_t i) { out.listed_[fill[j]++] = i; });
    return out;
}

std::size_t AxisBands::band_of(double t) const {
    // Monotone in t, so that a span's bands run from its low end's to its
    // high end's and hold every value between.
    const double at = (t - origin_) * scale_;
    // Values below the origin go to the first band, as does NaN, which also keeps a negative
    // number out of the unsigned cast.
    if (!(at > 0.0)) return 0;
    const std::size_t last = starts_.size() - 2;
    // Compared before the cast, so a huge value is never converted. The top end itself lands here:
    // in the example above, 4 maps to 3 and is clamped to band 2.
    return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

// The result is a list of candidates: a band is wider than a single value, so the caller still has
// to test each span.
std::span<const std::uint32_t> AxisBands::at(double t) const {
    const std::size_t band = band_of(t);
    return std::span<const std::uint32_t>(listed_).subspan(starts_[band], starts_[band + 1] - starts_[band]);
}

std::optional<PolylineBands> PolylineBands::of(std::span<const Point2> polyline) {
    const std::size_t n = polyline.size();
    if (n < kBandedSegments) return std::nullopt;
    std::vector<std::pair<double, double>> spans(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = polyline[i].y, b = polyline[(i + 1) % n].y;
        // A segment of one v is no crossing of any ray: an empty span.
        spans[i] = a == b ? std::pair{1.0, 0.0} : std::pair{std::min(a, b), std::max(a, b)};
        // If b alone is NaN, std::min and std::max both return a, and the segment would pass for a
        // flat finite one. Storing the raw ends sends it to the always list.
        if (std::isnan(a) || std::isnan(b)) spans[i] = {a, b};
    }
    // Flat segments do not count here: 40 segments of which 10 are flat leave 30, too few for
    // bands.
    auto bands = AxisBands::of(spans, kBandedSegments);
    if (!bands) return std::nullopt;
    return PolylineBands{std::move(*bands)};
}

bool PolylineBands::inside(std::span<const Point2> polyline, Point2 p) const {
    if (!std::isfinite(p.y)) return inside_polyline(polyline, p);
    // The even-odd rule's crossings, each tested as the whole polyline's
    // test tests it: only their count's parity counts, not their order.
    const std::size_t n = polyline.size();
    bool in = false;
    const auto cross = [&](std::uint32_t i) {
        const Point2 a = polyline[i];
        const Point2 b = polyline[(i + 1) % n];
        // The two comparisons differ only when the ends lie on different sides, so b.y - a.y is
        // not zero. They are half-open, so a ray through a vertex where the line goes on upwards
        // meets one of its two segments, not both.
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    };
    // A segment is in the always list or in bands, not both, and at most once in a band. Reading
    // one twice would flip the parity back.
    for (std::uint32_t i : bands.always()) cross(i);
    for (std::uint32_t i : bands.at(p.y)) cross(i);
    return in;
}

std::optional<PolygonBands> PolygonBands::of(const DomainPolygon& polygon,
                                             std::span<const std::optional<PcurveBox>> piece_boxes) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    if (has_period(domain.u_period) || has_period(domain.v_period)) return std::nullopt;
    const auto& loops = domain.loops;
    std::size_t count = 0;
    bool long_loop = false;
    for (const DomainLoop& loop : loops) {
        count += loop.size();
        long_loop = long_loop || loop.size() > kBandedPieces;
    }
    // Boxes are matched to pieces by position across all loops, so their number must agree.
    if (!long_loop || piece_boxes.size() != count) return std::nullopt;
    PolygonBands out;
    out.largest = std::max({std::fabs(domain.min.x), std::fabs(domain.min.y), std::fabs(domain.max.x),
                            std::fabs(domain.max.y)});
    if (!std::isfinite(out.largest)) return std::nullopt;
    // The inside test's own reach for a point no larger than the domain's
    // bounds: its size is then theirs.
    const double slack = 1e-9 * (1.0 + out.largest);
    // With a largest coordinate of 999 and a requested tolerance of 0.001, the reach is 0.002 +
    // 0.000001.
    out.reach = 2.0 * std::fabs(polygon.requested_tolerance) + slack;
    if (!std::isfinite(out.reach)) return std::nullopt;
    std::vector<std::pair<double, double>> spans;
    spans.reserve(count);
    out.loop_of.reserve(count);
    out.place_of.reserve(count);
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    std::size_t at = 0;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const std::size_t first = out.loop_of.size();
        for (const DomainPiece& piece : loops[k]) {
            if (!(piece.shift == Vector2{0.0, 0.0})) return std::nullopt;
            const std::optional<PcurveBox>& box = piece_boxes[at++];
            // A piece without a box is tested wherever the point lies.
            spans.push_back(box ? std::pair{box->min.y - out.reach, box->max.y + out.reach} : std::pair{nan, nan});
            // The place is derived from the size of loop_of, so it must be pushed first. With
            // loops of 20 and 3 pieces, piece 21 gets loop 1 and place 1.
            out.place_of.push_back(static_cast<std::uint32_t>(out.loop_of.size() - first));
            out.loop_of.push_back(static_cast<std::uint32_t>(k));
        }
    }
    out.pieces = AxisBands::of(spans, kBandedPieces);
    if (!out.pieces) return std::nullopt;
    out.polylines.reserve(polygon.polylines.size());
    // Short polylines still get an empty entry, which keeps the indices in step with the
    // polygon's.
    for (const std::vector<Point2>& polyline : polygon.polylines) out.polylines.push_back(PolylineBands::of(polyline));
    return out;
}

bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes, const PolygonBands& bands) {
    const auto& loops = polygon.domain.loops;
    // A NaN x carries through std::max and fails the comparison below, but a NaN y is lost when x
    // is a number, hence the separate check on y.
    const double largest = std::max(std::fabs(point.x), std::fabs(point.y));
    // A point beyond the domain's bounds has a reach of its own.
    if (!(largest <= bands.largest) || !std::isfinite(point.y) || !bands.pieces ||
        piece_boxes.size() != bands.loop_of.size())
        return uv_point_is_inside(polygon, point, piece_boxes);
    const bool bounded = polygon.loop_bounds.size() == loops.size();
    const double tolerance = polygon.requested_tolerance;
    const double reach = bands.reach;
    // Tests run from cheap to costly: the loop's box, the piece's box, then the exact curve.
    const auto on_piece = [&](std::uint32_t i) {
        const std::uint32_t k = bands.loop_of[i];
        const LoopBound bound = bounded ? polygon.loop_bounds[k] : std::nullopt;
        if (bound && clear_of(*bound, point, 2.0 * std::fabs(tolerance) + bound_slack(*bound, point))) return false;
        const std::optional<PcurveBox>& box = piece_boxes[i];
        if (box && (point.x < box->min.x - reach || point.x > box->max.x + reach || point.y < box->min.y - reach ||
                    point.y > box->max.y + reach))
            return false;
        return loops[k][bands.place_of[i]].pcurve.contains_point(point, tolerance);
    };
    // Once a piece has the point, the remaining ones are skipped by the short circuit.
    bool on = false;
    for (std::uint32_t i : bands.pieces->always()) on = on || on_piece(i);
    for (std::uint32_t i : bands.pieces->at(point.y)) on = on || on_piece(i);
    bool inside = false;
    if (!on) {
        const auto& polylines = polygon.polylines;
        const std::span<const LoopBound> bounds =
            bounded ? std::span<const LoopBound>(polygon.loop_bounds) : std::span<const LoopBound>();
        // Loop boxes are read by polyline number below, which holds only if there are as many of
        // one as of the other.
        const bool boxed = bounds.size() == polylines.size();
        const auto in_polyline = [&](std::size_t i) {
            if (i < bands.polylines.size() && bands.polylines[i]) return bands.polylines[i]->inside(polylines[i], point);
            return inside_polyline(polylines[i], point);
        };
        const auto inside_any = [&](std::size_t from) {
            for (std::size_t i = from; i < polylines.size(); ++i) {
                if (boxed && bounds[i] && clear_of(*bounds[i], point, bound_slack(*bounds[i], point))) continue;
                if (!polylines[i].empty() && in_polyline(i)) return true;
            }
            return false;
        };
        bool outside;
        // With a surface box there is no outer loop, so every polyline counts as a hole. Otherwise
        // the first must contain the point and the later ones must not, and a missing or empty
        // first one means outside.
        if (polygon.surface_box.has_value()) outside = inside_any(0);
        else if (polylines.empty() || polylines[0].empty()) outside = true;
        else outside = !in_polyline(0) || inside_any(1);
        inside = !outside;
    }
#ifndef NDEBUG
    // Debug builds repeat the query without boxes or bands and stop on any difference; release
    // builds skip this cost.
    if (inside != uv_point_is_inside(polygon, point))
        fault("a point's side found through a polygon's bands should be the one of its whole boundary");
#endif
    return inside;
}

}  // namespace tolm
