#include "tolm/builders/imprint/support.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "tolm/base/fault.h"
#include "tolm/geometry/dim3/surface.h"
#include "tolm/geometry/nurbs/curve_algorithms.h"
#include "tolm/model/model.h"
#include "tolm/model/realization.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

constexpr std::int64_t kMaxShiftsPerDirection = std::int64_t{1} << 16;

// floor or ceil of x as an integer, saturated at the limits of int64.
std::int64_t saturate(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9.2233720368547748e18) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
    return r;
}

// The whole-period shifts of one coordinate that can bring it within a period
// of [lo, hi]: k in [floor((lo − x)/P) − 1, ceil((hi − x)/P) + 1] together
// with −1 and 1, ascending, without 0. A copy further off lies more than a
// period outside the bounds and can change neither class nor distance.
void period_shifts(double x, double lo, double hi, double period, std::vector<std::int64_t>& shifts) {
    shifts.clear();
    if (std::isfinite(x) && std::isfinite(lo) && std::isfinite(hi)) {
        const std::int64_t first = saturating_add(saturate(std::floor((lo - x) / period)), -1);
        std::int64_t last = saturating_add(saturate(std::ceil((hi - x) / period)), 1);
        if (last >= first && static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) >=
                                 static_cast<std::uint64_t>(kMaxShiftsPerDirection)) {
            last = first + (kMaxShiftsPerDirection - 1);
        }
        for (std::int64_t k = first; k <= last; ++k) {
            if (k != 0) shifts.push_back(k);
            if (k == std::numeric_limits<std::int64_t>::max()) break;
        }
    }
    for (std::int64_t k : {std::int64_t{-1}, std::int64_t{1}}) {
        if (std::find(shifts.begin(), shifts.end(), k) == shifts.end()) shifts.push_back(k);
    }
    std::sort(shifts.begin(), shifts.end());
}

}  // namespace

double segment_distance(Point2 p, Point2 a, Point2 b) {
    const Vector2 ab = b - a;
    const double len2 = ab.x * ab.x + ab.y * ab.y;
    double t = 0.0;
    if (len2 != 0.0) t = std::clamp(((p - a).x * ab.x + (p - a).y * ab.y) / len2, 0.0, 1.0);
    const Point2 q{a.x + t * ab.x, a.y + t * ab.y};
    return p.distance_to(q);
}

namespace {

double polylines_distance(const DomainPolygon& polygon, std::span<const Point2> copies) {
    double best = std::numeric_limits<double>::infinity();
    for (const Point2& p : copies) {
        for (const auto& polyline : polygon.polylines) {
            const std::size_t n = polyline.size();
            for (std::size_t i = 0; i < n; ++i) {
                const double d = segment_distance(p, polyline[i], polyline[(i + 1) % n]);
                if (d < best) best = d;
            }
        }
    }
    return best;
}

}  // namespace

bool inside_polyline(std::span<const Point2> polyline, Point2 p) {
    bool inside = false;
    const std::size_t n = polyline.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = polyline[i];
        const Point2 b = polyline[(i + 1) % n];
        if ((p.y < a.y) != (p.y < b.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

namespace {

struct Box2 {
    double u0, v0, u1, v1;
};

void widen(Box2& box, Point2 p) {
    box.u0 = std::min(box.u0, p.x);
    box.v0 = std::min(box.v0, p.y);
    box.u1 = std::max(box.u1, p.x);
    box.v1 = std::max(box.v1, p.y);
}

}  // namespace

std::optional<PcurveBox> pcurve_bounds(const TrimmedCurve2& c) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    PcurveBox box{{inf, inf}, {-inf, -inf}};
    auto widen = [&](Point2 p) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
    };
    if (const auto* line = c.curve.get_if<Line2>()) {
        widen(line->point_at(c.interval.start));
        widen(line->point_at(c.interval.end));
    } else if (const auto* circle = c.curve.get_if<Circle2>()) {
        const double ru = circle->radius * std::hypot(circle->x_dir.x, circle->y_dir.x);
        const double rv = circle->radius * std::hypot(circle->x_dir.y, circle->y_dir.y);
        box = {{circle->center.x - ru, circle->center.y - rv}, {circle->center.x + ru, circle->center.y + rv}};
    } else if (const auto* ellipse = c.curve.get_if<Ellipse2>()) {
        const double a = ellipse->major_radius, b = ellipse->minor_radius;
        const double ru = std::hypot(a * ellipse->x_dir.x, b * ellipse->y_dir.x);
        const double rv = std::hypot(a * ellipse->x_dir.y, b * ellipse->y_dir.y);
        box = {{ellipse->center.x - ru, ellipse->center.y - rv}, {ellipse->center.x + ru, ellipse->center.y + rv}};
    } else if (const auto* nurbs = c.curve.get_if<NurbsCurve2>()) {
        for (const auto& h : nurbs->control_points) {
            if (!(h.w > 0.0) || !std::isfinite(h.w)) return std::nullopt;
            widen({h.x / h.w, h.y / h.w});
        }
    }
    if (!(std::isfinite(box.min.x) && std::isfinite(box.min.y) && std::isfinite(box.max.x) &&
          std::isfinite(box.max.y))) {
        return std::nullopt;
    }
    return box;
}

namespace {

// A box that holds the trimmed curve; nothing when the curve gives no finite
// one (the caller then intersects anyway).
std::optional<Box2> curve_box(const TrimmedCurve2& c) {
    const std::optional<PcurveBox> box = pcurve_bounds(c);
    if (!box) return std::nullopt;
    return Box2{box->min.x, box->min.y, box->max.x, box->max.y};
}

bool boxes_apart(const Box2& a, const Box2& b, Vector2 shift, double margin) {
    return a.u1 + margin < b.u0 + shift.x || b.u1 + shift.x + margin < a.u0 || a.v1 + margin < b.v0 + shift.y ||
           b.v1 + shift.y + margin < a.v0;
}

using LoopBound = std::optional<std::pair<Point2, Point2>>;

double bound_slack(const std::pair<Point2, Point2>& b, Point2 p) { return uv_bound_slack(b, p); }
bool clear_of(const std::pair<Point2, Point2>& b, Point2 p, double grow) { return clear_of_uv_bound(b, p, grow); }

// Whether none of a point's periodic copies lies inside the face's polygon:
// inside the outer polyline (or anywhere, for a face with no enclosing loop)
// and in no hole. With a whole box per polyline's loop, a polyline whose box
// a copy is clear of is passed over: the ray from a point beside, above or
// below a closed polyline crosses it an even number of times.
bool outside_polygon(const DomainPolygon& polygon, std::span<const Point2> copies,
                     std::span<const LoopBound> bounds = {}) {
    const auto& polylines = polygon.polylines;
    const bool boxed = bounds.size() == polylines.size();
    auto inside_any = [&](std::size_t from) {
        for (const Point2& copy : copies) {
            for (std::size_t i = from; i < polylines.size(); ++i) {
                if (boxed && bounds[i] && clear_of(*bounds[i], copy, bound_slack(*bounds[i], copy))) continue;
                if (!polylines[i].empty() && inside_polyline(polylines[i], copy)) return true;
            }
        }
        return false;
    };
    if (polygon.surface_box.has_value()) return inside_any(0);
    if (polylines.empty() || polylines[0].empty()) return true;
    const bool in_outer =
        std::any_of(copies.begin(), copies.end(), [&](Point2 copy) { return inside_polyline(polylines[0], copy); });
    return !in_outer || inside_any(1);
}

}  // namespace

bool pcurves_apart(const TrimmedCurve2& a, const TrimmedCurve2& b, const IntersectionOptions2& options) {
    if (!options.is_valid()) return false;
    const std::optional<Box2> box_a = curve_box(a);
    if (!box_a) return false;
    const std::optional<Box2> box_b = curve_box(b);
    return box_b && boxes_apart(*box_a, *box_b, {0.0, 0.0}, options.tolerance + options.box_margin);
}

Point2 surface_periods(const Surface& surface) {
    const Periodicity periodicity = surface.periodicity();
    return {periodicity.u_period().value_or(0.0), periodicity.v_period().value_or(0.0)};
}

std::vector<Point2> periodic_copies_of_uv_point(const DomainPolygon& polygon, Point2 point) {
    std::vector<Point2> copies{point};
    std::vector<std::int64_t> shifts;
    const UnwrappedFaceDomain& domain = polygon.domain;
    if (domain.u_period && *domain.u_period > 0.0 && std::isfinite(*domain.u_period)) {
        const double p = *domain.u_period;
        period_shifts(point.x, domain.min.x, domain.max.x, p, shifts);
        for (std::int64_t k : shifts) copies.push_back({point.x + static_cast<double>(k) * p, point.y});
    }
    if (domain.v_period && *domain.v_period > 0.0 && std::isfinite(*domain.v_period)) {
        const double q = *domain.v_period;
        period_shifts(point.y, domain.min.y, domain.max.y, q, shifts);
        const std::size_t base = copies.size();
        copies.reserve(base * (1 + shifts.size()));
        for (std::int64_t k : shifts) {
            for (std::size_t i = 0; i < base; ++i) {
                copies.push_back({copies[i].x, copies[i].y + q * static_cast<double>(k)});
            }
        }
    }
    return copies;
}

double uv_boundary_distance(const DomainPolygon& polygon, Point2 point) {
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    return polylines_distance(polygon, copies);
}

UvPointClass classify_uv_point(const DomainPolygon& polygon, Point2 point) {
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    const auto& loops = polygon.domain.loops;
    for (const Point2& copy : copies) {
        for (std::size_t k = 0; k < loops.size(); ++k) {
            for (const DomainPiece& piece : loops[k]) {
                // The piece's pcurve lies in the unwrapped plane moved by its shift.
                const Point2 local{copy.x - piece.shift.x, copy.y - piece.shift.y};
                if (!piece.pcurve.contains_point(local, polygon.requested_tolerance)) continue;
                const double t = piece.pcurve.parameter_of(local);
                const double span = piece.pcurve.interval.end - piece.pcurve.interval.start;
                double fraction = span == 0.0 ? 0.0 : (t - piece.pcurve.interval.start) / span;
                fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
                return UvPointClass::OnBoundary{k, fraction};
            }
        }
    }
    const double d = polylines_distance(polygon, copies);
    return outside_polygon(polygon, copies) ? UvPointClass(UvPointClass::Outside{d})
                                            : UvPointClass(UvPointClass::Inside{d});
}

bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point) {
    const auto& loops = polygon.domain.loops;
    const UnwrappedFaceDomain& domain = polygon.domain;
    const bool periodic = (domain.u_period && *domain.u_period > 0.0 && std::isfinite(*domain.u_period)) ||
                          (domain.v_period && *domain.v_period > 0.0 && std::isfinite(*domain.v_period));
    if (!periodic && polygon.loop_bounds.size() == loops.size()) {
        // The point is its own only copy. A piece holds only points within
        // twice the tolerance of its box (as uv_point_clear_side has it), so
        // a loop whose whole box the point is clear of by more holds none.
        const double tolerance = polygon.requested_tolerance;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            const LoopBound& bound = polygon.loop_bounds[k];
            if (bound && clear_of(*bound, point, 2.0 * std::fabs(tolerance) + bound_slack(*bound, point))) continue;
            for (const DomainPiece& piece : loops[k]) {
                const Point2 local{point.x - piece.shift.x, point.y - piece.shift.y};
                if (piece.pcurve.contains_point(local, tolerance)) return false;
            }
        }
        return !outside_polygon(polygon, std::span<const Point2>(&point, 1), polygon.loop_bounds);
    }
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    for (const Point2& copy : copies)
        for (const DomainLoop& loop : polygon.domain.loops)
            for (const DomainPiece& piece : loop) {
                const Point2 local{copy.x - piece.shift.x, copy.y - piece.shift.y};
                if (piece.pcurve.contains_point(local, polygon.requested_tolerance)) return false;
            }
    return !outside_polygon(polygon, copies);
}

bool uv_point_is_inside(const DomainPolygon& polygon, Point2 point,
                        std::span<const std::optional<PcurveBox>> piece_boxes) {
    if (piece_boxes.empty()) return uv_point_is_inside(polygon, point);
    const auto& loops = polygon.domain.loops;
    const UnwrappedFaceDomain& domain = polygon.domain;
    const bool periodic = (domain.u_period && *domain.u_period > 0.0 && std::isfinite(*domain.u_period)) ||
                          (domain.v_period && *domain.v_period > 0.0 && std::isfinite(*domain.v_period));
    std::size_t count = 0;
    for (const DomainLoop& loop : loops) count += loop.size();
    if (periodic || piece_boxes.size() != count) return uv_point_is_inside(polygon, point);
    // A face without holes has no loop bounds: its one loop is read whole.
    const bool bounded = polygon.loop_bounds.size() == loops.size();
    // As in uv_point_clear_side: a piece holds only points within twice the
    // tolerance of its box, and the slack covers the rounding of the test.
    const double size = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(domain.min.x),
                                  std::fabs(domain.min.y), std::fabs(domain.max.x), std::fabs(domain.max.y)});
    const double slack = 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0));
    const double tolerance = polygon.requested_tolerance;
    const double reach = 2.0 * std::fabs(tolerance) + slack;
    std::size_t at = 0;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        const LoopBound bound = bounded ? polygon.loop_bounds[k] : std::nullopt;
        if (bound && clear_of(*bound, point, 2.0 * std::fabs(tolerance) + bound_slack(*bound, point))) {
            at += loops[k].size();
            continue;
        }
        for (const DomainPiece& piece : loops[k]) {
            const std::optional<PcurveBox>& box = piece_boxes[at++];
            const Point2 local{point.x - piece.shift.x, point.y - piece.shift.y};
            if (box && (local.x < box->min.x - reach || local.x > box->max.x + reach || local.y < box->min.y - reach ||
                        local.y > box->max.y + reach)) {
#ifndef NDEBUG
                if (piece.pcurve.contains_point(local, tolerance))
                    fault("a point this far from a piece's box should not be on it");
#endif
                continue;
            }
            if (piece.pcurve.contains_point(local, tolerance)) return false;
        }
    }
    const bool inside = bounded ? !outside_polygon(polygon, std::span<const Point2>(&point, 1), polygon.loop_bounds)
                                : !outside_polygon(polygon, std::span<const Point2>(&point, 1));
#ifndef NDEBUG
    if (inside != uv_point_is_inside(polygon, point)) fault("a point's side should not depend on the pieces' boxes");
#endif
    return inside;
}

std::optional<UvPointClass> classify_uv_point_off_boundary(const DomainPolygon& polygon, Point2 point) {
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    const auto& loops = polygon.domain.loops;
    for (const Point2& copy : copies) {
        for (auto loop = loops.rbegin(); loop != loops.rend(); ++loop) {
            for (auto piece = loop->rbegin(); piece != loop->rend(); ++piece) {
                const Point2 local{copy.x - piece->shift.x, copy.y - piece->shift.y};
                if (piece->pcurve.contains_point(local, polygon.requested_tolerance)) return std::nullopt;
            }
        }
    }
    const double d = polylines_distance(polygon, copies);
    return outside_polygon(polygon, copies) ? UvPointClass(UvPointClass::Outside{d})
                                            : UvPointClass(UvPointClass::Inside{d});
}

namespace {

bool has_period(std::optional<double> period) { return period && *period > 0.0 && std::isfinite(*period); }

}  // namespace

double uv_boundary_distance(const DomainPolygon& polygon, Point2 point, double reach) {
    const auto& polylines = polygon.polylines;
    const bool copies = has_period(polygon.domain.u_period) || has_period(polygon.domain.v_period);
    if (copies || polygon.loop_bounds.size() != polylines.size() || !std::isfinite(reach))
        return uv_boundary_distance(polygon, point);
    // A polyline lies within its loop's whole box (its points are on the
    // pieces or their lead-ins), so each of its segments lies farther than
    // `reach` from a point clear of that box by more: the nearest segment
    // within `reach`, if any, is on a loop not passed over.
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < polylines.size(); ++k) {
        const LoopBound& bound = polygon.loop_bounds[k];
        if (bound && clear_of(*bound, point, reach + bound_slack(*bound, point))) continue;
        const std::vector<Point2>& polyline = polylines[k];
        const std::size_t n = polyline.size();
        for (std::size_t i = 0; i < n; ++i) {
            const double d = segment_distance(point, polyline[i], polyline[(i + 1) % n]);
            if (d < best) best = d;
        }
    }
#ifndef NDEBUG
    const double whole = uv_boundary_distance(polygon, point);
    if ((whole <= reach) != (best <= reach) || (whole <= reach && whole != best))
        fault("a distance within reach should be the one over every polyline");
#endif
    return best;
}

ClearSide uv_point_clear_side(const DomainPolygon& polygon, Point2 point, double clearance,
                              std::span<const PcurveBox> boxes) {
    const auto& loops = polygon.domain.loops;
    std::size_t count = 0;
    for (const DomainLoop& loop : loops) count += loop.size();
    const bool copies = has_period(polygon.domain.u_period) || has_period(polygon.domain.v_period);
    if (copies || boxes.size() != count || !std::isfinite(clearance)) {
        const auto off = classify_uv_point_off_boundary(polygon, point);
        if (!off) return ClearSide::Unsettled;
        if (const auto* in = off->get_if<UvPointClass::Inside>(); in && in->distance > clearance) return ClearSide::Inside;
        if (const auto* out = off->get_if<UvPointClass::Outside>(); out && out->distance > clearance) {
            return ClearSide::Outside;
        }
        return ClearSide::Unsettled;
    }
    // Without periods the point is its own only copy. A piece holds only
    // points within twice the tolerance of its box (its foot point lies on
    // the curve, or within the tolerance past an end), and a segment lies
    // within its ends' box: the slack covers the rounding of either test.
    const double size = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(polygon.domain.min.x),
                                  std::fabs(polygon.domain.min.y), std::fabs(polygon.domain.max.x),
                                  std::fabs(polygon.domain.max.y)});
    const double slack = 1e-9 * (1.0 + (std::isfinite(size) ? size : 0.0));
    const double tolerance = polygon.requested_tolerance;
    const double reach = 2.0 * std::fabs(tolerance) + slack;
    std::size_t at = count;
    for (auto loop = loops.rbegin(); loop != loops.rend(); ++loop) {
        for (auto piece = loop->rbegin(); piece != loop->rend(); ++piece) {
            const PcurveBox& box = boxes[--at];
            const Point2 local{point.x - piece->shift.x, point.y - piece->shift.y};
            if (local.x < box.min.x - reach || local.x > box.max.x + reach || local.y < box.min.y - reach ||
                local.y > box.max.y + reach) {
                continue;
            }
            if (piece->pcurve.contains_point(local, tolerance)) return ClearSide::Unsettled;
        }
    }
    const double near = clearance + slack;
    for (const auto& polyline : polygon.polylines) {
        const std::size_t n = polyline.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Point2 a = polyline[i];
            const Point2 b = polyline[i + 1 == n ? 0 : i + 1];
            if (point.x < std::min(a.x, b.x) - near || point.x > std::max(a.x, b.x) + near ||
                point.y < std::min(a.y, b.y) - near || point.y > std::max(a.y, b.y) + near) {
                continue;
            }
            if (segment_distance(point, a, b) <= clearance) return ClearSide::Unsettled;
        }
    }
    return outside_polygon(polygon, std::span<const Point2>(&point, 1)) ? ClearSide::Outside : ClearSide::Inside;
}

ClearSide uv_point_side_beside_lines(const DomainPolygon& polygon, Point2 point, double clearance) {
    const auto& loops = polygon.domain.loops;
    if (has_period(polygon.domain.u_period) || has_period(polygon.domain.v_period) ||
        polygon.polylines.size() != loops.size() || !std::isfinite(clearance))
        return ClearSide::Unsettled;
    const double tolerance = polygon.requested_tolerance;
    for (std::size_t k = 0; k < loops.size(); ++k) {
        if (polygon.polylines[k].empty() && !loops[k].empty()) return ClearSide::Unsettled;
        for (const DomainPiece& piece : loops[k]) {
            const Point2 local{point.x - piece.shift.x, point.y - piece.shift.y};
            const bool straight = piece.pcurve.curve.is<Line2>();
            if (piece.pcurve.contains_point(local, straight ? tolerance : clearance)) return ClearSide::Unsettled;
        }
    }
    // The lead-ins and the joins between pieces are the polylines' own.
    for (const auto& polyline : polygon.polylines) {
        const std::size_t n = polyline.size();
        for (std::size_t i = 0; i < n; ++i)
            if (segment_distance(point, polyline[i], polyline[i + 1 == n ? 0 : i + 1]) <= tolerance)
                return ClearSide::Unsettled;
    }
    return outside_polygon(polygon, std::span<const Point2>(&point, 1)) ? ClearSide::Outside : ClearSide::Inside;
}

bool uv_point_clearly_outside(const DomainPolygon& polygon, Point2 point, double tolerance) {
    const std::vector<Point2> copies = periodic_copies_of_uv_point(polygon, point);
    // Within the tolerance of the polylines the point may lie on a piece.
    return outside_polygon(polygon, copies) && polylines_distance(polygon, copies) > tolerance;
}

namespace {

// The fractions along `curve` where it meets the piece moved on by `copy`
// (whole periods), appended as uv_boundary_crossings appends them.
std::expected<void, IntersectionError> piece_crossings(const DomainPiece& piece, const HeldCurve2& curve,
                                                       const IntersectionOptions2& options,
                                                       std::vector<double>& fractions, Vector2 copy = {0.0, 0.0}) {
    const Vector2 shift{piece.shift.x + copy.x, piece.shift.y + copy.y};
    std::expected<CurveIntersection2, IntersectionError> hits;
    if (shift.x == 0.0 && shift.y == 0.0) {
        hits = intersect_trimmed_curves2(curve, piece.pcurve, options);
    } else if (auto moved = piece.pcurve.translated(shift)) {
        hits = intersect_trimmed_curves2(curve, *moved, options);
    } else {
        hits = intersect_trimmed_curves2(curve, piece.pcurve, options);
    }
    if (!hits) return std::unexpected(hits.error());
    for (const CurveCurveHit2& hit : hits->hits) {
        if (const auto* p = std::get_if<CurveCurveHit2::Point>(&hit.value)) {
            fractions.push_back(std::clamp(p->s, 0.0, 1.0));
        } else if (const auto* o = std::get_if<CurveCurveHit2::Overlap>(&hit.value)) {
            fractions.push_back(std::clamp(o->s0, 0.0, 1.0));
            fractions.push_back(std::clamp(o->s1, 0.0, 1.0));
        }
    }
    return {};
}

// The whole periods k·P by which the domain's box [lo, hi], moved, comes
// within `margin` of [a, b]: 0 first, then the others ascending, at most
// kMaxShiftsPerDirection in all.
void crossing_shifts(double a, double b, double lo, double hi, std::optional<double> period, double margin,
                     std::vector<double>& out) {
    out.assign(1, 0.0);
    if (!has_period(period) || !std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(a) || !std::isfinite(b))
        return;
    const double p = *period;
    const std::int64_t first = saturate(std::ceil((a - margin - hi) / p));
    const std::int64_t last = saturate(std::floor((b + margin - lo) / p));
    for (std::int64_t k = first; k <= last && static_cast<std::int64_t>(out.size()) < kMaxShiftsPerDirection; ++k) {
        if (k != 0) out.push_back(static_cast<double>(k) * p);
        if (k == std::numeric_limits<std::int64_t>::max()) break;
    }
}

// The copies of the face's boundary a curve with this box can cross: the
// boundary as laid out, then, on a periodic surface, its copies moved by
// whole periods over the stretch of the curve that leaves the domain's box
// (a section of a wrapping face may run on past its seam before it leaves
// the face, and its exit lies on a copy of the boundary).
std::vector<Vector2> boundary_copies(const DomainPolygon& polygon, const Box2& curve_extent, double margin) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    std::vector<double> us, vs;
    crossing_shifts(curve_extent.u0, curve_extent.u1, domain.min.x, domain.max.x, domain.u_period, margin, us);
    crossing_shifts(curve_extent.v0, curve_extent.v1, domain.min.y, domain.max.y, domain.v_period, margin, vs);
    std::vector<Vector2> out;
    out.reserve(us.size() * vs.size());
    for (double dv : vs)
        for (double du : us) out.push_back({du, dv});
    return out;
}

}  // namespace

std::expected<void, IntersectionError> uv_boundary_crossings(const DomainPolygon& polygon, const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions) {
    const auto& loops = polygon.domain.loops;
    const std::optional<Box2> curve_extent = curve_box(curve);
    if (!curve_extent || !options.is_valid()) return uv_boundary_crossings(loops, curve, options, fractions);
    const bool bounded = polygon.loop_bounds.size() == loops.size();
    const double margin = options.tolerance + options.box_margin;
    const HeldCurve2 held(curve);
    for (const Vector2 copy : boundary_copies(polygon, *curve_extent, margin)) {
        for (std::size_t k = 0; k < loops.size(); ++k) {
            // Every piece's box, shifted, lies within the loop's whole box (up
            // to rounding): a curve apart from that is apart from each piece.
            if (const LoopBound bound = bounded ? polygon.loop_bounds[k] : std::nullopt) {
                const double slack = bound_slack(*bound, bound->first) + bound_slack(*bound, bound->second);
                const Box2 whole{bound->first.x - slack, bound->first.y - slack, bound->second.x + slack,
                                 bound->second.y + slack};
                if (boxes_apart(*curve_extent, whole, copy, margin)) continue;
            }
            for (const DomainPiece& piece : loops[k]) {
                const std::optional<Box2> piece_extent = curve_box(piece.pcurve);
                if (piece_extent && boxes_apart(*curve_extent, *piece_extent,
                                                {piece.shift.x + copy.x, piece.shift.y + copy.y}, margin))
                    continue;
                if (auto crossed = piece_crossings(piece, held, options, fractions, copy); !crossed) return crossed;
            }
        }
    }
    return {};
}

std::expected<void, IntersectionError> uv_boundary_crossings(const DomainPolygon& polygon, const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions,
                                                             std::span<const std::optional<PcurveBox>> piece_boxes) {
    if (piece_boxes.empty()) return uv_boundary_crossings(polygon, curve, options, fractions);
    const auto& loops = polygon.domain.loops;
    std::size_t count = 0;
    for (const DomainLoop& loop : loops) count += loop.size();
    const std::optional<Box2> curve_extent = curve_box(curve);
    if (piece_boxes.size() != count || !curve_extent || !options.is_valid())
        return uv_boundary_crossings(polygon, curve, options, fractions);
    // A loop passed over whole as the polygon's search passes it; each piece
    // of the others by its box as the loops' search boxes it.
    const bool bounded = polygon.loop_bounds.size() == loops.size();
    const double margin = options.tolerance + options.box_margin;
    const HeldCurve2 held(curve);
    for (const Vector2 copy : boundary_copies(polygon, *curve_extent, margin)) {
        std::size_t at = 0;
        for (std::size_t k = 0; k < loops.size(); ++k) {
            if (bounded)
                if (const LoopBound& bound = polygon.loop_bounds[k]) {
                    const double slack = bound_slack(*bound, bound->first) + bound_slack(*bound, bound->second);
                    const Box2 whole{bound->first.x - slack, bound->first.y - slack, bound->second.x + slack,
                                     bound->second.y + slack};
                    if (boxes_apart(*curve_extent, whole, copy, margin)) {
                        at += loops[k].size();
                        continue;
                    }
                }
            for (const DomainPiece& piece : loops[k]) {
                if (const std::optional<PcurveBox>& box = piece_boxes[at++]) {
#ifndef NDEBUG
                    const std::optional<Box2> fresh = curve_box(piece.pcurve);
                    if (!fresh || fresh->u0 != box->min.x || fresh->v0 != box->min.y || fresh->u1 != box->max.x ||
                        fresh->v1 != box->max.y)
                        fault("a piece's given box should be the one its pcurve gives");
#endif
                    const Box2 extent{box->min.x, box->min.y, box->max.x, box->max.y};
                    if (boxes_apart(*curve_extent, extent, {piece.shift.x + copy.x, piece.shift.y + copy.y}, margin))
                        continue;
                }
                if (auto crossed = piece_crossings(piece, held, options, fractions, copy); !crossed) return crossed;
            }
        }
    }
    return {};
}

std::expected<void, IntersectionError> uv_boundary_crossings(std::span<const DomainLoop> loops,
                                                             const TrimmedCurve2& curve,
                                                             const IntersectionOptions2& options,
                                                             std::vector<double>& fractions) {
    const std::optional<Box2> curve_extent = curve_box(curve);
    const double margin = options.tolerance + options.box_margin;
    const HeldCurve2 held(curve);
    for (const DomainLoop& loop : loops) {
        for (const DomainPiece& piece : loop) {
            if (curve_extent && options.is_valid()) {
                const std::optional<Box2> piece_extent = curve_box(piece.pcurve);
                if (piece_extent && boxes_apart(*curve_extent, *piece_extent, piece.shift, margin)) continue;
            }
            if (auto crossed = piece_crossings(piece, held, options, fractions); !crossed) return crossed;
        }
    }
    return {};
}

bool loop_may_reach(const DomainLoop& loop, std::span<const Point2> points, double distance) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Box2 box{inf, inf, -inf, -inf};
    for (const DomainPiece& piece : loop) {
        for (const Point2& p : piece.lead_in) widen(box, p);
        const std::optional<Box2> extent = curve_box(piece.pcurve);
        if (!extent) return true;
        widen(box, {extent->u0 + piece.shift.x, extent->v0 + piece.shift.y});
        widen(box, {extent->u1 + piece.shift.x, extent->v1 + piece.shift.y});
    }
    if (loop.empty()) return false;
    const double size = std::max({std::fabs(box.u0), std::fabs(box.v0), std::fabs(box.u1), std::fabs(box.v1)});
    const double grow = distance + 1e-9 * (1.0 + size);
    if (!std::isfinite(grow)) return true;
    return std::any_of(points.begin(), points.end(), [&](const Point2& p) {
        return !(p.x < box.u0 - grow || p.x > box.u1 + grow || p.y < box.v0 - grow || p.y > box.v1 + grow);
    });
}

std::optional<FaceUvBounds> pcurve_uv_box(const TrimmedCurve2& curve) {
    const std::optional<Box2> box = curve_box(curve);
    if (!box) return std::nullopt;
    return FaceUvBounds{box->u0, box->u1, box->v0, box->v1};
}

std::optional<double> realized_polygon_area(const DomainPolygon& polygon) {
    // The realised area reads the first loop, else the second: a copy of those
    // two is all the realisation needs.
    const UnwrappedFaceDomain& domain = polygon.domain;
    UnwrappedFaceDomain head{domain.u_period, domain.v_period, domain.u_origin, domain.v_origin, {}, domain.min,
                             domain.max};
    for (std::size_t i = 0; i < domain.loops.size() && i < 2; ++i) head.loops.push_back(domain.loops[i]);
    return FaceRealization::of(std::move(head)).area;
}

double orientation_area_floor(const DomainPolygon& polygon) {
    const double squared = (polygon.domain.max - polygon.domain.min).length_squared();
    return std::isfinite(squared) ? 1e-9 * std::min(1.0, squared) : 1e-9;
}

namespace {

// The control points of a straight NURBS pcurve's segment over [a, b], a < b
// (degree one, two points, no inner knot, as a line's pcurve often comes):
// the blends curve_algorithms::segment makes by inserting a and b, one for
// one and in its order, without the curves it builds round them. Nothing
// where the segment would refuse or would take another path; that is left
// to the segment itself.
std::optional<std::array<HomogeneousPoint2, 2>> straight_segment_points(const NurbsCurve2& curve, double a, double b) {
    using curve_algorithms::kParameterTolerance;
    if (curve.degree != 1 || curve.control_points.size() != 2) return std::nullopt;
    const auto u = curve.knots.values();
    if (u.size() != 4 || u[0] != u[1] || u[2] != u[3] || !(u[1] < u[2])) return std::nullopt;
    const double lo = u[1], hi = u[2];
    if (std::isnan(a) || std::isnan(b) || std::fabs(b - a) <= kParameterTolerance) return std::nullopt;
    if (a < lo - kParameterTolerance || b > hi + kParameterTolerance) return std::nullopt;
    a = curve_algorithms::snapped_to_knot(curve.knots, a);
    b = curve_algorithms::snapped_to_knot(curve.knots, b);
    if (std::fabs(b - a) <= kParameterTolerance) return std::nullopt;
    // One knot insertion into the span [lower, upper] of degree one.
    const auto blend = [](const HomogeneousPoint2& p, const HomogeneousPoint2& q, double lower, double upper,
                          double t) {
        const double denominator = upper - lower;
        const double alpha = denominator == 0.0 ? 0.0 : (t - lower) / denominator;
        return (1.0 - alpha) * p + alpha * q;
    };
    HomogeneousPoint2 first = curve.control_points[0];
    const HomogeneousPoint2 last = curve.control_points[1];
    double start = lo;
    if (a > lo + kParameterTolerance) {
        if (a >= hi - kParameterTolerance) return std::nullopt;
        first = blend(first, last, lo, hi, a);
        start = a;
    }
    if (b >= hi - kParameterTolerance) return std::array{first, last};
    if (b <= start + kParameterTolerance) return std::nullopt;
    return std::array{first, blend(first, last, start, hi, b)};
}

}  // namespace

std::optional<FaceUvBounds> face_uv_bounds(const Face& face) {
    const Model& model = *face.model;
    if (!model.faces().contains(face.key)) fault("face key should be in map");
    const std::vector<BoundaryCycle> loops = face.loops();
    return face_uv_bounds(face, loops);
}

std::optional<FaceUvBounds> face_uv_bounds(const Face& face, std::span<const BoundaryCycle> loops) {
    const Model& model = *face.model;
    if (!model.faces().contains(face.key)) fault("face key should be in map");
    const bool enclosed = std::any_of(loops.begin(), loops.end(),
                                      [](const BoundaryCycle& c) { return !c.role.is(LoopRole::Kind::Inner); });
    if (enclosed) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        FaceUvBounds box{inf, -inf, inf, -inf};
        bool seen = false;
        auto take = [&](double x, double y) {
            if (!std::isfinite(x) || !std::isfinite(y)) return false;
            box = {std::min(box[0], x), std::max(box[1], x), std::min(box[2], y), std::max(box[3], y)};
            seen = true;
            return true;
        };
        const auto take_points = [&](const auto& points) {
            for (const auto& h : points) {
                if (!(h.w > 0.0) || !std::isfinite(h.w)) return false;
                if (!take(h.x / h.w, h.y / h.w)) return false;
            }
            return true;
        };
        const PcurveMap& pcurves = face.attr().pcurves;
        const GMap& map = model.topology();
        // Each dart of a cycle is its edge view's dart. The pcurve is read
        // where Face::pcurve_at finds it, without its copy: the bounds are a
        // box of points, the same whichever way the pcurve runs, and a face
        // seen from its other side only runs its pcurves the other way.
        for (const BoundaryCycle& cycle : loops) {
            for (Dart dart : cycle.darts) {
                checked_index(map.dart_count(), dart.index());
                const TrimmedCurve2* pcurve = nullptr;
                for (Dart d : {dart, map.alpha(Dim::Zero, dart), map.alpha(Dim::Two, dart)}) {
                    if (const auto it = pcurves.find(d); it != pcurves.end()) {
                        pcurve = &it->second;
                        break;
                    }
                }
                if (pcurve == nullptr) return std::nullopt;
                const double a = pcurve->interval.start, b = pcurve->interval.end;
                // A line's control points are its two end points, of weight
                // one: the same numbers without building its NURBS form.
                if (const auto* line = pcurve->curve.get_if<Line2>()) {
                    if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
                    const Point2 p = line->point_at(a), q = line->point_at(b);
                    if (!take(p.x, p.y) || !take(q.x, q.y)) return std::nullopt;
                    continue;
                }
                // A NURBS pcurve's form over its interval is its segment there,
                // rescaled and, run backwards, reversed: neither moves a control
                // point, so the segment's points are the form's. The rescale
                // fails only on a segment whose domain has no finite positive
                // length, left to the whole conversion.
                if (const auto* curve = pcurve->curve.get_if<NurbsCurve2>()) {
#ifndef NDEBUG
                    const auto same_points = [&](const auto& points) {
                        const auto whole = pcurve->to_nurbs();
                        if (!whole) fault("a pcurve whose segment rescales should convert");
                        std::vector<std::pair<double, double>> mine, theirs;
                        for (const auto& h : points) mine.emplace_back(h.x / h.w, h.y / h.w);
                        for (const auto& h : whole->control_points) theirs.emplace_back(h.x / h.w, h.y / h.w);
                        std::sort(mine.begin(), mine.end());
                        std::sort(theirs.begin(), theirs.end());
                        const bool finite = std::all_of(mine.begin(), mine.end(), [](const auto& q) {
                            return std::isfinite(q.first) && std::isfinite(q.second);
                        });
                        if (finite && mine != theirs)
                            fault("a pcurve's segment should hold its NURBS form's control points");
                    };
#endif
                    if (const auto points = straight_segment_points(*curve, std::min(a, b), std::max(a, b))) {
#ifndef NDEBUG
                        same_points(*points);
#endif
                        if (!take_points(*points)) return std::nullopt;
                        continue;
                    }
                    const auto piece = curve->segment(std::min(a, b), std::max(a, b));
                    if (!piece) return std::nullopt;
                    const auto [k0, k1] = piece->domain();
                    const double length = k1 - k0;
                    if (std::isfinite(length) && length > 0.0) {
#ifndef NDEBUG
                        same_points(piece->control_points);
#endif
                        if (!take_points(piece->control_points)) return std::nullopt;
                        continue;
                    }
                }
                const auto nurbs = pcurve->to_nurbs();
                if (!nurbs) return std::nullopt;
                if (!take_points(nurbs->control_points)) return std::nullopt;
            }
        }
        if (!seen) return std::nullopt;
        // A capping loop runs once round its axis at one level and closes the
        // face at the pole beyond it: the face reaches that pole, which its
        // pcurves alone never do.
        for (const BoundaryCycle& cycle : loops) {
            if (!cycle.role.is(LoopRole::Kind::Capping)) continue;
            const bool around_u = cycle.role.axis == ParameterAxis::U;
            double& lo = around_u ? box[2] : box[0];
            double& hi = around_u ? box[3] : box[1];
            const bool high = cycle.role.side == ParameterSide::High;
            std::optional<double> pole;
            for (double s : face.attr().surface.singular_parameters(around_u)) {
                if (!std::isfinite(s)) continue;
                if (high ? s >= hi && (!pole || s < *pole) : s <= lo && (!pole || s > *pole)) pole = s;
            }
            if (pole) (high ? hi : lo) = *pole;
        }
        return box;
    }
    const SurfaceDomain d = face.attr().surface.domain();
    const FaceUvBounds box{std::min(d.u_min, d.u_max), std::max(d.u_min, d.u_max), std::min(d.v_min, d.v_max),
                           std::max(d.v_min, d.v_max)};
    for (double x : box) {
        if (!std::isfinite(x)) return std::nullopt;
    }
    return box;
}

}  // namespace tolm
