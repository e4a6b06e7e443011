// Strip decomposition: rings cut into chains at the strip lines, chains handed
// to their strips (moved onto strip 0 when folding), connectors along the
// lines where the region lies beside them, chains closed into rings, rings
// sorted into outer rings and holes. Also the inside test of a probe against
// a region that may repeat along one axis.
#include "tolm/tessellate/strips.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tolm/base/fault.h"
#include "tolm/base/numeric.h"

namespace tolm {
namespace {

// How far into a strip a connector's probe lies from its line, in steps.
constexpr double kProbeInset = 1e-6;
// Up to this many copies of a probe are tested one by one; beyond, the copies
// are counted edge by edge (a face folded over many periods).
constexpr std::uint64_t kCopiesTestedOneByOne = 16;

double along(Point2 p, std::uint64_t axis) { return axis == 0 ? p.x : p.y; }
double& along_mut(Point2& p, std::uint64_t axis) { return axis == 0 ? p.x : p.y; }
double across(Point2 p, std::uint64_t axis) { return axis == 0 ? p.y : p.x; }

Point2 on_axes(std::uint64_t axis, double along_value, double across_value) {
    return axis == 0 ? Point2{along_value, across_value} : Point2{across_value, along_value};
}

bool total_less(double a, double b) { return total_order_less(a, b); }

// The lines x_k = k·step + origin, always computed that way so that snapped
// ends and the connector lines compare equal exactly.
struct StripLines {
    double origin;
    double step;
    double tolerance;

    double line(std::int64_t k) const { return static_cast<double>(k) * step + origin; }
    double nearest_line(double c) const { return std::round((c - origin) / step) * step + origin; }
    bool on_line(double c) const { return std::fabs(c - nearest_line(c)) <= tolerance; }
    std::int64_t strip_of(double c) const { return saturating_cast<std::int64_t>(std::floor((c - origin) / step)); }
};

struct Chain {
    std::vector<Point2> points;
    std::int64_t strip = 0;
    bool ended = false;
};

struct StripRecord {
    std::vector<std::vector<Point2>> chains;
    // Rings lying inside the strip without touching its lines.
    std::vector<Ring> closed;
};

// The chains of one ring: every edge cut where it crosses a line, each piece
// given the strip of its midpoint, pieces along a line dropped.
std::vector<Chain> ring_chains(const Ring& ring, std::uint64_t axis, const StripLines& lines) {
    std::vector<Chain> chains;
    const std::size_t n = ring.size();
    struct Cut {
        double t;
        Point2 point;
    };
    std::vector<Cut> cuts;
    std::vector<Point2> run;
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = ring[i];
        const Point2 b = ring[i + 1 == n ? 0 : i + 1];
        const double ca = along(a, axis), cb = along(b, axis);
        const double lo = std::min(ca, cb), hi = std::max(ca, cb);
        cuts.clear();
        const auto k_first = saturating_cast<std::int64_t>(std::floor((lo - lines.origin) / lines.step) + 1.0);
        const auto k_last = saturating_cast<std::int64_t>(std::ceil((hi - lines.origin) / lines.step) - 1.0);
        for (std::int64_t k = k_first; k <= k_last; ++k) {
            const double x = lines.line(k);
            if (x - lo > lines.tolerance && hi - x > lines.tolerance) {
                const double t = (x - ca) / (cb - ca);
                Point2 p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
                along_mut(p, axis) = x;
                cuts.push_back({t, p});
            }
            if (k == k_last) break;  // k + 1 would overflow at the top of the range
        }
        std::stable_sort(cuts.begin(), cuts.end(), [](const Cut& l, const Cut& r) { return total_less(l.t, r.t); });
        run.clear();
        run.push_back(a);
        for (const Cut& cut : cuts) run.push_back(cut.point);
        run.push_back(b);
        for (std::size_t s = 0; s + 1 < run.size(); ++s) {
            const Point2 p = run[s], q = run[s + 1];
            const double mid = 0.5 * (along(p, axis) + along(q, axis));
            if (lines.on_line(along(p, axis)) && lines.on_line(along(q, axis)) && lines.on_line(mid)) {
                if (!chains.empty()) chains.back().ended = true;
                continue;
            }
            const std::int64_t strip = lines.strip_of(mid);
            if (!chains.empty() && !chains.back().ended && chains.back().strip == strip) {
                chains.back().points.push_back(q);
            } else {
                chains.push_back({{p, q}, strip, false});
            }
        }
    }
    return chains;
}

// Moves a point of strip k onto strip 0 when folding.
Point2 folded(Point2 p, std::uint64_t axis, std::int64_t strip, double step) {
    along_mut(p, axis) -= static_cast<double>(strip) * step;
    return p;
}

// Hands one ring's chains to their strips (or, for a ring inside one strip,
// the ring itself).
void hand_out_chains(std::vector<Chain> chains, std::uint64_t axis, const StripLines& lines, bool fold,
                     std::map<std::int64_t, StripRecord>& strips) {
    std::erase_if(chains, [](const Chain& c) { return c.points.size() < 2; });
    if (chains.size() >= 2 && chains.front().strip == chains.back().strip &&
        chains.back().points.back() == chains.front().points.front()) {
        // The ring started in the middle of a strip.
        std::vector<Point2>& last = chains.back().points;
        last.insert(last.end(), chains.front().points.begin() + 1, chains.front().points.end());
        chains.erase(chains.begin());
    }
    if (chains.size() == 1 && !lines.on_line(along(chains.front().points.front(), axis))) {
        const Chain& chain = chains.front();
        const std::int64_t key = fold ? 0 : chain.strip;
        Ring ring(chain.points.begin(), chain.points.end() - 1);
        if (fold) {
            for (Point2& p : ring) p = folded(p, axis, chain.strip, lines.step);
        }
        strips[key].closed.push_back(std::move(ring));
        return;
    }
    for (Chain& chain : chains) {
        const std::int64_t key = fold ? 0 : chain.strip;
        if (fold) {
            for (Point2& p : chain.points) p = folded(p, axis, chain.strip, lines.step);
        }
        const double low = lines.line(key), high = lines.line(key + 1);
        for (Point2* end : {&chain.points.front(), &chain.points.back()}) {
            const double c = along(*end, axis);
            along_mut(*end, axis) = std::fabs(c - low) <= std::fabs(c - high) ? low : high;
        }
        strips[key].chains.push_back(std::move(chain.points));
    }
}

// The connectors along one line of a strip: between neighbouring chain ends on
// the line wherever the region lies just inside the strip, running so that the
// strip's interior is on their left.
void add_connectors(const UvRegion& region, std::uint64_t axis, const StripLines& lines, double line, bool upper,
                    StripRecord& record) {
    std::vector<double> ends;
    for (const std::vector<Point2>& chain : record.chains) {
        for (const Point2& end : {chain.front(), chain.back()}) {
            if (along(end, axis) == line) ends.push_back(across(end, axis));
        }
    }
    std::stable_sort(ends.begin(), ends.end(), total_less);
    std::vector<double> kept;
    for (double y : ends) {
        if (kept.empty() || !(std::fabs(y - kept.back()) <= lines.tolerance)) kept.push_back(y);
    }
    const double inset = kProbeInset * lines.step;
    const double probe_along = upper ? line - inset : line + inset;
    const bool increasing = (axis == 0) == upper;
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const double y0 = kept[i], y1 = kept[i + 1];
        if (!region_contains(region, on_axes(axis, probe_along, 0.5 * (y0 + y1)))) continue;
        const Point2 p0 = on_axes(axis, line, y0), p1 = on_axes(axis, line, y1);
        record.chains.push_back(increasing ? std::vector<Point2>{p0, p1} : std::vector<Point2>{p1, p0});
    }
}

// Joins a strip's chains end to start into closed rings.
std::expected<std::vector<Ring>, StripFailure> close_chains(const std::vector<std::vector<Point2>>& chains,
                                                            double tolerance) {
    std::vector<Ring> rings;
    std::vector<bool> taken(chains.size(), false);
    std::size_t first_free = 0;
    while (true) {
        while (first_free < chains.size() && taken[first_free]) ++first_free;
        if (first_free == chains.size()) return rings;
        taken[first_free] = true;
        if (chains[first_free].empty()) fault("an edge has two points");
        Ring ring = chains[first_free];
        while (true) {
            if (ring.back().distance_to(ring.front()) <= tolerance) {
                ring.pop_back();
                break;
            }
            std::size_t next = first_free;
            while (next < chains.size() && (taken[next] || !(chains[next].front().distance_to(ring.back()) <= tolerance))) {
                ++next;
            }
            if (next == chains.size()) return std::unexpected(StripFailure{});
            taken[next] = true;
            ring.insert(ring.end(), chains[next].begin() + 1, chains[next].end());
        }
        rings.push_back(std::move(ring));
    }
}

// One strip's polygons: outer rings by positive area, each hole given to the
// smallest outer ring around its first point.
std::expected<void, StripFailure> strip_polygons(std::vector<Ring> rings, std::vector<UvPolygon>& out) {
    const std::size_t first = out.size();
    std::vector<double> areas;
    std::vector<Ring> holes;
    for (Ring& ring : rings) {
        if (ring.size() < 3) continue;
        const double area = ring_signed_area(ring);
        if (area > 0.0) {
            out.push_back({std::move(ring), {}});
            areas.push_back(area);
        } else {
            holes.push_back(std::move(ring));
        }
    }
    for (Ring& hole : holes) {
        std::optional<std::size_t> best;
        for (std::size_t k = 0; k < areas.size(); ++k) {
            if (!ring_contains(out[first + k].outer, hole.front())) continue;
            if (!best || areas[k] < areas[*best]) best = k;
        }
        if (!best) return std::unexpected(StripFailure{});
        out[first + *best].holes.push_back(std::move(hole));
    }
    return {};
}

// The smallest j in [lo, hi) for which `holds` is true, `holds` being false
// and then true as j grows; hi when it never holds.
template <typename Predicate>
std::int64_t first_holding(std::int64_t lo, std::int64_t hi, Predicate holds) {
    while (lo < hi) {
        const std::int64_t mid = lo + static_cast<std::int64_t>((static_cast<std::uint64_t>(hi) - static_cast<std::uint64_t>(lo)) / 2);
        if (holds(mid)) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return lo;
}

// Whether some copy p + j·period (j in [j0, end)) lies in the ring, without
// testing the copies one by one. Every edge counts for a run of consecutive
// copies: the copies move monotonically, so both halves of the crossing test
// change at most once along j. A copy is inside when an odd number of runs
// hold it, that is when it lies after an odd number of the runs' ends.
bool some_copy_in_ring(std::span<const Point2> ring, Point2 p, std::uint64_t axis, double period, std::int64_t j0,
                       std::int64_t end) {
    auto copy = [&](std::int64_t j) {
        Point2 q = p;
        along_mut(q, axis) += static_cast<double>(j) * period;
        return q;
    };
    auto crossing_beyond = [](Point2 a, Point2 b, Point2 q) {
        return a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y) > q.x;
    };
    std::vector<std::int64_t> bounds;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        const Point2 a = ring[i];
        const Point2 b = ring[i + 1 == n ? 0 : i + 1];
        std::int64_t from = j0, to = j0;
        if (axis == 0) {
            // The copies slide along the ray: the crossing is the same for all.
            if ((a.y > p.y) == (b.y > p.y)) continue;
            to = first_holding(j0, end, [&](std::int64_t j) { return !crossing_beyond(a, b, copy(j)); });
        } else {
            const std::int64_t ja = first_holding(j0, end, [&](std::int64_t j) { return !(a.y > copy(j).y); });
            const std::int64_t jb = first_holding(j0, end, [&](std::int64_t j) { return !(b.y > copy(j).y); });
            const std::int64_t lo = std::min(ja, jb), hi = std::max(ja, jb);
            if (lo == hi) continue;
            const bool first = crossing_beyond(a, b, copy(lo));
            const bool last = crossing_beyond(a, b, copy(hi - 1));
            if (first && last) {
                from = lo;
                to = hi;
            } else if (!first && last) {
                from = first_holding(lo, hi, [&](std::int64_t j) { return crossing_beyond(a, b, copy(j)); });
                to = hi;
            } else if (first) {
                from = lo;
                to = first_holding(lo, hi, [&](std::int64_t j) { return !crossing_beyond(a, b, copy(j)); });
            }
        }
        if (from < to) {
            bounds.push_back(from);
            bounds.push_back(to);
        }
    }
    std::sort(bounds.begin(), bounds.end());
    for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
        if (bounds[k] < bounds[k + 1]) return true;
    }
    return false;
}

}  // namespace

UvRegion UvRegion::from_rings(std::span<const Point2> outer, std::span<const Ring> holes, std::uint64_t axis,
                              std::optional<double> period) {
    if (axis > 1) fault("a parameter axis is 0 or 1");
    UvRegion region;
    region.rings.reserve(1 + holes.size());
    region.rings.push_back(oriented_ring(outer, true));
    for (const Ring& hole : holes) region.rings.push_back(oriented_ring(hole, false));
    region.periodic_axis = axis;
    region.period = period;
    for (const Ring& ring : region.rings) {
        for (const Point2& p : ring) {
            const double c = along(p, axis);
            if (c < region.min) region.min = c;
            if (c > region.max) region.max = c;
        }
    }
    return region;
}

bool region_contains(const UvRegion& region, Point2 p) {
    if (region.rings.empty()) fault("a face always has its enclosing loop");
    if (region.periodic_axis > 1) fault("a parameter axis is 0 or 1");
    const std::span<const Ring> holes = std::span(region.rings).subspan(1);
    auto in_a_hole = [&](Point2 q) {
        return std::any_of(holes.begin(), holes.end(), [&](const Ring& hole) { return ring_contains(hole, q); });
    };
    const Ring& outer = region.rings.front();
    if (!region.period) return !in_a_hole(p) && ring_contains(outer, p);

    const std::uint64_t axis = region.periodic_axis;
    const double period = *region.period;
    const double c = along(p, axis);
    const auto j0 = saturating_cast<std::int64_t>(std::floor((region.min - c) / period) - 1.0);
    // One below the top, so that the end of the range, j1 + 1, is representable.
    const auto j1 = std::min(saturating_cast<std::int64_t>(std::ceil((region.max - c) / period) + 1.0),
                             std::numeric_limits<std::int64_t>::max() - 1);
    if (j1 < j0) return false;
    if (static_cast<std::uint64_t>(j1) - static_cast<std::uint64_t>(j0) < kCopiesTestedOneByOne) {
        bool in_outer = false;
        for (std::int64_t j = j0; j <= j1; ++j) {
            Point2 q = p;
            along_mut(q, axis) += static_cast<double>(j) * period;
            if (in_a_hole(q)) return false;
            in_outer = in_outer || ring_contains(outer, q);
        }
        return in_outer;
    }
    for (const Ring& hole : holes) {
        if (some_copy_in_ring(hole, p, axis, period, j0, j1 + 1)) return false;
    }
    return some_copy_in_ring(outer, p, axis, period, j0, j1 + 1);
}

std::expected<std::vector<UvPolygon>, StripFailure> split_into_strips(const UvRegion& region, std::uint64_t axis,
                                                                      double origin, double step, double tolerance,
                                                                      bool fold, StripBudget& budget) {
    if (axis > 1) fault("a parameter axis is 0 or 1");
    const StripLines lines{origin, step, tolerance};

    // Count the strips before cutting: the cut loops run once per line.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const Ring& ring : region.rings) {
        for (const Point2& p : ring) {
            const double c = along(p, axis);
            if (!std::isfinite(c)) return std::unexpected(StripFailure{});
            lo = std::min(lo, c);
            hi = std::max(hi, c);
        }
    }
    if (lo > hi) return std::vector<UvPolygon>{};
    const double first = std::floor((lo - origin) / step), last = std::floor((hi - origin) / step);
    // Strip indices this far out would overflow k + 1, and their lines would
    // no longer be a step apart.
    constexpr double kIndexLimit = 0x1p62;
    if (!(std::fabs(first) < kIndexLimit && std::fabs(last) < kIndexLimit)) return std::unexpected(StripFailure{});
    const double spanned = last - first + 1.0;
    if (!(spanned <= static_cast<double>(budget.remaining))) return std::unexpected(StripFailure{});
    budget.remaining -= static_cast<std::uint64_t>(spanned);

    std::map<std::int64_t, StripRecord> strips;
    for (const Ring& ring : region.rings) hand_out_chains(ring_chains(ring, axis, lines), axis, lines, fold, strips);

    std::vector<UvPolygon> polygons;
    for (auto& [key, record] : strips) {
        add_connectors(region, axis, lines, lines.line(key), false, record);
        add_connectors(region, axis, lines, lines.line(key + 1), true, record);
        auto closed = close_chains(record.chains, tolerance);
        if (!closed) return std::unexpected(closed.error());
        std::vector<Ring> rings = std::move(record.closed);
        rings.insert(rings.end(), std::make_move_iterator(closed->begin()), std::make_move_iterator(closed->end()));
        if (auto placed = strip_polygons(std::move(rings), polygons); !placed) return std::unexpected(placed.error());
    }
    return polygons;
}

}  // namespace tolm
