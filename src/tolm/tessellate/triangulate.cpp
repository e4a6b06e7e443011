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

// The tolerances of a region whose plane_scale is `scale`: distances are
// tested against 1e-9 of it, cross and dot products (areas) against 1e-9 of
// its square, squared distances against the square of the distance
// tolerance. The scale is a power of two, so that it multiplies them
// exactly: at s = 1 they are the plain 1e-9 and 1e-18.
struct PlaneTolerance {
    explicit PlaneTolerance(double scale)
        : scale(scale), length(1e-9 * scale), area(1e-9 * scale * scale), same_squared(1e-18 * scale * scale) {}
    double scale, length, area, same_squared;
};

bool same_point(Point2 p, Point2 q, const PlaneTolerance& tol) {
    return p.distance_squared_to(q) <= tol.same_squared;
}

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

bool in_widened_box(Point2 p, Point2 c0, Point2 c1, double widen) {
    return p.x >= std::min(c0.x, c1.x) - widen && p.x <= std::max(c0.x, c1.x) + widen &&
           p.y >= std::min(c0.y, c1.y) - widen && p.y <= std::max(c0.y, c1.y) + widen;
}

// Every segment a bridge may touch: the edges of the enclosing ring and of
// every hole, then the bridges made. A bridge that touches or crosses a
// segment (bridge_crosses_edge) lies within e = 1e-9·s² / |MV| of its line
// or passes within 1e-4·s of one of its ends (s the region's scale), so only
// the segments in the cells along a band around the bridge's line are tested.
// Segments ending at M or V never block, so the rings' own edges at the
// bridge's ends need no exclusion.
class BridgeObstacles {
public:
    BridgeObstacles(std::span<const Point2> outer, std::span<const Ring> holes, const PlaneTolerance& tol)
        : tol_(tol) {
        constexpr double kInf = std::numeric_limits<double>::infinity();
        lo_ = {kInf, kInf};
        hi_ = {-kInf, -kInf};
        std::size_t count = 0;
        auto take = [&](std::span<const Point2> ring) {
            for (const Point2& p : ring) {
                if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
                lo_ = {std::min(lo_.x, p.x), std::min(lo_.y, p.y)};
                hi_ = {std::max(hi_.x, p.x), std::max(hi_.y, p.y)};
                largest_ = std::max({largest_, std::fabs(p.x), std::fabs(p.y)});
            }
            count += ring.size();
        };
        take(outer);
        for (const Ring& hole : holes) take(hole);
        const double w = hi_.x - lo_.x, h = hi_.y - lo_.y;
        // About one cell a segment: the cells cost memory whether a bridge is
        // looked for or not. Extents too wide for a double keep the one cell.
        if (std::isfinite(w) && std::isfinite(h)) {
            const double n = static_cast<double>(std::max<std::size_t>(count, 1));
            // Rooted one by one so that w·h cannot overflow.
            double cell = std::sqrt(w) * std::sqrt(h / n);
            if (!(cell > 0.0)) cell = std::max(w, h) / n;
            if (!(cell > 0.0) || !std::isfinite(cell)) cell = 1.0;
            cell_ = cell;
            columns_ = cells_along(w);
            rows_ = cells_along(h);
        }
        cells_.resize(columns_ * rows_);
        stamp_.reserve(count);
        auto insert_ring = [&](std::span<const Point2> ring) {
            for (std::size_t i = 0; i < ring.size(); ++i) add(ring[i], ring[i + 1 == ring.size() ? 0 : i + 1]);
        };
        insert_ring(outer);
        for (const Ring& hole : holes) insert_ring(hole);
    }

    void add(Point2 a, Point2 b) {
        const auto id = static_cast<std::uint32_t>(segments_.size());
        segments_.push_back({a, b});
        stamp_.push_back(0);
        if (!finite(a) || !finite(b) || !(cell_ > 0.0)) {
            loose_.push_back(id);
            return;
        }
        along_band(a, b, false, 0.0, [&](std::size_t cell) { cells_[cell].push_back(id); });
    }

    bool blocks(Point2 m, Point2 v) {
        ++query_;
        auto test = [&](std::uint32_t id) {
            if (stamp_[id] == query_) return false;
            stamp_[id] = query_;
            return bridge_crosses_edge(m, v, segments_[id].first, segments_[id].second, tol_.scale);
        };
        for (std::uint32_t id : loose_) {
            if (test(id)) return true;
        }
        if (!finite(m) || !finite(v)) {
            for (std::uint32_t id = 0; id < segments_.size(); ++id) {
                if (test(id)) return true;
            }
            return false;
        }
        const double width =
            tol_.area / m.distance_to(v) + kBridgeReach * tol_.scale + 1e-12 * (largest_ + tol_.scale);
        bool hit = false;
        along_band(m, v, true, width, [&](std::size_t cell) {
            if (hit) return;
            for (std::uint32_t id : cells_[cell]) {
                if (test(id)) {
                    hit = true;
                    return;
                }
            }
        });
        return hit;
    }

private:
    // How near an end of a segment a bridge that touches it must pass, as a
    // fraction of the region's scale.
    static constexpr double kBridgeReach = 1e-4;
    // The grid has at most this many cells along an axis.
    static constexpr std::size_t kMostCells = 1 << 12;

    static bool finite(Point2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

    std::size_t cells_along(double extent) const {
        return std::clamp<std::size_t>(saturating_cast<std::size_t>(std::ceil(extent / cell_)), 1, kMostCells);
    }
    std::size_t column_of(double x) const { return clamp_cell((x - lo_.x) / cell_, columns_); }
    std::size_t row_of(double y) const { return clamp_cell((y - lo_.y) / cell_, rows_); }
    static std::size_t clamp_cell(double at, std::size_t count) {
        const auto c = saturating_cast<std::int64_t>(std::floor(at));
        return static_cast<std::size_t>(std::clamp<std::int64_t>(c, 0, static_cast<std::int64_t>(count) - 1));
    }

    // Visits every cell that the segment from a to b (or, with `whole_line`,
    // its line across the grid) passes within `width` of, with a cell to
    // spare on either side across the line.
    template <typename Visit>
    void along_band(Point2 a, Point2 b, bool whole_line, double width, Visit visit) const {
        const Vector2 d = b - a;
        const double length = d.length();
        const bool by_columns = std::fabs(d.x) >= std::fabs(d.y);
        // Walk the cells along the line's main direction; across it, the line's
        // coordinate over each cell, widened.
        const double main_lo = by_columns ? lo_.x : lo_.y;
        const std::size_t count = by_columns ? columns_ : rows_;
        double from = by_columns ? std::min(a.x, b.x) : std::min(a.y, b.y);
        double to = by_columns ? std::max(a.x, b.x) : std::max(a.y, b.y);
        if (whole_line) {
            from = main_lo;
            to = main_lo + cell_ * static_cast<double>(count);
        }
        from -= width;
        to += width;
        const double main_d = by_columns ? d.x : d.y, cross_d = by_columns ? d.y : d.x;
        const double main_a = by_columns ? a.x : a.y, cross_a = by_columns ? a.y : a.x;
        const double slope = main_d != 0.0 ? cross_d / main_d : 0.0;
        const double spread = main_d != 0.0 ? width * length / std::fabs(main_d) : width;
        const std::size_t first = clamp_cell((from - main_lo) / cell_, count);
        const std::size_t last = clamp_cell((to - main_lo) / cell_, count);
        const std::size_t across_count = by_columns ? rows_ : columns_;
        const double across_lo = by_columns ? lo_.y : lo_.x;
        for (std::size_t k = first; k <= last; ++k) {
            const double x0 = std::max(from, main_lo + cell_ * static_cast<double>(k));
            const double x1 = std::min(to, main_lo + cell_ * static_cast<double>(k + 1));
            double y0 = cross_a + (x0 - main_a) * slope, y1 = cross_a + (x1 - main_a) * slope;
            if (!whole_line) {
                // The segment's own extent across, so that its ends are kept.
                const double c_lo = std::min(cross_a, cross_a + cross_d), c_hi = std::max(cross_a, cross_a + cross_d);
                y0 = std::clamp(y0, c_lo, c_hi);
                y1 = std::clamp(y1, c_lo, c_hi);
            }
            const double low = std::min(y0, y1) - spread, high = std::max(y0, y1) + spread;
            std::size_t r0 = clamp_cell((low - across_lo) / cell_, across_count);
            std::size_t r1 = clamp_cell((high - across_lo) / cell_, across_count);
            r0 = r0 == 0 ? 0 : r0 - 1;
            r1 = std::min(r1 + 1, across_count - 1);
            for (std::size_t r = r0; r <= r1; ++r) visit(by_columns ? r * columns_ + k : k * columns_ + r);
        }
    }

    PlaneTolerance tol_;
    Point2 lo_, hi_;
    double largest_ = 0.0;
    double cell_ = 0.0;
    std::size_t columns_ = 1, rows_ = 1;
    std::vector<std::pair<Point2, Point2>> segments_;
    std::vector<std::vector<std::uint32_t>> cells_;
    std::vector<std::uint32_t> loose_;
    std::vector<std::uint32_t> stamp_;
    std::uint32_t query_ = 0;
};

// Of the ring's copies of the point at v (an earlier bridge ends there, so
// the ring passes it twice or more), the one whose corner opens towards q:
// the bridge joins the ring there, between the ring's own two edges at that
// copy. Joined at another copy, the ring would cross itself at the point,
// which no ear can be cut from. The ring runs counterclockwise.
std::size_t copy_facing(const Ring& ring, std::size_t v, const Point2& q) {
    const Point2 at = ring[v];
    const std::size_t n = ring.size();
    const auto left_of = [](const Point2& a, const Point2& b, const Point2& c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) > 0.0;
    };
    std::size_t copies = 0;
    for (const Point2& p : ring) copies += p.x == at.x && p.y == at.y ? 1 : 0;
    if (copies < 2) return v;
    for (std::size_t u = 0; u < n; ++u) {
        if (!(ring[u].x == at.x && ring[u].y == at.y)) continue;
        const Point2& before = ring[(u + n - 1) % n];
        const Point2& after = ring[(u + 1) % n];
        const bool convex = left_of(before, at, after);
        const bool opens = convex ? left_of(before, at, q) && left_of(at, after, q)
                                  : left_of(before, at, q) || left_of(at, after, q);
        if (opens) return u;
    }
    return v;
}

// The hole joined into the ring along a bridge from its rightmost point to
// the nearest ring point that the bridge reaches without touching an edge.
std::expected<Ring, FaceTessellationError> bridge_hole(const Ring& ring, const Ring& hole,
                                                       BridgeObstacles& obstacles, const PlaneTolerance& tol) {
    const std::size_t m = rightmost_index(hole);
    const Point2 mp = hole[m];
    auto joined_at = [&](std::size_t chosen) {
        const std::size_t v = copy_facing(ring, chosen, mp);
        const Point2 vp = ring[v];
        obstacles.add(mp, vp);
        Ring joined;
        joined.reserve(ring.size() + hole.size() + 2);
        joined.insert(joined.end(), ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(v) + 1);
        joined.insert(joined.end(), hole.begin() + static_cast<std::ptrdiff_t>(m), hole.end());
        joined.insert(joined.end(), hole.begin(), hole.begin() + static_cast<std::ptrdiff_t>(m));
        joined.push_back(mp);
        joined.push_back(vp);
        joined.insert(joined.end(), ring.begin() + static_cast<std::ptrdiff_t>(v) + 1, ring.end());
        return joined;
    };
    // Nearest first, ties in ring order. The nearest point usually takes the
    // bridge, so it is found by one scan; only when it fails are the others
    // ordered, by a heap that pays for the candidates actually tried.
    auto key_of = [&](std::size_t i) { return total_order_key(ring[i].distance_squared_to(mp)); };
    std::size_t nearest = 0;
    std::int64_t nearest_key = key_of(0);
    for (std::size_t i = 1; i < ring.size(); ++i) {
        const std::int64_t key = key_of(i);
        if (key < nearest_key) {
            nearest = i;
            nearest_key = key;
        }
    }
    if (!same_point(ring[nearest], mp, tol) && !obstacles.blocks(mp, ring[nearest])) return joined_at(nearest);
    std::vector<std::pair<std::int64_t, std::uint32_t>> candidates;
    candidates.reserve(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) candidates.emplace_back(key_of(i), static_cast<std::uint32_t>(i));
    const auto nearest_last = std::greater<>{};
    std::make_heap(candidates.begin(), candidates.end(), nearest_last);
    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), nearest_last);
        const std::size_t v = candidates.back().second;
        candidates.pop_back();
        if (v == nearest) continue;
        if (same_point(ring[v], mp, tol) || obstacles.blocks(mp, ring[v])) continue;
        return joined_at(v);
    }
    return std::unexpected(FaceTessellationError::NotTriangulable);
}

// The ring's points in a k-d tree whose nodes count their live points, so
// that the search for a blocking point skips clipped points and every box
// that lies wholly outside the corner's region; points with a coordinate that
// is not finite are visited by every search.
class LivePointTree {
public:
    explicit LivePointTree(std::span<const Point2> points) : points_(points), leaf_of_(points.size(), kNone) {
        order_.reserve(points.size());
        for (std::uint32_t i = 0; i < points.size(); ++i) {
            if (std::isfinite(points[i].x) && std::isfinite(points[i].y)) {
                order_.push_back(i);
            } else {
                loose_.push_back(i);
            }
        }
        if (!order_.empty()) build(0, static_cast<std::uint32_t>(order_.size()), kNone, 0);
    }

    void remove(std::uint32_t i) {
        for (std::uint32_t n = leaf_of_[i]; n != kNone; n = nodes_[n].parent) --nodes_[n].live;
    }

    // Calls `visit` with point indices, live ones among them, of every node
    // whose box `outside` does not rule out, until it returns true; returns
    // whether it did.
    template <typename Outside, typename Visit>
    bool any(Outside outside, Visit visit) const {
        for (std::uint32_t i : loose_) {
            if (visit(i)) return true;
        }
        if (nodes_.empty()) return false;
        std::vector<std::uint32_t>& stack = stack_;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const Node& node = nodes_[stack.back()];
            stack.pop_back();
            if (node.live == 0 || outside(node.lo, node.hi)) continue;
            if (node.left == kNone) {
                for (std::uint32_t k = node.begin; k < node.end; ++k) {
                    if (visit(order_[k])) return true;
                }
                continue;
            }
            stack.push_back(node.left);
            stack.push_back(node.right);
        }
        return false;
    }

private:
    static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    static constexpr std::uint32_t kLeafSize = 8;

    struct Node {
        Point2 lo, hi;
        std::uint32_t begin, end;
        std::uint32_t left = kNone, right = kNone, parent = kNone;
        std::uint32_t live = 0;
    };

    std::uint32_t build(std::uint32_t begin, std::uint32_t end, std::uint32_t parent, int depth) {
        const auto index = static_cast<std::uint32_t>(nodes_.size());
        Node node;
        node.begin = begin;
        node.end = end;
        node.parent = parent;
        node.live = end - begin;
        node.lo = node.hi = points_[order_[begin]];
        for (std::uint32_t k = begin; k < end; ++k) {
            const Point2 p = points_[order_[k]];
            node.lo = {std::min(node.lo.x, p.x), std::min(node.lo.y, p.y)};
            node.hi = {std::max(node.hi.x, p.x), std::max(node.hi.y, p.y)};
        }
        nodes_.push_back(node);
        if (end - begin <= kLeafSize || depth > 64) {
            for (std::uint32_t k = begin; k < end; ++k) leaf_of_[order_[k]] = index;
            return index;
        }
        const bool along_x = node.hi.x - node.lo.x >= node.hi.y - node.lo.y;
        const std::uint32_t middle = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + begin, order_.begin() + middle, order_.begin() + end,
                         [&](std::uint32_t a, std::uint32_t b) {
                             return along_x ? points_[a].x < points_[b].x : points_[a].y < points_[b].y;
                         });
        const std::uint32_t left = build(begin, middle, index, depth + 1);
        const std::uint32_t right = build(middle, end, index, depth + 1);
        nodes_[index].left = left;
        nodes_[index].right = right;
        return index;
    }

    std::span<const Point2> points_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> leaf_of_;
    std::vector<std::uint32_t> loose_;
    std::vector<Node> nodes_;
    mutable std::vector<std::uint32_t> stack_;
};

enum class CornerStatus : std::uint8_t { Reflex, Ear, Blocked };

class EarClipper {
public:
    EarClipper(std::span<const Point2> ring, const PlaneTolerance& tol)
        : points_(ring), tol_(tol), tree_(ring), prev_(ring.size()), next_(ring.size()), alive_(ring.size(), true),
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
        slack_ = 1e-13 * (largest + tol_.scale);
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
            tree_.remove(*b);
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
        collinear_[b] = std::fabs(turn) <= tol_.area;
        if (collinear_[b]) collinears_.push(b);
        if (!(turn > 0.0)) {
            status_[b] = CornerStatus::Reflex;
            return;
        }
        // Points pass the tests below inside the triangle grown until every
        // barycentric coordinate reaches -δ: a box outside that triangle's
        // bounds, or wholly beyond one of its sides, holds no blocker.
        const double delta = tol_.area / turn;
        const Point2 grown[3] = {a + (2.0 * a.to_vector() - p.to_vector() - c.to_vector()) * delta,
                                 p + (2.0 * p.to_vector() - a.to_vector() - c.to_vector()) * delta,
                                 c + (2.0 * c.to_vector() - a.to_vector() - p.to_vector()) * delta};
        Point2 lo = grown[0], hi = grown[0];
        for (const Point2& q : grown) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        lo = {lo.x - slack_, lo.y - slack_};
        hi = {hi.x + slack_, hi.y + slack_};
        const bool bounded = std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y);
        const Point2 from[3] = {a, p, c};
        const Vector2 side[3] = {p - a, c - p, a - c};
        double beyond[3];
        for (int k = 0; k < 3; ++k) beyond[k] = -tol_.area - slack_ * (side[k].length() + tol_.scale);
        auto outside = [&](Point2 box_lo, Point2 box_hi) {
            if (!bounded) return false;
            if (box_hi.x < lo.x || box_lo.x > hi.x || box_hi.y < lo.y || box_lo.y > hi.y) return true;
            const Point2 corners[4] = {box_lo, {box_hi.x, box_lo.y}, box_hi, {box_lo.x, box_hi.y}};
            for (int k = 0; k < 3; ++k) {
                bool all_beyond = true;
                for (const Point2& q : corners) all_beyond = all_beyond && side[k].cross(q - from[k]) < beyond[k];
                if (all_beyond) return true;
            }
            return false;
        };
        std::uint32_t found = 0;
        const bool blocked = tree_.any(outside, [&](std::uint32_t i) {
            if (!alive_[i] || i == ia || i == b || i == ic) return false;
            const Point2 q = points_[i];
            if (same_point(q, a, tol_) || same_point(q, p, tol_) || same_point(q, c, tol_)) return false;
            if ((p - a).cross(q - a) >= -tol_.area && (c - p).cross(q - p) >= -tol_.area &&
                (a - c).cross(q - c) >= -tol_.area) {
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
    PlaneTolerance tol_;
    LivePointTree tree_;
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

// The box of the ring's finite points; empty (lo above hi) when it has none.
struct FiniteBox {
    Point2 lo, hi;
};

FiniteBox finite_box(std::span<const Point2> ring) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    FiniteBox box{{kInf, kInf}, {-kInf, -kInf}};
    for (const Point2& p : ring) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        box.lo = {std::min(box.lo.x, p.x), std::min(box.lo.y, p.y)};
        box.hi = {std::max(box.hi.x, p.x), std::max(box.hi.y, p.y)};
    }
    return box;
}

// The area of the ring's box, its sides measured over the finite points; 0
// when it has none.
double box_area(std::span<const Point2> ring) {
    const auto [lo, hi] = finite_box(ring);
    if (!(hi.x >= lo.x) || !(hi.y >= lo.y)) return 0.0;
    return (hi.x - lo.x) * (hi.y - lo.y);
}

}  // namespace

double plane_scale(std::span<const Point2> ring) {
    const auto [lo, hi] = finite_box(ring);
    // Twice the area, taken about the first point so that a ring far from
    // the origin keeps its digits.
    double twice_area = 0.0;
    for (std::size_t i = 1; i + 1 < ring.size(); ++i) twice_area += (ring[i] - ring[0]).cross(ring[i + 1] - ring[0]);
    // The ring's width: the narrower side of its box, or, for a sliver, its
    // area over its length. A long strip or a sliver is as fine as it is
    // wide, and its width must stay far above the tolerance.
    const double w = hi.x - lo.x, h = hi.y - lo.y;
    const double extent = std::min({w, h, 0.5 * std::fabs(twice_area) / std::max(w, h)});
    // Rings from unit size up to 128 keep the plain tolerances, so the common
    // case is untouched; a smaller or larger one, the power of two at or above
    // the extent, bounded so that its square stays a normal double. Below unit
    // size the plain tolerances would be too coarse: a cross product of 1e-9
    // is a hundredth of a ring 1e-2 across squared, so that short sides of
    // its holes would read as collinear and their triangles fold.
    if (!(extent > 0.0) || !std::isfinite(extent)) return 1.0;
    if (extent >= 0.5 && extent < 0x1p7) return 1.0;
    int exponent = 0;
    std::frexp(extent, &exponent);
    return std::ldexp(1.0, std::clamp(exponent, -500, 500));
}

bool bridge_crosses_edge(Point2 m, Point2 v, Point2 a, Point2 b, double scale) {
    const PlaneTolerance tol(scale);
    if (same_point(a, m, tol) || same_point(a, v, tol) || same_point(b, m, tol) || same_point(b, v, tol)) {
        return false;
    }
    const double ta = (v - m).cross(a - m);
    const double tb = (v - m).cross(b - m);
    const double l = (b - a).cross(m - a);
    const double c = (b - a).cross(v - a);
    if (std::fabs(ta) <= tol.area && in_widened_box(a, m, v, tol.length)) return true;
    if (std::fabs(tb) <= tol.area && in_widened_box(b, m, v, tol.length)) return true;
    if (std::fabs(l) <= tol.area && in_widened_box(m, a, b, tol.length)) return true;
    if (std::fabs(c) <= tol.area && in_widened_box(v, a, b, tol.length)) return true;
    return (ta > tol.area) != (tb > tol.area) && (c > tol.area) != (l > tol.area);
}

bool rightmost_point_precedes(std::span<const Point2> a, std::span<const Point2> b) {
    return total_order_less(b[rightmost_index(b)].x, a[rightmost_index(a)].x);
}

Ring simplify_ring(const Surface& surface, std::span<const Point2> ring) {
    return simplify_ring(surface, ring, plane_scale(ring));
}

Ring simplify_ring(const Surface& surface, std::span<const Point2> ring, double scale) {
    const PlaneTolerance tol(scale);
    Ring kept;
    kept.reserve(ring.size());
    for (const Point2& p : ring) {
        if (kept.empty() || !same_point(p, kept.back(), tol)) kept.push_back(p);
    }
    if (kept.size() > 1 && same_point(kept.back(), kept.front(), tol)) kept.pop_back();

    std::vector<bool> removed;
    Ring next;
    while (kept.size() >= 3) {
        const std::size_t n = kept.size();
        removed.assign(n, false);
        bool any = false;
        for (std::size_t i = 0; i < n; ++i) {
            const Point2 e = kept[i == 0 ? n - 1 : i - 1], d = kept[i], g = kept[i + 1 == n ? 0 : i + 1];
            if (!((g - d).dot(d - e) >= -tol.area)) continue;
            if (!(std::fabs((d - e).cross(g - e)) <= tol.area)) continue;
            const double chord = (g - e).length();
            if (!(chord <= tol.length)) {
                const double s = (d - e).length() / chord;
                const Point se = surface.point_at(e.x, e.y), sg = surface.point_at(g.x, g.y);
                const Point on_chord = to_point(se.to_vector() * (1.0 - s) + sg.to_vector() * s);
                if (!(surface.point_at(d.x, d.y).distance_to(on_chord) <= tol.length)) continue;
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
    return clip_ears(ring, plane_scale(ring));
}

std::expected<std::vector<std::array<std::uint32_t, 3>>, FaceTessellationError> clip_ears(
    std::span<const Point2> ring, double scale) {
    if (ring.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    return EarClipper(ring, PlaneTolerance(scale)).run();
}

std::expected<RegionTriangulation, FaceTessellationError> triangulate_region(const Surface& surface,
                                                                             std::span<const Point2> ring,
                                                                             std::span<const Ring> holes) {
    const double area = ring_signed_area(ring);
    // One scale, the enclosing ring's, for the holes as well: bridges and ears
    // are tested across rings.
    const double scale = plane_scale(ring);
    const PlaneTolerance tol(scale);
    // Emptiness is judged against the area of the ring's box: an absolute
    // bound took whole faces below about 3e-5 across for empty, and the
    // pieces a few microns wide that cuts leave. The box's area rather than
    // its wider side: a domain of an angle by a length is far wider along
    // the length and still holds area.
    const double box = box_area(ring);
    if (ring.size() < 3 || (std::isfinite(box) && std::fabs(area) <= 1e-9 * box)) {
        return std::unexpected(FaceTessellationError::EmptyDomain);
    }
    // Coordinates whose products overflow leave no orientation test to trust.
    if (!std::isfinite(area)) return std::unexpected(FaceTessellationError::NotTriangulable);
    Ring joined = simplify_ring(surface, ring, scale);
    if (joined.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    if (ring_signed_area(joined) < 0.0) std::reverse(joined.begin(), joined.end());

    std::vector<Ring> kept;
    kept.reserve(holes.size());
    for (const Ring& hole : holes) {
        Ring simple = simplify_ring(surface, hole, scale);
        if (simple.size() < 3) continue;
        if (ring_signed_area(simple) > 0.0) std::reverse(simple.begin(), simple.end());
        kept.push_back(std::move(simple));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Ring& a, const Ring& b) { return rightmost_point_precedes(a, b); });
    BridgeObstacles obstacles(joined, kept, tol);
    for (std::size_t h = 0; h < kept.size(); ++h) {
        auto bridged = bridge_hole(joined, kept[h], obstacles, tol);
        if (!bridged) return std::unexpected(bridged.error());
        joined = *std::move(bridged);
    }
    if (joined.size() < 3) return std::unexpected(FaceTessellationError::NotTriangulable);
    if (ring_signed_area(joined) < 0.0) std::reverse(joined.begin(), joined.end());

    auto triangles = clip_ears(joined, scale);
    if (!triangles) return std::unexpected(triangles.error());
    return RegionTriangulation{std::move(joined), *std::move(triangles)};
}

}  // namespace tolm
