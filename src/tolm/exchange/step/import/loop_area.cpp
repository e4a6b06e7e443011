#include "tolm/exchange/step/import/loop_area.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tolm {
namespace {

constexpr double kJoinTolerance = 1e-9;
constexpr double kSquaredTolerance = 1e-18;
constexpr int kClosureSamples = 6;
constexpr int kAreaSamples = 8;

// Whether the sides lo and hi of direction u (`v` false) or v coincide,
// tested at six samples of the other parameter.
bool closes_without_period(const Surface& surface, double lo, double hi, double other_lo, double other_hi, bool v) {
    for (int k = 0; k < kClosureSamples; ++k) {
        const double w = other_lo + (static_cast<double>(k) / (kClosureSamples - 1)) * (other_hi - other_lo);
        const Point a = v ? surface.point_at(w, lo) : surface.point_at(lo, w);
        const Point b = v ? surface.point_at(w, hi) : surface.point_at(hi, w);
        if (!(a.distance_squared_to(b) <= kSquaredTolerance)) return false;
    }
    return true;
}

bool meets(const Point2& a, const Point2& b) { return a.distance_to(b) <= kJoinTolerance; }

bool uses_an_edge_twice(std::span<const PlannedEdgeUse> uses) {
    std::vector<std::uint64_t> edges;
    edges.reserve(uses.size());
    for (const PlannedEdgeUse& use : uses) edges.push_back(use.edge.number);
    std::sort(edges.begin(), edges.end());
    return std::adjacent_find(edges.begin(), edges.end()) != edges.end();
}

}  // namespace

void align_loop_pcurves(std::span<PlannedEdgeUse> uses, const Surface& surface) {
    const std::size_t n = uses.size();
    if (n < 2) return;
    const Periodicity periodicity = surface.periodicity();
    const SurfaceDomain d = surface.domain();
    std::vector<Vector2> shifts;
    if (std::isfinite(d.u_min) && std::isfinite(d.u_max) && std::isfinite(d.v_min) && std::isfinite(d.v_max)) {
        const double u_lo = std::min(d.u_min, d.u_max), u_hi = std::max(d.u_min, d.u_max);
        const double v_lo = std::min(d.v_min, d.v_max), v_hi = std::max(d.v_min, d.v_max);
        if (!periodicity.u_period() && closes_without_period(surface, u_lo, u_hi, v_lo, v_hi, false)) {
            shifts.push_back({u_hi - u_lo, 0.0});
            shifts.push_back({-(u_hi - u_lo), 0.0});
        }
        if (!periodicity.v_period() && closes_without_period(surface, v_lo, v_hi, u_lo, u_hi, true)) {
            shifts.push_back({0.0, v_hi - v_lo});
            shifts.push_back({0.0, -(v_hi - v_lo)});
        }
    }
    if (shifts.empty()) return;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 previous = uses[(i + n - 1) % n].pcurve.point_at_fraction(1.0);
        const Point2 next = uses[(i + 1) % n].pcurve.point_at_fraction(0.0);
        TrimmedCurve2& pcurve = uses[i].pcurve;
        const Point2 start = pcurve.point_at_fraction(0.0);
        const Point2 end = pcurve.point_at_fraction(1.0);
        if (meets(start, previous) && meets(end, next)) continue;
        for (const Vector2& shift : shifts) {
            if (!meets(start + shift, previous) || !meets(end + shift, next)) continue;
            NurbsResult<TrimmedCurve2> moved = pcurve.translated(shift);
            if (!moved) continue;
            pcurve = std::move(*moved);
            break;
        }
    }
}

namespace {

struct AreaWalk {
    double area = 0.0;
    // The use after the last join between two poles, where the offset was held.
    std::optional<std::size_t> after_pole_join;
    // The end of the last use and the start of the first, offsets applied.
    Point2 last_end{0.0, 0.0};
    Point2 first_start{0.0, 0.0};
    // The offset added to each use's samples.
    std::vector<Vector2> applied;
};

// The walk of loop_signed_area, with `move` added to the samples of the
// uses from `moved_from` on.
AreaWalk walk_area(std::span<const PlannedEdgeUse> uses, const Surface& surface, std::size_t moved_from,
                   Vector2 move) {
    const Periodicity periodicity = surface.periodicity();
    const std::optional<double> pu = periodicity.u_period();
    const std::optional<double> pv = periodicity.v_period();
    AreaWalk walk;
    walk.applied.reserve(uses.size());
    Vector2 offset{0.0, 0.0};
    std::optional<Point2> previous;
    double twice = 0.0;
    std::optional<Point2> first, last;
    auto add = [&](const Point2& p) {
        if (last) twice += last->x * p.y - p.x * last->y;
        else first = p;
        last = p;
    };
    for (std::size_t i = 0; i < uses.size(); ++i) {
        const PlannedEdgeUse& use = uses[i];
        const Point2 s = use.pcurve.point_at_fraction(0.0);
        if (previous) {
            const Point2 shifted = s + offset;
            const bool both_poles =
                surface.is_pole(previous->x, previous->y) && surface.is_pole(shifted.x, shifted.y);
            if (!both_poles) {
                if (pu) offset.x -= std::round((s.x + offset.x - previous->x) / *pu) * *pu;
                if (pv) offset.y -= std::round((s.y + offset.y - previous->y) / *pv) * *pv;
            } else {
                walk.after_pole_join = i;
            }
        }
        const Vector2 applied = i >= moved_from ? offset + move : offset;
        walk.applied.push_back(applied);
        for (int j = 0; j < kAreaSamples; ++j) {
            add(use.pcurve.point_at_fraction(static_cast<double>(j) / kAreaSamples) + applied);
        }
        previous = use.pcurve.point_at_fraction(1.0) + offset;
        walk.last_end = use.pcurve.point_at_fraction(1.0) + applied;
    }
    if (first && last) twice += last->x * first->y - first->x * last->y;
    if (first) walk.first_start = *first;
    walk.area = 0.5 * twice;
    return walk;
}

// The whole periods that bring a walk joined across a pole back to its start;
// none where it needs none, or where both its ends sit at poles.
std::optional<Vector2> period_move_to_close(const AreaWalk& walk, const Surface& surface) {
    if (!walk.after_pole_join) return std::nullopt;
    if (surface.is_pole(walk.last_end.x, walk.last_end.y) && surface.is_pole(walk.first_start.x, walk.first_start.y)) {
        return std::nullopt;
    }
    const Periodicity periodicity = surface.periodicity();
    Vector2 move{0.0, 0.0};
    if (const std::optional<double> p = periodicity.u_period()) {
        move.x = std::round((walk.first_start.x - walk.last_end.x) / *p) * *p;
    }
    if (const std::optional<double> p = periodicity.v_period()) {
        move.y = std::round((walk.first_start.y - walk.last_end.y) / *p) * *p;
    }
    if (move.x == 0.0 && move.y == 0.0) return std::nullopt;
    return move;
}

// Moves each use's pcurve by the offset the walk applied to it. All or
// nothing: a loop half moved would be worse than one left alone.
void move_to_walk(std::span<PlannedEdgeUse> uses, const AreaWalk& walk) {
    std::vector<TrimmedCurve2> moved;
    moved.reserve(uses.size());
    for (std::size_t k = 0; k < uses.size(); ++k) {
        const Vector2 shift = walk.applied[k];
        if (shift.x == 0.0 && shift.y == 0.0) {
            moved.push_back(uses[k].pcurve);
            continue;
        }
        NurbsResult<TrimmedCurve2> translated = uses[k].pcurve.translated(shift);
        if (!translated) return;
        moved.push_back(std::move(*translated));
    }
    for (std::size_t k = 0; k < uses.size(); ++k) uses[k].pcurve = std::move(moved[k]);
}

}  // namespace

double loop_signed_area(std::span<const PlannedEdgeUse> uses, const Surface& surface) {
    const AreaWalk walk = walk_area(uses, surface, uses.size(), {0.0, 0.0});
    // A loop through a pole whose two sides there were projected a period
    // apart (a polar triangle across the seam) comes back to its start a whole
    // period off. The period belongs at the pole, where the free coordinate
    // may take it; at the closing join, a regular point, the loop must meet
    // itself. A loop using an edge twice is a seam loop, left as it is for the
    // face import to open.
    const std::optional<Vector2> move = period_move_to_close(walk, surface);
    if (!move || uses_an_edge_twice(uses)) return walk.area;
    return walk_area(uses, surface, *walk.after_pole_join, *move).area;
}

void open_seam_loop_at_pole(std::span<PlannedEdgeUse> uses, const Surface& surface) {
    if (!uses_an_edge_twice(uses)) return;
    const AreaWalk walk = walk_area(uses, surface, uses.size(), {0.0, 0.0});
    const std::optional<Vector2> move = period_move_to_close(walk, surface);
    if (!move) return;
    // The pcurves take the walk's own places, so that they run on from one
    // to the next everywhere but across the pole.
    move_to_walk(uses, walk_area(uses, surface, *walk.after_pole_join, *move));
}

void lay_seam_loop_end_to_end(std::span<PlannedEdgeUse> uses, const Surface& surface) {
    if (!uses_an_edge_twice(uses)) return;
    move_to_walk(uses, walk_area(uses, surface, uses.size(), {0.0, 0.0}));
}

}  // namespace tolm
