// Region triangulation: ring simplification, hole bridging and ear clipping.
// Clipping takes the first ear of the ring every time; a restart from the
// ring's start with every corner tested against every point would cost the
// cube of the ring's length, so each corner keeps its status (reflex, ear, or
// blocked by one witness point) and is tested again only when a neighbour is
// clipped or its witness goes, and blocking points are looked up in a grid.
#include "tolm/tessellate/triangulate.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>

#include "tolm/base/numeric.h"
#include "tolm/geometry/dim3/surface.h"

namespace tolm {
namespace {

// Distances in the plane are tested against this, squared distances against
// its square.
constexpr double kPlaneTolerance = 1e-9;
constexpr double kSamePointSquared = 1e-18;

bool same_point(Point2 p, Point2 q) { return p.distance_squared_to(q) <= kSamePointSquared; }

// The point with the largest u, of those the smallest v, of equal points the
// later, compared in the total order of doubles.
std::size_t rightmost_index(std::span<const Point2> ring) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const std::int64_t bx = total_order_key(ring[best].x), px = total_order_key(ring[i].x);
        const std::int64_t by = total_order_key(ring[best].y), py = total_order_key(ring[i].y);
        if (px > bx || (px == bx && py <= by)) best = i;
    }
    return best;
}

bool in_widened_box(Point2 p, Point2 c0, Point2 c1) {
    return p.x >= std::min(c0.x, c1.x) - kPlaneTolerance && p.x <= std::max(c0.x, c1.x) + kPlaneTolerance &&
           p.y >= std::min(c0.y, c1.y) - kPlaneTolerance && p.y <= std::max(c0.y, c1.y) + kPlaneTolerance;
}

// Whether any edge of the closed ring, other than those with an end at index
// `skip`, blocks the bridge.
bool ring_blocks_bridge(std::span<const Point2> ring, std::size_t skip, Point2 m, Point2 v) {
    const std::size_t n = ring.size();
    for (std::size_t j = 1; j <= n; ++j) {
        const std::size_t from = j - 1, to = j == n ? 0 : j;
        if (from == skip || to == skip) continue;
        if (bridge_crosses_edge(m, v, ring[from], ring[to])) return true;
    }
    return false;
}

constexpr std::size_t kNoSkip = std::numeric_limits<std::size_t>::max();

// The hole joined into the ring along a bridge from its rightmost point to
// the nearest ring point that the bridge reaches without touching an edge.
std::expected<Ring, FaceTessellationError> bridge_hole(const Ring& ring, const Ring& hole,
                                                       std::span<const Ring> later) {
    const std::size_t m = rightmost_index(hole);
    const Point2 mp = hole[m];
    // Nearest first, ties in ring order: a heap pays only for the candidates
    // actually tried.
    std::vector<std::pair<std::int64_t, std::uint32_t>> candidates;
    candidates.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        candidates.emplace_back(total_order_key(ring[i].distance_squared_to(mp)), static_cast<std::uint32_t>(i));
    }
    const auto nearest_last = std::greater<>{};
    std::make_heap(candidates.begin(), candidates.end(), nearest_last);
    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), nearest_last);
        const std::size_t v = candidates.back().second;
        candidates.pop_back();
        const Point2 vp = ring[v];
        if (same_point(vp, mp)) continue;
        if (ring_blocks_bridge(ring, v, mp, vp) || ring_blocks_bridge(hole, m, mp, vp)) continue;
        if (std::any_of(later.begin(), later.end(),
                        [&](const Ring& other) { return ring_blocks_bridge(other, kNoSkip, mp, vp); })) {
            continue;
        }
        Ring joined;
        joined.reserve(ring.size() + hole.size() + 2);
        joined.insert(joined.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(v) + 1);
        joined.insert(joined.end(), hole.begin() + static_cast<std::ptrdiff_t>(m), hole.end());
        joined.insert(joined.end(), hole.begin(), hole.begin() + static_cast<std::ptrdiff_t>(m));
        joined.push_back(mp);
        joined.push_back(vp);
        joined.insert(joined.end(), ring.begin() + static_cast<std::ptrdiff_t>(v) + 1, ring.end());
        return joined;
    }
    return std::unexpected(FaceTessellationError::NotTriangulable);
}

// The ring's points bucketed in a uniform grid of about one point a cell;
// points with a coordinate that is not finite are visited by every query.
class PointGrid {
public:
    explicit PointGrid(std::span<const Point2> points) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        Point2 lo{kInf, kInf}, hi{-kInf, -kInf};
        std::size_t finite = 0;
        for (const Point2& p : points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            ++finite;
        }
        origin_ = lo;
        const double w = hi.x - lo.x, h = hi.y - lo.y;
        const std::size_t n = std::max<std::size_t>(finite, 1);
        if (finite > 0 && w > 0.0 && h > 0.0) {
            const double wanted = std::sqrt(static_cast<double>(n) * (w / h));
            columns_ = std::clamp<std::size_t>(saturating_cast<std::size_t>(wanted), 1, n);
            rows_ = std::max<std::size_t>(n / columns_, 1);
        } else if (finite > 0 && w > 0.0) {
            columns_ = n;
        } else if (finite > 0 && h > 0.0) {
            rows_ = n;
        }
        cell_w_ = w > 0.0 ? w / static_cast<double>(columns_) : 1.0;
        cell_h_ = h > 0.0 ? h / static_cast<double>(rows_) : 1.0;
        if (!std::isfinite(cell_w_) || !(cell_w_ > 0.0)) cell_w_ = 1.0;
        if (!std::isfinite(cell_h_) || !(cell_h_ > 0.0)) cell_h_ = 1.0;

        starts_.assign(columns_ * rows_ + 1, 0);
        std::vector<std::size_t> cell_of(points.size(), kLoose);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point2 p = points[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                loose_.push_back(static_cast<std::uint32_t>(i));
                continue;
            }
            cell_of[i] = row_of(p.y) * columns_ + column_of(p.x);
            ++starts_[cell_of[i] + 1];
        }
        for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
        items_.resize(starts_.back());
        std::vector<std::size_t> fill(starts_.begin(), starts_.end() - 1);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (cell_of[i] != kLoose) items_[fill[cell_of[i]]++] = static_cast<std::uint32_t>(i);
        }
    }

    // Calls `visit` with every point index whose cell meets [lo, hi] (all of
    // them when the box is not finite) until it returns true; returns whether
    // it did.
    template <typename Visit>
    bool any_in(Point2 lo, Point2 hi, Visit visit) const {
        for (std::uint32_t i : loose_) {
            if (visit(i)) return true;
        }
        std::size_t c0 = 0, c1 = columns_ - 1, r0 = 0, r1 = rows_ - 1;
        if (std::isfinite(lo.x) && std::isfinite(hi.x)) {
            c0 = column_of(lo.x);
            c1 = column_of(hi.x);
        }
        if (std::isfinite(lo.y) && std::isfinite(hi.y)) {
            r0 = row_of(lo.y);
            r1 = row_of(hi.y);
        }
        for (std::size_t r = r0; r <= r1; ++r) {
            for (std::size_t c = c0; c <= c1; ++c) {
                const std::size_t cell = r * columns_ + c;
                for (std::size_t k = starts_[cell]; k < starts_[cell + 1]; ++k) {
                    if (visit(items_[k])) return true;
                }
            }
        }
        return false;
    }

private:
    static constexpr std::size_t kLoose = std::numeric_limits<std::size_t>::max();

    std::size_t column_of(double x) const {
        const auto c = saturating_cast<std::int64_t>(std::floor((x - origin_.x) / cell_w_));
        return static_cast<std::size_t>(std::clamp<std::int64_t>(c, 0, static_cast<std::int64_t>(columns_) - 1));
    }
    std::size_t row_of(double y) const {
        const auto r = saturating_cast<std::int64_t>(std::floor((y - origin_.y) / cell_h_));
        return static_cast<std::size_t>(std::clamp<std::int64_t>(r, 0, static_cast<std::int64_t>(rows_) - 1));
    }

    Point2 origin_;
    double cell_w_ = 1.0, cell_h_ = 1.0;
    std::size_t columns_ = 1, rows_ = 1;
    std::vector<std::size_t> starts_;
    std::vector<std::uint32_t> items_;
    std::vector<std::uint32_t> loose_;
};

enum class CornerStatus : std::uint8_t { Reflex, Ear, Blocked };

class EarClipper {
public:
    explicit EarClipper(std::span<const Point2> ring)
        : points_(ring), grid_(ring), prev_(ring.size()), next_(ring.size()), alive_(ring.size(), true),
          status_(ring.size(), CornerStatus::Reflex), witness_(ring.size(), 0), collinear_(ring.size(), false),
          blocked_(ring.size()) {
        const std::size_t n = ring.size();
        for (std::size_t i = 0; i < n; ++i) {
            prev_[i] = static_cast<std::uint32_t>(i == 0 ? n - 1 : i - 1);
            next_[i] = static_cast<std::uint32_t>(i + 1 == n ? 0 : i + 1);
        }
        double largest = 0.0;
        for (const Point2& p : ring) {
            if (std::isfinite(p.x)) largest = std::max(largest, std::fabs(p.x));
            if (std::isfinite(p.y)) largest = std::max(largest, std::fabs(p.y));
        }
        // Rounding in the cross products lets a point a few ulps of the
        // coordinates outside a corner's region pass; the lookup box is
        // widened by far more than that.
        slack_ = 1e-13 * (largest + 1.0);
    }

    std::expected<std::vector<std::array<std::uint32_t, 3>>, FaceTessellationError> run() {
        const std::size_t n = points_.size();
        std::vector<std::array<std::uint32_t, 3>> triangles;
        triangles.reserve(n - 2);
        for (std::uint32_t i = 0; i < n; ++i) evaluate(i);
        std::size_t remaining = n;
        while (remaining > 3) {
            auto b = take_first(ears_, [&](std::uint32_t i) { return status_[i] == CornerStatus::Ear; });
            if (!b) b = take_first(collinears_, [&](std::uint32_t i) { return collinear_[i]; });
            if (!b) return std::unexpected(FaceTessellationError::NotTriangulable);
            const std::uint32_t a = prev_[*b], c = next_[*b];
            triangles.push_back({a, *b, c});
            next_[a] = c;
            prev_[c] = a;
            alive_[*b] = false;
            --remaining;
            evaluate(a);
            evaluate(c);
            std::vector<std::uint32_t> unblocked = std::move(blocked_[*b]);
            for (std::uint32_t x : unblocked) {
                if (alive_[x] && status_[x] == CornerStatus::Blocked && witness_[x] == *b) evaluate(x);
            }
        }
        std::uint32_t first = 0;
        while (!alive_[first]) ++first;
        triangles.push_back({first, next_[first], next_[next_[first]]});
        return triangles;
    }

private:
    using MinHeap = std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>>;

    // The lowest live corner of the heap that still qualifies; stale entries
    // (clipped, or changed since they were pushed) are dropped on the way.
    template <typename Qualifies>
    std::optional<std::uint32_t> take_first(MinHeap& heap, Qualifies qualifies) {
        while (!heap.empty()) {
            const std::uint32_t top = heap.top();
            heap.pop();
            if (alive_[top] && qualifies(top)) return top;
        }
        return std::nullopt;
    }

    void evaluate(std::uint32_t b) {
        const std::uint32_t ia = prev_[b], ic = next_[b];
        const Point2 a = points_[ia], p = points_[b], c = points_[ic];
        const double turn = (p - a).cross(c - a);
        collinear_[b] = std::fabs(turn) <= kPlaneTolerance;
        if (collinear_[b]) collinears_.push(b);
        if (!(turn > 0.0)) {
            status_[b] = CornerStatus::Reflex;
            return;
        }
        // Points pass the tests below inside the triangle grown until every
        // barycentric coordinate reaches -δ.
        const double delta = kPlaneTolerance / turn;
        const Point2 corners[3] = {a + (2.0 * a.to_vector() - p.to_vector() - c.to_vector()) * delta,
                                   p + (2.0 * p.to_vector() - a.to_vector() - c.to_vector()) * delta,
                                   c + (2.0 * c.to_vector() - a.to_vector() - p.to_vector()) * delta};
        Point2 lo = corners[0], hi = corners[0];
        for (const Point2& q : corners) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        lo = {lo.x - slack_, lo.y - slack_};
        hi = {hi.x + slack_, hi.y + slack_};
        std::uint32_t found = 0;
        const bool blocked = grid_.any_in(lo, hi, [&](std::uint32_t i) {
            if (!alive_[i] || i == ia || i == b || i == ic) return false;
            const Point2 q = points_[i];
            if (same_point(q, a) || same_point(q, p) || same_point(q, c)) return false;
            if ((p - a).cross(q - a) >= -kPlaneTolerance && (c - p).cross(q - p) >= -kPlaneTolerance &&
                (a - c).cross(q - c) >= -kPlaneTolerance) {
                found = i;
                return true;
            }
            return false;
        });
        if (blocked) {
            status_[b] = CornerStatus::Blocked;
            witness_[b] = found;
            blocked_[found].push_back(b);
        } else {
            status_[b] = CornerStatus::Ear;
            ears_.push(b);
        }
    }

    std::span<const Point2> points_;
    PointGrid grid_;
    double slack_ = 0.0;
    std::vector<std::uint32_t> prev_, next_;
    std::vector<bool> alive_;
    std::vector<CornerStatus> status_;
    std::vector<std::uint32_t> witness_;
    std::vector<bool> collinear_;
    // The corners each point was found blocking.
    std::vector<std::vector<std::uint32_t>> blocked_;
    MinHeap ears_, collinears_;
};

}  // namespace

bool bridge_crosses_edge(Point2 m, Point2 v, Point2 a, Point2 b) {
    if (same_point(a, m) || same_point(a, v) || same_point(b, m) || same_point(b, v)) return false;
    const double ta = (v - m).cross(a - m);
    const double tb = (v - m).cross(b - m);
    const double l = (b - a).cross(m - a);
    const double c = (b - a).cross(v - a);
    if (std::fabs(ta) <= kPlaneTolerance && in_widened_box(a, m, v)) return true;
    if (std::fabs(tb) <= kPlaneTolerance && in_widened_box(b, m, v)) return true;
    if (std::fabs(l) <= kPlaneTolerance && in_widened_box(m, a, b)) return true;
    if (std::fabs(c) <= kPlaneTolerance && in_widened_box(v, a, b)) return true;
    return (ta > kPlaneTolerance) != (tb > kPlaneTolerance) && (c > kPlaneTolerance) != (l > kPlaneTolerance);
}

bool rightmost_point_precedes(std::span<const Point2> a, std::span<const Point2> b) {
    return total_order_less(b[rightmost_index(b)].x, a[rightmost_index(a)].x);
}

Ring simplify_ring(const Surface& surface, std::span<const Point2> ring) {
    Ring kept;
    kept.reserve(ring.size());
    for (const Point2& p : ring) {
        if (kept.empty() || !same_point(p, kept.back())) kept.push_back(p);
    }
    if (kept.size() > 1 && same_point(kept.back(), kept.front())) kept.pop_back();

    std::vector<bool> removed;
    Ring next;
    while (kept.size() >= 3) {
        const std::size_t n = kept.size();
        removed.assign(n, false);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Point2 e = kept[i == 0 ? n - 1 : i - 1], d = kept[i], g = kept[i + 1 == n ? 0 : i + 1];
            if (!((g - d).dot(d - e) >= -kPlaneTolerance)) continue;
            if (!(std::fabs((d - e).cross(g - e)) <= kPlaneTolerance)) continue;
            const double chord = (g - e).length();
            if (!(chord <= kPlaneTolerance)) {
                const double s = (d - e).length() / chord;
                const Point se = surface.point_at(e.x, e.y), sg = surface.point_at(g.x, g.y);
                const Point on_chord = to_point(se.to_vector() * (1.0 - s) + sg.to_vector() * s);
                if (!(surface.point_at(d.x, d.y).distance_to(on_chord) <= kPlaneTolerance)) continue;
            }
            removed[i] = true;
            any = true;
        }
        if (!any) break;
        next.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (!removed[i]) next.push_back(kept[i]);
        }
        kept.swap(next);
    }
    return kept;
}

std::expected<std::vector<std::array<std::uint32_t, 3>>, FaceTessellationError> clip_ears(
    std::span<const Point2> ring) {
    if (ring.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    return EarClipper(ring).run();
}

std::expected<RegionTriangulation, FaceTessellationError> triangulate_region(const Surface& surface,
                                                                             std::span<const Point2> ring,
                                                                             std::span<const Ring> holes) {
    if (ring.size() < 3 || std::fabs(ring_signed_area(ring)) <= kPlaneTolerance) {
        return std::unexpected(FaceTessellationError::EmptyDomain);
    }
    Ring joined = simplify_ring(surface, ring);
    if (joined.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    if (ring_signed_area(joined) < 0.0) std::reverse(joined.begin(), joined.end());

    std::vector<Ring> kept;
    kept.reserve(holes.size());
    for (const Ring& hole : holes) {
        Ring simple = simplify_ring(surface, hole);
        if (simple.size() < 3) continue;
        if (ring_signed_area(simple) > 0.0) std::reverse(simple.begin(), simple.end());
        kept.push_back(std::move(simple));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Ring& a, const Ring& b) { return rightmost_point_precedes(a, b); });
    for (std::size_t h = 0; h < kept.size(); ++h) {
        auto bridged = bridge_hole(joined, kept[h], std::span(kept).subspan(h + 1));
        if (!bridged) return std::unexpected(bridged.error());
        joined = *std::move(bridged);
    }
    if (joined.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    if (ring_signed_area(joined) < 0.0) std::reverse(joined.begin(), joined.end());

    auto triangles = clip_ears(joined);
    if (!triangles) return std::unexpected(triangles.error());
    return RegionTriangulation{std::move(joined), *std::move(triangles)};
}

}  // namespace tolm
