#include "tolm/builders/boolean/contacts/polyline_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "tolm/base/fault.h"
#include "tolm/builders/imprint/support.h"

namespace tolm {

namespace {

// A polyline of fewer segments is read whole: its bands would cost more
// to make than they save.
constexpr std::size_t kBandedSegments = 32;

}  // namespace

std::optional<AxisBands> AxisBands::of(std::span<const std::pair<double, double>> spans, std::size_t fewest) {
    AxisBands out;
    constexpr double inf = std::numeric_limits<double>::infinity();
    double lo = inf, hi = -inf;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto [a, b] = spans[i];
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
    if (listed < fewest || !(hi > lo)) return std::nullopt;
    const double scale = static_cast<double>(listed) / (hi - lo);
    if (!std::isfinite(scale) || !(scale > 0.0)) return std::nullopt;
    out.origin_ = lo;
    out.scale_ = scale;
    out.starts_.assign(listed + 1, 0);
    // Counted, then placed: each band's spans in ascending order.
    const auto each = [&](auto&& f) {
        for (std::size_t i = 0; i < spans.size(); ++i) {
            const auto [a, b] = spans[i];
            if (!(std::isfinite(a) && std::isfinite(b)) || a > b) continue;
            const std::size_t first = out.band_of(a), last = out.band_of(b);
            for (std::size_t j = first; j <= last; ++j) f(j, static_cast<std::uint32_t>(i));
        }
    };
    each([&](std::size_t j, std::uint32_t) { ++out.starts_[j + 1]; });
    for (std::size_t j = 1; j < out.starts_.size(); ++j) out.starts_[j] += out.starts_[j - 1];
    out.listed_.resize(out.starts_.back());
    std::vector<std::uint32_t> fill(out.starts_.begin(), out.starts_.end() - 1);
    each([&](std::size_t j, std::uint32_t i) { out.listed_[fill[j]++] = i; });
    return out;
}

std::size_t AxisBands::band_of(double t) const {
    // Monotone in t, so that a span's bands run from its low end's to its
    // high end's and hold every value between.
    const double at = (t - origin_) * scale_;
    if (!(at > 0.0)) return 0;
    const std::size_t last = starts_.size() - 2;
    return at >= static_cast<double>(last) ? last : static_cast<std::size_t>(at);
}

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
        if (std::isnan(a) || std::isnan(b)) spans[i] = {a, b};
    }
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
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
    };
    for (std::uint32_t i : bands.always()) cross(i);
    for (std::uint32_t i : bands.at(p.y)) cross(i);
    return in;
}


namespace {

constexpr std::size_t kRun = PolygonRuns::kRun;

using RunBox = PolygonRuns::Box;

bool finite(Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The tests of a loop's whole box, as the inside tests of every piece make them.
double bound_slack(const std::pair<Point2, Point2>& b, Point2 p) { return uv_bound_slack(b, p); }
bool clear_of(const std::pair<Point2, Point2>& b, Point2 p, double grow) { return clear_of_uv_bound(b, p, grow); }

// Runs of a polyline's segments are used only where the crossing of every
// segment can be bounded: points of finite size below kLargest, so that no
// product of spans overflows, and no v so near zero (kTiniest) that a
// difference of two could lose its digits below the smallest normal numbers.
constexpr double kLargest = 1e150, kTiniest = 1e-200;

bool usable_point(Point2 q) {
    const double v = std::fabs(q.y);
    return std::fabs(q.x) < kLargest && v < kLargest && (v >= kTiniest || v == 0.0);
}

// inside_polyline(polyline, p) through the boxes of its runs of segments.
// The crossing of a segment from a to b, a.x + (p.y - a.y)(b.x - a.x)/(b.y - a.y),
// lies between a.x and b.x but for a few units of rounding of their size:
// a run wholly right of p by more than `margin` crosses the ray at each
// change of side, so as often as its two ends' sides differ, and one wholly
// left of it or wholly above or below the ray's line crosses it never.
bool inside_polyline_by_runs(std::span<const Point2> polyline, std::span<const RunBox> runs, Point2 p) {
    const std::size_t n = polyline.size();
    bool in = false;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t first = r * kRun, last = std::min(first + kRun, n);
        if (const RunBox& box = runs[r]) {
            const auto& [lo, hi] = *box;
            if (p.y < lo.y || p.y >= hi.y) continue;
            const double margin = 1e-9 * (1.0 + std::max({std::fabs(lo.x), std::fabs(hi.x), std::fabs(p.x)}));
            if (p.x > hi.x + margin) continue;
            if (p.x < lo.x - margin) {
                if ((p.y < polyline[first].y) != (p.y < polyline[last % n].y)) in = !in;
                continue;
            }
        }
        for (std::size_t i = first; i < last; ++i) {
            const Point2 a = polyline[i];
            const Point2 b = polyline[(i + 1) % n];
            if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
        }
    }
    return in;
}

bool periodic_domain(const UnwrappedFaceDomain& domain) {
    return (domain.u_period && *domain.u_period > 0.0 && std::isfinite(*domain.u_period)) ||
           (domain.v_period && *domain.v_period > 0.0 && std::isfinite(*domain.v_period));
}

}  // namespace

PolygonRuns PolygonRuns::of(const DomainPolygon& polygon, std::span<const std::optional<PcurveBox>> piece_boxes) {
    PolygonRuns out;
    constexpr double inf = std::numeric_limits<double>::infinity();
    const auto& loops = polygon.domain.loops;
    for (const DomainLoop& loop : loops) out.pieces += loop.size();
    if (polygon.loop_bounds.size() == loops.size() && loops.size() >= 2 * kRun) {
        out.loop_runs.resize((loops.size() + kRun - 1) / kRun);
        out.loop_run_pieces.assign(out.loop_runs.size(), 0);
        for (std::size_t k = 0; k < loops.size(); ++k) out.loop_run_pieces[k / kRun] += loops[k].size();
        for (std::size_t r = 0; r < out.loop_runs.size(); ++r) {
            Point2 lo{inf, inf}, hi{-inf, -inf};
            bool whole = true;
            for (std::size_t k = r * kRun; k < std::min((r + 1) * kRun, loops.size()) && whole; ++k) {
                const RunBox& bound = polygon.loop_bounds[k];
                // A member's NaN would be lost in the union's min and max.
                whole = bound && finite(bound->first) && finite(bound->second);
                if (!whole) break;
                lo = {std::min(lo.x, bound->first.x), std::min(lo.y, bound->first.y)};
                hi = {std::max(hi.x, bound->second.x), std::max(hi.y, bound->second.y)};
            }
            if (whole) out.loop_runs[r] = std::pair{lo, hi};
        }
    }
    if (piece_boxes.size() == out.pieces) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            const DomainLoop& loop = loops[k];
            const std::size_t size = loop.size();
            if (size >= 2 * kRun) {
                if (out.piece_runs.empty()) out.piece_runs.resize(loops.size());
                std::vector<RunBox>& runs = out.piece_runs[k];
                runs.resize((size + kRun - 1) / kRun);
                const DomainPiece* pieces = loop.data();
                const std::optional<PcurveBox>* boxes = piece_boxes.data() + at;
                for (std::size_t r = 0; r < runs.size(); ++r) {
                    Point2 lo{inf, inf}, hi{-inf, -inf};
                    bool whole = true;
                    for (std::size_t i = r * kRun; i < std::min((r + 1) * kRun, size); ++i) {
                        const std::optional<PcurveBox>& box = boxes[i];
                        // The runs' test reads the point unshifted.
                        if (!box || pieces[i].shift.x != 0.0 || pieces[i].shift.y != 0.0) {
                            whole = false;
                            break;
                        }
                        lo = {std::min(lo.x, box->min.x), std::min(lo.y, box->min.y)};
                        hi = {std::max(hi.x, box->max.x), std::max(hi.y, box->max.y)};
                    }
                    if (whole) runs[r] = std::pair{lo, hi};
                }
            }
            at += size;
        }
    }
    for (std::size_t k = 0; k < polygon.polylines.size(); ++k) {
        const std::vector<Point2>& polyline = polygon.polylines[k];
        const std::size_t n = polyline.size();
        if (n < 2 * kRun || k >= loops.size() || loops[k].size() < 2 * kRun) continue;
        if (out.segment_runs.empty()) out.segment_runs.resize(polygon.polylines.size());
        std::vector<RunBox>& runs = out.segment_runs[k];
        runs.resize((n + kRun - 1) / kRun);
        // A run of segments holds its points and the next run's first (the
        // first point, after the last run).
        const Point2* points = polyline.data();
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const std::size_t first = r * kRun, last = std::min(first + kRun, n);
            const Point2 end = points[last == n ? 0 : last];
            Point2 lo = end, hi = end;
            bool usable = usable_point(end);
            for (std::size_t i = first; i < last; ++i) {
                const Point2 q = points[i];
                lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
                hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
                usable = usable && usable_point(q);
            }
            if (usable) runs[r] = std::pair{lo, hi};
        }
    }
    return out;
}

bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes, const PolygonRuns& runs) {
    const auto& loops = polygon.domain.loops;
    const UnwrappedFaceDomain& domain = polygon.domain;
    if (!piece_boxes.empty() && piece_boxes.size() != runs.pieces) piece_boxes = {};
    if (periodic_domain(domain) || !std::isfinite(point.x) || !std::isfinite(point.y))
        return uv_point_is_inside(polygon, point, piece_boxes);
    // As uv_point_is_inside has it: a loop whose whole box the point is
    // clear of by more than twice the tolerance holds none of it, nor does a
    // piece whose box it is clear of by as much, and a polyline whose whole
    // box it is clear of leaves its ray's parity alone. A run's box holds
    // those of its members, and its clearance is at least theirs.
    const bool bounded = polygon.loop_bounds.size() == loops.size();
    const bool boxed = !piece_boxes.empty();
    const double size = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(domain.min.x),
                                  std::fabs(domain.min.y), std::fabs(domain.max.x), std::fabs(domain.max.y)});
    const double slack = 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0));
    const double tolerance = polygon.requested_tolerance;
    const double reach = 2.0 * std::fabs(tolerance) + slack;
    const bool loop_runs = bounded && !runs.loop_runs.empty();
    const auto outside_box = [&](Point2 lo, Point2 hi) {
        return point.x < lo.x - reach || point.x > hi.x + reach || point.y < lo.y - reach || point.y > hi.y + reach;
    };
    const auto on_boundary = [&] {
        std::size_t at = 0;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            if (loop_runs && k % kRun == 0) {
                if (const RunBox& run = runs.loop_runs[k / kRun];
                    run && clear_of(*run, point, 2.0 * std::fabs(tolerance) + bound_slack(*run, point))) {
                    at += runs.loop_run_pieces[k / kRun];
                    k = std::min(k + kRun, loops.size()) - 1;
                    continue;
                }
            }
            const DomainLoop& loop = loops[k];
            if (bounded) {
                if (const RunBox& bound = polygon.loop_bounds[k];
                    bound && clear_of(*bound, point, 2.0 * std::fabs(tolerance) + bound_slack(*bound, point))) {
                    at += loop.size();
                    continue;
                }
            }
            const std::vector<RunBox>* piece_runs =
                boxed && k < runs.piece_runs.size() && !runs.piece_runs[k].empty() ? &runs.piece_runs[k] : nullptr;
            for (std::size_t i = 0; i < loop.size(); ++i) {
                if (piece_runs != nullptr && i % kRun == 0) {
                    if (const RunBox& run = (*piece_runs)[i / kRun]; run && outside_box(run->first, run->second)) {
                        i += std::min(kRun, loop.size() - i) - 1;
                        continue;
                    }
                }
                const DomainPiece& piece = loop[i];
                const Point2 local{point.x - piece.shift.x, point.y - piece.shift.y};
                if (boxed) {
                    if (const std::optional<PcurveBox>& box = piece_boxes[at + i];
                        box && (local.x < box->min.x - reach || local.x > box->max.x + reach ||
                                local.y < box->min.y - reach || local.y > box->max.y + reach))
                        continue;
                }
                if (piece.pcurve.contains_point(local, tolerance)) return true;
            }
            at += loop.size();
        }
        return false;
    };
    const auto polyline_holds = [&](std::size_t k) {
        const std::vector<Point2>& polyline = polygon.polylines[k];
        if (k < runs.segment_runs.size() && !runs.segment_runs[k].empty())
            return inside_polyline_by_runs(polyline, runs.segment_runs[k], point);
        return inside_polyline(polyline, point);
    };
    // outside_polygon's even-odd rule, with the loops' whole boxes where
    // the polygon has them for every polyline.
    const auto outside = [&] {
        const auto& polylines = polygon.polylines;
        const bool skips = bounded && polygon.loop_bounds.size() == polylines.size();
        const auto inside_any = [&](std::size_t from) {
            for (std::size_t i = from; i < polylines.size(); ++i) {
                if (skips && loop_runs && (i % kRun == 0 || i == from)) {
                    if (const RunBox& run = runs.loop_runs[i / kRun];
                        run && clear_of(*run, point, bound_slack(*run, point))) {
                        i = (i / kRun + 1) * kRun - 1;
                        continue;
                    }
                }
                if (skips) {
                    if (const RunBox& bound = polygon.loop_bounds[i];
                        bound && clear_of(*bound, point, bound_slack(*bound, point)))
                        continue;
                }
                if (!polylines[i].empty() && polyline_holds(i)) return true;
            }
            return false;
        };
        if (polygon.surface_box.has_value()) return inside_any(0);
        if (polylines.empty() || polylines[0].empty()) return true;
        return !polyline_holds(0) || inside_any(1);
    };
    const bool inside = !on_boundary() && !outside();
#ifndef NDEBUG
    if (inside != uv_point_is_inside(polygon, point))
        fault("a point's side found through the runs of its polygon should be the one every piece gives");
#endif
    return inside;
}

}  // namespace tolm
