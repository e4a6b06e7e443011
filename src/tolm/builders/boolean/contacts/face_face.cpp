#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"
#include "tolm/builders/boolean/contacts/entity_pairs.h"
#include "tolm/builders/boolean/contacts/line_spans.h"
#include "tolm/builders/imprint/support.h"
#include "tolm/geometry/dim3/nurbs/curve.h"
#include "tolm/model/model.h"
#include "tolm/model/views/edge.h"
#include "tolm/model/views/face.h"
#include "tolm/model/views/loop.h"

namespace tolm {

namespace {

struct PlaneFace {
    FaceKey key;
    const Plane* plane;
    std::shared_ptr<const DomainPolygon> polygon;
};

Point2 plane_uv(const Plane& plane, const Point& x) {
    const Vector d = x - plane.frame.origin;
    return {d.dot(plane.frame.x_dir), d.dot(plane.frame.y_dir)};
}

// The (u, v) box beyond which classify_uv_point calls every point of the
// polygon outside: the box of its pieces, grown by the on-piece tolerance and
// a little for rounding. None when no such box is known (a face without an
// enclosing loop, periods, a piece without a finite box).
struct ReachBox {
    Point2 min, max;
    bool holds(Point2 p) const { return !(p.x < min.x || p.x > max.x || p.y < min.y || p.y > max.y); }
};

// The runs of the face's polygon (polygon_inside_runs) where the pair has
// made them already, else nothing: they are not made here.
const PolygonRuns* built_runs(const PairPolygonCache& cache, const PlaneFace& face) {
    const auto at = cache.inside_runs.find(face.key);
    if (at == cache.inside_runs.end() || at->second.first != face.polygon || at->second.second->empty()) return nullptr;
    return at->second.second.get();
}

// The box of the polygon's pieces as polygon_reach takes it, before growing.
// Where the pair made the polygon's runs of loops (PolygonRuns) and each run
// has its box, the runs' boxes give it: each is the box of its loops' whole
// boxes, and the minimum of minima is the minimum of all.
std::optional<ReachBox> pieces_box(const DomainPolygon& polygon, const PolygonRuns* runs = nullptr) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    constexpr double inf = std::numeric_limits<double>::infinity();
    ReachBox box{{inf, inf}, {-inf, -inf}};
    auto widen = [&](Point2 p) {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y)};
    };
    if (runs != nullptr && polygon.loop_bounds.size() == domain.loops.size() &&
        runs->loop_runs.size() == (domain.loops.size() + PolygonRuns::kRun - 1) / PolygonRuns::kRun &&
        std::all_of(runs->loop_runs.begin(), runs->loop_runs.end(), [](const PolygonRuns::Box& b) { return b.has_value(); })) {
        for (const PolygonRuns::Box& run : runs->loop_runs) {
            widen(run->first);
            widen(run->second);
        }
        return box;
    }
    // Each loop's whole box is the box of its pieces' boxes moved by their
    // shifts and of its lead-in points, all finite: where every loop has one,
    // their box is the pieces' (a plate cut by many tools is not boxed again
    // piece by piece at every pair).
    if (polygon.loop_bounds.size() == domain.loops.size() &&
        std::all_of(polygon.loop_bounds.begin(), polygon.loop_bounds.end(), [](const auto& b) { return b.has_value(); })) {
        for (const auto& bound : polygon.loop_bounds) {
            widen(bound->first);
            widen(bound->second);
        }
        return box;
    }
    for (const DomainLoop& loop : domain.loops) {
        for (const DomainPiece& piece : loop) {
            const std::optional<PcurveBox> extent = pcurve_bounds(piece.pcurve);
            if (!extent) return std::nullopt;
            widen(extent->min + piece.shift);
            widen(extent->max + piece.shift);
            for (const Point2& p : piece.lead_in) widen(p);
        }
    }
    return box;
}

std::optional<ReachBox> polygon_reach(const DomainPolygon& polygon, const PolygonRuns* runs = nullptr) {
    const UnwrappedFaceDomain& domain = polygon.domain;
    if (polygon.surface_box || domain.u_period || domain.v_period || domain.loops.empty()) return std::nullopt;
    std::optional<ReachBox> pieces = pieces_box(polygon, runs);
    if (!pieces) return std::nullopt;
#ifndef NDEBUG
    if (!polygon.loop_bounds.empty()) {
        DomainPolygon unbounded;
        unbounded.domain = polygon.domain;
        const std::optional<ReachBox> each = pieces_box(unbounded);
        if (!each || !(each->min == pieces->min) || !(each->max == pieces->max))
            fault("the box of a polygon's loop bounds should be that of its pieces");
    }
#endif
    ReachBox& box = *pieces;
    const double size = std::max({std::fabs(box.min.x), std::fabs(box.min.y), std::fabs(box.max.x), std::fabs(box.max.y)});
    const double grow = 2.0 * std::max(polygon.requested_tolerance, polygon.tolerance) + 1e-9 * (1.0 + size);
    if (!std::isfinite(grow)) return std::nullopt;
    box.min = {box.min.x - grow, box.min.y - grow};
    box.max = {box.max.x + grow, box.max.y + grow};
    return box;
}

// The box of A's piece carried into B's (u, v): the images of the corners of
// the piece's box (pcurve_bounds), the planes being parallel. None when the
// piece gives no box.
std::optional<ReachBox> piece_box_in(const PlaneFace& a, const PlaneFace& b, const std::optional<PcurveBox>& extent) {
    if (!extent) return std::nullopt;
    constexpr double inf = std::numeric_limits<double>::infinity();
    ReachBox box{{inf, inf}, {-inf, -inf}};
    for (const Point2 c : {extent->min, extent->max, Point2{extent->min.x, extent->max.y},
                           Point2{extent->max.x, extent->min.y}}) {
        const Point2 q = plane_uv(*b.plane, a.plane->point_at(c.x, c.y));
        box.min = {std::min(box.min.x, q.x), std::min(box.min.y, q.y)};
        box.max = {std::max(box.max.x, q.x), std::max(box.max.y, q.y)};
    }
    return box;
}

// What the region test reads of a pcurve of A.
PcurveSamples pcurve_samples(const TrimmedCurve2& pcurve) {
    return {pcurve, pcurve.point_at_fraction(0.0), pcurve.point_at_fraction(0.5), pcurve_bounds(pcurve)};
}

#ifndef NDEBUG
bool same_point(Point2 p, Point2 q) {
    return equal_or_both_nan(p.x, q.x) && equal_or_both_nan(p.y, q.y);
}
bool same_samples(const PcurveSamples& x, const PcurveSamples& y) {
    if (!same_point(x.start, y.start) || !same_point(x.middle, y.middle) || x.bounds.has_value() != y.bounds.has_value())
        return false;
    return !x.bounds || (same_point(x.bounds->min, y.bounds->min) && same_point(x.bounds->max, y.bounds->max));
}
#endif

// The samples of A's pcurve at the dart: from the driver's kept ones where
// they were read from an equal pcurve, else read (and kept, else held in
// `fresh`). The reference holds until the next call.
const PcurveSamples& samples_of(KeptPcurveSamples* kept, FaceKey face, Dart dart, const TrimmedCurve2& pcurve,
                                std::optional<PcurveSamples>& fresh) {
    if (kept == nullptr) return fresh.emplace(pcurve_samples(pcurve));
    const std::pair key{face, dart};
    if (const auto at = kept->by_dart.find(key); at != kept->by_dart.end() && at->second.pcurve == pcurve) {
#ifndef NDEBUG
        if (!same_samples(at->second, pcurve_samples(pcurve))) fault("a pcurve's kept samples should be those it gives");
#endif
        return at->second;
    }
    return kept->by_dart.insert_or_assign(key, pcurve_samples(pcurve)).first->second;
}

// The face's one outer loop (its place in `loops`), where the face's polygon
// lays it out as its enclosing loop piece for piece, over the same darts and
// pcurves, and the driver keeps that layout's record (kept_enclosing_record):
// the loop's samples and boxes are then read through the polygon's pieces.
// Nothing otherwise.
std::optional<std::size_t> kept_outer_loop(PairPolygonCache& cache, const PlaneFace& a,
                                           const std::vector<BoundaryCycle>& loops,
                                           const std::vector<LoopPcurves>& read) {
    const DomainPolygon& polygon = *a.polygon;
    if (polygon.domain.u_period || polygon.domain.v_period || polygon.domain.loops.empty()) return std::nullopt;
    // Only a long loop pays for keeping its samples.
    constexpr std::size_t kLongLoop = 16;
    const DomainLoop& enclosing = polygon.domain.loops.front();
    if (enclosing.size() <= kLongLoop) return std::nullopt;
    std::optional<std::size_t> outer;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        if (loops[i].role.is(LoopRole::Kind::Inner)) continue;
        if (outer || !loops[i].role.is(LoopRole::Kind::Outer)) return std::nullopt;
        outer = i;
    }
    if (!outer || loops[*outer].darts.size() != enclosing.size() || read[*outer].size() != enclosing.size())
        return std::nullopt;
    if (kept_enclosing_record(cache, a.key, a.polygon) == nullptr) return std::nullopt;
    for (std::size_t k = 0; k < enclosing.size(); ++k) {
        if (enclosing[k].dart != loops[*outer].darts[k] || !read[*outer][k]) return std::nullopt;
#ifndef NDEBUG
        if (!(enclosing[k].pcurve == *read[*outer][k]))
            fault("a piece of a face's enclosing loop should hold its dart's pcurve");
#endif
    }
    return outer;
}

// The samples (at fractions 0 and 1/2) and boxes of the pcurves of a face's
// outer loop as kept_outer_loop finds it, one per piece of the face's
// enclosing loop: each from the earlier layout where the piece was taken
// from there, else read.
struct KeptOuterSamples {
    const std::vector<std::pair<Point2, Point2>>* samples = nullptr;
    std::span<const std::optional<PcurveBox>> boxes;
};

KeptOuterSamples kept_outer_samples(PairPolygonCache& cache, const PlaneFace& a, const LoopPcurves& loop) {
    const std::span<const std::optional<PcurveBox>> boxes = polygon_piece_boxes(cache, a.key, a.polygon);
    EnclosingPieces* const record = kept_enclosing_record(cache, a.key, a.polygon);
    if (record == nullptr || boxes.size() < loop.size()) return {};
    if (record->ends_and_middles.size() != loop.size()) {
        record->ends_and_middles.clear();
        record->ends_and_middles.reserve(loop.size());
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const std::optional<std::size_t> from = record->earlier[k];
            if (from && *from < record->earlier_ends_and_middles.size()) {
                record->ends_and_middles.push_back(record->earlier_ends_and_middles[*from]);
            } else {
                record->ends_and_middles.emplace_back(loop[k]->point_at_fraction(0.0), loop[k]->point_at_fraction(0.5));
            }
        }
        record->earlier_ends_and_middles.clear();
    }
#ifndef NDEBUG
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const PcurveSamples fresh = pcurve_samples(*loop[k]);
        const PcurveSamples kept{*loop[k], record->ends_and_middles[k].first, record->ends_and_middles[k].second,
                                 boxes[k]};
        if (!same_samples(fresh, kept)) fault("a piece's kept samples should be those its pcurve gives");
    }
#endif
    return {&record->ends_and_middles, boxes.first(loop.size())};
}

// What the region test reads of a loop of A: each piece's samples, box and
// points on A's plane, as the test would read them piece by piece.
RegionLoopSamples read_region_samples(const Plane& plane, const LoopPcurves& pcurves) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    RegionLoopSamples out;
    out.lo = {inf, inf};
    out.hi = {-inf, -inf};
    const auto finite = [](Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    for (std::size_t k = 0; k < pcurves.size(); ++k) {
        if (!pcurves[k]) continue;
        const TrimmedCurve2& pcurve = *pcurves[k];
        RegionLoopSamples::Piece& piece = out.pieces.emplace_back();
        piece.at = k;
        piece.start = pcurve.point_at_fraction(0.0);
        piece.middle = pcurve.point_at_fraction(0.5);
        piece.bounds = pcurve_bounds(pcurve);
        piece.at_start = plane.point_at(piece.start.x, piece.start.y);
        piece.at_middle = plane.point_at(piece.middle.x, piece.middle.y);
        // A piece not finite throughout is tested on its own: its box would
        // be lost in the loop's.
        if (!piece.bounds || !finite(piece.start) || !finite(piece.middle) || !finite(piece.bounds->min) ||
            !finite(piece.bounds->max)) {
            out.boxed = false;
            continue;
        }
        for (const Point2 q : {piece.start, piece.middle, piece.bounds->min, piece.bounds->max}) {
            out.lo = {std::min(out.lo.x, q.x), std::min(out.lo.y, q.y)};
            out.hi = {std::max(out.hi.x, q.x), std::max(out.hi.y, q.y)};
        }
    }
    return out;
}

#ifndef NDEBUG
bool same_point(const Point& p, const Point& q) {
    return equal_or_both_nan(p.x, q.x) && equal_or_both_nan(p.y, q.y) && equal_or_both_nan(p.z, q.z);
}
bool same_region_samples(const RegionLoopSamples& x, const RegionLoopSamples& y) {
    if (x.pieces.size() != y.pieces.size() || x.boxed != y.boxed || !same_point(x.lo, y.lo) || !same_point(x.hi, y.hi))
        return false;
    for (std::size_t k = 0; k < x.pieces.size(); ++k) {
        const RegionLoopSamples::Piece& p = x.pieces[k];
        const RegionLoopSamples::Piece& q = y.pieces[k];
        if (p.at != q.at || !same_point(p.start, q.start) || !same_point(p.middle, q.middle) ||
            !same_point(p.at_start, q.at_start) || !same_point(p.at_middle, q.at_middle) ||
            p.bounds.has_value() != q.bounds.has_value() ||
            (p.bounds && (!same_point(p.bounds->min, q.bounds->min) || !same_point(p.bounds->max, q.bounds->max))))
            return false;
    }
    return true;
}
#endif

bool same_frame_bits(const Frame& f, const Frame& g) {
    const auto same = [](double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); };
    for (const auto& [p, q] : {std::pair{f.origin - Point{0, 0, 0}, g.origin - Point{0, 0, 0}}, std::pair{f.x_dir, g.x_dir},
                               std::pair{f.y_dir, g.y_dir}, std::pair{f.z_dir, g.z_dir}})
        if (!same(p.x, q.x) || !same(p.y, q.y) || !same(p.z, q.z)) return false;
    return true;
}

// Whether the polygon's hole is the loop as read: its darts in order, each
// over the pcurve read for it, unmoved.
bool hole_is_read(const DomainLoop& hole, const BoundaryCycle& loop, const LoopPcurves& pcurves) {
    if (hole.size() != loop.darts.size() || pcurves.size() != loop.darts.size()) return false;
    for (std::size_t k = 0; k < hole.size(); ++k)
        if (!(hole[k].dart == loop.darts[k]) || !pcurves[k] || hole[k].shift != Vector2{0.0, 0.0} ||
            !(hole[k].pcurve == *pcurves[k]))
            return false;
    return true;
}

// A's holes as the pair's polygon of A lays them out, one per hole of A's
// loops in their order, and which of them it took whole from the earlier
// polygon; with what the driver keeps of the region test's reads of them
// (on A's plane as it was: a face whose plane is another now reads every
// hole again). Nothing where the driver keeps none (a face with a short
// boundary) or the polygon is not laid out so.
struct KeptHoles {
    KeptRegionLoops* kept = nullptr;
    const std::vector<DomainLoop>* laid = nullptr;
    const std::vector<bool>* taken_whole = nullptr;
};

KeptHoles kept_holes_of(PairPolygonCache& cache, const PlaneFace& a, const std::vector<BoundaryCycle>& loops) {
    if (cache.samples == nullptr) return {};
    const auto at = cache.samples->loops.find(a.key);
    if (at == cache.samples->loops.end() || at->second == nullptr) return {};
    const auto held = cache.polygons.find(a.key);
    if (held == cache.polygons.end() || held->second != a.polygon) return {};
    const std::vector<DomainLoop>& laid = a.polygon->domain.loops;
    const std::size_t holes = static_cast<std::size_t>(std::count_if(
        loops.begin(), loops.end(), [](const BoundaryCycle& l) { return l.role.is(LoopRole::Kind::Inner); }));
    if (holes == 0 || laid.size() != holes + 1 || a.polygon->domain.u_period || a.polygon->domain.v_period) return {};
    KeptRegionLoops& kept = at->second->reads.region;
    kept.loops.begin();
    if (!kept.frame || !same_frame_bits(*kept.frame, a.plane->frame)) {
        kept.loops.clear();
        kept.frame = a.plane->frame;
    }
    const auto whole = cache.holes_taken_whole.find(a.key);
    return {&kept, &laid,
            whole != cache.holes_taken_whole.end() && whole->second.size() == laid.size() ? &whole->second : nullptr};
}

// The region test's reads of A's hole (the polygon's loop `at`, A's loop
// `loop` over those pcurves): kept where the polygon's hole is one they were
// read of (a hole it took whole from the earlier polygon, laid out where the
// loop is), else read now and kept. Nothing where the polygon's hole is not
// the loop as read.
const RegionLoopSamples* region_samples_of(const KeptHoles& holes, const Plane& plane, std::size_t at,
                                           const BoundaryCycle& loop, const LoopPcurves& pcurves) {
    const DomainLoop& laid = (*holes.laid)[at];
    if (const RegionLoopSamples* held = holes.kept->loops.find(laid)) {
        // The kept list is the loop's where it starts at the loop's first
        // dart: distinct loops start at distinct darts.
        if (laid.size() == loop.darts.size() && laid.front().dart == loop.darts.front()) {
#ifndef NDEBUG
            if (!hole_is_read(laid, loop, pcurves)) fault("a kept hole should be its loop's darts over their pcurves");
            if (!same_region_samples(*held, read_region_samples(plane, pcurves)))
                fault("a hole's kept region samples should be those its pcurves give");
#endif
            return held;
        }
    }
    if (laid.empty()) return nullptr;
    // A hole taken whole from the earlier polygon was found to be the loop
    // as read already.
    const bool whole = holes.taken_whole != nullptr && (*holes.taken_whole)[at];
#ifdef NDEBUG
    if (!whole && !hole_is_read(laid, loop, pcurves)) return nullptr;
#else
    if (!hole_is_read(laid, loop, pcurves)) {
        if (whole) fault("a hole taken whole should be its loop's darts over their pcurves");
        return nullptr;
    }
#endif
    return &holes.kept->loops.keep(laid, read_region_samples(plane, pcurves));
}

bool boxes_meet(const ReachBox& a, const ReachBox& b) {
    return !(a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y);
}

#ifndef NDEBUG
// Whether the box of A's parameters lies beyond the reach, B's box, as the
// planes carry points through space: apart along B's axes (the box carried
// into B misses the reach) or along A's (the reach carried into A misses the
// box). Two rectangles that do not meet are apart along the sides of one of
// them, so a box that either plane's axes show beyond the reach passes,
// wherever the planes' axes point.
bool box_beyond_reach(const PlaneFace& a, const PlaneFace& b, const std::optional<PcurveBox>& extent,
                      const ReachBox& reach) {
    const auto carried = piece_box_in(a, b, extent);
    if (!carried) return false;
    if (!boxes_meet(*carried, reach)) return true;
    constexpr double inf = std::numeric_limits<double>::infinity();
    ReachBox back{{inf, inf}, {-inf, -inf}};
    for (const Point2 c : {reach.min, reach.max, Point2{reach.min.x, reach.max.y}, Point2{reach.max.x, reach.min.y}}) {
        const Point2 q = plane_uv(*a.plane, b.plane->point_at(c.x, c.y));
        back.min = {std::min(back.min.x, q.x), std::min(back.min.y, q.y)};
        back.max = {std::max(back.max.x, q.x), std::max(back.max.y, q.y)};
    }
    return !boxes_meet(back, ReachBox{extent->min, extent->max});
}
#endif

double max_abs(const Point& p) { return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }
double sum_abs(const Vector& v) { return std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z); }

// B's reach as seen from A's (u, v): a box of A's parameters is clear of it
// when every point of the box, carried into B's (u, v) through the point on
// A's plane as plane_uv and Plane::point_at carry it, lies beyond the reach.
// The carrying is affine, M·(u, v) + t; the margin, nine orders of magnitude
// above the rounding of either way of computing it, keeps the test on the
// safe side. A face with many holes meeting a small one then carries only
// its pieces near the small one across.
class ReachFromA {
public:
    static std::optional<ReachFromA> of(const Plane& a, const Plane& b, const ReachBox& reach) {
        const Frame& fa = a.frame;
        const Frame& fb = b.frame;
        const Vector d = fa.origin - fb.origin;
        ReachFromA r;
        r.reach_ = reach;
        r.m_ = {fb.x_dir.dot(fa.x_dir), fb.x_dir.dot(fa.y_dir), fb.y_dir.dot(fa.x_dir), fb.y_dir.dot(fa.y_dir)};
        r.t_ = {fb.x_dir.dot(d), fb.y_dir.dot(d)};
        r.origins_ = max_abs(fa.origin) + max_abs(fb.origin);
        r.a_axes_ = std::max(sum_abs(fa.x_dir), sum_abs(fa.y_dir));
        r.b_axes_ = std::max(sum_abs(fb.x_dir), sum_abs(fb.y_dir));
        for (const double x : {r.m_[0], r.m_[1], r.m_[2], r.m_[3], r.t_[0], r.t_[1], r.origins_, r.a_axes_, r.b_axes_,
                               reach.min.x, reach.min.y, reach.max.x, reach.max.y})
            if (!std::isfinite(x)) return std::nullopt;
        return r;
    }

    // Whether the box (lo, hi) of A's parameters is clear of the reach; false
    // whenever that is not certain (numbers that are not finite included).
    [[gnu::always_inline]] bool clear(Point2 lo, Point2 hi) const {
        const double cx = 0.5 * (lo.x + hi.x), cy = 0.5 * (lo.y + hi.y);
        const double hx = 0.5 * (hi.x - lo.x), hy = 0.5 * (hi.y - lo.y);
        if (!(hx >= 0.0) || !(hy >= 0.0)) return false;
        const double size = std::max({std::fabs(lo.x), std::fabs(lo.y), std::fabs(hi.x), std::fabs(hi.y)});
        const double margin = 1e-9 * (1.0 + origins_ + a_axes_ * size) * (1.0 + b_axes_);
        const double ex = m_[0] * cx + m_[1] * cy + t_[0], ey = m_[2] * cx + m_[3] * cy + t_[1];
        const double wx = std::fabs(m_[0]) * hx + std::fabs(m_[1]) * hy + margin;
        const double wy = std::fabs(m_[2]) * hx + std::fabs(m_[3]) * hy + margin;
        return ex + wx < reach_.min.x || ex - wx > reach_.max.x || ey + wy < reach_.min.y || ey - wy > reach_.max.y;
    }

    // A box of A's parameters holding every point the carrying takes into
    // the reach, grown far past the rounding of either way of carrying a
    // point across: a box of A's parameters that misses it lies wholly
    // beyond the reach, each point by much more than that rounding. Nothing
    // where the carrying is not near a rotation (its determinant far from
    // one in size) or the numbers are not finite.
    std::optional<ReachBox> pulled_back() const {
        const double det = m_[0] * m_[3] - m_[1] * m_[2];
        if (!(std::fabs(det) >= 0.5 && std::fabs(det) <= 2.0)) return std::nullopt;
        constexpr double inf = std::numeric_limits<double>::infinity();
        ReachBox box{{inf, inf}, {-inf, -inf}};
        double size = 0.0;
        for (const Point2 c : {reach_.min, reach_.max, Point2{reach_.min.x, reach_.max.y}, Point2{reach_.max.x, reach_.min.y}}) {
            const double dx = c.x - t_[0], dy = c.y - t_[1];
            const Point2 q{(m_[3] * dx - m_[1] * dy) / det, (m_[0] * dy - m_[2] * dx) / det};
            box.min = {std::min(box.min.x, q.x), std::min(box.min.y, q.y)};
            box.max = {std::max(box.max.x, q.x), std::max(box.max.y, q.y)};
            size = std::max({size, std::fabs(c.x), std::fabs(c.y), std::fabs(q.x), std::fabs(q.y)});
        }
        constexpr double kPulledSlack = 1e-6;
        const double grow = kPulledSlack * (1.0 + size + origins_) * (1.0 + a_axes_) * (1.0 + b_axes_);
        if (!std::isfinite(grow) || !std::isfinite(box.min.x) || !std::isfinite(box.min.y) ||
            !std::isfinite(box.max.x) || !std::isfinite(box.max.y))
            return std::nullopt;
        box.min = {box.min.x - grow, box.min.y - grow};
        box.max = {box.max.x + grow, box.max.y + grow};
        return box;
    }

private:
    ReachBox reach_;
    std::array<double, 4> m_{};
    std::array<double, 2> t_{};
    double origins_ = 0.0, a_axes_ = 0.0, b_axes_ = 0.0;
};

// Whether the point lies within tol of the face's polygon's boundary, as
// uv_boundary_distance(polygon, point, tol) <= tol finds it: a run of the
// polygon's loops (PolygonRuns) whose box the point is clear of by more is
// passed over whole, each loop's polyline lying in its whole box and that
// box in the run's. A point near a small tool is not measured against
// every hole of a plate cut by many.
bool near_polygon_boundary(PairPolygonCache& cache, const PlaneFace& face, Point2 point, double tol) {
    const DomainPolygon& polygon = *face.polygon;
    const std::vector<std::vector<Point2>>& polylines = polygon.polylines;
    const PolygonRuns* runs = polygon_inside_runs(cache, face.key, face.polygon);
    const auto periodic = [](const std::optional<double>& p) { return p && *p > 0.0 && std::isfinite(*p); };
    if (runs == nullptr || periodic(polygon.domain.u_period) || periodic(polygon.domain.v_period) ||
        polygon.loop_bounds.size() != polylines.size() || !std::isfinite(tol) ||
        runs->loop_runs.size() != (polylines.size() + PolygonRuns::kRun - 1) / PolygonRuns::kRun)
        return uv_boundary_distance(polygon, point, tol) <= tol;
    bool near = false;
    for (std::size_t r = 0; r < runs->loop_runs.size() && !near; ++r) {
        if (const PolygonRuns::Box& run = runs->loop_runs[r];
            run && clear_of_uv_bound(*run, point, tol + uv_bound_slack(*run, point)))
            continue;
        const std::size_t end = std::min((r + 1) * PolygonRuns::kRun, polylines.size());
        for (std::size_t k = r * PolygonRuns::kRun; k < end && !near; ++k) {
            if (const auto& bound = polygon.loop_bounds[k];
                bound && clear_of_uv_bound(*bound, point, tol + uv_bound_slack(*bound, point)))
                continue;
            const std::vector<Point2>& polyline = polylines[k];
            const std::size_t n = polyline.size();
            for (std::size_t i = 0; i < n && !near; ++i)
                near = segment_distance(point, polyline[i], polyline[(i + 1) % n]) <= tol;
        }
    }
#ifndef NDEBUG
    if (near != (uv_boundary_distance(polygon, point, tol) <= tol))
        fault("a point's nearness to a polygon's boundary should be what its distance gives");
#endif
    return near;
}

// Whether some point of A lies inside B: the boundary samples and their
// centroid first; then the midpoints of A's boundary split where it crosses
// B's, which finds crosswise overlaps; and when all of those lie on B's
// boundary (equal faces), a point just inside A.
std::expected<bool, BooleanError> shares_region(const Model& model, PairPolygonCache& cache, const PlaneFace& a,
                                                const PlaneFace& b, const BooleanSettings& settings) {
    // Inside B by more than the linear tolerance: a point nearer B's
    // boundary lies on it for the rest of the pair (a vertex an earlier pair
    // imprinted within tolerance of a plane, a hair beyond it, is no sign of
    // a shared region).
    const double tol = settings.intersection.distance_tolerance;
    const auto clear_of_boundary = [&](double distance) { return !(distance <= tol); };
    // Points and pieces beyond B's reach are outside it: a face with many
    // holes meeting a small one classifies only what lies near it, and
    // carries into B's (u, v) only what may lie near it (each piece clear of
    // the reach as ReachFromA finds it is `far`, with its samples). Of a far
    // piece only its samples' sum (for the centre) is kept, and whether it
    // has a box: such a piece lies wholly beyond the reach.
    const std::optional<ReachBox> reach = polygon_reach(*b.polygon, built_runs(cache, b));
    const std::optional<ReachFromA> from_a = reach ? ReachFromA::of(*a.plane, *b.plane, *reach) : std::nullopt;
    // The loops the pair walked for A's polygon and their pcurves, read for
    // it too (each dart's as Face::pcurve_at gives it): a face cut by many
    // tools does not copy every pcurve again for each of them. Nothing below
    // walks loops or reads pcurves through the pair's cache (its polygons'
    // boxes and bands are all it reads), so both lists stay where they are.
    const std::vector<BoundaryCycle>& loops = face_loops_cached(cache, model, a.key);
    const std::vector<LoopPcurves>& read = face_pcurves_cached(cache, model, a.key);
    if (read.size() != loops.size()) fault("a face's loop pcurves are one list per loop");
    // The samples of the pieces that are not far, in the order of the pieces.
    std::vector<Point> samples;
    // The pieces whose parts are not known to lie beyond the reach, in
    // order, each with its box.
    struct NearPiece {
        const TrimmedCurve2* pcurve;
        std::optional<PcurveBox> bounds;
    };
    std::vector<NearPiece> pieces;
    const TrimmedCurve2* first_piece = nullptr;
    bool far_with_box = false;
    Vector sum{0, 0, 0};
    std::size_t sampled = 0;
    std::optional<PcurveSamples> fresh;
    // A's outer loop read from its polygon's pieces where the driver keeps
    // their samples and boxes with the layout (over a long outer loop).
    const std::optional<std::size_t> outer = kept_outer_loop(cache, a, loops, read);
    // A's holes read from what the driver kept of them where none of their
    // darts changed since (a plate cut by many tools reads only its new
    // holes); each hole read anew is kept for the next pair.
    const KeptHoles kept_holes = kept_holes_of(cache, a, loops);
    std::size_t holes_met = 0;
    // A box of A's parameters that misses the reach pulled back into them
    // lies beyond it, every point by far more than the rounding of the
    // tests below.
    const std::optional<ReachBox> pulled = from_a ? from_a->pulled_back() : std::nullopt;
    // What the test takes of one piece once its samples' points are in the
    // centre's sum: its box and samples, unless it lies beyond the reach.
    // (Inlined: a plate notched along its outline takes many pieces at each pair.)
    const auto take_piece = [&](const TrimmedCurve2& pcurve, Point2 start, Point2 middle,
                                const std::optional<PcurveBox>& bounds, const Point& at_start,
                                const Point& at_middle) __attribute__((always_inline)) {
        // The box of the piece and of both its samples.
        Point2 lo{std::min(start.x, middle.x), std::min(start.y, middle.y)};
        Point2 hi{std::max(start.x, middle.x), std::max(start.y, middle.y)};
        if (bounds) {
            lo = {std::min(lo.x, bounds->min.x), std::min(lo.y, bounds->min.y)};
            hi = {std::max(hi.x, bounds->max.x), std::max(hi.y, bounds->max.y)};
        }
        // Beyond the pulled-back reach, else clear of the reach as carried
        // across: either way every point of the piece lies beyond it.
        const bool far = from_a && ((pulled && !boxes_meet(*pulled, ReachBox{lo, hi})) || from_a->clear(lo, hi));
        if (far) {
#ifndef NDEBUG
            for (const Point& sample : {at_start, at_middle})
                if (reach->holds(plane_uv(*b.plane, sample)))
                    fault("a sample of a piece clear of a face's reach should lie beyond it");
            if (bounds) {
                if (!box_beyond_reach(a, b, bounds, *reach))
                    fault("a piece clear of a face's reach should box beyond it");
            }
#endif
            // Every part of a far piece with a box is outside B.
            if (bounds) {
                far_with_box = true;
                return;
            }
        } else {
            samples.push_back(at_start);
            samples.push_back(at_middle);
        }
        pieces.push_back({&pcurve, bounds});
    };
    for (std::size_t i = 0; i < read.size(); ++i) {
        const LoopPcurves& loop = read[i];
        if (loop.size() != loops[i].darts.size()) fault("a loop's pcurves are one per dart");
        const RegionLoopSamples* const kept_hole =
            kept_holes.kept != nullptr && loops[i].role.is(LoopRole::Kind::Inner)
                ? region_samples_of(kept_holes, *a.plane, ++holes_met, loops[i], loop)
                : nullptr;
        if (kept_hole != nullptr) {
            const RegionLoopSamples& hole = *kept_hole;
            // The centre's sum, sample after sample in the pieces' order.
            for (const RegionLoopSamples::Piece& piece : hole.pieces) {
                sum = sum + (piece.at_start - Point{0, 0, 0});
                sum = sum + (piece.at_middle - Point{0, 0, 0});
            }
            sampled += 2 * hole.pieces.size();
            if (hole.pieces.empty()) continue;
            if (first_piece == nullptr) first_piece = &*loop[hole.pieces.front().at];
            // A hole boxed piece by piece beyond the reach has every piece
            // beyond it: none is taken.
            if (hole.boxed && pulled && !boxes_meet(*pulled, ReachBox{hole.lo, hole.hi})) {
#ifndef NDEBUG
                for (const RegionLoopSamples::Piece& piece : hole.pieces) {
                    for (const Point& sample : {piece.at_start, piece.at_middle})
                        if (reach->holds(plane_uv(*b.plane, sample)))
                            fault("a sample of a hole clear of a face's reach should lie beyond it");
                    if (!box_beyond_reach(a, b, piece.bounds, *reach))
                        fault("a piece of a hole clear of a face's reach should box beyond it");
                }
#endif
                far_with_box = true;
                continue;
            }
            for (const RegionLoopSamples::Piece& piece : hole.pieces)
                take_piece(*loop[piece.at], piece.start, piece.middle, piece.bounds, piece.at_start, piece.at_middle);
            continue;
        }
        const KeptOuterSamples kept = i == outer ? kept_outer_samples(cache, a, loop) : KeptOuterSamples{};
        for (std::size_t k = 0; k < loop.size(); ++k) {
            const std::optional<TrimmedCurve2>& pcurve = loop[k];
            if (!pcurve) continue;
            const Point2* start_at;
            const Point2* middle_at;
            const std::optional<PcurveBox>* box;
            if (kept.samples != nullptr) {
                start_at = &(*kept.samples)[k].first;
                middle_at = &(*kept.samples)[k].second;
                box = &kept.boxes[k];
            } else {
                const PcurveSamples& read_at = samples_of(cache.samples, a.key, loops[i].darts[k], *pcurve, fresh);
                start_at = &read_at.start;
                middle_at = &read_at.middle;
                box = &read_at.bounds;
            }
            const Point2 start = *start_at, middle = *middle_at;
            const Point at_start = a.plane->point_at(start.x, start.y);
            const Point at_middle = a.plane->point_at(middle.x, middle.y);
            // The centre's sum, sample after sample as the samples come.
            sum = sum + (at_start - Point{0, 0, 0});
            sum = sum + (at_middle - Point{0, 0, 0});
            sampled += 2;
            if (first_piece == nullptr) first_piece = &*pcurve;
            take_piece(*pcurve, start, middle, *box, at_start, at_middle);
        }
    }
    std::optional<Point> centre;
    if (sampled > 0) centre = Point{0, 0, 0} + sum / static_cast<double>(sampled);
    // The inside tests of either face read their polygon's bands, where the
    // pair holds them: a small face meeting a plate cut by many tools tests
    // its points against the plate's boundary near them only.
    const auto inside_a = [&](Point2 uv) { return uv_point_is_inside_cached(cache, a.key, a.polygon, uv); };
    const auto inside_b_polygon = [&](Point2 uv) { return uv_point_is_inside_cached(cache, b.key, b.polygon, uv); };
    const auto inside_b = [&](Point2 uv) {
        return inside_b_polygon(uv) && !near_polygon_boundary(cache, b, uv, tol);
    };
    for (const Point& sample : samples) {
        const Point2 uv = plane_uv(*b.plane, sample);
        if (reach && !reach->holds(uv)) continue;
        if (inside_b(uv)) return true;
    }
    // The centre last. It stands for A's inside only where it lies in A:
    // that of a concave face may fall outside it (an L round the corner of a
    // square), on a face that touches A along edges alone. Beyond B's reach
    // it is outside B either way, and A's test (which reads every hole of a
    // plate cut by many tools) is not made.
    if (centre) {
        const Point2 uv = plane_uv(*b.plane, *centre);
        if (!(reach && !reach->holds(uv)) && inside_a(plane_uv(*a.plane, *centre)) && inside_b(uv))
            return true;
    }

    // A's boundary pieces carried into B's (u, v), split at B's boundary.
    bool all_on_boundary = first_piece != nullptr && !far_with_box;
    for (const NearPiece& near : pieces) {
        const TrimmedCurve2& piece = *near.pcurve;
        if (reach) {
            // Every part of a piece beyond the reach is outside B.
            if (const auto box = piece_box_in(a, b, near.bounds); box && !boxes_meet(*box, *reach)) {
                all_on_boundary = false;
                continue;
            }
        }
        // The piece as a 3D trimmed curve on A's plane, then in B's frame.
        auto nurbs = piece.to_nurbs();
        if (!nurbs) return std::unexpected(BooleanError::ContactCurveFailed{nurbs.error()});
        std::vector<HomogeneousPoint> cps;
        for (const auto& h : nurbs->control_points) {
            const Point p = a.plane->point_at(h.x / h.w, h.y / h.w);
            cps.push_back(HomogeneousPoint::weighted(p, h.w));
        }
        auto curve3 = NurbsCurve::try_new(nurbs->degree, std::move(cps), nurbs->knots);
        if (!curve3) return std::unexpected(BooleanError::ContactCurveFailed{curve3.error()});
        const auto [k0, k1] = curve3->domain();
        auto in_b = TrimmedCurve{Curve(std::move(*curve3)), {k0, k1}}.to_plane_curve(b.plane->frame);
        if (!in_b) return std::unexpected(BooleanError::ContactCurveFailed{in_b.error()});
        std::vector<double> fractions{0.0, 1.0};
        if (auto crossed = uv_boundary_crossings(*b.polygon, *in_b, crossing_options(settings.intersection), fractions,
                                                 polygon_piece_boxes(cache, b.key, b.polygon));
            !crossed)
            return std::unexpected(BooleanError::TrimIntersectionFailed{crossed.error()});
        std::sort(fractions.begin(), fractions.end());
        for (std::size_t k = 0; k + 1 < fractions.size(); ++k) {
            if (fractions[k + 1] - fractions[k] <= 1e-9) continue;
            const Point2 mid = in_b->point_at_fraction(0.5 * (fractions[k] + fractions[k + 1]));
            const UvPointClass c = classify_uv_point(*b.polygon, mid);
            if (const auto* in = c.get_if<UvPointClass::Inside>()) {
                if (clear_of_boundary(in->distance)) return true;
            } else if (!c.is<UvPointClass::OnBoundary>()) {
                all_on_boundary = false;
            }
        }
    }
    if (all_on_boundary) {
        // Just inside A: off the middle of its first piece, toward the side
        // A's polygon counts as inside.
        const TrimmedCurve2& first = *first_piece;
        const Point2 m = first.point_at_fraction(0.5);
        const Vector2 t = first.curve.derivative(first.parameter_at_fraction(0.5));
        const double len = t.length();
        if (len > 0.0) {
            const double step = std::max(a.polygon->tolerance, 1e-6 * std::max(1.0, (a.polygon->domain.max -
                                                                                      a.polygon->domain.min)
                                                                                         .length()));
            for (double side : {1.0, -1.0}) {
                const Point2 q = m + (side * 4 * step / len) * Vector2{-t.y, t.x};
                if (!inside_a(q)) continue;
                if (inside_b_polygon(plane_uv(*b.plane, a.plane->point_at(q.x, q.y)))) return true;
                break;
            }
        }
    }
    return false;
}

}  // namespace

std::expected<EntityPairContacts, BooleanError> planar_face_contacts(const Model& model, PairNurbsCache& nurbs_cache,
                                                                     PairPolygonCache& polygon_cache, FaceKey first,
                                                                     FaceKey second, const BooleanSettings& settings) {
    if (!model.faces().contains(first) || !model.faces().contains(second)) fault("face should be in the model");
    const Plane* pa = model.faces().get(first)->surface.get_if<Plane>();
    const Plane* pb = model.faces().get(second)->surface.get_if<Plane>();
    if (!pa || !pb) return intersect_face_surfaces(model, nurbs_cache, polygon_cache, first, second, settings);
    const IntersectionOptions& o = settings.intersection;
    const double tol = o.distance_tolerance, ptol = o.parameter_tolerance, atol = o.angle_tolerance;
    const Vector na = pa->frame.z_dir, nb = pb->frame.z_dir;
    const Vector c = na.cross(nb);
    auto polygon_of = [&](FaceKey f) { return face_polygon_cached(polygon_cache, model, f, ptol); };
    if (c.length_squared() <= atol * atol) {
        if (std::abs(na.dot(pb->frame.origin - pa->frame.origin)) > tol) return EntityPairContacts{};
        auto qa = polygon_of(first);
        if (!qa) return std::unexpected(qa.error());
        auto qb = polygon_of(second);
        if (!qb) return std::unexpected(qb.error());
        const PlaneFace a{first, pa, *qa}, b{second, pb, *qb};
        for (const auto& [x, y] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
            auto shared = shares_region(model, polygon_cache, *x, *y, settings);
            if (!shared) return std::unexpected(shared.error());
            if (*shared) return EntityPairContacts::from_contacts({FoundContact::Region{}});
        }
        return EntityPairContacts{};
    }
    const double c2 = c.length_squared();
    const Vector e = c / std::sqrt(c2);
    const double da = na.dot(pa->frame.origin - Point{0, 0, 0}), db = nb.dot(pb->frame.origin - Point{0, 0, 0});
    const Point p = Point{0, 0, 0} + (da * nb.cross(c) + db * c.cross(na)) / c2;
    std::vector<LineSpan> spans[2];
    const FaceKey keys[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
        auto polygon = polygon_of(keys[i]);
        if (!polygon) return std::unexpected(polygon.error());
        auto s = line_spans_in_planar_face(model, keys[i], *polygon, p, e, o);
        if (!s) return std::unexpected(s.error());
        spans[i] = std::move(*s);
    }
    std::vector<FoundContact> contacts;
    for (const LineSpan& a : spans[0]) {
        for (const LineSpan& b : spans[1]) {
            const double lo = std::max(a.s0, b.s0), hi = std::min(a.s1, b.s1);
            if (hi - lo <= tol) continue;
            const Point p0 = p + lo * e, p1 = p + hi * e;
            const double length = p0.distance_to(p1);
            const Line line{Axis{p0, (p1 - p0) / length}, length};
            contacts.push_back(FoundContact::FaceCurve{
                imprint_over_curve_domain(line, uv_segment(plane_uv(*pa, p0), plane_uv(*pa, p1))), 0,
                ContactSlot::First});
            contacts.push_back(FoundContact::FaceCurve{
                imprint_over_curve_domain(line, uv_segment(plane_uv(*pb, p0), plane_uv(*pb, p1))), 0,
                ContactSlot::Second});
        }
    }
    return EntityPairContacts::from_contacts(std::move(contacts));
}

}  // namespace tolm
